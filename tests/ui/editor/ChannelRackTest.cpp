// The part rack: its rows' stacking, the refresh of number colours and names, the load request and
// part selection from a row, and the row's bindings.

#include "ui/editor/ChannelRack.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Puts a ChannelRack on a bare processor, with no editor around it, and checks the traffic both
// ways. Part state and parameter values set on the processor must show in the rows, while clicks
// and toggles on the rows must reach the processor or the rack's callback. Each test makes a Rack
// first and the ChannelRack after it, so the component is destroyed before the processor it works
// on. Clicks are posted as messages, so the queue has to be pumped before their effect can be
// read.
struct Rack
{
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    // Kept last, so the processor is made after the fresh settings and the JUCE GUI set-up and
    // destroyed before them.
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();

    // Writes only to the processor and tells no row, so a test must call refresh or build a new
    // rack to see it. The flag and the name are independent, which lets a part be unassigned and
    // still named.
    void setPart (int part, bool assigned, const juce::String& name)
    {
        processor->getPart (part)->assigned.store (assigned);
        processor->setPartName (part, name);
    }
};

juce::uint32 argb (juce::Component& c, int colourId)
{
    return c.findColour (colourId).getARGB();
}
} // namespace

TEST (ChannelRack, RowsStackFromTopToBottomEachEdgeRoundedOnItsOwn)
{
    Rack r;
    ChannelRack rack (*r.processor);
    ASSERT_EQ (rack.getNumRows(), 16);

    // 720 pixels over 16 rows is exactly 45 each, so no rounding is involved here.
    rack.setSize (240, 720);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (rack.getRow (i)->getBounds(), juce::Rectangle<int> (0, 45 * i, 240, 45)) << i;
        EXPECT_EQ (rack.getRow (i)->getPartIndex(), i);
        EXPECT_TRUE (rack.getRow (i)->isVisible());
    }

    // 6.25 px a row: ties go to the even neighbour, so rows overlap or leave a seam.
    rack.setSize (200, 100);
    // Each top is 6.25 * i, rounded on its own: row 2 at 12.5 goes to 12, row 6 at 37.5 goes to
    // 38. The height is 6 throughout, so row 2 ends at 18 while row 3 starts at 18.75, rounded to
    // 19, leaving a seam of one pixel.
    const int tops[] = { 0, 6, 12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94 };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (rack.getRow (i)->getBounds(), juce::Rectangle<int> (0, tops[i], 200, 6)) << i;

    // No height: the rows stay where they were.
    rack.setSize (200, 0);
    EXPECT_EQ (rack.getRow (15)->getY(), 94);
}

TEST (ChannelRack, RefreshShowsTheEditedPartAndWhichPartsHoldASound)
{
    struct Case
    {
        const char* name;
        bool edited, assigned;
        const char* partName;
        juce::uint32 fill, number;
        const char* label;
        juce::uint32 labelColour;
    };
    // The number's fill and text look at "edited" first and at "assigned" only when the part is
    // not edited. The label's colour follows "assigned" alone, and its text is the name only when
    // the part is both assigned and named; otherwise it reads "(empty)".
    const Case cases[] = {
        { "edited, assigned", true, true, "Glass Pad", 0xbf9ccbf0, 0xff000000, "Glass Pad", 0xebf3f6f9 },
        { "edited, unassigned", true, false, "Glass Pad", 0xbf9ccbf0, 0xff000000, "(empty)", 0xb8aeb6c1 },
        { "assigned", false, true, "Deep Bass", 0x73000000, 0xfff3f6f9, "Deep Bass", 0xebf3f6f9 },
        { "assigned, unnamed", false, true, "", 0x73000000, 0xfff3f6f9, "(empty)", 0xebf3f6f9 },
        { "unassigned, still named", false, false, "Old Lead", 0x33000000, 0xbfaeb6c1, "(empty)", 0xb8aeb6c1 },
        { "unassigned, unnamed", false, false, "", 0x33000000, 0xbfaeb6c1, "(empty)", 0xb8aeb6c1 },
    };

    Rack r;
    ChannelRack rack (*r.processor);
    auto& row = *rack.getRow (9);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        r.setPart (9, c.assigned, c.partName);
        // The argument is the index of the edited part: 9 is this row itself and 3 is simply
        // another one. The same row serves all cases, so each refresh must overwrite whatever the
        // previous one set.
        row.refresh (c.edited ? 9 : 3);
        EXPECT_EQ (argb (row.getNumberButton(), juce::TextButton::buttonColourId), c.fill);
        EXPECT_EQ (argb (row.getNumberButton(), juce::TextButton::textColourOffId), c.number);
        EXPECT_EQ (row.getNameLabel().getText(), juce::String (c.label));
        EXPECT_EQ (argb (row.getNameLabel(), juce::Label::textColourId), c.labelColour);
    }
    // Indices count from 0 but the buttons count from 1, so row 9 shows 10.
    EXPECT_EQ (row.getNumberButton().getButtonText(), "10");

    // A row refreshes itself when it is built.
    r.setPart (4, true, "Warm Keys");
    r.processor->setEditedPart (4);
    // Built after the part was set up and never refreshed by the test, so the name and the edited
    // colour can only come from construction.
    ChannelRack fresh (*r.processor);
    EXPECT_EQ (fresh.getRow (4)->getNameLabel().getText(), "Warm Keys");
    EXPECT_EQ (argb (fresh.getRow (4)->getNumberButton(), juce::TextButton::buttonColourId), 0xbf9ccbf0u);
}

TEST (ChannelRack, ARowsLoadRequestReachesTheRacksCallbackWithItsPart)
{
    Rack r;
    ChannelRack rack (*r.processor);
    // Calling an empty std::function throws, so the rack has to check its own callback before
    // passing the row's request on.
    rack.getRow (5)->onLoadPreset (5); // without a callback nothing happens

    std::vector<int> requests;
    rack.onLoadPresetForPart = [&requests] (int part) { requests.push_back (part); };
    rack.getRow (5)->onLoadPreset (5);
    rack.getRow (0)->onLoadPreset (0);
    rack.getRow (15)->onLoadPreset (15);
    EXPECT_EQ (requests, (std::vector<int> { 5, 0, 15 }));
}

TEST (ChannelRack, ANumberClickSelectsItsPartAndAPopupClickDoesNot)
{
    Rack r;
    ChannelRack rack (*r.processor);
    rack.setSize (240, 720);
    r.processor->setEditedPart (0);

    rack.getRow (7)->getNumberButton().triggerClick();
    // triggerClick only posts the click, so the selection has not happened until the messages are
    // pumped.
    CQ7Test::pumpMessages();
    EXPECT_EQ (r.processor->getEditedPart(), 7);

    // A right press on the number is the row's menu, not a selection; a left one selects.
    auto& button = static_cast<juce::Component&> (rack.getRow (2)->getNumberButton());
    // The handlers are called through the Component base because Button declares its own overrides
    // protected. The press carries the mouse button's modifier and the release carries none.
    const auto click = [&button] (juce::ModifierKeys mods)
    {
        button.mouseDown (CQ7Test::mouseEvent (button, { 5.0f, 5.0f }, mods));
        button.mouseUp (CQ7Test::mouseEvent (button, { 5.0f, 5.0f }, {}));
        CQ7Test::pumpMessages();
    };
    click (CQ7Test::rightButton);
    EXPECT_EQ (r.processor->getEditedPart(), 7);
    click (CQ7Test::leftButton);
    EXPECT_EQ (r.processor->getEditedPart(), 2);
    // Selection is shown by the colours, so a click must not leave the button toggled on.
    EXPECT_FALSE (rack.getRow (2)->getNumberButton().getToggleState());
}

TEST (ChannelRack, TheRowsControlsAreItsPartsMixerParameters)
{
    Rack r;
    ChannelRack rack (*r.processor);
    auto& row = *rack.getRow (5);
    auto& tree = r.processor->getParameterTree();

    // Parameter ids count parts from 1, so the row at index 5 belongs to "part6".
    auto* level = tree.getParameter ("part6Level");
    ASSERT_NE (level, nullptr);
    // Hosts set parameters on a 0 to 1 scale, so the decibel value is converted first.
    level->setValueNotifyingHost (level->convertTo0to1 (-12.0f));
    CQ7Test::pumpMessages();
    EXPECT_NEAR (row.getLevelKnob().getValue(), -12.0, 1e-3);
    EXPECT_EQ (row.getLevelKnob().getTooltip(), "Level for this part (same control as MIX)");
    EXPECT_EQ (row.getLevelKnob().getTextBoxPosition(), juce::Slider::NoTextBox);

    // The synchronous notification runs the listeners before it returns, so the parameter can be
    // read on the next line without pumping.
    row.getMuteButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (tree.getRawParameterValue ("part6Mute")->load(), 0.5f);
    row.getSoloButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (tree.getRawParameterValue ("part6Solo")->load(), 0.5f);
    // "part5Solo" is the id that would be hit if the row's index were used without adding one.
    EXPECT_LT (tree.getRawParameterValue ("part5Solo")->load(), 0.5f);

    // Each control carries its own parameter's menu.
    EXPECT_EQ (row.getLevelKnob().getProperties()[CQ7ParamMenu::kBoundIdProp].toString(), "part6Level");
    EXPECT_EQ (row.getMuteButton().getProperties()[CQ7ParamMenu::kBoundIdProp].toString(), "part6Mute");
    EXPECT_EQ (row.getSoloButton().getProperties()[CQ7ParamMenu::kBoundIdProp].toString(), "part6Solo");
}
