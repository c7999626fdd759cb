#pragma once

#include "ui/controls/PatchAttachmentBase.h"
#include "ui/controls/PatchValueReader.h"

// The voices combo: voice mode and voice count in one control. Items 1..5 are "Mono", "Legato" (one
// voice in that mode) and "4", "8", "16" (that many voices, the mode kept).
class PatchVoicesAttachment : public PatchAttachmentBase
{
public:
    PatchVoicesAttachment (CaldrixAudioProcessor& processor, juce::ComboBox& combo);
    ~PatchVoicesAttachment() override;

    void refreshFromPatch() override;

    // Writes the item's count and mode as one edit (also the control's paste, typed entry and reset).
    void writeSelection (int itemId);

    // The item that shows a count and a mode.
    static int itemFor (int poly, int mode) noexcept;

private:
    CaldrixAudioProcessor& processor;
    juce::ComboBox& combo;
    PatchValueReader polyReader;
    PatchValueReader modeReader;
};
