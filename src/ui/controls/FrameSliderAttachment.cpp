/*
 * Keeps a slider and one effect-slot value in step: it shows the frame's plain value, stores the
 * matching slot value, and treats moves within a drag apart from single changes.
 */
#include "ui/controls/FrameSliderAttachment.h"

#include "params/CQ7FxTemplates.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/PatchSlider.h"

FrameSliderAttachment::FrameSliderAttachment (CaldrixAudioProcessor& p, juce::String id, const CQ7Fx::Frame& f,
                                              PatchSlider& s)
    : processor (p), paramId (std::move (id)), frame (f), slider (s), reader (p, paramId), gate (p, paramId, s)
{
    // The range goes first, as a JUCE slider clips what it is given to the range it has.
    if (auto* parameter = CQ7FxTemplates::forFrame (frame))
        setSliderRange (slider, parameter->getNormalisableRange());
    refreshFromPatch();
    slider.onValueChange = [this] { write(); };
}

FrameSliderAttachment::~FrameSliderAttachment()
{
    slider.onValueChange = nullptr;
}

void FrameSliderAttachment::refreshFromPatch()
{
    const float value = plainValueOf (frame, reader.read (0.0f));
    if (! approximatelyEqual ((float) slider.getValue(), value))
        whileUpdating ([&] { slider.setValue (value, juce::dontSendNotification); });
}

void FrameSliderAttachment::write()
{
    if (updating)
        return;
    auto store = [this]
    { processor.setPatchValue (processor.getEditedPart(), paramId, slotValueOf (frame, (float) slider.getValue())); };
    // Stores made during a drag open no edit of their own; a change outside one is wrapped singly.
    if (gate.isDragging())
        store();
    else
        asOneEdit (processor, store);
}
