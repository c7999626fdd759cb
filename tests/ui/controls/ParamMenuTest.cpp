// The parameter menu: its items per kind of parameter, the binder on ordinary components, and what the
// value items write. Menus are taken through the test sink and read as text.

#include "ui/controls/CQ7ParamMenu.h"

#include "platform/CQ7Clipboard.h"

#include "support/EditRig.h"
#include "support/HostRecorder.h"
#include "support/MenuText.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using Lines = std::vector<juce::String>;
using CQ7Test::HostRecorder;
using CQ7Test::mouseEvent;

// Builds parameter menus, turns them into lines of text and compares them with expected lists,
// then chooses items and checks what they wrote. Menus come either straight from the builder or
// from a binder that is handed a mouse event, in which case the fixture's sink collects them in
// place of a popup. Value items are judged by the stored value, by undo steps for sound parameters
// and by gestures for host parameters. The helpers below put the expected lists together from
// parts that several menus share.
Lines quickControls (int part, const juce::String& indent = "  ")
{
    // The title sits one level, two spaces, above its items: the default indent gives none, and an
    // indent of four gives two.
    Lines lines { indent.dropLastCharacters (2) + "Assign to Quick Control (part " + juce::String (part) + ") >" };
    for (int n = 1; n <= 8; ++n)
        lines.push_back (indent + "QC " + juce::String (n));
    return lines;
}

// The left operand is taken by value and extended, so shared lists such as values and learn stay
// unchanged when a sum is built.
Lines operator+ (Lines a, const Lines& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct ParamMenu : ::testing::Test
{
    // Members are destroyed in reverse order, so JUCE stays initialised until the processor, the
    // counter and the collected menus are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    CQ7Test::UndoSteps steps { *processor };
    std::vector<std::pair<juce::String, juce::PopupMenu>> shown; // what binders opened

    ParamMenu()
    {
        CQ7Clipboard::useMemoryForTests (true);
        // The sink is global and captures this fixture, so the destructor must clear it before the
        // next test runs.
        CQ7ParamMenu::globalSinkForTests() = [this] (const juce::String& id, const juce::PopupMenu& menu)
        { shown.emplace_back (id, menu); };
    }
    ~ParamMenu() override
    {
        CQ7ParamMenu::globalSinkForTests() = nullptr;
        CQ7Clipboard::useMemoryForTests (false);
    }

    juce::PopupMenu menuFor (const juce::String& id, bool valueActions = true)
    {
        // The target is made anew on each call, so the menu reflects the part being edited at that
        // moment.
        return CQ7ParamMenu::build (CQ7ParamMenu::makeTarget (*processor, id, valueActions));
    }
    Lines linesFor (const juce::String& id, bool valueActions = true)
    {
        return CQ7Test::menuLines (menuFor (id, valueActions));
    }
    float value (const juce::String& id) const { return processor->getPatchValue (processor->getEditedPart(), id); }
    void popupClick (CQ7ParamMenu::Binder& binder, juce::Component& on, juce::ModifierKeys mods = CQ7Test::rightButton)
    {
        // Calls the binder directly with an event that names the clicked component, so other
        // binders on the same component do not react.
        binder.mouseDown (mouseEvent (on, { 2.0f, 2.0f }, mods));
    }
};
} // namespace

TEST_F (ParamMenu, ItemsOfEachKindOfParameter)
{
    // Expected menus are sums of these lists; the separators are written out in each sum because
    // they depend on which groups are present.
    const Lines values { "Reset to default", "Copy value", "Paste value" };
    const Lines learn { "Learn MIDI CC" };

    // A numeric sound value, as the menu reads with nothing learned and part 1 edited.
    EXPECT_EQ (linesFor ("filterCutoff"),
               (values + Lines { "---", "Enter value...", "---" } + learn + Lines { "---" } + quickControls (1)));
    // A choice and a switch: no typed value, and no separator for it.
    EXPECT_EQ (linesFor ("filterType"), (values + Lines { "---" } + learn + Lines { "---" } + quickControls (1)));
    // A switch has the same items as a choice; typing a value is offered for numeric parameters.
    EXPECT_EQ (linesFor ("arpEnabled"), (values + Lines { "---" } + learn + Lines { "---" } + quickControls (1)));
    // A host parameter: no quick-control submenu.
    EXPECT_EQ (linesFor ("part1Level"), (values + Lines { "---", "Enter value...", "---" } + learn));
    EXPECT_EQ (linesFor ("masterVolume"), (values + Lines { "---", "Enter value...", "---" } + learn));
    // Without value items the menu starts with learning.
    EXPECT_EQ (linesFor ("filterCutoff", false), (learn + Lines { "---" } + quickControls (1)));
    // With neither value items nor quick controls, learning stands alone and no separator is left
    // over.
    EXPECT_EQ (linesFor ("part1Level", false), learn);
    // Nothing for an ID that is neither.
    EXPECT_TRUE (linesFor ("noSuchParameter").empty());
    EXPECT_TRUE (linesFor ("").empty());

    // The submenu title carries the part edited when the menu was built.
    processor->setEditedPart (2);
    // Parts count from 0 in the processor and from 1 in the menu, so edited part 2 appears as part
    // 3.
    EXPECT_EQ (linesFor ("filterCutoff", false), (learn + Lines { "---" } + quickControls (3)));

    // Companions come as submenus after the main items; one that is nothing is left out.
    auto target = CQ7ParamMenu::makeTarget (*processor, "polyVoices", true);
    target.companions.push_back ({ "Mode: Mono / Legato (voiceMode)", "voiceMode" });
    // An ID that matches no parameter must vanish completely, with neither an empty submenu nor an
    // extra separator.
    target.companions.push_back ({ "Nothing", "noSuchParameter" });
    target.companions.push_back ({ "Level", "part3Level" });
    // Companion submenus offer learning and, for sound values, quick controls, but no value items.
    // Their quick controls sit one level deeper, hence the indent of four.
    EXPECT_EQ (CQ7Test::menuLines (CQ7ParamMenu::build (target)),
               (values + Lines { "---" } + learn + Lines { "---" } + quickControls (3) +
                Lines { "---", "Mode: Mono / Legato (voiceMode) >", "  Learn MIDI CC", "  ---" } +
                quickControls (3, "    ") + Lines { "---", "Level >", "  Learn MIDI CC" }));
}

TEST_F (ParamMenu, BinderAnchorsOnItsComponentAndLeavesTextEditorsAndPlainClicksAlone)
{
    juce::Slider fader;
    juce::Label valueLabel;
    juce::TextEditor valueText;
    // The nesting copies a slider with an open value box: the text editor is inside the label, and
    // the label is inside the fader.
    fader.addAndMakeVisible (valueLabel);
    valueLabel.addAndMakeVisible (valueText);
    juce::TextButton stranger;

    // The component list may contain a null entry, which is skipped. The binder is declared after
    // the components, so it is destroyed before them.
    CQ7ParamMenu::Binder binder (*processor, "part1Level", { &fader, nullptr });
    EXPECT_EQ (fader.getProperties()[CQ7ParamMenu::kBoundIdProp].toString(), "part1Level");

    // The label is not in the binder's list, but it lies inside the fader, so a click on it opens
    // the fader's menu.
    popupClick (binder, valueLabel);
    popupClick (binder, fader, CQ7Test::ctrlClick);
    // Asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (shown[0].first, "part1Level");
    EXPECT_EQ (CQ7Test::menuLines (shown[0].second), linesFor ("part1Level"));
    EXPECT_EQ (binder.anchorFor (&valueLabel), &fader);
    EXPECT_EQ (binder.anchorFor (&fader), &fader);
    // A component outside all registered ones is its own anchor, so the caller always has
    // something to place the menu on.
    EXPECT_EQ (binder.anchorFor (&stranger), &stranger);

    // The value box's own text menu, a plain click: nothing.
    popupClick (binder, valueText);
    popupClick (binder, valueLabel, CQ7Test::leftButton);
    EXPECT_EQ (shown.size(), 2u);

    // The last registered component that holds the click wins.
    CQ7ParamMenu::Binder nested (*processor, "part1Level", { &fader, &valueLabel });
    // The label and the fader around it both hold the click; the label comes later in the list and
    // is chosen.
    EXPECT_EQ (nested.anchorFor (&valueLabel), &valueLabel);

    // No ID: nothing, and no tag.
    juce::TextButton untagged;
    CQ7ParamMenu::Binder empty (*processor, {}, { &untagged });
    popupClick (empty, untagged);
    EXPECT_EQ (shown.size(), 2u);
    // Without an ID the component must not be tagged, or it would look bound to a parameter with
    // an empty name.
    EXPECT_FALSE (untagged.getProperties().contains (CQ7ParamMenu::kBoundIdProp));

    // A receiver takes the menu in place of the sink.
    int received = 0;
    binder.menuReceiver = [&received] (const juce::PopupMenu&) { ++received; };
    popupClick (binder, fader);
    EXPECT_EQ (received, 1);
    // The count stays at 2, so a menu goes to the receiver or to the sink, never to both.
    EXPECT_EQ (shown.size(), 2u);
}

TEST_F (ParamMenu, BinderExtraItemsComeFirstAndStandAloneForAnUnknownId)
{
    juce::TextButton row;
    auto extras = [] (juce::PopupMenu& menu)
    {
        menu.addItem ("Rename part...", [] {});
        menu.addItem ("Set to Empty", [] {});
    };
    // The three binders share one component and differ in their ID and extra items; each click
    // below goes to exactly one of them.
    CQ7ParamMenu::Binder known (*processor, "part2Mute", { &row }, extras);
    CQ7ParamMenu::Binder unknown (*processor, "noSuchParameter", { &row }, extras);
    CQ7ParamMenu::Binder bare (*processor, "noSuchParameter", { &row });

    popupClick (known, row);
    popupClick (unknown, row);
    popupClick (bare, row);
    // Three clicks give two menus: the binder with an unknown ID and no extra items has nothing to
    // show and opens none.
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (CQ7Test::menuLines (shown[0].second),
               (Lines { "Rename part...", "Set to Empty", "---", "Reset to default", "Copy value", "Paste value", "---",
                        "Learn MIDI CC" }));
    // A separator follows the extra items only if parameter items come after them.
    EXPECT_EQ (CQ7Test::menuLines (shown[1].second), (Lines { "Rename part...", "Set to Empty" }));
}

TEST_F (ParamMenu, ResetIsOneStepAndNoneAtTheDefault)
{
    // Set before the counter is built, so this step does not appear in the counts below.
    processor->setPatchValue (0, "filterCutoff", 500.0f);
    CQ7Test::UndoSteps counted (*processor);
    const auto menu = menuFor ("filterCutoff");
    ASSERT_TRUE (CQ7Test::choose (menu, "Reset to default"));
    auto& cutoff = *processor->findPatchParameter ("filterCutoff");
    // The default passes through the same snapping as a stored value, which allows an exact
    // comparison.
    EXPECT_EQ (value ("filterCutoff"),
               processor->snapPatchValue ("filterCutoff", cutoff.convertFrom0to1 (cutoff.getDefaultValue())));
    EXPECT_EQ (counted.count(), 1);
    ASSERT_TRUE (CQ7Test::choose (menu, "Reset to default"));
    // The second reset finds the default already in place, so the total stays at 1.
    EXPECT_EQ (counted.count(), 1);

    // The items read the edited part when chosen.
    processor->setPatchValue (4, "filterCutoff", 700.0f);
    processor->setEditedPart (4);
    // This menu was built while another part was being edited, yet it must act on the part
    // selected now.
    ASSERT_TRUE (CQ7Test::choose (menu, "Reset to default"));
    EXPECT_EQ (processor->getPatchValue (4, "filterCutoff"), value ("filterCutoff"));
    EXPECT_NE (value ("filterCutoff"), 700.0f);
}

TEST_F (ParamMenu, AHostWriteIsOneGestureAndNoStep)
{
    HostRecorder host;
    processor->addListener (&host);
    auto& level = *processor->getParameterTree().getParameter ("part1Level");
    // Moves the level away from its default so that the reset has something to change.
    level.setValueNotifyingHost (0.2f);
    // The set-up write may itself have been recorded, so the list is emptied before the sequence
    // is checked.
    host.events.clear();

    ASSERT_TRUE (CQ7Test::choose (menuFor ("part1Level"), "Reset to default"));
    // The order matters as well as the number: the value has to change between the start and the
    // end of the gesture.
    EXPECT_EQ (host.kindsFor (level.getParameterIndex()),
               (std::vector<HostRecorder::Kind> { HostRecorder::Begin, HostRecorder::Set, HostRecorder::End }));
    EXPECT_EQ (level.getValue(), level.getDefaultValue());

    CQ7Clipboard::set ("-6");
    ASSERT_TRUE (CQ7Test::choose (menuFor ("part1Level"), "Paste value"));
    // The events were not cleared after the reset, so 2 means one gesture from the reset and one
    // from the paste.
    EXPECT_EQ (host.count (HostRecorder::Begin), 2);
    EXPECT_EQ (host.count (HostRecorder::End), 2);
    EXPECT_EQ (level.convertFrom0to1 (level.getValue()), -6.0f);
    EXPECT_EQ (steps.count(), 0);
    processor->removeListener (&host);
}

TEST_F (ParamMenu, PasteParsesThePasteboardAndWritesOneStep)
{
    const auto menu = menuFor ("filterCutoff");
    struct Case
    {
        const char* text;
        float expected; // < 0: nothing written
    };
    auto& cutoff = *processor->findPatchParameter ("filterCutoff");
    // Text with a unit is expected to go through the parameter's own parser, so the expected value
    // is taken from there too.
    const float parsed440 = cutoff.convertFrom0to1 (cutoff.getValueForText ("440 Hz"));
    // Out-of-range numbers are clamped instead of refused: "5" becomes 20 and "99999" becomes
    // 20000. Neighbouring accepted values differ, so each makes a real change.
    const Case cases[] = { { "1e3", 1000.0f }, { "5", 20.0f }, { "440 Hz", parsed440 },
                           { "abc", -1.0f },   { "", -1.0f },  { "99999", 20000.0f } };
    int expectedSteps = 0;
    for (auto& c : cases)
    {
        const float before = value ("filterCutoff");
        CQ7Clipboard::set (c.text);
        ASSERT_TRUE (CQ7Test::choose (menu, "Paste value"));
        if (c.expected < 0.0f)
        {
            // Rejected text must leave the value exactly as the previous case left it.
            EXPECT_EQ (value ("filterCutoff"), before) << c.text;
        }
        else
        {
            EXPECT_EQ (value ("filterCutoff"), processor->snapPatchValue ("filterCutoff", c.expected)) << c.text;
            // The tolerance grows with the value: one millionth of 20000 allows a difference of
            // 0.02.
            EXPECT_NEAR (value ("filterCutoff"), c.expected, c.expected * 1.0e-6f) << c.text;
            ++expectedSteps;
        }
        // Checked after rejected texts as well, so the expected totals run 1, 2, 3, 3, 3, 4.
        EXPECT_EQ (steps.count(), expectedSteps) << c.text;
    }
}

TEST_F (ParamMenu, CopyThenPasteRestoresTheValue)
{
    processor->setPatchValue (0, "filterCutoff", 1234.5678f);
    // Read back after the write, because the stored value is what copy works from and what paste
    // must restore.
    const float copied = value ("filterCutoff");
    ASSERT_TRUE (CQ7Test::choose (menuFor ("filterCutoff"), "Copy value"));
    EXPECT_EQ (CQ7Clipboard::get(),
               CQ7ParamMenu::copyText (processor->findPatchParameter ("filterCutoff"), copied, {}));

    processor->setPatchValue (0, "filterCutoff", 300.0f);
    ASSERT_TRUE (CQ7Test::choose (menuFor ("filterCutoff"), "Paste value"));
    // An exact comparison: the text has to carry enough digits to give back the same float.
    EXPECT_EQ (value ("filterCutoff"), copied);

    // A choice copies its item's name and pastes back by it.
    processor->setPatchValue (0, "filterType", 5.0f);
    ASSERT_TRUE (CQ7Test::choose (menuFor ("filterType"), "Copy value"));
    EXPECT_EQ (CQ7Clipboard::get(), "Steiner");
    // Moves to another item first, so the paste has to find item 5 again from its name.
    processor->setPatchValue (0, "filterType", 0.0f);
    ASSERT_TRUE (CQ7Test::choose (menuFor ("filterType"), "Paste value"));
    EXPECT_EQ (value ("filterType"), 5.0f);
}
