#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"

// A toggle bound to a generic effect-slot value under a switch frame.
class FrameButtonAttachment : public PatchAttachmentBase
{
public:
    FrameButtonAttachment (CaldrixAudioProcessor& processor, juce::String slotParamId, const CQ7Fx::Frame& frame,
                           juce::Button& button);
    ~FrameButtonAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    const CQ7Fx::Frame& frame;
    juce::Button& button;
    PatchValueReader reader;
};
