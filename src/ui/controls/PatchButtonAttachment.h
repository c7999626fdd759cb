#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"

// A toggle bound to a switch of the edited part's patch (on above 0.5).
class PatchButtonAttachment : public PatchAttachmentBase
{
public:
    PatchButtonAttachment (CaldrixAudioProcessor& processor, juce::String paramId, juce::Button& button);
    ~PatchButtonAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    juce::Button& button;
    PatchValueReader reader;
};
