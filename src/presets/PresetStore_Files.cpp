// The store's operations on single preset files for the editor's flows: where a user preset or an
// import goes, deleting a user preset and rewriting a favourite flag.

#include "presets/PresetStore.h"

#include "presets/PresetJson.h"

juce::File PresetStore::userFileFor (const juce::String& name) const
{
    const auto stem = fileStemForName (name);
    if (stem.isEmpty())
        return {};
    return presetFileIn (getUserDirectory(), stem);
}

PresetStore::Import PresetStore::planImport (const juce::File& source) const
{
    Import plan;
    if (! source.existsAsFile())
        return plan;
    auto read = CQ7PresetJson::readDocument (source);
    if (read.refusal.isNotEmpty())
    {
        plan.refusal = source.getFileName() + " " + read.refusal;
        return plan;
    }
    auto* document = read.value.getDynamicObject();
    if (document == nullptr || read.value.isArray())
        return plan;

    // Any other value would name the file after its type ("Object 0x...", "1").
    juce::String name;
    if (document->hasProperty ("name"))
    {
        const auto& value = document->getProperty ("name");
        if (! value.isString())
        {
            plan.refusal = source.getFileName() + ": its \"name\" is not text";
            return plan;
        }
        name = value.toString();
    }
    else
    {
        name = nameFromFileStem (source.getFileNameWithoutExtension());
    }

    plan.destination = userFileFor (name);
    plan.bytes = std::move (read.bytes);
    plan.document = read.value;
    return plan;
}

juce::File PresetStore::importDestinationFor (const juce::File& source) const
{
    return planImport (source).destination;
}

bool PresetStore::deleteUserPreset (const juce::File& file) const
{
    // An allow-list: the entry may be stale, so nothing about where it points is taken on trust.
    if (file == juce::File() || file.getParentDirectory() != getUserDirectory())
        return false;
    if (! file.getFileName().endsWith (".json") || ! file.existsAsFile())
        return false;
    return file.deleteFile();
}

bool PresetStore::rewriteFavorite (const juce::File& file, bool favorite)
{
    if (! file.existsAsFile())
        return false;
    const auto read = CQ7PresetJson::readDocument (file);
    auto* document = read.value.getDynamicObject();
    if (document == nullptr)
        return false;
    document->setProperty ("favorite", favorite);
    return replaceFileAtomically (file, CQ7PresetJson::toText (read.value));
}
