/*
 * Keeps a combo box and a choice parameter in step in both directions, with the index shifted by
 * one because JUCE uses item ID 0 for no selection.
 */
#include "ui/controls/PatchComboAttachment.h"

#include "processor/PluginProcessor.h"

PatchComboAttachment::PatchComboAttachment (CaldrixAudioProcessor& p, juce::String id, juce::ComboBox& c)
    : processor (p), paramId (std::move (id)), combo (c), reader (p, paramId)
{
    refreshFromPatch();
    combo.onChange = [this] { write(); };
}

PatchComboAttachment::~PatchComboAttachment()
{
    combo.onChange = nullptr;
}

void PatchComboAttachment::refreshFromPatch()
{
    // A stored 2.0 selects item 3, and write() turns item 3 back into 2.0.
    const int id = roundToNearest (reader.read (0.0f)) + 1;
    if (id != combo.getSelectedId())
        whileUpdating ([&] { combo.setSelectedId (id, juce::dontSendNotification); });
}

// No selection writes -1, which the patch store clamps into the range.
void PatchComboAttachment::write()
{
    if (updating)
        return;
    asOneEdit (processor, [this]
               { processor.setPatchValue (processor.getEditedPart(), paramId, (float) (combo.getSelectedId() - 1)); });
}
