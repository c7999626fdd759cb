// The rack's rows as built: their children in the row layout, the row menu on the background, the
// name and the number, and the row items heading the knob's, M's and S's parameter menus.

#include "ui/editor/ChannelRack.h"
#include "ui/editor/PartRowMenu.h"

#include "processor/PluginProcessor.h"
#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Builds a real ChannelRack and checks its rows from outside: child bounds against
// PartRowMenu::layout, and the reaction to synthetic mouse events handed straight to a row or to a
// control's menu binder. Menus arrive through a menuReceiver callback, where they are flattened
// into plain lines that can be examined after the callback has returned. The selected part is read
// from the processor that the rack works on. Row indices start at 0, so row 6 is headed "Part 7".
struct MenuLine
{
    juce::String text;
    bool header = false;
    bool separator = false;
    bool enabled = true;
};

// Copies what it needs, because the menu is only lent by reference for the length of the
// receiver's call. Headers and separators yield lines too, so indices into the result count them.
std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ item.text, item.isSectionHeader, item.isSeparator, item.isEnabled });
    }
    return lines;
}

struct PartRows : ::testing::Test
{
    // Declared first so that it is in place before the processor and the rack are built and stays
    // until both are destroyed. The processor likewise comes before the rack that refers to it.
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    ChannelRack rack { *processor };

    PartRows() { rack.setBounds (8, 36, 224, 616); }
};
} // namespace

TEST_F (PartRows, EachRowsChildrenFollowTheRowLayout)
{
    // The row is resized by hand and the expected cells are computed separately for the same size,
    // so a child placed by any other rule shows up at one of the heights.
    for (const int height : { 38, 28, 12 })
    {
        auto& row = *rack.getRow (3);
        row.setSize (224, height);
        const auto cells = PartRowMenu::layout (224, height);
        EXPECT_EQ (row.getNumberButton().getBounds(), cells.number) << height;
        EXPECT_EQ (row.getNameLabel().getBounds(), cells.name) << height;
        EXPECT_EQ (row.getLevelKnob().getBounds(), cells.level) << height;
        EXPECT_EQ (row.getMuteButton().getBounds(), cells.mute) << height;
        EXPECT_EQ (row.getSoloButton().getBounds(), cells.solo) << height;
    }
    // In the rack at the editor's size: 2, number 30, 4, name, 4, knob 28, 4, M 26, 2, S 26, 2.
    rack.resized();
    auto& row = *rack.getRow (0);
    EXPECT_EQ (row.getNumberButton().getX(), 2 + (30 - row.getNumberButton().getWidth()) / 2);
    EXPECT_EQ (row.getNameLabel().getX(), 36);
    // Counting from the right edge, S is centred at 224 - 2 - 13 = 209 and M at 224 - 2 - 26 - 2 -
    // 13 = 181. Centres are compared because they hold even when the squares are smaller than
    // their columns.
    EXPECT_EQ (row.getSoloButton().getBounds().getCentreX(), 224 - 2 - 13);
    EXPECT_EQ (row.getMuteButton().getBounds().getCentreX(), 224 - 2 - 26 - 2 - 13);
}

TEST_F (PartRows, APopupClickOnTheBackgroundOrNumberShowsOnlyTheRowItems)
{
    auto& row = *rack.getRow (6);
    std::vector<std::vector<MenuLine>> menus;
    row.menuReceiver = [&menus] (const juce::PopupMenu& m) { menus.push_back (linesOf (m)); };

    // The label's centre is in the row's coordinates, which is what the two events sent to the row
    // itself need. The third event originates from the number button and uses that button's own
    // coordinates.
    const auto name = row.getNameLabel().getBounds().getCentre().toFloat();
    row.mouseDown (CQ7Test::mouseEvent (row, name, CQ7Test::rightButton));
    row.mouseDown (CQ7Test::mouseEvent (row, name, CQ7Test::ctrlClick));
    row.mouseDown (CQ7Test::mouseEvent (row.getNumberButton(), { 4.0f, 4.0f }, CQ7Test::rightButton));
    // One menu for each of the three presses; the assertion also stops the test before the loop
    // could pass on an empty list.
    ASSERT_EQ (menus.size(), 3u);
    for (const auto& lines : menus)
    {
        ASSERT_EQ (lines.size(), 3u);
        EXPECT_TRUE (lines[0].header);
        EXPECT_EQ (lines[0].text, "Part 7");
        EXPECT_EQ (lines[1].text, "Load Preset...");
        EXPECT_TRUE (lines[1].enabled);
        EXPECT_EQ (lines[2].text, "Set to Empty");
        EXPECT_FALSE (lines[2].enabled) << "an unassigned, unnamed part";
    }
    EXPECT_EQ (processor->getEditedPart(), 0) << "a popup click selects nothing";
}

TEST_F (PartRows, APlainClickOnTheRowSelectsItsPartAndOnAControlItDoesNot)
{
    auto& row = *rack.getRow (4);
    int menus = 0;
    row.menuReceiver = [&menus] (const juce::PopupMenu&) { ++menus; };

    // What reaches the row from its controls (it listens to the number button only).
    row.mouseDown (CQ7Test::mouseEvent (row.getNumberButton(), { 4.0f, 4.0f }, CQ7Test::leftButton));
    EXPECT_EQ (processor->getEditedPart(), 0) << "the number selects through its click";

    const auto name = row.getNameLabel().getBounds().getCentre().toFloat();
    row.mouseDown (CQ7Test::mouseEvent (row, name, CQ7Test::leftButton));
    EXPECT_EQ (processor->getEditedPart(), 4);
    EXPECT_EQ (menus, 0);
    // Both flags are passed by reference and start as true, so a false can only come from the
    // call.
    bool self = true, children = true;
    row.getNameLabel().getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self) << "a press on the name is the row's";
}

TEST_F (PartRows, TheKnobMAndSMenusStartWithTheRowItems)
{
    auto& row = *rack.getRow (2);
    // A name alone is enough to enable "Set to Empty", although the part was not assigned here.
    processor->setPartName (2, "Bass");
    struct Control
    {
        const char* label;
        CQ7ParamMenu::Binder* binder;
        juce::Component* component;
    };
    // Pairs each binder with the control it serves, because the event must originate from the
    // control while the binder is what receives it.
    const Control controls[] = {
        { "knob", row.getLevelMenu(), &row.getLevelKnob() },
        { "M", row.getMuteMenu(), &row.getMuteButton() },
        { "S", row.getSoloMenu(), &row.getSoloButton() },
    };
    for (const auto& c : controls)
    {
        ASSERT_NE (c.binder, nullptr) << c.label;
        std::vector<MenuLine> lines;
        c.binder->menuReceiver = [&lines] (const juce::PopupMenu& m) { lines = linesOf (m); };
        c.binder->mouseDown (CQ7Test::mouseEvent (*c.component, { 3.0f, 3.0f }, CQ7Test::rightButton));
        // Three row items, a separator and at least one parameter item make five lines; asserting
        // this first keeps the index 4 below within the vector.
        ASSERT_GT (lines.size(), 4u) << c.label;
        EXPECT_EQ (lines[0].text, "Part 3") << c.label;
        EXPECT_EQ (lines[1].text, "Load Preset...") << c.label;
        EXPECT_EQ (lines[2].text, "Set to Empty") << c.label;
        EXPECT_TRUE (lines[2].enabled) << c.label << ": a named part";
        EXPECT_TRUE (lines[3].separator) << c.label;
        EXPECT_FALSE (lines[4].separator || lines[4].header) << c.label << ": the parameter's own items follow";
    }

    // Load Preset... asks the rack for this row's part.
    std::vector<int> requests;
    rack.onLoadPresetForPart = [&requests] (int part) { requests.push_back (part); };
    juce::PopupMenu menu;
    // Fills a menu without a mouse event. The action is tested before the call because invoking an
    // empty std::function throws, and the exact list { 2 } shows that the callback ran once, with
    // the index and not the displayed number 3.
    row.addRowMenuItems (menu);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Load Preset..." && it.getItem().action)
            it.getItem().action();
    EXPECT_EQ (requests, std::vector<int> { 2 });
}
