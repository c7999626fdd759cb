// The MIX page: 16 strips on the part's host mixer values, texts and focus that follow only while the
// page shows, meters that always do, the quick-control popup and the strip layout.

#include "ui/editor/MixerPanel.h"

#include "support/MessagePump.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/editor/QuickControlPanel.h"

#include <gtest/gtest.h>

namespace
{
// Runs a real MixerPanel on a live processor and checks what its strips show, bind and measure.
// The fixture holds the panel in a window but leaves it hidden, so a test decides when the page
// shows. Tests write part state, raw levels and meter peaks into the processor, then call
// refresh() or show the page, and read the result back from labels, colours and component
// properties. The processor is the shared state, and nothing written to it counts as displayed
// until one of those two steps has run. Part and strip indices start at 0, while captions and
// parameter ids start at 1.
struct MixerPage : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: JUCE's GUI must be up before the
    // components, and the processor must outlive the mixer that is constructed on it.
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    juce::Component window;
    MixerPanel mixer { processor };

    MixerPage()
    {
        window.setSize (1200, 600);
        // addChildComponent, unlike addAndMakeVisible, leaves the panel hidden, and the test of
        // hidden texts starts from that state.
        window.addChildComponent (mixer);
        mixer.setBounds (0, 0, 1200, 500);
    }

    ~MixerPage() override
    {
        // The popup test leaves its call-out open. Cancelling and pumping here delivers the
        // pending messages while the window, the mixer and the processor still exist, since
        // members are destroyed only after this body.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        CQ7Test::pumpFor (50);
    }

    // Writes dB straight into the parameter's atomic, which notifies no listener, so a label can
    // only change when the panel reads the value itself. The part indexes the id list unchecked.
    void level (int part, float db)
    {
        processor.getParameterTree()
            .getRawParameterValue (CQ7IDs::partLevelParamIds()[(size_t) part].getParamID())
            ->store (db);
    }
    void peak (int part, float value) { processor.getEngine().setPartPeakForTests (part, value); }
    // A property that was never set reads as 0.0, because a void juce::var converts to zero.
    double meter (int part) { return (double) mixer.strip (part).levelFader().getProperties()["cq7FaderMeter"]; }
};
} // namespace

TEST (MixerPageTexts, LevelAndOutputTexts)
{
    // Only values above zero get a plus sign. -0.04 rounds to zero at one decimal but keeps its
    // minus, giving "-0.0 dB".
    const std::pair<float, const char*> levels[] = {
        { 0.0f, "0.0 dB" },     { 0.1f, "+0.1 dB" },   { 6.0f, "+6.0 dB" },   { -12.5f, "-12.5 dB" },
        { -36.0f, "-36.0 dB" }, { 12.0f, "+12.0 dB" }, { -0.04f, "-0.0 dB" },
    };
    for (auto& [db, text] : levels)
    {
        EXPECT_EQ (MixerPanel::Strip::levelText (db), text) << db;
    }
    EXPECT_EQ (MixerPanel::Strip::outputItemText ("Main"), "OUT Main");
    EXPECT_EQ (MixerPanel::Strip::outputItemText ("Part 16"), "OUT P16");
}

TEST_F (MixerPage, SixteenStripsWithTheirOutputsAndMenus)
{
    ASSERT_EQ (mixer.numStrips(), 16);
    auto& strip = mixer.strip (3);
    EXPECT_EQ (strip.partButton().getButtonText(), "4");
    auto& out = strip.outputBox();
    ASSERT_EQ (out.getNumItems(), 17);
    EXPECT_EQ (out.getItemText (0), "OUT Main");
    for (int i = 1; i <= 16; ++i)
    {
        EXPECT_EQ (out.getItemText (i), "OUT P" + juce::String (i));
    }
    EXPECT_EQ (out.getSelectedId(), 1);
    EXPECT_EQ (strip.boundIds(),
               juce::StringArray ({ "part4Level", "part4Pan", "part4Mute", "part4Solo", "part4Output" }));
    // The controls and menu binders follow the order of the ids: level, pan, mute, solo, output.
    // Index 0 is therefore the fader, 2 the mute and 4 the output box.
    ASSERT_EQ (strip.boundControls().size(), 5u);
    EXPECT_EQ (strip.boundControls()[0], &strip.levelFader());
    EXPECT_EQ (strip.boundControls()[4], &strip.outputBox());
    EXPECT_EQ (strip.menuBinders()[2]->paramId, "part4Mute");
    EXPECT_EQ (strip.levelFader().getProperties()["cq7FaderScale"], juce::var (true));
}

// Parts run from 0 to 15, so 16 is the first index past the end. The strip must still build, with
// empty binding lists, a null level value and default texts, and must survive a focus refresh.
TEST_F (MixerPage, AMissingParameterLeavesItsControlUnattachedAndWithoutAMenu)
{
    MixerPanel::Strip beyond (processor, 16); // no part, so no parameters
    EXPECT_TRUE (beyond.boundIds().isEmpty());
    EXPECT_TRUE (beyond.menuBinders().empty());
    EXPECT_EQ (beyond.levelValue, nullptr);
    EXPECT_EQ (beyond.levelLabel().getText(), "0.0 dB");
    EXPECT_EQ (beyond.outputBox().getNumItems(), 0);
    EXPECT_FALSE (beyond.levelFader().getProperties().contains ("cq7MenuParamId"));
    beyond.refreshFocus (0);
    EXPECT_EQ (beyond.nameLabel().getText(), "(empty)");
}

TEST_F (MixerPage, TextsWaitWhileHiddenAndMetersMoveEitherWay)
{
    ASSERT_FALSE (mixer.isVisible());
    auto& strip = mixer.strip (2);
    EXPECT_EQ (strip.nameLabel().getText(), "(empty)");
    EXPECT_EQ (strip.levelLabel().getText(), "0.0 dB");

    processor.getPart (2)->assigned.store (true);
    processor.setPartName (2, "Bass");
    processor.setEditedPart (2);
    level (2, 6.0f);
    peak (2, 1.0f);
    mixer.refresh();
    EXPECT_EQ (strip.nameLabel().getText(), "(empty)");
    EXPECT_EQ (strip.levelLabel().getText(), "0.0 dB");
    // Compared with true rather than false, so it holds whether the property is false or not set
    // yet.
    EXPECT_NE (strip.levelFader().getProperties()["cq7FaderFocus"], juce::var (true));
    // On a linear scale from -36 to 12, 0 dB sits at 36 / 48 = 0.75, just above the limit tested.
    EXPECT_GT (meter (2), 0.7); // 0 dB on a -36..12 fader
    // The refresh took the peak of 1.0 and left zero behind, so the next refresh has no old peak
    // to show again.
    EXPECT_EQ (processor.getEngine().partPeakForTests (2), 0.0f);

    // Showing the page brings them in at once.
    mixer.setVisible (true);
    EXPECT_EQ (strip.nameLabel().getText(), "Bass");
    EXPECT_EQ (strip.nameLabel().findColour (juce::Label::textColourId).getARGB(), 0xebf3f6f9u);
    EXPECT_EQ (strip.levelLabel().getText(), "+6.0 dB");
    EXPECT_EQ (strip.levelFader().getProperties()["cq7FaderFocus"], juce::var (true));
    EXPECT_EQ (strip.partButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0xbf9ccbf0u);

    // While it shows, each refresh follows: another part edited, a part emptied.
    processor.setEditedPart (5);
    processor.getPart (2)->assigned.store (false);
    level (2, -12.5f);
    mixer.refresh();
    EXPECT_EQ (strip.levelLabel().getText(), "-12.5 dB");
    EXPECT_EQ (strip.levelFader().getProperties()["cq7FaderFocus"], juce::var (false));
    EXPECT_EQ (mixer.strip (5).levelFader().getProperties()["cq7FaderFocus"], juce::var (true));
    // The test never clears the name "Bass", so the assigned flag alone turns the label to
    // "(empty)".
    EXPECT_EQ (strip.nameLabel().getText(), "(empty)");
    EXPECT_EQ (strip.nameLabel().findColour (juce::Label::textColourId).getARGB(), 0x80aeb6c1u);
    EXPECT_EQ (strip.partButton().findColour (juce::TextButton::buttonColourId).getARGB(), 0x33000000u);

    // Silence: the meter falls 0.8 dB per refresh, hidden or not.
    const double before = meter (2);
    mixer.setVisible (false);
    mixer.refresh();
    EXPECT_LT (meter (2), before);
}

TEST_F (MixerPage, ControlsOnAnotherStripSelectsItsPartThenOpensItsPopup)
{
    mixer.setVisible (true);
    processor.setEditedPart (0);
    mixer.strip (6).controlsButton().onClick();
    EXPECT_EQ (processor.getEditedPart(), 6);

    // The call-out is looked for among the children of the window, the mixer's parent, and the
    // panel among the children of the call-out. No messages are pumped first, so the click must
    // have opened it by the time it returns.
    juce::CallOutBox* box = nullptr;
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::CallOutBox*> (child))
            box = b;
    ASSERT_NE (box, nullptr);
    QuickControlPanel* panel = nullptr;
    for (auto* child : box->getChildren())
        if (auto* p = dynamic_cast<QuickControlPanel*> (child))
            panel = p;
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->boundPart, 6);
    EXPECT_EQ (panel->partLabel().getText(), "PART 7");
    EXPECT_EQ (panel->getWidth(), QuickControlPanel::kWidth);
}

TEST_F (MixerPage, StripRowsAtOneSizeAndAShortStrip)
{
    // A 4 px margin on each side leaves 60 px per strip, so strip i starts at 4 + 60 * i: 64 for
    // strip 1 and 904 for strip 15. The height is 400 - 8 = 392.
    mixer.setBounds (0, 0, 8 + 16 * 60, 400);
    auto& strip = mixer.strip (1);
    EXPECT_EQ (strip.getBounds(), juce::Rectangle<int> (64, 4, 60, 392));
    EXPECT_EQ (mixer.strip (15).getBounds(), juce::Rectangle<int> (904, 4, 60, 392));

    EXPECT_EQ (strip.partButton().getBounds(), juce::Rectangle<int> (2, 5, 56, 22));
    EXPECT_EQ (strip.nameLabel().getBounds(), juce::Rectangle<int> (2, 29, 56, 16));
    EXPECT_EQ (strip.controlsButton().getBounds(), juce::Rectangle<int> (2, 47, 56, 20));
    EXPECT_EQ (strip.panKnob().getBounds(), juce::Rectangle<int> (13, 69, 34, 34));
    EXPECT_EQ (strip.muteButton().getBounds(), juce::Rectangle<int> (3, 105, 26, 22));
    EXPECT_EQ (strip.soloButton().getBounds(), juce::Rectangle<int> (31, 105, 26, 22));
    // The fader takes the height the fixed rows leave: 129 px above it and 2 + 14 + 2 + 17 + 5 =
    // 40 below, 169 in all, so 392 gives 223.
    EXPECT_EQ (strip.levelFader().getBounds(), juce::Rectangle<int> (2, 129, 56, 392 - 169));
    EXPECT_EQ (strip.levelLabel().getBounds(), juce::Rectangle<int> (2, 129 + 223 + 2, 56, 14));
    EXPECT_EQ (strip.outputBox().getBounds(), juce::Rectangle<int> (2, 129 + 223 + 18, 56, 17));
    EXPECT_EQ (strip.outputBox().getBottom(), 392 - 5);

    // At 169 exactly nothing is left for the fader, and at 150 the sum would be -19, which must be
    // clamped to 0. One pixel more than 169 gives a height of 1.
    for (int h : { 169, 150 })
    {
        strip.setSize (60, h);
        EXPECT_EQ (strip.levelFader().getHeight(), 0) << h;
    }
    strip.setSize (60, 170);
    EXPECT_EQ (strip.levelFader().getHeight(), 1);
}
