/*
 * Shows the edited part's quick controls as rows, each with a slot name, a target, a slider and a
 * CLEAR button. A timer drives the panel: when the edited part changes, the rows are bound to that
 * part's parameters, and on each tick they reread their targets. The slider moves the quick
 * control's own parameter, but its text is worked out from the target's range, so the text can
 * change while the slider stands still. Rows remember the target and text last shown and update
 * their components only when these differ.
 */
#include "ui/editor/QuickControlPanel.h"

#include "CQ7Limits.h"
#include "params/CQ7FxTemplates.h"
#include "params/CQ7IDs.h"
#include "params/CQ7ParamText.h"
#include "params/CQ7SwitchParameter.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/GestureSafeSliderAttachment.h"

#include <cmath>

namespace
{
// Gives null for a part or slot out of range; callers treat that like an empty id, as unassigned.
// The pointer leads into the processor's own data, so it is fetched again for each use and not
// kept.
const juce::String* targetOf (CaldrixAudioProcessor& processor, int slot)
{
    const int part = processor.getEditedPart();
    if (part < 0 || part >= CQ7Limits::kNumParts || slot < 0 || slot >= CQ7Limits::kQuickControlsPerPart)
        return nullptr;
    return &processor.getQuickControl (part, slot).targetId;
}

// The value of a 0..1 position made legal for the parameter's range (its own snapping, else the
// nearest step from the start, within the range).
float legalValue (const juce::NormalisableRange<float>& range, float u)
{
    // On a linear range of 0 to 10 in steps of 1, position 0.37 converts to 3.7 and snaps to 4.
    return range.snapToLegalValue (range.convertFrom0to1 (u));
}
} // namespace

QuickControlPanel::Row::Row (CaldrixAudioProcessor& owner, int slotIndex) : processor (owner), slot (slotIndex)
{
    slotName.setText ("QC " + juce::String (slot + 1), juce::dontSendNotification);
    slotName.setFont (CQ7Fonts::body (10.0f));
    slotName.setColour (juce::Label::textColourId, juce::Colour (0xffaeb6c1));

    target.setFont (CQ7Fonts::body (10.0f));
    target.setColour (juce::Label::textColourId, juce::Colour (0xfff3f6f9));
    target.setJustificationType (juce::Justification::centredLeft);

    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The text box is read-only because its text describes the target and is not a slider value to
    // type in.
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, true, 84, 14);

    binder =
        std::make_unique<CQ7ParamMenu::Binder> (processor, juce::String(), std::vector<juce::Component*> { &slider });

    clear.setButtonText ("CLEAR");
    clear.onClick = [this]
    {
        processor.assignQuickControl (processor.getEditedPart(), slot, {});
        // Shows the cleared state at once instead of at the next tick.
        refreshTarget();
    };

    for (auto* c : std::initializer_list<juce::Component*> { &slotName, &target, &slider, &clear })
        addAndMakeVisible (c);
}

QuickControlPanel::Row::~Row()
{
    // Both work on the slider, so they are released here while it still exists, whatever order the
    // members are declared in.
    binder.reset();
    attachment.reset();
}

void QuickControlPanel::Row::bindTo (int part)
{
    // The old attachment goes before a new one is made, so the slider is never tied to two
    // parameters at once.
    attachment.reset();
    boundId = {};
    const auto& ids = CQ7IDs::partQCParamIds();
    // The ids lie in one list, part after part. With 8 slots per part, part 2 and slot 3 give
    // index 19. A negative part gives a negative index and leaves the row unbound.
    const int index = part * CQ7Limits::kQuickControlsPerPart + slot;
    if (index >= 0 && index < (int) ids.size())
    {
        const auto id = ids[(size_t) index].getParamID();
        if (auto* parameter = processor.getParameterTree().getParameter (id))
        {
            attachment = std::make_unique<GestureSafeSliderAttachment> (*parameter, slider, nullptr);
            boundId = id;
        }
    }

    // Follows the binding even when it is empty, so the menu does not keep the previous part's
    // parameter.
    binder->paramId = boundId;
    if (boundId.isNotEmpty())
        slider.getProperties().set ("cq7MenuParamId", boundId);
    else
        slider.getProperties().remove ("cq7MenuParamId");

    // Set after the attachment is made, so this text replaces one the attachment may have
    // installed.
    slider.textFromValueFunction = [this] (double v) { return valueText (v); };
    // Emptying the remembered target makes refreshTarget redo the whole row, even if the new part
    // has the same target id.
    shownTarget = {};
    shownValue = {};
    refreshTarget();
}

void QuickControlPanel::Row::refreshTarget()
{
    const auto* id = targetOf (processor, slot);
    const juce::String targetId = id != nullptr ? *id : juce::String();
    const bool isAssigned = targetId.isNotEmpty();
    const juce::String shown = isAssigned ? targetId : juce::String ("unassigned");

    if (shown != shownTarget || shownTarget.isEmpty())
    {
        shownTarget = shown;
        target.setText (shown, juce::dontSendNotification);
        target.setColour (juce::Label::textColourId, juce::Colour (isAssigned ? 0xfff3f6f9 : 0x8caeb6c1));
        for (juce::Component* c : { static_cast<juce::Component*> (&slider), static_cast<juce::Component*> (&clear) })
        {
            c->setEnabled (isAssigned);
            c->setVisible (isAssigned);
        }
        // The layout depends on whether the slot is assigned, so it is redone only when that
        // flips.
        if (isAssigned != assigned)
        {
            assigned = isAssigned;
            resized();
        }
        shownValue = valueText (slider.getValue());
        slider.updateText();
        return;
    }

    // The same id and slider position can still read differently, since the meaning of a target
    // can change, so the text is compared on each call.
    const auto text = valueText (slider.getValue());
    if (text != shownValue)
    {
        shownValue = text;
        slider.updateText();
    }
}

juce::String QuickControlPanel::Row::valueText (double v) const
{
    const auto* id = targetOf (processor, slot);
    if (id == nullptr || id->isEmpty())
        return {};
    const float u = static_cast<float> (juce::jlimit (0.0, 1.0, v));

    const juce::RangedAudioParameter* parameter = nullptr;
    // The first lookup that finds a parameter decides the text: the frame's meaning, then the
    // patch, then the parameter tree. If none does, position 0.374 reads as 37%.
    if (const auto* frame = processor.frameMeaningFor (processor.getEditedPart(), *id))
        parameter = CQ7FxTemplates::forFrame (*frame);
    if (parameter == nullptr)
        parameter = processor.findPatchParameter (*id);
    if (parameter == nullptr)
        parameter = processor.getParameterTree().getParameter (*id);
    if (parameter == nullptr)
        return juce::String (static_cast<int> (std::round (u * 100.0f))) + "%";

    const auto& range = parameter->getNormalisableRange();
    const float value = legalValue (range, u);
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter))
    {
        // The index is held within the list. An empty list gives index 0, for which a StringArray
        // returns an empty string.
        const int index = juce::jlimit (0, juce::jmax (choice->choices.size() - 1, 0), juce::roundToInt (value));
        return choice->choices[index];
    }
    if (dynamic_cast<const juce::AudioParameterBool*> (parameter) != nullptr ||
        dynamic_cast<const CQ7SwitchParameter*> (parameter) != nullptr)
        return value > 0.5f ? "On" : "Off";

    juce::String unit = parameter->getLabel();
    if (auto* withUnit = dynamic_cast<const CQ7ParamText::HasDisplayUnit*> (parameter))
        unit = withUnit->displayUnit();
    return CQ7ParamText::formatNumber (value, range.start, range.end, unit);
}

void QuickControlPanel::Row::resized()
{
    const int W = getWidth();
    const int l = juce::jmin (juce::jmax (W, 0), 40);
    const int h = juce::jmax (0, getHeight() - 2);
    slotName.setBounds (2, 1, l >= 5 ? l - 4 : 0, h);

    // Sets aside 94 pixels, 40 for the slot name and 54 for the CLEAR cell, and divides the rest
    // between target and slider. At width 300, e is 206, the target cell gets 92 and the slider
    // cell 114.
    const int e = W >= 95 ? W - 94 : 0;
    const int n = static_cast<int> (e * 0.45);
    const int m = juce::jmin (W - l, n);
    nameCell = { l + 2, 1, juce::jmax (m - 4, 0), h };

    const int x = l + m + 2;
    const int s = juce::jmin (W - l - m, e - n);
    const juce::Rectangle<int> sliderCell (x, 1, s > 4 ? s - 4 : 0, h);
    slider.setBounds (sliderCell);

    // The slider and button are hidden while unassigned, so the target label takes the slider's
    // room as well.
    if (! assigned)
    {
        if (nameCell.isEmpty())
            target.setBounds (sliderCell);
        else if (sliderCell.isEmpty())
            target.setBounds (nameCell);
        else
            target.setBounds (nameCell.getUnion (sliderCell));
    }
    else
    {
        target.setBounds (nameCell);
    }

    const int rest = W - l - m - s;
    // At width 300 the rest is 54 and the button is 50 wide. At width 80 only 40 is left after the
    // slot name, so it shrinks to 36.
    const int width = juce::jmax (0, rest < 54 ? rest - 4 : 50);
    clear.setBounds (x + s, 1, width, h);
}

QuickControlPanel::QuickControlPanel (CaldrixAudioProcessor& owner) : processor (owner)
{
    title.setText ("QUICK CONTROLS", juce::dontSendNotification);
    title.setFont (CQ7Fonts::bold (9.0f));
    title.setColour (juce::Label::textColourId, juce::Colour (0xd9aeb6c1));
    part.setFont (CQ7Fonts::bold (9.0f));
    part.setColour (juce::Label::textColourId, juce::Colour (0xf29ccbf0));
    part.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (title);
    addAndMakeVisible (part);

    for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
        addAndMakeVisible (rows.add (new Row (processor, slot)));

    rebind();
    startTimer (kTickMs);
    // Comes last because it runs resized, which can place only rows that already exist.
    setSize (kWidth, kHeight);
}

QuickControlPanel::~QuickControlPanel()
{
    // Stopped first, so no tick can reach the rows while they are being deleted.
    stopTimer();
    rows.clear();
}

void QuickControlPanel::rebind()
{
    boundPart = processor.getEditedPart();
    part.setText ("PART " + juce::String (boundPart + 1), juce::dontSendNotification);
    for (auto* r : rows)
        r->bindTo (boundPart);
}

void QuickControlPanel::timerCallback()
{
    if (processor.getEditedPart() != boundPart)
        rebind();
    // Targets can change without a change of part, so the rows are polled on each tick.
    for (auto* r : rows)
        r->refreshTarget();
}

void QuickControlPanel::resized()
{
    const int W = getWidth(), H = getHeight();
    const int c = juce::jmax (0, W - 8);
    const int t = juce::jmin (juce::jmax (0, H - 4), 14);
    title.setBounds (4, 2, juce::jmin (c, 110), t);
    const int w = juce::jmin (c - juce::jmin (c, 110), 90);
    part.setBounds (c - w + 4, 2, w, t);

    const int a = juce::jmax (0, H - 4) - t;
    if (a < 1)
        return;
    const float step = static_cast<float> (a) / 8.0f;
    // Each position is rounded from the exact product, so rounding errors do not add up. At height
    // 200, a is 182 and the step 22.75: row 1 starts at 39, and row 7 at 175 with height 23,
    // ending at 198.
    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (4, t + 2 + juce::roundToInt (static_cast<float> (i) * step), c, juce::roundToInt (step));
}
