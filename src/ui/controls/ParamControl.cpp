// The parameter control: its widget and binding, chosen from the parameter's type, and its styling.

#include "ui/controls/ParamControl.h"

#include "params/CQ7Choices.h"
#include "params/CQ7FxTemplates.h"
#include "params/CQ7IDs.h"
#include "params/CQ7ParamText.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/CQ7ParamHelp.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/FrameButtonAttachment.h"
#include "ui/controls/FrameComboAttachment.h"
#include "ui/controls/FrameSliderAttachment.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/controls/PatchButtonAttachment.h"
#include "ui/controls/PatchComboAttachment.h"
#include "ui/controls/PatchSliderAttachment.h"
#include "ui/controls/PatchVoicesAttachment.h"

namespace
{
constexpr int kCaptionHeight = 12;
constexpr int kLedHeight = 20;
constexpr int kComboHeight = 22;
constexpr int kKnobBoxHeight = 13;
constexpr int kLinearBoxWidth = 38;
constexpr int kLinearBoxHeight = 16;
// JUCE measures rotary angles clockwise from the top, so the knob runs from 225 to 495 degrees: a
// 270 degree sweep from lower left over the top to lower right.
constexpr float kKnobArcStart = juce::MathConstants<float>::pi * 1.25f;
constexpr float kKnobArcEnd = juce::MathConstants<float>::pi * 2.75f;
constexpr float kKnobFineFactor = 6.0f;
const juce::Identifier kKnobTopInset { "cq7KnobTopInset" };
const juce::Identifier kLedButton { "cq7LedButton" };

// A patch parameter wins over a host parameter of the same ID. The result is null when neither
// knows the ID, and the control then becomes an unbound slider.
const juce::RangedAudioParameter* resolve (CaldrixAudioProcessor& processor, const juce::String& id)
{
    if (auto* patch = processor.findPatchParameter (id))
        return patch;
    return processor.getParameterTree().getParameter (id);
}

juce::String unitOf (const juce::RangedAudioParameter& parameter)
{
    // A parameter that declares its own display unit is asked for that first; the plain JUCE label
    // is the fallback.
    if (auto* withUnit = dynamic_cast<const CQ7ParamText::HasDisplayUnit*> (&parameter))
        return withUnit->displayUnit();
    return parameter.getLabel();
}

// Finds a slider's value box, which JUCE offers no accessor for. Only direct children are
// searched, and null is a normal result, for example when the slider has no text box.
juce::Label* firstLabel (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

ParamControl::ParamControl (CaldrixAudioProcessor& p, const juce::String& id, const juce::String& captionText)
    : ParamControl (p, id, resolve (p, id), p.findPatchParameter (id) != nullptr, nullptr, captionText)
{}

// Only the frame's address is kept, so the frame must outlive the control. The widget type and
// range come from the frame's template, while the value itself lives in the patch under the slot
// ID.
ParamControl::ParamControl (CaldrixAudioProcessor& p, const juce::String& slotParamId, const CQ7Fx::Frame& f)
    : ParamControl (p, slotParamId, CQ7FxTemplates::forFrame (f), true, &f,
                    juce::String (f.caption != nullptr ? f.caption : f.label))
{}

ParamControl::ParamControl (CaldrixAudioProcessor& p, const juce::String& id,
                            const juce::RangedAudioParameter* parameter, bool patchKey, const CQ7Fx::Frame* f,
                            const juce::String& captionText)
    : processor (p), hostParameters (p.getParameterTree()), paramId (id), isPatchKey (patchKey), frame (f)
{
    build (parameter, captionText);
}

// Members go in reverse order of declaration: the bindings first, so no widget callback reaches a
// binding that is gone and an edit gate still finds its slider when it closes a drag.
ParamControl::~ParamControl() = default;

void ParamControl::build (const juce::RangedAudioParameter* parameter, const juce::String& captionText)
{
    // The text is kept as given, because the LED text and the card knob's capitals are both
    // derived from it later.
    caption = captionText;
    captionLabel.setText (caption, juce::dontSendNotification);
    captionLabel.setFont (CQ7Fonts::body (10.0f));
    captionLabel.setColour (juce::Label::textColourId, juce::Colour (kCaptionColour));
    captionLabel.setJustificationType (juce::Justification::centredLeft);
    captionLabel.addMouseListener (this, false);
    addAndMakeVisible (captionLabel);

    const auto help = helpText();
    if (help.isNotEmpty())
        captionLabel.setTooltip (help);

    // Boolean is tested before choice, and whatever is left becomes a slider. A null parameter
    // also ends there, since the cast of a null pointer yields null.
    if (parameter != nullptr && parameter->isBoolean())
        buildToggle (parameter, help);
    else if (dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr)
    {
        // This one choice parameter shares its combo with the voice mode. A frame is excluded
        // because its paramId names a slot, not the parameter it shows.
        if (frame == nullptr && isPatchKey && paramId == CQ7IDs::polyVoices.getParamID())
            buildVoicesCombo();
        else
            buildCombo (parameter);
    }
    else
        buildSlider (parameter);
}

void ParamControl::adoptWidget (juce::Component& w)
{
    // Passing true also reports mouse events from nested children, such as a slider's value box,
    // so the control hears clicks anywhere on its widget.
    w.addMouseListener (this, true);
    w.getProperties().set (CQ7ParamMenu::kBoundIdProp, paramId);
    addAndMakeVisible (w);
}

void ParamControl::buildToggle (const juce::RangedAudioParameter*, const juce::String& help)
{
    toggle = std::make_unique<PopupSafeMouse<juce::ToggleButton>>();
    toggle->setButtonText (ledText (caption));
    toggle->getProperties().set (kLedButton, true);
    // The LED carries the caption as its own text, so the separate label would show it twice.
    captionHidden = true;
    captionLabel.setVisible (false);
    if (help.isNotEmpty())
        toggle->setTooltip (help);

    // The frame is tested before isPatchKey here and in the other builders, because isPatchKey is
    // true for frames too and would otherwise select the plain patch binding.
    if (frame != nullptr)
        attachment = std::make_unique<FrameButtonAttachment> (processor, paramId, *frame, *toggle);
    else if (! isPatchKey)
    {
        // An ID that is no host parameter either stays unbound rather than binding a null reference.
        if (hostParameters.getParameter (paramId) != nullptr)
            hostButtonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
                hostParameters, paramId, *toggle);
    }
    else
        attachment = std::make_unique<PatchButtonAttachment> (processor, paramId, *toggle);
    adoptWidget (*toggle);
}

void ParamControl::buildCombo (const juce::RangedAudioParameter* parameter)
{
    combo = std::make_unique<juce::ComboBox>();
    // The items must be in place before a binding selects one of them. IDs start at 1 because JUCE
    // uses 0 for no selection.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
        combo->addItemList (choice->choices, 1);

    if (frame != nullptr)
        attachment = std::make_unique<FrameComboAttachment> (processor, paramId, *frame, *combo);
    else if (! isPatchKey)
    {
        if (hostParameters.getParameter (paramId) != nullptr)
            hostComboAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
                hostParameters, paramId, *combo);
    }
    else
        attachment = std::make_unique<PatchComboAttachment> (processor, paramId, *combo);
    adoptWidget (*combo);
}

void ParamControl::buildVoicesCombo()
{
    combo = std::make_unique<juce::ComboBox>();
    juce::StringArray items (CQ7Choices::voiceMode);
    // The list is the voice modes followed by the voice counts, leaving out the first count entry.
    // With two modes, for instance, they take IDs 1 and 2, and polyVoices[1] becomes ID 3.
    for (int i = 1; i < CQ7Choices::polyVoices.size(); ++i)
        items.add (CQ7Choices::polyVoices[i]);
    combo->addItemList (items, 1);

    auto binding = std::make_unique<PatchVoicesAttachment> (processor, *combo);
    // The typed pointer is taken before ownership moves to attachment, whose base type lacks the
    // voices calls. It owns nothing and is valid just as long as attachment holds this object.
    voices = binding.get();
    attachment = std::move (binding);
    // This replaces the single help text set in build, as the combo edits both parameters.
    captionLabel.setTooltip (CQ7ParamHelp::get (CQ7IDs::voiceMode.getParamID()) + "\n" +
                             CQ7ParamHelp::get (CQ7IDs::polyVoices.getParamID()));
    adoptWidget (*combo);
}

void ParamControl::buildSlider (const juce::RangedAudioParameter* parameter)
{
    slider = std::make_unique<PatchSlider>();
    slider->setSliderStyle (juce::Slider::LinearHorizontal);
    slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, kLinearBoxWidth, kLinearBoxHeight);
    // JUCE creates a new value label when the text box style changes, which drops the styling. The
    // hook restyles later labels; the label that already exists is styled by the direct call
    // below.
    slider->onChildrenChanged = [this] { styleValueBox(); };
    styleValueBox();
    slider->setScrollWheelEnabled (true);

    if (frame != nullptr)
        attachment = std::make_unique<FrameSliderAttachment> (processor, paramId, *frame, *slider);
    else if (! isPatchKey)
    {
        // An ID that names no parameter stays a plain 0..1 slider without binding.
        if (auto* host = hostParameters.getParameter (paramId); host != nullptr && parameter != nullptr)
            hostSliderAttachment =
                std::make_unique<GestureSafeSliderAttachment> (*host, *slider, hostParameters.undoManager);
        else
            slider->setRange (0.0, 1.0);
    }
    else
        attachment = std::make_unique<PatchSliderAttachment> (processor, paramId, *slider);

    // The instrument's own value texts, over whatever the framework's attachment installed.
    float start = 0.0f, end = 1.0f;
    juce::String unit;
    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        start = range.start;
        end = range.end;
        unit = unitOf (*parameter);
    }
    // A unit settles the question when there is one. Without it, only the exact range 0.0001 to 5
    // is taken as seconds, which changes how typed text is parsed.
    const bool seconds = unit.isNotEmpty() ? unit == "s" : (start == 0.0001f && end == 5.0f);
    // Both text functions capture copies, so they do not depend on the parameter after this method
    // returns.
    slider->textFromValueFunction = [start, end, unit] (double v)
    { return CQ7ParamText::formatNumber (v, start, end, unit); };
    slider->valueFromTextFunction = [start, end, unit, seconds] (const juce::String& text)
    {
        const auto t = text.trim();
        // On a ratio, text such as "Limit" or "limiter" has no number to parse and stands for the
        // top of the range. Only the first five letters are compared, in any case.
        if (unit == ":1" && t.substring (0, 5).equalsIgnoreCase ("limit"))
            return (double) end;
        // Typed numbers are held to the range: on an unbound 0 to 1 slider, 7 becomes 1.
        return juce::jlimit ((double) start, (double) end, CQ7ParamText::parseNumber (t, seconds));
    };
    // The binding may already have set a value, so the box is rewritten with the text function
    // just installed.
    slider->updateText();
    adoptWidget (*slider);
}

juce::Component* ParamControl::widget() const
{
    if (slider != nullptr)
        return slider.get();
    if (combo != nullptr)
        return combo.get();
    return toggle.get();
}

juce::String ParamControl::ledText (const juce::String& captionText)
{
    auto text = captionText.trim().toUpperCase();
    // The space is part of the match, so "Icon" stays "ICON", and a caption that is just "On"
    // stays "ON" instead of becoming empty.
    if (text != "ON" && text.endsWith (" ON"))
        text = text.dropLastCharacters (3).trimEnd();
    return text;
}

juce::String ParamControl::helpText() const
{
    // A frame's own help comes first. A frame without an ID, without a table entry or with an
    // empty entry falls through to the help for the slot ID.
    if (frame != nullptr && frame->legacyId != nullptr && *frame->legacyId != 0)
    {
        const auto& table = CQ7ParamHelp::fxFrameTable();
        const auto found = table.find (juce::String (frame->legacyId));
        if (found != table.end() && found->second.isNotEmpty())
            return found->second;
    }
    return CQ7ParamHelp::get (paramId);
}

const juce::RangedAudioParameter* ParamControl::graphParam() const
{
    // The frame must be tested first: its paramId is the generic slot, whose parameter would not
    // describe the frame's range.
    if (frame != nullptr)
        return CQ7FxTemplates::forFrame (*frame);
    if (isPatchKey)
        return processor.findPatchParameter (paramId);
    return hostParameters.getParameter (paramId);
}

void ParamControl::setSynthKnob (CQ7SynthCard::Tier newTier)
{
    if ((newTier != CQ7SynthCard::Tier::Primary && newTier != CQ7SynthCard::Tier::Secondary) || slider == nullptr)
        return;

    tier = newTier;
    // Set before the slider is changed, because rebuilding its children can call styleValueBox,
    // which skips a rotary slider unless this flag is on.
    synthKnob = true;

    captionLabel.setText (caption.toUpperCase(), juce::dontSendNotification);
    captionLabel.setFont (CQ7Fonts::body (9.5f).withExtraKerningFactor (0.02f));
    captionLabel.setJustificationType (juce::Justification::centred);
    captionLabel.setBorderSize (juce::BorderSize<int> (0));

    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setRotaryParameters (kKnobArcStart, kKnobArcEnd, true);
    slider->setDoubleClickReturnValue (false, 0.0, juce::ModifierKeys::altModifier);

    slider->fineDrag = true;
    slider->fineFactor = kKnobFineFactor;
    slider->baseDragExtent = slider->getMouseDragSensitivity();

    // The look-and-feel keeps this much free above the knob for the caption.
    slider->getProperties().set (kKnobTopInset, kCaptionHeight);

    slider->onChildrenChanged = [this] { styleValueBox(); };
    // The box is built at valueBoxWidth, so resized needs to rebuild it only when the width
    // differs from that.
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, valueBoxWidth, kKnobBoxHeight);

    styleValueBox();
    updateKnobTooltip();
    resized();
}

void ParamControl::updateKnobTooltip()
{
    if (slider == nullptr)
        return;
    const auto help = helpText();
    // The caption's own tooltip leads, with the help after a blank line. When both are empty the
    // slider's tooltip is left as it was.
    if (captionTooltip.isNotEmpty())
        slider->setTooltip (help.isNotEmpty() ? captionTooltip + "\n\n" + help : captionTooltip);
    else if (help.isNotEmpty())
        slider->setTooltip (help);
}

void ParamControl::setCaptionHidden (bool hidden)
{
    captionHidden = hidden;
    if (hidden)
    {
        // A hidden label cannot show its tooltip, so the widget takes it over. A card knob is left
        // out because updateKnobTooltip composes its text.
        const auto tip = captionLabel.getTooltip();
        if (combo != nullptr)
            combo->setTooltip (tip);
        if (toggle != nullptr)
            toggle->setTooltip (tip);
        if (slider != nullptr && ! synthKnob)
            slider->setTooltip (tip);
    }
    resized();
}

void ParamControl::styleValueBox()
{
    // This can run from the children hook at moments when the slider has no label, so both lookups
    // may end the call early.
    if (slider == nullptr)
        return;
    auto* box = firstLabel (*slider);
    if (box == nullptr)
        return;
    const bool linear = slider->getSliderStyle() == juce::Slider::LinearHorizontal;
    if (! synthKnob && ! linear)
        return;

    box->setFont (CQ7Fonts::body (10.5f));
    box->setBorderSize (juce::BorderSize<int> (0));
    // A plain linear slider right-aligns its number, also when centredLayout puts the box below; a
    // card knob centres it.
    box->setJustificationType (linear && ! synthKnob ? juce::Justification::centredRight
                                                     : juce::Justification::centred);
    box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    box->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    // Drags that start on a card knob's number move the knob; the editor inside still gets its clicks.
    if (synthKnob)
        box->setInterceptsMouseClicks (false, true);
}

void ParamControl::enablementChanged()
{
    const bool enabled = isEnabled();
    if (auto* w = widget())
        w->setEnabled (enabled);
    captionLabel.setColour (juce::Label::textColourId,
                            juce::Colour (enabled ? kCaptionColour : kCaptionDisabledColour));
    repaint();
}

// Picks the first layout that applies: LED toggle, card knob, centred, then plain caption over
// widget. A toggle therefore never reaches the later ones, and synthKnob takes precedence over
// centredLayout.
void ParamControl::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    if (toggle != nullptr)
    {
        captionLabel.setBounds (0, 0, w, 0);
        const int bh = juce::jmin (h, kLedHeight);
        const int bw = juce::jmin (CQ7LookAndFeel::ledNaturalWidth (toggle->getButtonText()), w);
        int x = 0, y = 0;
        if (centredLayout)
        {
            x = (w - bw) / 2;
            // With h = 60 and bh = 20 the integer steps give 17 - 10 + 12 = 19, and the next line
            // keeps the LED inside the control.
            const int c = (h - 25) / 2 - bh / 2 + 12;
            y = c < 0 ? 0 : juce::jmin (h - bh, c);
        }
        else
        {
            x = centreLed ? (w - bw) / 2 : 0;
            y = h - bh;
        }
        toggle->setBounds (x, y, bw, bh);
        return;
    }

    if (synthKnob && slider != nullptr)
    {
        captionLabel.setBounds (0, 0, w, kCaptionHeight);
        // The box is never narrower than 24, even when the control is.
        const int bw = w >= 25 ? w : 24;
        // Rebuilding the text box replaces its label, so it is done only for a new width and not
        // on every layout pass.
        if (bw != valueBoxWidth)
        {
            valueBoxWidth = bw;
            if (slider->getTextBoxPosition() != juce::Slider::TextBoxBelow || slider->isTextBoxEditable() == false ||
                slider->getTextBoxWidth() != bw || slider->getTextBoxHeight() != kKnobBoxHeight)
                slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, bw, kKnobBoxHeight);
            styleValueBox();
        }
        // The knob covers the full height, caption strip included, so the strip belongs to its
        // mouse area; the top inset property keeps its drawing clear of the text.
        slider->setBounds (0, 0, w, h);
        if (captionHit != nullptr)
        {
            captionHit->setBounds (0, 0, w, kCaptionHeight);
            // The slider covers the same strip, so the caption area must be raised for its
            // underline to show. False leaves the keyboard focus alone.
            captionHit->toFront (false);
        }
        return;
    }

    if (centredLayout)
    {
        const int lh = juce::jmin (h, kCaptionHeight);
        captionLabel.setBounds (0, 0, w, lh);
        if (slider != nullptr)
        {
            // Leaves one pixel free on each side with a floor of 24: w = 50 gives 48, and w = 20
            // gives 26 - 2 = 24.
            const int bw = (w >= 27 ? w : 26) - 2;
            valueBoxWidth = bw;
            if (slider->getTextBoxPosition() != juce::Slider::TextBoxBelow || ! slider->isTextBoxEditable() ||
                slider->getTextBoxWidth() != bw || slider->getTextBoxHeight() != kLinearBoxHeight)
                slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, bw, kLinearBoxHeight);
            slider->setBounds (0, lh, w, h - lh);
        }
        // The combo keeps its fixed height and is centred in the space under the caption: with h =
        // 60, y is 12 + (60 - 12 - 22) / 2 = 25.
        if (combo != nullptr)
            combo->setBounds (1, lh + (h - lh - kComboHeight) / 2, w - 2, kComboHeight);
        return;
    }

    // A hidden caption gives its strip to the widget: at h = 40 the widget gets 40 instead of 28.
    const int lh = juce::jmin (captionHidden ? 0 : kCaptionHeight, h);
    captionLabel.setVisible (! captionHidden);
    captionLabel.setBounds (0, 0, w, lh);
    if (auto* w2 = widget())
        w2->setBounds (0, lh, w, h - lh);
}
