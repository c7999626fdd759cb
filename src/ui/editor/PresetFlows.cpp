// The preset flows after a dialog or chooser answered: stepping, saving, import, export, and the
// browser's favourite and delete callbacks.

#include "ui/editor/PresetFlows.h"

#include "processor/PluginProcessor.h"
#include "ui/controls/CQ7Popups.h"

#include <cstring>
#include <memory>

PresetFlows::PresetFlows (CaldrixAudioProcessor& processorToUse, Host& hostToUse)
    : processor (processorToUse), host (hostToUse)
{}

juce::String PresetFlows::editedPrompt() const
{
    return processor.getLastPrompt (processor.getEditedPart());
}

//==============================================================================
int PresetFlows::stepTarget (const juce::Array<PresetStore::Entry>& entries, const juce::File& current, int delta)
{
    const int n = entries.size();
    if (n == 0)
        return -1;
    // Without a linked file the search is skipped. The second addition and modulo keep a backward
    // step in range: with 5 entries, index 0 and delta -1, -1 % 5 is -1, and (-1 + 5) % 5 gives 4.
    if (current != juce::File())
        for (int i = 0; i < n; ++i)
            if (entries.getReference (i).file == current)
                return ((i + delta) % n + n) % n;
    return delta <= 0 ? n - 1 : 0;
}

void PresetFlows::stepPreset (int delta)
{
    // The index is looked up and used in this one listing, so it cannot point at a different entry
    // if the folder changes meanwhile.
    const auto entries = processor.getPresetStore().listAll();
    const int target = stepTarget (entries, host.getCurrentPresetFile(), delta);
    if (target >= 0)
        host.applyPresetFile (entries.getReference (target).file);
}

//==============================================================================
PresetFlows::SaveFields PresetFlows::readSaveFields (juce::AlertWindow& saveDialog)
{
    return { saveDialog.getTextEditorContents ("name"), saveDialog.getTextEditorContents ("tags") };
}

PresetFlows::SaveFields PresetFlows::editedPartFields() const
{
    SaveFields fields { processor.getPartName (processor.getEditedPart()), {} };
    const auto linked = host.getCurrentPresetFile();
    // The linked file may have been removed since it was loaded, in which case the dialog opens
    // without tags. The comma joining is what parseTags splits again on saving.
    if (linked.existsAsFile())
        fields.tags = PresetStore::read (linked).tags.joinIntoString (", ");
    return fields;
}

juce::String PresetFlows::savedMessage (const juce::String& presetName)
{
    return "Saved preset \"" + presetName + "\"";
}

juce::StringArray PresetFlows::parseTags (const juce::String& text)
{
    juce::StringArray tags;
    // For the text pad, "warm, soft",, lead the tokens are pad, "warm, soft" with its quotes, a
    // blank and lead. The blank is dropped below, which leaves three tags.
    tags.addTokens (text, ",", "\"");
    tags.trim();
    // Runs from the back because removing an entry shifts the ones after it.
    for (int i = tags.size(); --i >= 0;)
        if (tags[i].trim().isEmpty())
            tags.remove (i);
    return tags;
}

juce::String PresetFlows::overwriteMessage (const juce::String& presetName)
{
    return "A preset named \"" + presetName + "\" already exists in your saved presets. Overwrite it?";
}

void PresetFlows::saveDialogDismissed (int result, const juce::String& nameField, const juce::String& tagsField)
{
    if (result == 0)
        return;
    // Trimmed before the test, so a name of spaces alone ends the flow like an empty one, without
    // a message.
    const auto name = nameField.trim();
    if (name.isEmpty())
        return;

    // Only a user preset of the name is replaced; a factory namesake lives in its own folder.
    if (processor.getPresetStore().userFileFor (name).existsAsFile())
    {
        // The answer comes after this method has returned, so the name and tags are captured by
        // value; the parameters are references that may be gone by then.
        host.askOverwrite (overwriteMessage (name),
                           [this, name, tags = tagsField] (int answer)
                           {
                               if (answer != 0)
                                   saveUserPreset (name, tags);
                           });
        return;
    }
    saveUserPreset (name, tagsField);
}

void PresetFlows::saveUserPreset (const juce::String& name, const juce::String& tags)
{
    auto& store = processor.getPresetStore();
    const auto sound = AIParameterSet::captureSoundFrom (processor, name);
    const auto result = store.save (name, editedPrompt(), sound, parseTags (tags), false, 0);
    // On failure the method leaves before naming or linking, so the part keeps its old name and
    // file.
    if (result.failed())
    {
        host.showPresetError (kSaveFailedPrefix + result.getErrorMessage());
        return;
    }
    host.setPresetName (name);
    // The link carries the same name the part was just given. The editor's timer looks the file up
    // afresh when the part's name differs from the linked one.
    host.setCurrentPreset (store.userFileFor (name), name);
    host.showPresetNotice (savedMessage (name));
}

//==============================================================================
void PresetFlows::importChosen (const juce::File& source)
{
    if (source.getFullPathName().isEmpty())
        return;
    // Read and checked once: what the question names is what gets stored, even if the file
    // changes while the question is open.
    auto plan = std::make_shared<PresetStore::Import> (processor.getPresetStore().planImport (source));
    const auto& dest = plan->destination;
    // A plan without a destination was refused. It goes straight to storeImport, which shows the
    // reason, since there is nothing to overwrite.
    if (dest != juce::File() && dest.existsAsFile())
    {
        host.askOverwrite (overwriteMessage (PresetStore::nameFromFileStem (dest.getFileNameWithoutExtension())),
                           [this, source, plan] (int answer)
                           {
                               // The callback shares ownership of the plan, which keeps the
                               // document and its bytes alive until the answer without copying
                               // them.
                               if (answer != 0)
                                   storeImport (source, *plan);
                           });
        return;
    }
    storeImport (source, *plan);
}

// Goes without the question importChosen asks, so a preset already at the destination is replaced
// once the document passes the checks.
void PresetFlows::importPresetFile (const juce::File& source)
{
    storeImport (source, processor.getPresetStore().planImport (source));
}

// The checks run from cheap to costly and each failure returns with its own message. Nothing is
// written to the destination until all have passed, and the preset is loaded only after the write
// has succeeded.
void PresetFlows::storeImport (const juce::File& source, const PresetStore::Import& plan)
{
    auto& store = processor.getPresetStore();
    const auto& dest = plan.destination;
    if (dest == juce::File())
    {
        host.showPresetError (plan.refusal.isEmpty() ? juce::String (kImportFailed)
                                                     : kImportFailedPrefix + plan.refusal + ".");
        return;
    }
    if (! store.getUserDirectory().isDirectory())
        store.getUserDirectory().createDirectory();

    // The chosen file already is the stored preset, so it is loaded without being rewritten over
    // itself.
    if (source == dest)
    {
        host.applyPresetFile (dest);
        return;
    }
    // importChosen asks only about an existing file, so a folder with the destination's name gets
    // this far unasked and is refused here.
    if (dest.isDirectory())
    {
        host.showPresetError (kImportFailed);
        return;
    }
    // A document the reader refuses is not stored, under a new name or over a working preset:
    // show what loading it would show (the reader writes its line).
    if (! PresetStore::readParsed (plan.document, source).ok)
    {
        host.showPresetError (kUnreadablePreset);
        return;
    }
    // The bytes checked are the bytes stored, unchanged, through the checked replace of saving.
    if (const int error = PresetStore::writeAtomically (dest, plan.bytes.getData(), plan.bytes.getSize()); error != 0)
    {
        host.showPresetError (kImportFailedPrefix + juce::String ("could not write ") + dest.getFileName() + " (" +
                              juce::String (std::strerror (error)) + ").");
        return;
    }
    // Loads the stored copy, not the source, so the part is linked to the file in the user folder.
    host.applyPresetFile (dest);
}

void PresetFlows::exportChosen (const juce::File& target, const AIParameterSet& sound)
{
    if (target.getFullPathName().isEmpty())
        return;
    // The preset is named after the chosen file: Soft Pad.cq7preset is written with the name Soft
    // Pad. The chooser's flags already make it warn about overwriting, so no question is asked
    // here.
    const auto text = PresetStore::buildJson (target.getFileNameWithoutExtension(), editedPrompt(), sound, {}, 0);
    if (! PresetStore::replaceFileAtomically (target, text))
        host.showPresetError (kExportFailed);
}

//==============================================================================
void PresetFlows::favouriteToggled (const juce::File& file, bool favourite)
{
    PresetStore::rewriteFavorite (file, favourite);
}

void PresetFlows::presetDeleted (const juce::File& file)
{
    // With nothing linked the current file is empty too, so an empty argument would otherwise pass
    // as a match.
    if (file == juce::File() || file != host.getCurrentPresetFile())
        return;
    // Handing over the part's present name with the empty file keeps the timer's name check from
    // seeing a change and linking another preset of the same name.
    host.setCurrentPreset ({}, processor.getPartName (processor.getEditedPart()));
}

//==============================================================================
std::unique_ptr<juce::AlertWindow> PresetFlows::makeSaveDialog (juce::Component* associated, const SaveFields& initial)
{
    auto dialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Name this patch. Tags are comma-separated.",
                                                       juce::MessageBoxIconType::NoIcon, associated);
    // Before the fields: they take their font from the look when added.
    CQ7Popups::adoptLook (*dialog, associated);
    const auto addField = [&dialog] (const juce::String& id, const juce::String& text, const juce::String& label)
    {
        dialog->addTextEditor (id, text, label);
        dialog->getTextEditor (id)->setTitle (label); // what a screen reader says of the field
    };
    // These ids must match the ones readSaveFields asks for. An unknown id reads as empty text,
    // and an empty name saves nothing.
    addField ("name", initial.name, "Name");
    addField ("tags", initial.tags, "Tags, comma-separated");
    // The button values are the results saveDialogDismissed receives, where 0 means leave
    // everything as it is.
    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

std::unique_ptr<juce::AlertWindow> PresetFlows::makeOverwriteQuestion (const juce::String& message,
                                                                       juce::Component* associated)
{
    auto question = std::make_unique<juce::AlertWindow> ("Overwrite Preset", message,
                                                         juce::MessageBoxIconType::QuestionIcon, associated);
    CQ7Popups::adoptLook (*question, associated);
    // The callers' callbacks act on a nonzero answer only, so Cancel must stay 0.
    question->addButton ("Overwrite", 1, juce::KeyPress (juce::KeyPress::returnKey));
    question->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return question;
}

juce::File PresetFlows::documentsFolder()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents.isDirectory())
        return documents;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

std::unique_ptr<juce::FileChooser> PresetFlows::makeImportChooser()
{
    return std::make_unique<juce::FileChooser> ("Import preset...", documentsFolder(), "*.cq7preset;*.json");
}

std::unique_ptr<juce::FileChooser> PresetFlows::makeExportChooser()
{
    return std::make_unique<juce::FileChooser> (
        "Export preset...", documentsFolder().getChildFile ("CQ-7_preset.cq7preset"), "*.cq7preset;*.json");
}
