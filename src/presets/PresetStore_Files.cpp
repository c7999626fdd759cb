// The store's operations on single preset files for the editor's flows: where a user preset or an
// import goes, deleting a user preset and rewriting a favourite flag.

#include "presets/PresetStore.h"

juce::File PresetStore::userFileFor (const juce::String& name) const
{
    const auto stem = fileStemForName (name);
    if (stem.isEmpty())
        return {};
    return presetFileIn (getUserDirectory(), stem);
}

juce::File PresetStore::importDestinationFor (const juce::File& source) const
{
    if (! source.existsAsFile())
        return {};
    const auto parsed = juce::JSON::parse (source.loadFileAsString());
    auto* document = parsed.getDynamicObject();
    if (document == nullptr)
        return {};
    const auto name = document->hasProperty ("name") ? document->getProperty ("name").toString()
                                                     : nameFromFileStem (source.getFileNameWithoutExtension());
    return userFileFor (name);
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
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    auto* document = parsed.getDynamicObject();
    if (document == nullptr)
        return false;
    document->setProperty ("favorite", favorite);
    return replaceFileAtomically (file, juce::JSON::toString (parsed));
}
