#pragma once

#include "ai/AIParameterSet.h"
#include "presets/CQ7FactoryPresets.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

// The preset files of one instance: "MIRQ AUDIO" / "CQ-7" / "Presets" under the user's
// application-data folder, with "Factory" (the installed bank) and "User". Every preset is one
// JSON document named after the preset; nothing is cached, every call works on the disk afresh.
// Message thread (and the start-up task, which runs there).
class PresetStore
{
public:
    // One listed preset.
    struct Entry
    {
        juce::String name;
        juce::String prompt;
        juce::Time createdAt; // the epoch when missing or unreadable
        juce::File file;
        bool favorite = false;
        juce::StringArray tags; // first tag = category
        bool isFactory = false;
        int order = 0; // bank position of a factory preset, 1-based; 0 when missing
    };

    // What one preset file holds, once read and migrated.
    struct LoadResult
    {
        bool ok = false; // read, accepted and holding at least one value
        juce::String name;
        juce::String prompt;
        AIParameterSet sound;
        bool favorite = false;
        juce::StringArray tags;
    };

    // Used instead of the default root when not empty (tests).
    juce::File rootOverride;

    // The root folder; creates nothing.
    juce::File getDirectory() const;
    juce::File getFactoryDirectory() const { return getDirectory().getChildFile ("Factory"); }
    juce::File getUserDirectory() const { return getDirectory().getChildFile ("User"); }

    // Root, "Factory" and "User" where missing; failures are left to the writes that follow.
    void createFolders() const;

    // Names and file stems. A stem is the name with what no file system takes escaped as "%XX"
    // (and leading or trailing spaces and dots, and the first letter of a reserved device name);
    // empty when the name is blank or the stem would pass 150 UTF-8 bytes. Reversible.
    static juce::String fileStemForName (const juce::String& name);
    static juce::String nameFromFileStem (const juce::String& stem);
    static juce::String escapedChar (juce::juce_wchar ch);

    // folder / (stem + ".json"). The stem is taken as one file name: never a path, never "~".
    static juce::File presetFileIn (const juce::File& folder, const juce::String& stem);

    // The file a user preset of this name is written to ("User" / stem + ".json"); empty when the
    // name gives no stem. Creates nothing.
    juce::File userFileFor (const juce::String& name) const;

    // What importing a file comes to, read once: where it goes, the bytes stored there, and the
    // parsed document.
    struct Import
    {
        juce::File destination; // empty when the file cannot be imported
        juce::String refusal;   // why, when its checks or its "name" refused it; empty otherwise
        juce::MemoryBlock bytes;
        juce::var document;
    };
    // The user file of the document's "name" (or of its decoded file name when it has none). No
    // destination when source is not a regular file within the preset caps holding a JSON object,
    // when "name" is not text, or when the name gives no stem.
    Import planImport (const juce::File& source) const;
    // planImport's destination.
    juce::File importDestinationFor (const juce::File& source) const;

    // Deletes file only when it is a regular ".json" file directly inside "User"; anything else (the
    // factory bank, a stale path elsewhere, a sub-folder, a missing file) is left alone. True when
    // the file was deleted.
    bool deleteUserPreset (const juce::File& file) const;

    // Sets the document's "favorite" key (appended as the last key when missing; the other keys keep
    // their order and values) and writes it back with CR LF line breaks. False, leaving the file as
    // it was, when it holds no JSON object or cannot be written.
    static bool rewriteFavorite (const juce::File& file, bool favorite);

    // The format-2 document and its time stamp.
    static juce::String buildJson (const juce::String& name, const juce::String& prompt, const AIParameterSet& sound,
                                   const juce::StringArray& tags, int order);
    static juce::String createdAtText (juce::Time time);

    // Writes a preset into "Factory" or "User", replacing one of the same name. Fails with "Preset
    // name is empty", "Preset name is too long" or "Could not write preset file".
    juce::Result save (const juce::String& name, const juce::String& prompt, const AIParameterSet& sound,
                       const juce::StringArray& tags, bool factory, int order) const;

    // Writes text (CR LF line breaks, UTF-8, no byte-order mark) into a hidden temporary file
    // beside the target, checks what was written, then renames it over the target. On any failure
    // the target keeps its content and no temporary file is left.
    static bool replaceFileAtomically (const juce::File& target, const juce::String& text);
    // The same for bytes as they are, created with the mode the umask leaves of 0644. 0 on success,
    // else the errno value of the step that failed.
    static int writeAtomically (const juce::File& target, const void* data, size_t size);

    // Every preset of both folders in presentation order.
    juce::Array<Entry> listAll() const;
    static int categoryRank (const juce::StringArray& tags);
    static const juce::StringArray& categoryOrder();
    static bool listsBefore (const Entry& a, const Entry& b);

    // Reads, checks and migrates one preset file (anywhere on disk). A refused document writes
    // its one rejection line to standard error: also a special file, one past the preset caps and
    // one that is not UTF-8 text, which are never parsed.
    static LoadResult read (const juce::File& file);
    // The same for a document already parsed from file (migrated in place).
    static LoadResult readParsed (const juce::var& parsed, const juce::File& file);

    // Moves older root presets into "User" and, when the built-in bank differs from the installed
    // one, rewrites "Factory" from it, all under the install lock. A set cancel flag stops the run
    // between steps, between saves and while the lock is awaited.
    void ensureFactoryPresetsInstalled (const CQ7FactoryPresets::Bank& bank,
                                        const std::atomic<bool>* cancel = nullptr) const;

    static std::uint64_t bankFingerprint (const CQ7FactoryPresets::Bank& bank);
    static juce::String markerLine (const CQ7FactoryPresets::Bank& bank);
    static juce::String installLockName (const juce::File& root);
    static juce::String lowerHex (std::uint64_t value);

    // A bank entry's sound: its pairs as float values (a later pair of one ID wins), named after it.
    static AIParameterSet soundOf (const CQ7FactoryPresets::Entry& entry);

private:
    void moveLegacyPresets (const juce::File& root) const;
    bool rewriteFactoryFolder (const CQ7FactoryPresets::Bank& bank, const std::atomic<bool>* cancel) const;
};
