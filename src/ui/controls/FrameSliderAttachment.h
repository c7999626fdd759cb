#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"
#include "ui/controls/SliderEditGate.h"

class PatchSlider;

// A patch slider bound to a generic effect-slot value ("fxSlot3P2") under one frame: the slider shows
// and moves the frame's plain value; the patch stores the slot value that means it.
class FrameSliderAttachment : public PatchAttachmentBase
{
public:
    FrameSliderAttachment (CaldrixAudioProcessor& processor, juce::String slotParamId, const CQ7Fx::Frame& frame,
                           PatchSlider& slider);
    ~FrameSliderAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    const CQ7Fx::Frame& frame;
    PatchSlider& slider;
    PatchValueReader reader;
    SliderEditGate gate;
};
