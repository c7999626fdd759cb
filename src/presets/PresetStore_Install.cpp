// Installing the factory bank: the legacy move, the fingerprint check and the rewrite, under the
// install lock that every instance of this user shares.

#include "presets/PresetStore.h"

#include "CQ7Limits.h"
#include "platform/CQ7FileOps.h"
#include "platform/CQ7NamedLock.h"
#include "presets/PresetJson.h"

#include <cstdio>
#include <cstring>

namespace
{
// This name is used in two folders: the copy in the root is deleted on each run that gets the
// lock, while the one in "Factory" decides whether the bank is rewritten. It has no ".json"
// ending, so the "*.json" searches below never pick it up.
constexpr const char* kMarkerName = ".factory_installed";
constexpr const char* kMarkerText = "CQ-7 factory presets, bank fingerprint ";
constexpr const char* kLockPrefix = "MirqAudio_CQ7_PresetInstall_";

void writeLine (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stderr);
    std::fflush (stderr);
}

// A null flag means the run cannot be cancelled.
bool cancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}

struct Fnv1a
{
    std::uint64_t hash = 0x14650fb0739d0383ull;

    void add (const char* text) noexcept
    {
        if (text == nullptr)
            return;
        // The bytes are read as unsigned because a signed char above 0x7F would be sign-extended
        // and flip the upper bits of the hash. The product wraps modulo 2^64, which is well
        // defined for this type.
        for (auto* p = reinterpret_cast<const unsigned char*> (text); *p != 0; ++p)
            hash = (hash ^ *p) * 0x100000001b3ull;
    }
};
} // namespace

juce::String PresetStore::lowerHex (std::uint64_t value)
{
    if (value == 0)
        return "0";
    // Sixteen hex digits hold any 64-bit value, and the last byte stays zero as the terminator.
    // Digits are filled in from the end: 0x1a3 writes '3', 'a', '1' at indices 15, 14 and 13, and
    // the text starts at 13. Zero would write none, hence the early return.
    char digits[17] = {};
    int at = 16;
    for (; value != 0; value >>= 4)
        digits[--at] = "0123456789abcdef"[value & 0xF];
    return juce::String (digits + at);
}

// The order of entries, tags and parameters counts, not only their content. Values count to four
// decimals: 0.50001 and 0.50002 both hash as "0.5000", so such a change alone does not cause a
// reinstall.
std::uint64_t PresetStore::bankFingerprint (const CQ7FactoryPresets::Bank& bank)
{
    Fnv1a fnv;
    for (auto& entry : bank)
    {
        fnv.add (entry.name);
        fnv.add (entry.description);
        for (auto* tag : entry.tags)
            fnv.add (tag);
        for (auto& [id, value] : entry.params)
        {
            fnv.add (id);
            // The framework formats through a stream in the classic locale: "-12.0000" everywhere.
            fnv.add (juce::String (value, 4).toRawUTF8());
        }
    }
    return fnv.hash;
}

juce::String PresetStore::markerLine (const CQ7FactoryPresets::Bank& bank)
{
    return kMarkerText + lowerHex (bankFingerprint (bank));
}

// Instances meet on the lock only if they derive the same name, so this must depend on nothing but
// the root path. Each character is folded in as hash * 101 + code: "ab" gives 97 * 101 + 98 =
// 9895, written "26a7".
juce::String PresetStore::installLockName (const juce::File& root)
{
    std::uint64_t hash = 0;
    for (auto p = root.getFullPathName().getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();
    return kLockPrefix + lowerHex (hash);
}

AIParameterSet PresetStore::soundOf (const CQ7FactoryPresets::Entry& entry)
{
    AIParameterSet sound;
    sound.suggestedName = juce::String::fromUTF8 (entry.name);
    for (auto& [id, value] : entry.params)
        sound.values[juce::String::fromUTF8 (id)] = (float) value;
    return sound;
}

void PresetStore::ensureFactoryPresetsInstalled (const CQ7FactoryPresets::Bank& bank,
                                                 const std::atomic<bool>* cancel) const
{
    if (cancelled (cancel))
        return;
    const auto root = getDirectory();
    createFolders();

    CQ7NamedLock lock (installLockName (root));
    // Waiting ends without the lock on a timeout or a cancel, and only the timeout is reported.
    // Nothing below may run without the lock, since it moves and deletes files other instances
    // work on.
    if (! lock.enter (CQ7Limits::kInstallLockTimeoutMs, cancel))
    {
        if (! cancelled (cancel))
            writeLine (
                "CQ7 presets: could not take the install lock; the factory presets are checked at the next start");
        return;
    }

    // This comes before the marker check, so older root presets are moved even when the installed
    // bank is current.
    moveLegacyPresets (root);
    root.getChildFile (kMarkerName).deleteFile();

    const auto marker = markerLine (bank);
    const auto markerFile = getFactoryDirectory().getChildFile (kMarkerName);
    juce::String installed; // a special file or a long one is no marker: the bank is rewritten
    // The marker is read under the lock, so an instance that waited while another installed the
    // same bank finds it matching and leaves "Factory" untouched.
    if (CQ7FileOps::readRegularText (markerFile, (std::size_t) CQ7Limits::kMaxFactoryMarkerBytes, installed) ==
            CQ7FileOps::ReadOutcome::ok &&
        installed.trim() == marker)
        return;

    // The marker only follows a complete rewrite: anything short of that is redone next time.
    if (rewriteFactoryFolder (bank, cancel) && ! cancelled (cancel))
        replaceFileAtomically (markerFile, marker);
}

// True only when every delete and every save succeeded; a single failure does not stop the rest.
// The old marker survives the clearing, but its fingerprint still differs from this bank's, so an
// unfinished rewrite is repeated.
bool PresetStore::rewriteFactoryFolder (const CQ7FactoryPresets::Bank& bank, const std::atomic<bool>* cancel) const
{
    bool complete = true;
    const auto folder = getFactoryDirectory();
    // The delete stands left of && so that it still runs after an earlier failure. Changes made to
    // factory files, such as a favourite flag, go with them.
    for (auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
        complete = file.deleteFile() && complete;

    for (size_t i = 0; i < bank.size(); ++i)
    {
        if (cancelled (cancel))
            return false;
        const auto& entry = bank[i];
        juce::StringArray tags;
        for (auto* tag : entry.tags)
            tags.add (juce::String::fromUTF8 (tag));
        // The cast applies to i before the addition, so the first entry gets position 1; 0 is left
        // to mean a missing position.
        const auto saved = save (juce::String::fromUTF8 (entry.name), juce::String::fromUTF8 (entry.description),
                                 soundOf (entry), tags, true, (int) i + 1);
        complete = saved.wasOk() && complete;
    }
    return complete;
}

void PresetStore::moveLegacyPresets (const juce::File& root) const
{
    for (auto& file : root.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        // A file the checks refuse is never parsed, never moved and never deleted.
        const auto read = CQ7PresetJson::readDocument (file);
        if (read.refusal.isNotEmpty())
        {
            writeLine ("CQ7 presets: left " + file.getFullPathName() + " in place: the file " + read.refusal);
            continue;
        }
        const auto& parsed = read.value;
        if (! parsed.isObject() && ! parsed.isArray())
            continue;
        if ((bool) parsed.getProperty ("factory", false))
        {
            file.deleteFile(); // a preset of an older factory bank
            continue;
        }

        auto* document = parsed.getDynamicObject();
        const auto name = document != nullptr && document->hasProperty ("name")
                              ? document->getProperty ("name").toString()
                              : nameFromFileStem (file.getFileNameWithoutExtension());
        auto stem = fileStemForName (name);
        // The name was blank or too long for a stem. The file's present name is already one the
        // disk accepts.
        if (stem.isEmpty())
            stem = file.getFileNameWithoutExtension();

        const auto user = getUserDirectory();
        user.createDirectory();
        auto destination = presetFileIn (user, stem);
        // A taken name gets a number: with "Pad.json" present the next tries are "Pad (2).json"
        // and "Pad (3).json", up to the limit.
        for (int n = 2; destination.exists() && n <= CQ7Limits::kLegacyMoveMaxNumber; ++n)
            destination = presetFileIn (user, stem + " (" + juce::String (n) + ")");

        // The destination is tested again because the loop may end with every number taken, and
        // moveFileTo would replace the existing user preset.
        if (destination.exists() || ! file.moveFileTo (destination))
            writeLine ("CQ7 presets: could not move " + file.getFullPathName() + " to User/ (left in place)");
    }
}
