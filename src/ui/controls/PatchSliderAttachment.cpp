/*
 * Binds a slider to a patch parameter: a refresh moves the slider without notification, and a user
 * change is written to the patch. The gate decides whether that write joins the edit of a running
 * drag or gets one of its own.
 */
#include "ui/controls/PatchSliderAttachment.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/PatchSlider.h"

PatchSliderAttachment::PatchSliderAttachment (CaldrixAudioProcessor& p, juce::String id, PatchSlider& s)
    : processor (p), paramId (std::move (id)), slider (s), reader (p, paramId), gate (p, paramId, s)
{
    // The range goes in before the first refresh, because the slider constrains a value to the
    // range it has at that moment.
    if (auto* parameter = processor.findPatchParameter (paramId))
        setSliderRange (slider, parameter->getNormalisableRange());
    refreshFromPatch();
    slider.onValueChange = [this] { write(); };
}

PatchSliderAttachment::~PatchSliderAttachment()
{
    slider.onValueChange = nullptr;
}

void PatchSliderAttachment::refreshFromPatch()
{
    const auto shown = (float) slider.getValue();
    // With the shown value as fallback, a read that finds nothing leaves the slider where it is.
    const float value = reader.read (shown);
    if (! approximatelyEqual (shown, value))
        whileUpdating ([&] { slider.setValue (value, juce::dontSendNotification); });
}

void PatchSliderAttachment::write()
{
    if (updating)
        return;
    auto store = [this] { processor.setPatchValue (processor.getEditedPart(), paramId, (float) slider.getValue()); };
    // A drag's writes belong to the edit its gate holds open.
    if (gate.isDragging())
        store();
    else
        asOneEdit (processor, store);
}
