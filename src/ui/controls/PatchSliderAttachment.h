#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"
#include "ui/controls/SliderEditGate.h"

class PatchSlider;

// A patch slider bound to a patch parameter of the edited part, in the parameter's range.
class PatchSliderAttachment : public PatchAttachmentBase
{
public:
    PatchSliderAttachment (CaldrixAudioProcessor& processor, juce::String paramId, PatchSlider& slider);
    ~PatchSliderAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    PatchSlider& slider;
    PatchValueReader reader;
    SliderEditGate gate;
};
