#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"

// A combo box bound to a generic effect-slot value under a choice frame: item ID n is the frame's item n - 1.
class FrameComboAttachment : public PatchAttachmentBase
{
public:
    FrameComboAttachment (CaldrixAudioProcessor& processor, juce::String slotParamId, const CQ7Fx::Frame& frame,
                          juce::ComboBox& combo);
    ~FrameComboAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    const CQ7Fx::Frame& frame;
    juce::ComboBox& combo;
    PatchValueReader reader;
};
