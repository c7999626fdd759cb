// Parameter controls where they need a display: a card of them in a window, snapshotted for review; the
// typed-value window opened from a control; copy and paste through the real X11 clipboard.

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

#include "ArtefactPng.h"
#include "platform/CQ7Clipboard.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/ParamControl.h"

#include "DesktopWindow.h"
#include "support/EditRig.h"
#include "support/MenuText.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The tests run real ParamControl objects against an edit processor and judge them by the patch,
// the undo steps, the clipboard and painted pixels. For the menu tests, menuOf catches the menu a
// control would show, CQ7Test::choose picks an item from it, and valueWindow finds any window that
// item opened. A window's answer travels through the message loop, so messages must be pumped
// before its effect can be checked. The card test uses no menu and compares snapshots with
// positions and colours worked out from the look-and-feel.
juce::AlertWindow* valueWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (w->getName() == "Enter value")
                return w;
    return nullptr;
}

// The menu is returned straight after showContextMenu, so this relies on the receiver being called
// within that call and not later from the message loop.
juce::PopupMenu menuOf (ParamControl& control)
{
    juce::PopupMenu taken;
    control.menuReceiver = [&taken] (const juce::PopupMenu& menu) { taken = menu; };
    control.showContextMenu ({});
    // The receiver holds a reference to the local menu, so it must be cleared before returning, or
    // the next context menu would write to a dead object.
    control.menuReceiver = nullptr;
    return taken;
}

struct ParamControlWindow : ::testing::Test
{
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    CQ7Test::UndoSteps steps { *processor };

    ~ParamControlWindow() override
    {
        // An ASSERT that fails midway can leave a window open. Deleting it takes it off the
        // top-level list, which ends the loop, and this body runs while the processor member is
        // still alive.
        while (auto* w = valueWindow())
            delete w;
        CQ7Test::pumpMessages();
    }

    float cutoff() const { return processor->getPatchValue (processor->getEditedPart(), "filterCutoff"); }

    // Opens the typed-value window from the control's menu, types and answers (1 is OK).
    void answer (ParamControl& control, const juce::String& typed, int result)
    {
        // A failed ASSERT here returns from this helper only; the calling test carries on with its
        // next line.
        ASSERT_TRUE (CQ7Test::choose (menuOf (control), "Enter value..."));
        auto* w = valueWindow();
        ASSERT_NE (w, nullptr);
        w->getTextEditor ("value")->setText (typed);
        // exitModalState only posts the result. The callback and the window's deletion come from
        // the message loop, hence the wait until no such window is left.
        w->exitModalState (result);
        ASSERT_TRUE (CQ7Test::pumpUntil ([] { return valueWindow() == nullptr; }));
    }
};

// A card with each kind of control on its own look-and-feel, as the editor holds one.
struct Card : juce::Component
{
    explicit Card (CaldrixAudioProcessor& p)
        : slider (p, "filterReso", "Resonance"), combo (p, "filterType", "Type"), led (p, "oscSync", "Sync On"),
          voices (p, "polyVoices", "Voices"), knob (p, "filterCutoff", "Cutoff")
    {
        setLookAndFeel (&lookAndFeel);
        knob.setSynthKnob (CQ7SynthCard::Tier::Primary);
        for (auto* c : { &slider, &combo, &led, &voices, &knob })
            addAndMakeVisible (*c);
        setSize (320, 200);
        slider.setBounds (10, 10, 180, 40);
        combo.setBounds (10, 60, 180, 40);
        led.setBounds (10, 110, 100, 30);
        voices.setBounds (10, 150, 180, 40);
        knob.setBounds (220, 40, 60, 90);
    }
    // The look-and-feel is a member and dies before the Component base, so the card must let go of
    // it first. It is declared ahead of the controls so that they are destroyed while it still
    // exists.
    ~Card() override { setLookAndFeel (nullptr); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff1a1d22)); }

    CQ7LookAndFeel lookAndFeel;
    ParamControl slider, combo, led, voices, knob;
};

using CQ7GuiTest::writePng;

// Whether a pixel of this exact colour lies within one pixel of at.
bool colourNear (const juce::Image& image, juce::Point<float> at, juce::uint32 argb)
{
    // Checks a block of three by three pixels, which absorbs the rounding of a computed position;
    // the colour itself must match exactly.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (image.getPixelAt ((int) at.x + dx, (int) at.y + dy).getARGB() == argb)
                return true;
    return false;
}
} // namespace

TEST_F (ParamControlWindow, ACardOfControlsAtScaleOneAndTwo)
{
    processor->setPatchValue (processor->getEditedPart(), "filterCutoff", 2000.0f);
    Card card (*processor);
    // The geometry below is read from the slider, so the slider must hold the patch's 2000 before
    // anything is measured.
    card.knob.attachment->refreshFromPatch();
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (card));
    CQ7Test::pumpFor (50);

    const auto snap1 = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
    const auto snap2 = card.createComponentSnapshot (card.getLocalBounds(), true, 2.0f);
    EXPECT_GT (writePng (snap1, "param-controls@1x.png").getSize(), 0);
    EXPECT_GT (writePng (snap2, "param-controls@2x.png").getSize(), 0);
    ASSERT_EQ (snap2.getWidth(), 640);

    // The knob's value arc, where the look-and-feel draws it: the bottom square of the knob area
    // below the caption inset, inset by 4, the arc at half its stroke inside the radius.
    auto& s = *card.knob.slider;
    const auto area = card.lookAndFeel.getSliderLayout (s).sliderBounds.toFloat().reduced (4.0f);
    const auto square =
        juce::Rectangle<float> (area.getX(), area.getBottom() - area.getWidth(), area.getWidth(), area.getWidth());
    const float radius = square.getWidth() * 0.5f;
    // For a square 52 wide the stroke is 2.6 and the arc radius 26 - 1.3 - 0.5 = 24.2. Below a
    // width of 32 the minimum stroke of 1.6 applies.
    const float arcRadius = radius - std::max (1.6f, 0.05f * square.getWidth()) * 0.5f - 0.5f;
    const auto rotary = s.getRotaryParameters();
    const float pos = (float) s.valueToProportionOfLength (s.getValue());
    // The sampled angle is taken slightly back from the value, so a value too near the start would
    // put it before the arc begins.
    ASSERT_GT (pos, 0.2f);
    // Rotary angles run clockwise from twelve o'clock, hence sin for x and -cos for y. Stepping
    // back 0.05 radians keeps the sample off the arc's very end.
    const float angle = rotary.startAngleRadians + pos * (rotary.endAngleRadians - rotary.startAngleRadians) - 0.05f;
    const auto centre = card.knob.getPosition().toFloat() + s.getPosition().toFloat() + square.getCentre();
    const auto onArc = centre + juce::Point<float> (arcRadius * std::sin (angle), -arcRadius * std::cos (angle));
    // This point lies 0.55 radians beyond the value. Finding no arc colour there shows that the
    // arc stops at the value and is not a full ring.
    const auto pastValue =
        centre + juce::Point<float> (arcRadius * std::sin (angle + 0.6f), -arcRadius * std::cos (angle + 0.6f));
    EXPECT_TRUE (colourNear (snap1, onArc, 0xff9ccbf0)) << onArc.toString();
    EXPECT_TRUE (colourNear (snap2, onArc * 2.0f, 0xff9ccbf0));
    EXPECT_FALSE (colourNear (snap1, pastValue, 0xff9ccbf0)) << pastValue.toString();

    // The caption, enabled and disabled: its brightest text pixel.
    const auto brightestCaption = [&card]
    {
        // A new snapshot is taken on every call, so the second call sees the disabled state. At
        // scale 1, card coordinates are also pixel coordinates.
        const auto snap = card.createComponentSnapshot (card.getLocalBounds(), true, 1.0f);
        const auto label = card.slider.captionLabel.getBounds() + card.slider.getPosition();
        juce::Colour best (0xff000000);
        for (int y = label.getY(); y < label.getBottom(); ++y)
            for (int x = label.getX(); x < label.getRight(); ++x)
                if (snap.getPixelAt (x, y).getBrightness() > best.getBrightness())
                    best = snap.getPixelAt (x, y);
        return best;
    };
    const auto enabled = brightestCaption();
    EXPECT_NEAR (enabled.getRed(), 0xae, 6);
    EXPECT_NEAR (enabled.getGreen(), 0xb6, 6);
    EXPECT_NEAR (enabled.getBlue(), 0xc1, 6);
    card.slider.setEnabled (false);
    const auto disabled = brightestCaption();
    // 0x59aeb6c1 over the card's 0xff1a1d22, at the half alpha the framework draws disabled labels with.
    const auto expected = juce::Colour (0xff1a1d22).overlaidWith (juce::Colour (0x59aeb6c1).withMultipliedAlpha (0.5f));
    // Half of 0x59 is about 17 % opacity, so red comes to roughly 26 + (174 - 26) * 0.17, about
    // 52, and blue to about 62.
    EXPECT_NEAR (disabled.getRed(), expected.getRed(), 6);
    EXPECT_NEAR (disabled.getBlue(), expected.getBlue(), 6);
    EXPECT_LT (disabled.getBrightness(), enabled.getBrightness() - 0.2f);
}

TEST_F (ParamControlWindow, TypedValueFromAControl)
{
    auto control = std::make_unique<ParamControl> (*processor, "filterCutoff", "Cutoff");
    auto& param = *processor->findPatchParameter ("filterCutoff");
    const auto shown = param.getText (param.convertTo0to1 (cutoff()), 64);

    ASSERT_TRUE (CQ7Test::choose (menuOf (*control), "Enter value..."));
    auto* w = valueWindow();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getTextEditorContents ("value"), shown);
    w->exitModalState (0);
    ASSERT_TRUE (CQ7Test::pumpUntil ([] { return valueWindow() == nullptr; }));

    // All three answers must leave the patch alone, so one count of zero after the last covers
    // them together.
    answer (*control, "  " + shown + "  ", 1); // unchanged text
    answer (*control, "abc", 1);               // rejected
    answer (*control, "440 Hz", 0);            // cancelled
    EXPECT_EQ (steps.count(), 0);

    answer (*control, "440 Hz", 1);
    EXPECT_EQ (steps.count(), 1);
    EXPECT_NEAR (cutoff(), 440.0f, 0.5f);
    EXPECT_NEAR (control->slider->getValue(), cutoff(), 1e-3);

    // OK in a window whose control is gone writes nothing.
    ASSERT_TRUE (CQ7Test::choose (menuOf (*control), "Enter value..."));
    // A SafePointer turns null when the window is deleted, so the check after the reset never
    // touches a dead window.
    juce::Component::SafePointer<juce::AlertWindow> open (valueWindow());
    ASSERT_NE (open, nullptr);
    open->getTextEditor ("value")->setText ("1000");
    open->exitModalState (1);
    // The control goes after OK is posted but before the loop can deliver it. The window must
    // vanish within this call, without pumping.
    control.reset();
    EXPECT_EQ (open, nullptr);
    // Gives a late answer time to arrive; if it were still applied, the cutoff would read 1000 and
    // a second step would be counted.
    CQ7Test::pumpFor (100);
    EXPECT_NEAR (cutoff(), 440.0f, 0.5f);
    EXPECT_EQ (steps.count(), 1);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (ParamControlWindow, CopyAndPasteThroughTheX11Clipboard)
{
    // The expectations read juce::SystemClipboard directly, so the controls' copy and paste must
    // go through it too.
    CQ7Clipboard::useMemoryForTests (false);
    ParamControl cutoffControl (*processor, "filterCutoff", "Cutoff");
    ParamControl voices (*processor, "polyVoices", "Voices");

    cutoffControl.writeRaw (1234.5678f);
    // Read back from the patch, because the stored value may differ slightly from the one written.
    const float copied = cutoff();
    ASSERT_TRUE (CQ7Test::choose (menuOf (cutoffControl), "Copy value"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
               CQ7ParamMenu::copyText (cutoffControl.graphParam(), copied, {}));
    // Moves the value away from the copied one; otherwise a paste that did nothing would pass.
    cutoffControl.writeRaw (300.0f);
    const CQ7Test::UndoSteps pasteSteps (*processor);
    ASSERT_TRUE (CQ7Test::choose (menuOf (cutoffControl), "Paste value"));
    EXPECT_EQ (cutoff(), copied);
    EXPECT_EQ (pasteSteps.count(), 1);

    // The lower-case text must still select the choice, and copying it back must give the choice's
    // own spelling.
    juce::SystemClipboard::copyTextToClipboard ("legato");
    ASSERT_TRUE (CQ7Test::choose (menuOf (voices), "Paste value"));
    EXPECT_EQ (voices.combo->getText(), "Legato");
    ASSERT_TRUE (CQ7Test::choose (menuOf (voices), "Copy value"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "Legato");
}
