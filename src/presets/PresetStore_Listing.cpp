// Listing every preset in the order the browser shows and the header steps through.

#include "presets/PresetStore.h"

#include "presets/CQ7StateMigration.h"
#include "presets/PresetJson.h"

#include <algorithm>

namespace
{
constexpr int kRankUnknown = 99; // a first tag outside the category order
constexpr int kRankNoTags = 100;

PresetStore::Entry readEntry (const juce::File& file, bool isFactory)
{
    PresetStore::Entry entry;
    entry.file = file;
    entry.isFactory = isFactory;

    // A file that is no readable JSON object is listed under its file name, so the browser shows it
    // and loading it says why; one the checks refused also gets its line.
    const auto read = CQ7PresetJson::readDocument (file);
    if (read.refusal.isNotEmpty())
        CQ7StateMigration::writeRejection ("preset file", file.getFileName() + ": the file " + read.refusal);
    auto* document = read.value.getDynamicObject();
    if (document == nullptr || read.value.isArray())
    {
        entry.name = PresetStore::nameFromFileStem (file.getFileNameWithoutExtension());
        return entry;
    }

    entry.name = document->hasProperty ("name") ? document->getProperty ("name").toString()
                                                : PresetStore::nameFromFileStem (file.getFileNameWithoutExtension());
    entry.prompt = document->getProperty ("prompt").toString();
    entry.favorite = (bool) document->getProperty ("favorite");
    entry.order = CQ7PresetJson::toInt (document->getProperty ("order"));
    entry.createdAt = juce::Time::fromISO8601 (document->getProperty ("createdAt").toString());
    if (auto* tags = document->getProperty ("tags").getArray())
        for (auto& tag : *tags)
            entry.tags.add (tag.toString());
    return entry;
}
} // namespace

const juce::StringArray& PresetStore::categoryOrder()
{
    static const juce::StringArray order { "keys",  "lead",     "bass",    "pad",   "pluck", "bell", "arp",
                                           "brass", "ensemble", "texture", "drone", "perc",  "fx" };
    return order;
}

int PresetStore::categoryRank (const juce::StringArray& tags)
{
    if (tags.isEmpty())
        return kRankNoTags;
    const int rank = categoryOrder().indexOf (tags[0].trim().toLowerCase());
    return rank >= 0 ? rank : kRankUnknown;
}

bool PresetStore::listsBefore (const Entry& a, const Entry& b)
{
    if (a.favorite != b.favorite)
        return a.favorite;
    const int rankA = categoryRank (a.tags), rankB = categoryRank (b.tags);
    if (rankA != rankB)
        return rankA < rankB;
    if (a.isFactory != b.isFactory)
        return ! a.isFactory;
    if (a.isFactory && a.order != b.order)
        return a.order < b.order;
    if (a.createdAt != b.createdAt)
        return a.createdAt > b.createdAt;
    // Otherwise equal: the file name decides, so stepping through the list never bounces.
    return a.file.getFileName().compare (b.file.getFileName()) < 0;
}

juce::Array<PresetStore::Entry> PresetStore::listAll() const
{
    juce::Array<Entry> entries;
    const std::pair<juce::File, bool> folders[] = { { getFactoryDirectory(), true }, { getUserDirectory(), false } };
    for (auto& [folder, isFactory] : folders)
    {
        if (! folder.isDirectory())
            continue;
        // Hidden files are left out: an interrupted write leaves ".<stem>_temp<hex>.json" behind.
        for (auto& file :
             folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.json"))
            entries.add (readEntry (file, isFactory));
    }
    std::sort (entries.begin(), entries.end(), listsBefore);
    return entries;
}
