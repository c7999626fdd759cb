// The MIDI-learn items and the quick-control submenu of the parameter menu.

#include "ui/controls/CQ7ParamMenu.h"

#include "support/EditRig.h"
#include "support/MenuText.h"

#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<juce::String>;

// Each test puts a real processor into a known state of learning, controller bindings or
// quick-control slots, builds a menu from CQ7ParamMenu and chooses an item by its text. The
// outcome is then read back from the processor or its learn manager, not from the menu. A menu
// shows the state at the moment it was built, so the tests build a fresh one before they check its
// lines after a change.
struct LearnItems : ::testing::Test
{
    // Declared first so that JUCE is initialised before the processor is made and shut down only
    // after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    // Initialised from processor, so it has to stay below it.
    MidiLearnManager& learn = processor->getMidiLearn();

    juce::PopupMenu learnItems (const juce::String& id)
    {
        juce::PopupMenu menu;
        CQ7ParamMenu::addLearnItems (menu, *processor, id);
        return menu;
    }
};
} // namespace

TEST_F (LearnItems, TheFirstItemArmsCancelsOrMovesLearning)
{
    // Nothing armed: learn; choosing it arms this parameter.
    auto menu = learnItems ("filterCutoff");
    EXPECT_EQ (CQ7Test::menuLines (menu), Lines { "Learn MIDI CC" });
    ASSERT_TRUE (CQ7Test::choose (menu, "Learn MIDI CC"));
    EXPECT_EQ (learn.armedId(), "filterCutoff");

    // Armed for this parameter: cancel; choosing it disarms.
    menu = learnItems ("filterCutoff");
    EXPECT_EQ (CQ7Test::menuLines (menu), Lines { "Cancel MIDI learn (move a CC...)" });
    ASSERT_TRUE (CQ7Test::choose (menu, "Cancel MIDI learn (move a CC...)"));
    EXPECT_TRUE (learn.armedId().isEmpty());

    // Armed for another parameter: learn; choosing it moves learning here.
    learn.arm ("filterReso");
    menu = learnItems ("filterCutoff");
    EXPECT_EQ (CQ7Test::menuLines (menu), Lines { "Learn MIDI CC" });
    ASSERT_TRUE (CQ7Test::choose (menu, "Learn MIDI CC"));
    EXPECT_EQ (learn.armedId(), "filterCutoff");

    // A host parameter learns the same way; an ID that cannot be learned disarms.
    menu = learnItems ("part1Level");
    ASSERT_TRUE (CQ7Test::choose (menu, "Learn MIDI CC"));
    EXPECT_EQ (learn.armedId(), "part1Level");
    // part1Level is still armed here, so the empty ID at the end shows that this choice cleared
    // it.
    menu = learnItems ("noSuchParameter");
    EXPECT_EQ (CQ7Test::menuLines (menu), Lines { "Learn MIDI CC" });
    ASSERT_TRUE (CQ7Test::choose (menu, "Learn MIDI CC"));
    EXPECT_TRUE (learn.armedId().isEmpty());
}

TEST_F (LearnItems, ClearShowsTheLowestControllerAndFreesThemAll)
{
    // The higher number is bound first, so showing 11 cannot come from binding order. Clearing
    // frees 74 as well, though the item names only 11; 20 belongs to filterReso and stays.
    learn.bind (74, "filterCutoff");
    learn.bind (11, "filterCutoff");
    learn.bind (20, "filterReso");
    auto menu = learnItems ("filterCutoff");
    EXPECT_EQ (CQ7Test::menuLines (menu), (Lines { "Learn MIDI CC", "Clear MIDI CC 11" }));
    ASSERT_TRUE (CQ7Test::choose (menu, "Clear MIDI CC 11"));
    EXPECT_FALSE (learn.isBound (74));
    EXPECT_FALSE (learn.isBound (11));
    EXPECT_TRUE (learn.isBound (20));
    EXPECT_EQ (CQ7Test::menuLines (learnItems ("filterCutoff")), Lines { "Learn MIDI CC" });

    // Controller 0 is a valid binding and must not be taken for "none".
    learn.bind (0, "osc1Wave");
    EXPECT_EQ (CQ7Test::menuLines (learnItems ("osc1Wave")), (Lines { "Learn MIDI CC", "Clear MIDI CC 0" }));

    // Armed and bound at once.
    learn.arm ("filterReso");
    // filterReso still holds controller 20, because the clear above touched only filterCutoff.
    EXPECT_EQ (CQ7Test::menuLines (learnItems ("filterReso")),
               (Lines { "Cancel MIDI learn (move a CC...)", "Clear MIDI CC 20" }));
}

TEST_F (LearnItems, QuickControlItemsTickTheSlotsThatDriveTheParameter)
{
    processor->setEditedPart (1);
    // Slots count from 0 and labels from 1: slots 0 and 4 tick QC 1 and QC 5. Slot 2 drives
    // another parameter and slot 1 is assigned in part 0 only, so QC 3 and QC 2 stay unticked.
    processor->assignQuickControl (1, 0, "filterCutoff");
    processor->assignQuickControl (1, 4, "filterCutoff");
    processor->assignQuickControl (1, 2, "filterReso");
    processor->assignQuickControl (0, 1, "filterCutoff");

    const auto menu = CQ7ParamMenu::quickControlSubMenu (*processor, "filterCutoff");
    EXPECT_EQ (CQ7Test::menuLines (menu), (Lines { "[x] QC 1  (assigned)", "QC 2", "QC 3", "QC 4",
                                                   "[x] QC 5  (assigned)", "QC 6", "QC 7", "QC 8" }));

    // Choosing an assigned slot assigns it again; a free one adds a slot, the others stay.
    ASSERT_TRUE (CQ7Test::choose (menu, "QC 3"));
    // QC 3 is slot 2, which held filterReso until this choice replaced it.
    EXPECT_EQ (processor->getQuickControl (1, 2).targetId, "filterCutoff");
    EXPECT_EQ (processor->getQuickControl (1, 0).targetId, "filterCutoff");
    EXPECT_EQ (processor->getQuickControl (1, 4).targetId, "filterCutoff");
}

TEST_F (LearnItems, ASubmenuAssignsToThePartEditedWhenItWasBuilt)
{
    processor->setEditedPart (2);
    const auto menu = CQ7ParamMenu::quickControlSubMenu (*processor, "filterReso");
    // The edited part changes between building and choosing; the item must still write to part 2,
    // slot 1, and leave part 5 alone.
    processor->setEditedPart (5);
    ASSERT_TRUE (CQ7Test::choose (menu, "QC 2"));
    EXPECT_EQ (processor->getQuickControl (2, 1).targetId, "filterReso");
    EXPECT_TRUE (processor->getQuickControl (2, 1).active.load());
    EXPECT_TRUE (processor->getQuickControl (5, 1).targetId.isEmpty());
}
