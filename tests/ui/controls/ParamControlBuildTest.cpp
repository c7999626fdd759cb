// The parameter control's widget and binding, chosen from the parameter and how it is bound; its
// captions, value texts, layout and card-knob styling. No display needed.

#include "ParamControlFixture.h"

#include "params/CQ7Choices.h"
#include "params/CQ7FxTemplates.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7ParamHelp.h"
#include "ui/controls/FrameComboAttachment.h"
#include "ui/controls/FrameSliderAttachment.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/controls/PatchButtonAttachment.h"
#include "ui/controls/PatchComboAttachment.h"
#include "ui/controls/PatchSliderAttachment.h"
#include "ui/controls/PatchVoicesAttachment.h"

#include <cmath>

namespace
{
using ParamControlBuild = CQ7ControlTest::ControlFixture;
using ParamControlLayout = CQ7ControlTest::ControlFixture;

// Builds real parameter controls through the shared fixture and checks which widget and attachment
// each ID leads to, then the control's texts, ranges, layout and knob styling. bindingOf and
// widgetOf boil a control down to one value each, so a table of IDs can be compared with what was
// built. Both helpers also check the control's consistency as they go, so a test that calls them
// can fail inside them. ParamControlBuild and ParamControlLayout are two suite names for the same
// fixture.
enum class Binding
{
    none,
    patchSlider,
    patchCombo,
    patchButton,
    voices,
    frameSlider,
    frameCombo,
    // The host kinds have a pointer each in the control; the patch, voices and frame kinds above
    // share its one attachment pointer.
    hostSlider,
    hostCombo,
    hostButton
};

// Finds the kind from the pointers the control holds: voices first, then the dynamic type of the
// shared attachment, then the three host pointers. The checks are EXPECTs, so a value comes back
// even after one fails.
Binding bindingOf (const ParamControl& c)
{
    // Each comparison counts as 0 or 1, so the sum is the number of attachments. Two at once would
    // mean two bindings on one widget.
    const int bound = (c.attachment != nullptr) + (c.hostSliderAttachment != nullptr) +
                      (c.hostComboAttachment != nullptr) + (c.hostButtonAttachment != nullptr);
    EXPECT_LE (bound, 1) << c.paramId;
    auto* a = c.attachment.get();
    if (c.voices != nullptr)
    {
        // voices is a second pointer to the object that attachment holds. The cast to the base
        // makes both sides the same pointer type before they are compared.
        EXPECT_EQ (static_cast<PatchAttachmentBase*> (c.voices), a);
        return Binding::voices;
    }
    // A null pointer fails every cast, so a host-bound or unbound control falls through to the
    // checks below.
    if (dynamic_cast<PatchSliderAttachment*> (a))
        return Binding::patchSlider;
    if (dynamic_cast<PatchComboAttachment*> (a))
        return Binding::patchCombo;
    if (dynamic_cast<PatchButtonAttachment*> (a))
        return Binding::patchButton;
    if (dynamic_cast<FrameSliderAttachment*> (a))
        return Binding::frameSlider;
    if (dynamic_cast<FrameComboAttachment*> (a))
        return Binding::frameCombo;
    EXPECT_EQ (a, nullptr) << "an attachment of another kind on " << c.paramId;
    if (c.hostSliderAttachment)
        return Binding::hostSlider;
    if (c.hostComboAttachment)
        return Binding::hostCombo;
    if (c.hostButtonAttachment)
        return Binding::hostButton;
    return Binding::none;
}

// Returns the texts in display order and checks the IDs on the way.
juce::StringArray itemsOf (const juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        // IDs start at 1 because JUCE keeps 0 for "nothing selected"; the first choice, index 0,
        // has ID 1.
        EXPECT_EQ (combo.getItemId (i), i + 1);
        items.add (combo.getItemText (i));
    }
    return items;
}

char widgetOf (const ParamControl& c)
{
    EXPECT_EQ ((c.slider != nullptr) + (c.combo != nullptr) + (c.toggle != nullptr), 1) << c.paramId;
    // The casts give the three widget types one common pointer type. If the control has no widget
    // at all, this ends up null, which the test below guards against.
    auto* w = c.slider  ? (juce::Component*) c.slider.get()
              : c.combo ? (juce::Component*) c.combo.get()
                        : (juce::Component*) c.toggle.get();
    if (w != nullptr)
    {
        // The widget must carry its parameter's ID as a property, equal to the control's own.
        EXPECT_EQ (w->getProperties()[CQ7ParamMenu::kBoundIdProp].toString(), c.paramId);
    }
    return c.slider ? 's' : c.combo ? 'c' : 't';
}
} // namespace

TEST_F (ParamControlBuild, EachParameterGetsItsWidgetAndBinding)
{
    struct Case
    {
        const char* id;
        char widget;
        Binding binding;
    };
    const Case cases[] = {
        { "filterCutoff", 's', Binding::patchSlider }, { "filterType", 'c', Binding::patchCombo },
        { "oscSync", 't', Binding::patchButton },      { "polyVoices", 'c', Binding::voices },
        { "part1Level", 's', Binding::hostSlider },    { "mpeEnabled", 't', Binding::hostButton },
        { "oversampling", 'c', Binding::hostCombo },   { "noSuchParameter", 's', Binding::none },
    };
    for (const auto& c : cases)
    {
        // The new variable hides the fixture method of the same name even in its own initialiser,
        // hence this->.
        auto control = this->control (c.id);
        EXPECT_EQ (widgetOf (*control), c.widget) << c.id;
        EXPECT_EQ (bindingOf (*control), c.binding) << c.id;
    }

    // A patch slider takes the patch parameter's range.
    auto cutoff = control ("filterCutoff");
    const auto& range = processor->findPatchParameter ("filterCutoff")->getNormalisableRange();
    EXPECT_EQ (cutoff->slider->getMinimum(), range.start);
    EXPECT_EQ (cutoff->slider->getMaximum(), range.end);
    EXPECT_EQ (cutoff->slider->getInterval(), range.interval);
    // The slider holds a double and the parameter a float, so they are compared as floats.
    EXPECT_FLOAT_EQ ((float) cutoff->slider->getValue(), value ("filterCutoff"));
    EXPECT_EQ (cutoff->graphParam(), processor->findPatchParameter ("filterCutoff"));

    // A choice shows its items; the host combo and the host slider follow their parameters.
    EXPECT_EQ (itemsOf (*control ("filterType")->combo), CQ7Choices::filterType);
    EXPECT_EQ (itemsOf (*control ("oversampling")->combo), CQ7Choices::oversampling);
    auto level = control ("part1Level");
    EXPECT_EQ (level->slider->getMinimum(), -36.0);
    EXPECT_EQ (level->slider->getMaximum(), 12.0);
    EXPECT_EQ (level->graphParam(), processor->getParameterTree().getParameter ("part1Level"));

    // An ID that names no parameter: a plain 0..1 slider, no menu parameter.
    auto unknown = control ("noSuchParameter");
    EXPECT_EQ (unknown->slider->getMinimum(), 0.0);
    EXPECT_EQ (unknown->slider->getMaximum(), 1.0);
    EXPECT_EQ (unknown->graphParam(), nullptr);
    // The fixture records opened menus in this list; it stays empty because there is no parameter
    // to open one for.
    unknown->showContextMenu ({});
    EXPECT_TRUE (menus.empty());
}

TEST_F (ParamControlBuild, VoicesComboOnlyForThePatchKey)
{
    auto patch = control ("polyVoices");
    // This combo mixes mode names with voice counts, and its tooltip joins the help of voiceMode
    // and polyVoices in that order.
    EXPECT_EQ (itemsOf (*patch->combo), juce::StringArray ({ "Mono", "Legato", "4", "8", "16" }));
    EXPECT_EQ (patch->captionLabel.getTooltip(),
               CQ7ParamHelp::get ("voiceMode") + "\n" + CQ7ParamHelp::get ("polyVoices"));

    // The same parameter bound any other way is a combo of its own four choices.
    auto* param = processor->findPatchParameter ("polyVoices");
    // BoundAs is handed the parameter directly. The ID alone must not bring up the voices combo,
    // or this binding would show five items for four choices.
    CQ7ControlTest::BoundAs other (*processor, "polyVoices", param, false, "Voices");
    EXPECT_EQ (other.voices, nullptr);
    EXPECT_EQ (itemsOf (*other.combo), CQ7Choices::polyVoices);
    EXPECT_EQ (other.captionLabel.getTooltip(), CQ7ParamHelp::get ("polyVoices"));
}

TEST_F (ParamControlBuild, FrameControlsShowTheEffectsOwnRange)
{
    auto preDelay = frameControl (2, FxKind::Reverb, "fxReverbPreDelay");
    ASSERT_NE (preDelay, nullptr);
    // A frame control takes the ID of the slot parameter it writes to, here slot 2, parameter 7,
    // while its range, caption and help come from the effect.
    EXPECT_EQ (preDelay->paramId, "fxSlot2P7");
    EXPECT_EQ (bindingOf (*preDelay), Binding::frameSlider);
    EXPECT_EQ (preDelay->slider->getMinimum(), 0.0);
    EXPECT_EQ (preDelay->slider->getMaximum(), 200.0);
    EXPECT_EQ (preDelay->caption, "Pre-Delay");
    EXPECT_EQ (preDelay->graphParam(), CQ7FxTemplates::forFrame (*preDelay->frame));
    EXPECT_EQ (preDelay->captionLabel.getTooltip(), CQ7ParamHelp::fxFrameTable().at ("fxReverbPreDelay"));
    // Only the unit is checked, so the number's format is free to change.
    EXPECT_TRUE (preDelay->slider->getTextFromValue (50.0).endsWith ("ms"))
        << preDelay->slider->getTextFromValue (50.0);

    auto mode = frameControl (2, FxKind::Reverb, "fxReverbMode");
    EXPECT_EQ (mode->paramId, "fxSlot2P1");
    EXPECT_EQ (bindingOf (*mode), Binding::frameCombo);
    EXPECT_EQ (itemsOf (*mode->combo), CQ7Choices::reverbMode);
}

TEST_F (ParamControlBuild, LedCaptionsAndTheToggle)
{
    // A final word "On" is dropped with the spaces before it, unless it is the whole caption:
    // "Sync   On" gives "SYNC" but "On" stays "ON". "On/Off" is one word and is kept. Outer spaces
    // go and the rest turns to capitals.
    const std::pair<const char*, const char*> cases[] = {
        { "On", "ON" },          { "Sync On", "SYNC" }, { "On/Off", "ON/OFF" }, { "  Phase Reset ", "PHASE RESET" },
        { "Sync   On", "SYNC" },
    };
    for (auto& [caption, shown] : cases)
        EXPECT_EQ (ParamControl::ledText (caption), shown) << caption;

    auto sync = control ("oscSync", "Sync On");
    EXPECT_EQ (sync->toggle->getButtonText(), "SYNC");
    EXPECT_TRUE ((bool) sync->toggle->getProperties()["cq7LedButton"]);
    // The button shows the caption itself, so the label is hidden and the help moves to the
    // button, where the mouse can reach it.
    EXPECT_TRUE (sync->captionHidden);
    EXPECT_FALSE (sync->captionLabel.isVisible());
    EXPECT_EQ (sync->toggle->getTooltip(), CQ7ParamHelp::get ("oscSync"));
}

TEST_F (ParamControlBuild, ValueTextsReadUnitsAndTheRatioLimit)
{
    // A seconds control (an envelope time) reads milliseconds.
    auto attack = control ("aEnvA");
    EXPECT_DOUBLE_EQ (attack->slider->getValueFromText ("250 ms"), 0.25);
    // A bare number is read in the parameter's own unit, so 0.5 means half a second and not half a
    // millisecond.
    EXPECT_DOUBLE_EQ (attack->slider->getValueFromText ("0.5"), 0.5);
    EXPECT_DOUBLE_EQ (attack->slider->getValueFromText ("99 s"), 5.0); // clamped to the range

    // A ratio control takes any text beginning with "limit" as the range end.
    auto ratio = frameControl (3, FxKind::Compressor, "fxCompRatio");
    ASSERT_NE (ratio, nullptr);
    // Read from the slider, so the test holds whatever the ratio's range is.
    const double top = ratio->slider->getMaximum();
    for (const char* text : { "Limit", "LIMITER", "limit" })
        EXPECT_DOUBLE_EQ (ratio->slider->getValueFromText (text), top) << text;
    EXPECT_DOUBLE_EQ (ratio->slider->getValueFromText ("8"), 8.0);
    // Three letters are not enough to match "limit".
    EXPECT_NE (ratio->slider->getValueFromText ("Lim"), top);
}

TEST_F (ParamControlLayout, ValueBoxWidthsOfKnobsAndCentredSliders)
{
    // The box follows the knob's width but never drops below 24: width 20 gives 24, width 60 gives
    // 60.
    for (auto [width, box] : { std::pair { 20, 24 }, std::pair { 60, 60 } })
    {
        auto knob = control ("filterCutoff");
        knob->setSynthKnob (CQ7SynthCard::Tier::Primary);
        knob->setBounds (0, 0, width, 70);
        EXPECT_EQ (knob->slider->getTextBoxWidth(), box) << width;
        EXPECT_EQ (knob->slider->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        // The slider covers the whole control, caption row included, unlike in the other layouts.
        EXPECT_EQ (knob->slider->getBounds(), juce::Rectangle<int> (0, 0, width, 70));
    }
    // Here the box is 2 px narrower than the control, 60 giving 58, with the same lower limit of
    // 24.
    for (auto [width, box] : { std::pair { 20, 24 }, std::pair { 60, 58 } })
    {
        auto centred = control ("filterCutoff");
        // Set before setBounds, because the resize is what runs the layout.
        centred->centredLayout = true;
        centred->setBounds (0, 0, width, 50);
        EXPECT_EQ (centred->slider->getTextBoxWidth(), box) << width;
        EXPECT_EQ (centred->slider->getTextBoxHeight(), 16);
        // The caption row takes the top 12 px, leaving 50 - 12 = 38 for the slider.
        EXPECT_EQ (centred->slider->getBounds(), juce::Rectangle<int> (0, 12, width, 38));
    }

    // The plain layout: caption row, widget below; none with the caption hidden.
    auto plain = control ("filterType");
    plain->setBounds (0, 0, 100, 40);
    EXPECT_EQ (plain->combo->getBounds(), juce::Rectangle<int> (0, 12, 100, 28));
    // Hiding the caption gives its 12 px to the combo at once, without another setBounds, and the
    // combo takes over the tooltip.
    plain->setCaptionHidden (true);
    EXPECT_EQ (plain->combo->getBounds(), juce::Rectangle<int> (0, 0, 100, 40));
    EXPECT_FALSE (plain->captionLabel.isVisible());
    EXPECT_EQ (plain->combo->getTooltip(), plain->captionLabel.getTooltip());
}

TEST_F (ParamControlLayout, LedPlacement)
{
    struct Case
    {
        bool centred, centreLed;
        int height, y;
    };
    // The button is 20 px high. In the centred layout it starts at 9 in a height of 40 and at 0
    // when it just fits; otherwise it sits at the bottom, 40 - 20 = 20. centreLed moves it
    // sideways only.
    const Case cases[] = {
        { true, false, 40, 9 }, { true, false, 20, 0 }, { false, false, 40, 20 }, { false, true, 40, 20 }
    };
    for (const auto& c : cases)
    {
        auto led = control ("oscSync", "On");
        led->centredLayout = c.centred;
        led->centreLed = c.centreLed;
        led->setBounds (0, 0, 120, c.height);
        // The width the text needs, capped at the control's 120 px.
        const int bw = std::min (CQ7LookAndFeel::ledNaturalWidth ("ON"), 120);
        EXPECT_EQ (led->toggle->getY(), c.y) << c.height;
        EXPECT_EQ (led->toggle->getHeight(), std::min (c.height, 20));
        EXPECT_EQ (led->toggle->getWidth(), bw);
        EXPECT_EQ (led->toggle->getX(), c.centred || c.centreLed ? (120 - bw) / 2 : 0);
    }
}

TEST_F (ParamControlLayout, CardKnobStyling)
{
    // Other tiers, or a combo, change nothing.
    auto selector = control ("filterCutoff");
    selector->setSynthKnob (CQ7SynthCard::Tier::Selector);
    EXPECT_FALSE (selector->synthKnob);
    EXPECT_EQ (selector->slider->getSliderStyle(), juce::Slider::LinearHorizontal);
    auto combo = control ("filterType");
    combo->setSynthKnob (CQ7SynthCard::Tier::Primary);
    EXPECT_FALSE (combo->synthKnob);
    EXPECT_EQ (combo->tier, CQ7SynthCard::Tier::None);

    auto knob = control ("filterCutoff", "Cutoff");
    knob->setSynthKnob (CQ7SynthCard::Tier::Primary);
    EXPECT_TRUE (knob->synthKnob);
    EXPECT_EQ (knob->tier, CQ7SynthCard::Tier::Primary);
    EXPECT_EQ (knob->captionLabel.getText(), "CUTOFF");
    auto& s = *knob->slider;
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    const auto rotary = s.getRotaryParameters();
    // JUCE measures clockwise from the top, so the knob runs from lower left to lower right: 2.75
    // - 1.25 = 1.5 pi, or 270 degrees, with the gap at the bottom.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, juce::MathConstants<float>::pi * 1.25f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, juce::MathConstants<float>::pi * 2.75f);
    EXPECT_TRUE (rotary.stopAtEnd);
    // A double-click on a card knob opens its value editor, so the slider's own return to the
    // default value has to be off.
    EXPECT_FALSE (s.isDoubleClickReturnEnabled());
    // The same 12 px as the caption row, which lies over the top of the slider.
    EXPECT_EQ ((int) s.getProperties()["cq7KnobTopInset"], 12);
    EXPECT_EQ (s.getTooltip(), CQ7ParamHelp::get ("filterCutoff"));

    // Shift at the press makes a full sweep 1500 px; a plain press 250 px.
    knob->setBounds (0, 0, 60, 70);
    s.mouseDown (
        CQ7Test::mouseEvent (s, { 30.0f, 40.0f }, CQ7Test::leftButton.withFlags (juce::ModifierKeys::shiftModifier)));
    // A larger number means slower movement: 1500 / 250 makes the drag six times finer.
    EXPECT_EQ (s.getMouseDragSensitivity(), 1500);
    s.mouseUp (CQ7Test::mouseEvent (s, { 30.0f, 40.0f }, {}));
    s.mouseDown (CQ7Test::mouseEvent (s, { 30.0f, 40.0f }, CQ7Test::leftButton));
    // The plain press comes second to show that the fine setting does not outlast the press that
    // chose it.
    EXPECT_EQ (s.getMouseDragSensitivity(), 250);
    s.mouseUp (CQ7Test::mouseEvent (s, { 30.0f, 40.0f }, {}));

    // The value box is styled, and styled again when the framework rebuilds it for a new look-and-feel.
    auto checkBox = [&]
    {
        // The box is looked up on each call, since a pointer kept from before would dangle once
        // the slider rebuilds it. A failed ASSERT leaves only this lambda, not the test.
        auto* box = CQ7ControlTest::ControlFixture::valueBox (s);
        ASSERT_NE (box, nullptr);
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), CQ7Fonts::body (10.5f).getHeight());
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (box->getBorderSize(), juce::BorderSize<int> (0));
        EXPECT_EQ (box->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
        // Both start as the opposite of what is expected, so the checks cannot pass on untouched
        // values.
        bool self = true, children = false;
        box->getInterceptsMouseClicks (self, children);
        // The box lets clicks through to the slider beneath it, while its children still take
        // them, which the text editor needs when it is open.
        EXPECT_FALSE (self);
        EXPECT_TRUE (children);
    };
    checkBox();
    // A mark on the old box: if it is missing later, the box really was replaced. Comparing
    // addresses would not prove that, as a new box may get the old one's memory.
    CQ7ControlTest::ControlFixture::valueBox (s)->getProperties().set ("old", true);
    CQ7LookAndFeel laf;
    knob->setLookAndFeel (&laf);
    EXPECT_FALSE (CQ7ControlTest::ControlFixture::valueBox (s)->getProperties().contains ("old"));
    checkBox();
    // laf is destroyed before knob, being declared after it, so the knob must let go of it first.
    knob->setLookAndFeel (nullptr);

    // The caption tooltip of a knob pair goes first.
    knob->captionTooltip = "Click: show the other knob";
    // captionTooltip alone changes nothing on the slider; this call puts the text together, with a
    // blank line between hint and help.
    knob->updateKnobTooltip();
    EXPECT_EQ (s.getTooltip(), "Click: show the other knob\n\n" + CQ7ParamHelp::get ("filterCutoff"));
}

TEST_F (ParamControlLayout, DisabledCaptionIsDimmed)
{
    auto c = control ("filterCutoff");
    EXPECT_EQ (c->captionLabel.findColour (juce::Label::textColourId), juce::Colour (0xffaeb6c1));
    c->setEnabled (false);
    // The same colour with alpha 0x59, that is 89 of 255 or about 35 percent.
    EXPECT_EQ (c->captionLabel.findColour (juce::Label::textColourId), juce::Colour (0x59aeb6c1));
    EXPECT_FALSE (c->slider->isEnabled());
    c->setEnabled (true);
    EXPECT_EQ (c->captionLabel.findColour (juce::Label::textColourId), juce::Colour (0xffaeb6c1));
    EXPECT_TRUE (c->slider->isEnabled());

    // A disabled card also disables its controls.
    juce::Component card;
    card.addAndMakeVisible (*c);
    // The control itself is not switched off here. JUCE counts a component as disabled when its
    // parent is, and the caption has to follow that too.
    card.setEnabled (false);
    EXPECT_EQ (c->captionLabel.findColour (juce::Label::textColourId), juce::Colour (0x59aeb6c1));
    // card never owns the control; it is taken out again before either is destroyed.
    card.removeChildComponent (c.get());
}
