// Loading a preset file into the edited part from the editor, and the part's
// display name.

#include "ui/editor/PluginEditor.h"

#include "engine/PartIndex.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr int kPresetErrorMs = 7000;
}

void CaldrixAudioProcessorEditor::applyPresetFile (const juce::File& file)
{
    const auto loaded = PresetStore::read (file);
    if (! loaded.ok)
    {
        banner.show (StatusBanner::Error, "Preset file is empty or corrupt.", {}, {}, kPresetErrorMs);
        return;
    }
    if (! audioProcessor.applyAISound (loaded.sound, true))
    {
        banner.show (StatusBanner::Error, "Preset has no sound parameters.", {}, {}, kPresetErrorMs);
        return;
    }

    const int part = audioProcessor.getEditedPart();
    audioProcessor.setLastPrompt (part, loaded.prompt);
    // The panel shows the new sound's prompt at once: the timer re-reads it only for another part or a
    // restore. Text being typed stays.
    if (CQ7PartIndex::isValid (part) && ! promptBeingTyped())
        promptPanel.setPromptText (loaded.prompt);
    setPresetName (loaded.name);
    currentPresetFile = file;
    currentPresetName = loaded.name;
    refreshUndoRedoButtons();
}

void CaldrixAudioProcessorEditor::setPresetName (const juce::String& name)
{
    const int part = audioProcessor.getEditedPart();
    audioProcessor.setPartName (part, name);
    audioProcessor.renameCurrentHistoryEntry (part, name);
    if (transport.presetName != name)
    {
        transport.presetName = name;
        transport.repaint();
    }
}
