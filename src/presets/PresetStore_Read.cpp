// Reading one preset file: checks, the version 1 migration and the rejection line.

#include "presets/PresetStore.h"

#include "CQ7Limits.h"
#include "presets/CQ7StateMigration.h"
#include "presets/PresetJson.h"

#include <cmath>
#include <limits>

namespace
{
void reject (const juce::File& file, const juce::String& reason)
{
    CQ7StateMigration::writeRejection ("preset file", file.getFileName() + ": " + reason);
}

// Booleans and text are left out although var would convert both to double, so a damping stored as
// text is not flipped.
bool isNumber (const juce::var& value) noexcept
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

// Version 1 stored the Karplus-Strong damping with the opposite sense.
void migrateFromVersion1 (juce::DynamicObject& document)
{
    if (auto* parameters = document.getProperty ("parameters").getDynamicObject())
    {
        const auto damping = parameters->getProperty ("ksDamping");
        // A damping of 0.3 becomes 0.7, and 1.4 gives -0.4, which is limited to 0. A missing one
        // is void, not a number, so none is added.
        if (isNumber (damping))
            parameters->setProperty ("ksDamping", juce::jlimit (0.0, 1.0, 1.0 - (double) damping));
    }
    // The stamp keeps a second pass over the same document from flipping the damping back. It is
    // set even when there are no parameters.
    document.setProperty ("formatVersion", CQ7Limits::kPresetFormatVersion);
}
} // namespace

PresetStore::LoadResult PresetStore::read (const juce::File& file)
{
    // A missing file gives a result that is not ok, without a rejection line.
    if (! file.existsAsFile())
        return {};
    const auto document = CQ7PresetJson::readDocument (file);
    if (document.refusal.isNotEmpty())
    {
        reject (file, "the file " + document.refusal);
        return {};
    }
    return readParsed (document.value, file);
}

// The const reference does not protect the document: a var shares its object, so a migration shows
// in the caller's copy too.
PresetStore::LoadResult PresetStore::readParsed (const juce::var& parsed, const juce::File& file)
{
    LoadResult result;
    if (parsed.isArray())
    {
        reject (file, "the preset file is not a JSON object");
        return result;
    }
    auto* document = parsed.getDynamicObject();
    if (document == nullptr)
        return result;

    // A document without the key counts as version 1 and is migrated. Both range checks come
    // before the migration, so a refused document stays unchanged.
    const int version =
        document->hasProperty ("formatVersion") ? CQ7PresetJson::toInt (document->getProperty ("formatVersion")) : 1;
    if (version > CQ7Limits::kPresetFormatVersion)
    {
        reject (file, "formatVersion " + juce::String (version) + " is newer than this build (" +
                          juce::String (CQ7Limits::kPresetFormatVersion) + ")");
        return result;
    }
    if (version <= 0)
    {
        reject (file, "formatVersion " + juce::String (version) + " is not a version this plugin ever wrote");
        return result;
    }
    if (version == 1)
        migrateFromVersion1 (*document);

    result.name = document->hasProperty ("name") ? document->getProperty ("name").toString()
                                                 : nameFromFileStem (file.getFileNameWithoutExtension());
    result.prompt = document->getProperty ("prompt").toString();
    result.favorite = (bool) document->getProperty ("favorite");
    if (auto* tags = document->getProperty ("tags").getArray())
        for (auto& tag : *tags)
            result.tags.add (tag.toString());

    if (auto* parameters = document->getProperty ("parameters").getDynamicObject())
        for (auto& member : parameters->getProperties())
        {
            // Not finite as a float (1e300, "nan"): skipped like any value not understood.
            const auto value = (double) member.value;
            // The range is tested as double, before narrowing: 1e300 is finite there but far above
            // the largest float, about 3.4e38, and converting it would be undefined.
            if (std::isfinite (value) && std::abs (value) <= (double) std::numeric_limits<float>::max())
                result.sound.values[member.name.toString()] = (float) value;
        }
    result.sound.suggestedName = result.name;
    // With no usable value the result is not ok, yet its name, prompt and tags stay filled in.
    result.ok = ! result.sound.values.empty();
    return result;
}
