#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"

// A combo box bound to a choice of the edited part's patch: item ID n shows choice index n - 1.
class PatchComboAttachment : public PatchAttachmentBase
{
public:
    PatchComboAttachment (CaldrixAudioProcessor& processor, juce::String paramId, juce::ComboBox& combo);
    ~PatchComboAttachment() override;

    void refreshFromPatch() override;

private:
    void write();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    juce::ComboBox& combo;
    PatchValueReader reader;
};
