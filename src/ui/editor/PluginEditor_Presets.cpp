// Loading a preset file into the edited part from the editor, the part's
// display name, and the preset flows the editor opens: the browser in its
// floating window, stepping, the Save dialog and the import and export
// choosers.

#include "ui/editor/PluginEditor.h"

#include "engine/PartIndex.h"
#include "presets/PresetStore.h"
#include "processor/PluginProcessor.h"

#include <algorithm>

namespace
{
constexpr int kPresetErrorMs = 7000;
constexpr int kPresetNoticeMs = 4000;
constexpr int kBrowserWidth = 720;
constexpr int kBrowserHeight = 580;
} // namespace

// Both failures return before the prompt, the name and the current preset file are touched, so
// these still describe the earlier preset.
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
    // setPresetName covers the part, its history entry and the header, but not the editor's own
    // record of which file is loaded; the two assignments after it do that.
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
    // The header repaints only for a name that differs, while the part and its history entry are
    // written in any case.
    if (transport.presetName != name)
    {
        transport.presetName = name;
        transport.repaint();
    }
}

void CaldrixAudioProcessorEditor::showPresetError (const juce::String& message)
{
    banner.show (StatusBanner::Error, message, {}, {}, kPresetErrorMs);
}

void CaldrixAudioProcessorEditor::showPresetNotice (const juce::String& message)
{
    banner.show (StatusBanner::Info, message, {}, {}, kPresetNoticeMs);
}

// Only records which file and name count as current. The part's name and the header are left
// alone; setPresetName is the one that changes those.
void CaldrixAudioProcessorEditor::setCurrentPreset (const juce::File& file, const juce::String& name)
{
    currentPresetFile = file;
    currentPresetName = name;
}

//==============================================================================
void CaldrixAudioProcessorEditor::loadPresetFlow()
{
    if (presetBrowser != nullptr)
        return;

    auto browser = std::make_unique<LoadPresetDialog> (audioProcessor.getPresetStore());
    // The floating window is built on a reference to the browser. Moving the unique_ptr into
    // presetBrowser further down changes the owner but not the object's address, so that reference
    // stays valid.
    presetBrowserHost = std::make_unique<ScaledFloatingHost> (*browser, kBrowserWidth, kBrowserHeight);
    const auto area = getTopLevelComponent()->getScreenBounds();
    // The percent is worked out anew instead of taken from appliedScalePercent, so the window
    // opens at the scale that fits the display the editor is on now.
    presetBrowserHost->openAt (scaleFactorFor (std::min (uiScalePercent, maxFitPercent())), area.getCentre());

    // Each callback runs from a call the browser posted, never inside its own handlers.
    browser->onClose = [this] { closePresetBrowser (true); };
    browser->onLoad = [this] (const juce::File& file)
    {
        // The view is captured before the preset is applied, which is why the close below is told
        // not to keep it. The close comes last because it destroys the browser. It happens for an
        // unreadable file as well; the banner then carries the error.
        if (presetBrowser != nullptr)
            audioProcessor.presetBrowserState = presetBrowser->captureViewState();
        applyPresetFile (file);
        closePresetBrowser (false);
    };
    browser->onFavouriteToggled = [] (const juce::File& file, bool favourite)
    { PresetFlows::favouriteToggled (file, favourite); };
    browser->onDeleted = [this] (const juce::File& file) { presetFlows.presetDeleted (file); };
    presetBrowser = std::move (browser);

    // The saved view is restored first and the current preset shown in it afterwards. The resync
    // sits between them because currentPresetFile is read on the next line.
    presetBrowser->restoreViewState (audioProcessor.presetBrowserState);
    const int part = audioProcessor.getEditedPart();
    resyncCurrentPresetFileToName (audioProcessor.getPartName (part));
    presetBrowser->showCurrentPreset (currentPresetFile, audioProcessor.getPartName (part));
}

// With keepView the view state goes to the processor, which outlives this window, so a later
// editor can restore it. With no browser open the stored state stays as it is and both resets do
// nothing.
void CaldrixAudioProcessorEditor::closePresetBrowser (bool keepView)
{
    if (keepView && presetBrowser != nullptr)
        audioProcessor.presetBrowserState = presetBrowser->captureViewState();
    // The window first: it only shows the browser.
    presetBrowserHost.reset();
    presetBrowser.reset();
}

void CaldrixAudioProcessorEditor::stepPreset (int delta)
{
    presetFlows.stepPreset (delta);
}

void CaldrixAudioProcessorEditor::savePresetFlow()
{
    saveDialog = PresetFlows::makeSaveDialog (this, presetFlows.editedPartFields());
    // The last argument is false because saveDialog owns the window; with true the framework would
    // delete it as well.
    saveDialog->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this)] (int result)
                                     {
                                         auto* editor = safe.get();
                                         if (editor == nullptr || editor->saveDialog == nullptr)
                                             return;
                                         // The fields are read while the dialog still exists, and
                                         // the dialog is destroyed before the flow acts on them.
                                         // The flow is handed every result, a cancel included, and
                                         // decides what to do with it.
                                         const auto fields = PresetFlows::readSaveFields (*editor->saveDialog);
                                         editor->saveDialog.reset();
                                         editor->presetFlows.saveDialogDismissed (result, fields.name, fields.tags);
                                     }),
                                 false);
}

// Shows the question and returns at once; the answer comes through the callback. If the editor is
// closed first, answered is not called at all, so the caller can't count on a reply.
void CaldrixAudioProcessorEditor::askOverwrite (const juce::String& message, std::function<void (int)> answered)
{
    overwriteConfirm = PresetFlows::makeOverwriteQuestion (message, this);
    overwriteConfirm->enterModalState (true,
                                       juce::ModalCallbackFunction::create (
                                           [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this),
                                            answered = std::move (answered)] (int result)
                                           {
                                               auto* editor = safe.get();
                                               if (editor == nullptr)
                                                   return;
                                               // Reset before answered runs: an answer that asks
                                               // another question fills overwriteConfirm again, and
                                               // a reset after it would destroy the new window.
                                               editor->overwriteConfirm.reset();
                                               if (answered)
                                                   answered (result);
                                           }),
                                       false);
}

void CaldrixAudioProcessorEditor::importPresetFlow()
{
    // The chooser is kept in a member because it must outlive this call for its dialog to stay
    // open. Import and export share that member, so starting one replaces the other's chooser.
    fileChooser = PresetFlows::makeImportChooser();
    fileChooser->launchAsync (
        PresetFlows::kImportChooserFlags,
        [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this)] (const juce::FileChooser& chooser)
        {
            // A cancelled chooser also ends up here, with an empty File as its result, so
            // importChosen has to cope with one.
            if (auto* editor = safe.get())
                editor->presetFlows.importChosen (chooser.getResult());
        });
}

void CaldrixAudioProcessorEditor::exportPresetFlow()
{
    // The sound as it is now, whatever plays while the chooser is open.
    auto sound = AIParameterSet::captureSoundFrom (audioProcessor, "Exported");
    fileChooser = PresetFlows::makeExportChooser();
    fileChooser->launchAsync (PresetFlows::kExportChooserFlags,
                              [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this),
                               sound = std::move (sound)] (const juce::FileChooser& chooser)
                              {
                                  // The captured sound belongs to the callback. When the editor
                                  // has been closed in the meantime it is discarded with it and
                                  // the flow is not called.
                                  if (auto* editor = safe.get())
                                      editor->presetFlows.exportChosen (chooser.getResult(), sound);
                              });
}
