#pragma once

#include "ai/AIParameterSet.h"
#include "presets/PresetStore.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class CaldrixAudioProcessor;

// The editor's preset flows once a dialog or chooser has answered: stepping through the list,
// saving the edited part as a user preset, importing and exporting a file, and the browser's
// favourite and delete callbacks. Each entry is a plain function of what the user chose (a button
// index, a file, field texts), so nothing here runs a modal loop; what the flows need of the window
// goes through Host. The builders make the dialogs and choosers the editor holds in its slots.
// Message thread only.
//
// Wiring in the editor (its members saveDialog, overwriteConfirm, fileChooser; safe = a SafePointer
// to the editor):
//   save:   saveDialog = makeSaveDialog (this, editedPartFields()); enterModalState (true, callback (r):
//           read the fields with readSaveFields, reset saveDialog, then saveDialogDismissed (r, fields),
//           false)
//   import: fileChooser = makeImportChooser(); launchAsync (kImportChooserFlags, chooser ->
//           importChosen (chooser.getResult()))
//   export: sound = captureSoundFrom (processor, "Exported"); fileChooser = makeExportChooser();
//           launchAsync (kExportChooserFlags, chooser -> exportChosen (chooser.getResult(), sound))
//   Host::askOverwrite: overwriteConfirm = makeOverwriteQuestion (message, this); enterModalState
//           (true, callback (r): reset overwriteConfirm, then answered (r), false)
class PresetFlows
{
public:
    // What the flows ask of the editor window.
    class Host
    {
    public:
        virtual ~Host() = default;

        // Loads a preset into the edited part; on success the part is named after it and linked to
        // the file, on failure the banner says why and the link stays.
        virtual void applyPresetFile (const juce::File& file) = 0;
        // The edited part's display name, the header and the current history entry.
        virtual void setPresetName (const juce::String& name) = 0;
        // A preset failure: the status banner at error level for 7000 ms, without actions.
        virtual void showPresetError (const juce::String& message) = 0;
        // A preset confirmation: the status banner at info level, without actions.
        virtual void showPresetNotice (const juce::String& message) = 0;
        // The "Overwrite Preset" question with this message. answered gets 1 (Overwrite) or 0
        // (Cancel), and only while the window exists.
        virtual void askOverwrite (const juce::String& message, std::function<void (int)> answered) = 0;
        // The file the edited part was last loaded from or saved to, and the name it belongs to.
        virtual juce::File getCurrentPresetFile() const = 0;
        virtual void setCurrentPreset (const juce::File& file, const juce::String& name) = 0;
    };

    static constexpr const char* kImportFailed = "Import failed: the file is not a readable preset.";
    // Followed by the reason: "big.json is larger than 1 MB.", "could not write Pad.json (...)."
    static constexpr const char* kImportFailedPrefix = "Import failed: ";
    static constexpr const char* kExportFailed = "Could not write export file";
    static constexpr const char* kSaveFailedPrefix = "Save failed: ";
    // What loading a document the reader refuses shows.
    static constexpr const char* kUnreadablePreset = "Preset file is empty or corrupt.";

    PresetFlows (CaldrixAudioProcessor& processor, Host& host);

    //==========================================================================
    // Stepping: the entry after (delta > 0) or before the current file, wrapping around; from
    // nothing (or a file no longer listed) the first entry forwards, the last backwards. -1 for an
    // empty list.
    static int stepTarget (const juce::Array<PresetStore::Entry>& entries, const juce::File& current, int delta);
    void stepPreset (int delta);

    //==========================================================================
    // Saving.
    struct SaveFields
    {
        juce::String name, tags;
    };
    static SaveFields readSaveFields (juce::AlertWindow& saveDialog);
    // What the Save dialog opens with: the edited part's name, and the tags of the preset it is linked
    // to (comma-separated), empty when it is linked to none.
    SaveFields editedPartFields() const;
    static juce::String savedMessage (const juce::String& presetName);
    // Comma-separated, a double-quoted comma kept inside its tag (quotes and all), each trimmed,
    // blank ones dropped; case, order and duplicates as typed.
    static juce::StringArray parseTags (const juce::String& text);
    static juce::String overwriteMessage (const juce::String& presetName);
    // The Save dialog's answer (1 Save, 0 Cancel) with its fields as typed. Asks before replacing a
    // user preset of that name.
    void saveDialogDismissed (int result, const juce::String& nameField, const juce::String& tagsField);
    // Saves the edited part's sound as a user preset, then names and links the part.
    void saveUserPreset (const juce::String& name, const juce::String& tags);

    //==========================================================================
    // Import and export. An empty file is a cancelled chooser.
    void importChosen (const juce::File& source);
    // Stores source's bytes in "User" under its preset name and loads the copy. Only a document the
    // reader accepts is stored, written completely or not at all: on any failure an existing preset
    // keeps its bytes, a new name leaves no file, and the banner says why.
    void importPresetFile (const juce::File& source);
    // Stores what planImport read and checked (the bytes, not the file as it is now).
    void storeImport (const juce::File& source, const PresetStore::Import& plan);
    // Writes sound (captured when the export began) as one document named after the file.
    void exportChosen (const juce::File& target, const AIParameterSet& sound);

    //==========================================================================
    // The browser's callbacks.
    static void favouriteToggled (const juce::File& file, bool favourite);
    // A deleted file that was the edited part's preset drops the link; the part keeps its name.
    void presetDeleted (const juce::File& file);

    //==========================================================================
    // Dialogs and choosers.
    // Both are centred over associated and drawn with its look.
    static std::unique_ptr<juce::AlertWindow> makeSaveDialog (juce::Component* associated, const SaveFields& initial);
    static std::unique_ptr<juce::AlertWindow> makeOverwriteQuestion (const juce::String& message,
                                                                     juce::Component* associated);
    // The user's documents folder, or the home folder when there is none.
    static juce::File documentsFolder();
    static std::unique_ptr<juce::FileChooser> makeImportChooser();
    static std::unique_ptr<juce::FileChooser> makeExportChooser();
    static constexpr int kImportChooserFlags =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int kExportChooserFlags = juce::FileBrowserComponent::saveMode |
                                               juce::FileBrowserComponent::canSelectFiles |
                                               juce::FileBrowserComponent::warnAboutOverwriting;

private:
    CaldrixAudioProcessor& processor;
    Host& host;

    juce::String editedPrompt() const;

    JUCE_DECLARE_NON_COPYABLE (PresetFlows)
};
