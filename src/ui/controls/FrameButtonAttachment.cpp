/*
 * Keeps a toggle and one effect-slot value in step: refreshFromPatch shows the patch's value
 * through the frame, and a click stores 1 or 0 back as one edit.
 */
#include "ui/controls/FrameButtonAttachment.h"

#include "processor/PluginProcessor.h"

FrameButtonAttachment::FrameButtonAttachment (CaldrixAudioProcessor& p, juce::String id, const CQ7Fx::Frame& f,
                                              juce::Button& b)
    : processor (p), paramId (std::move (id)), frame (f), button (b), reader (p, paramId)
{
    refreshFromPatch();
    button.onClick = [this] { write(); };
}

FrameButtonAttachment::~FrameButtonAttachment()
{
    // The callback captures this, and the button can outlive the binding.
    button.onClick = nullptr;
}

void FrameButtonAttachment::refreshFromPatch()
{
    // A plain value of exactly 0.5 shows as off.
    const bool on = plainValueOf (frame, reader.read (0.0f)) > 0.5f;
    if (on != button.getToggleState())
        whileUpdating ([&] { button.setToggleState (on, juce::dontSendNotification); });
}

void FrameButtonAttachment::write()
{
    if (updating)
        return;
    asOneEdit (processor,
               [this]
               {
                   const float on = button.getToggleState() ? 1.0f : 0.0f;
                   processor.setPatchValue (processor.getEditedPart(), paramId, slotValueOf (frame, on));
               });
}
