/*
 * Keeps a combo box and one effect-slot value in step: the patch's value, made plain by the frame,
 * picks the item, and a choice goes back as one edit.
 */
#include "ui/controls/FrameComboAttachment.h"

#include "processor/PluginProcessor.h"

FrameComboAttachment::FrameComboAttachment (CaldrixAudioProcessor& p, juce::String id, const CQ7Fx::Frame& f,
                                            juce::ComboBox& c)
    : processor (p), paramId (std::move (id)), frame (f), combo (c), reader (p, paramId)
{
    refreshFromPatch();
    combo.onChange = [this] { write(); };
}

FrameComboAttachment::~FrameComboAttachment()
{
    combo.onChange = nullptr;
}

void FrameComboAttachment::refreshFromPatch()
{
    // A plain value of 1.8 rounds to 2 and selects ID 3; write turns ID 3 back into 2.
    const int id = roundToNearest (plainValueOf (frame, reader.read (0.0f))) + 1;
    if (id != combo.getSelectedId())
        whileUpdating ([&] { combo.setSelectedId (id, juce::dontSendNotification); });
}

void FrameComboAttachment::write()
{
    if (updating)
        return;
    asOneEdit (processor,
               [this]
               {
                   const auto index = (float) (combo.getSelectedId() - 1);
                   processor.setPatchValue (processor.getEditedPart(), paramId, slotValueOf (frame, index));
               });
}
