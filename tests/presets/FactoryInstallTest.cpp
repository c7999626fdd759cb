/*
 * Runs the installation of factory presets against real folders under a temporary home and checks
 * what is left on disk. Most tests install a bank of three presets, then look at the files, the
 * marker line and the text written to standard error. Whether anything was rewritten is read from
 * modification times: files are back-dated, the installer runs again, and the two sets of times
 * are compared. Other tests cover leftover files in the root folder, a lock held elsewhere,
 * cancelling, a failed save and the real bank.
 */
#include "presets/PresetStore.h"

#include "CQ7Limits.h"
#include "platform/CQ7NamedLock.h"
#include "support/LockHolder.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Small, but with the awkward cases: an empty description, an empty tag in front of a real one, no
// tags at all, and an effect value with six decimals. The position in the list becomes the "order"
// field, counted from 1.
const CQ7FactoryPresets::Bank kBank = {
    { "Alpha", "first", { "pad", "soft" }, { { "engine", 0.0 }, { "outputGain", -12.0 } } },
    { "Beta", "", { "", "lead" }, { { "filterCutoff", 440.0 }, { "filterReso", 0.5 } } },
    { "Gamma", "third sound", {}, { { "aEnvA", 0.001 }, { "fxSlot1", 3.0 }, { "fxSlot1P3", 0.123456 } } },
};
// The bank, this number and the marker line belong together: the marker ends in the same sixteen
// hex digits. A change to the bank's contents calls for new values in both.
constexpr std::uint64_t kBankFingerprint = 0x6cbe2ecdaeb76fefull; // worked out apart from the code
const juce::String kMarker = "CQ-7 factory presets, bank fingerprint 6cbe2ecdaeb76fef";
const juce::String kInstallLine =
    "CQ7 presets: could not take the install lock; the factory presets are checked at the next start\n";

struct FactoryInstall : ::testing::Test
{
    // Declared before the store, so it is constructed first and destroyed last. The store thus
    // lives entirely within the temporary home.
    CQ7Test::TempHome home;
    PresetStore store;

    juce::File marker() const { return store.getFactoryDirectory().getChildFile (".factory_installed"); }

    juce::StringArray factoryFiles() const
    {
        juce::StringArray names;
        for (auto& f : store.getFactoryDirectory().findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        // Directory listings come in no fixed order, so the names are sorted, with case counting.
        // The dot of the marker file puts it before the letters.
        names.sort (false);
        return names;
    }

    // Every file under the root, with its modification time.
    std::map<juce::String, juce::int64> stamps() const
    {
        // Keys are paths relative to the root, such as "Factory/Alpha.json". Comparing two of
        // these maps therefore shows added and removed files as well as changed times.
        std::map<juce::String, juce::int64> times;
        for (auto& f : store.getDirectory().findChildFiles (juce::File::findFiles, true, "*"))
            times[f.getRelativePathFrom (store.getDirectory())] = f.getLastModificationTime().toMilliseconds();
        return times;
    }

    // Back-dates every file, so that a rewrite shows in its time.
    void ageEverything() const
    {
        // JUCE counts months from 0, so this is 1 January 2001, far enough back that any rewrite
        // gives a later time whatever the clock's resolution.
        const juce::Time past (2001, 0, 1, 0, 0);
        for (auto& f : store.getDirectory().findChildFiles (juce::File::findFiles, true, "*"))
            f.setLastModificationTime (past);
    }

    // Returns what the installer wrote to standard error, so an empty string means it ran without
    // a message. A null cancel flag is passed on as it is.
    std::string install (const std::atomic<bool>* cancel = nullptr)
    {
        CQ7Test::StandardErrorCapture capture;
        store.ensureFactoryPresetsInstalled (kBank, cancel);
        return capture.finish();
    }
};
} // namespace

TEST_F (FactoryInstall, CleanStartThenNothingChanges)
{
    // Constructing the store must not create any folder; only the installation may.
    EXPECT_FALSE (store.getDirectory().exists());
    EXPECT_EQ (install(), "");
    EXPECT_TRUE (store.getUserDirectory().isDirectory());
    EXPECT_EQ (factoryFiles(), juce::StringArray (".factory_installed", "Alpha.json", "Beta.json", "Gamma.json"));
    EXPECT_EQ (marker().loadFileAsString(), kMarker); // one line, no line break

    const char* names[] = { "Alpha", "Beta", "Gamma" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (names[i]);
        const auto file = store.getFactoryDirectory().getChildFile (juce::String (names[i]) + ".json");
        const auto parsed = juce::JSON::parse (file);
        EXPECT_EQ ((int) parsed["order"], i + 1);
        EXPECT_EQ (parsed["prompt"].toString(), kBank[(size_t) i].description);
        const auto read = PresetStore::read (file);
        // Reading the file back must give the same values as converting the bank entry directly,
        // so nothing is lost on the way through JSON.
        EXPECT_EQ (read.sound.values, PresetStore::soundOf (kBank[(size_t) i]).values);
    }
    // The empty tag has to survive as an element of its own, neither dropped nor merged with the
    // next.
    EXPECT_EQ (PresetStore::read (store.getFactoryDirectory().getChildFile ("Beta.json")).tags,
               juce::StringArray ("", "lead"));

    ageEverything();
    const auto before = stamps();
    EXPECT_EQ (install(), "");
    EXPECT_EQ (stamps(), before);
}

TEST_F (FactoryInstall, MarkerDecidesWhatIsCurrent)
{
    install();
    // A probe in the factory folder: it outlives an installation that finds the marker current and
    // disappears when the folder is rewritten.
    const auto userFile = store.getFactoryDirectory().getChildFile ("x.json");
    userFile.replaceWithText ("{ \"name\": \"x\" }");

    // White space around the line: current, nothing rewritten, the stray file lives on.
    marker().replaceWithText (" \r\n" + kMarker + "\r\n\r\n");
    ageEverything();
    auto before = stamps();
    install();
    EXPECT_EQ (stamps(), before);
    EXPECT_TRUE (userFile.existsAsFile());

    // An upper-case hex digit: not current; the folder is rewritten and the stray file goes.
    marker().replaceWithText (kMarker.toUpperCase().replace ("CQ-7 FACTORY PRESETS, BANK FINGERPRINT ",
                                                             "CQ-7 factory presets, bank fingerprint "));
    // The times are taken again because the marker has just been replaced. Only its hex digits
    // differ in case; the wording was put back.
    ageEverything();
    before = stamps();
    install();
    EXPECT_FALSE (userFile.exists());
    EXPECT_EQ (marker().loadFileAsString(), kMarker);
    const auto after = stamps();
    // Any rewritten file is newer than its back-dated time. at() throws when a preset is missing,
    // which fails the test too.
    for (auto* name : { "Factory/Alpha.json", "Factory/Beta.json", "Factory/Gamma.json" })
        EXPECT_GT (after.at (name), before.at (name)) << name;
}

TEST_F (FactoryInstall, LegacyFilesOfTheRoot)
{
    const auto root = store.getDirectory();
    // The folders must exist before files can be placed in them, as no installation has run yet.
    store.createFolders();
    // Meets a user preset of the same name, so it has to move under a new one, "Pad (2).json", and
    // leave the existing file untouched.
    root.getChildFile ("Pad.json").replaceWithText ("{ \"name\": \"Pad\", \"parameters\": { \"engine\": 2 } }");
    store.getUserDirectory().getChildFile ("Pad.json").replaceWithText ("{ \"name\": \"Pad\" }");
    // The factory flag decides here: this file is deleted, not moved to the user's presets.
    root.getChildFile ("Old Factory.json").replaceWithText ("{ \"name\": \"Old\", \"factory\": true }");
    root.getChildFile ("Broken.json").replaceWithText ("{ oops");
    // The encoded slash must stay as written in the file name. Decoded, it would turn into a path
    // separator.
    root.getChildFile ("Lead%2FBass.json").replaceWithText ("{ \"parameters\": {} }");
    // Valid JSON but not an object. It still moves, so only text that does not parse stays behind.
    root.getChildFile ("List.json").replaceWithText ("[ 1, 2 ]");
    root.getChildFile (".factory_installed").replaceWithText ("old marker");
    // Read before the installation, since the file is no longer at this path afterwards.
    const auto padContent = root.getChildFile ("Pad.json").loadFileAsString();

    EXPECT_EQ (install(), ""); // the invalid file stays without a word
    EXPECT_EQ (store.getUserDirectory().getChildFile ("Pad (2).json").loadFileAsString(), padContent);
    EXPECT_EQ (store.getUserDirectory().getChildFile ("Pad.json").loadFileAsString(), "{ \"name\": \"Pad\" }");
    EXPECT_TRUE (store.getUserDirectory().getChildFile ("Lead%2FBass.json").existsAsFile());
    EXPECT_TRUE (store.getUserDirectory().getChildFile ("List.json").existsAsFile());
    EXPECT_FALSE (root.getChildFile ("Old Factory.json").exists());
    EXPECT_FALSE (root.getChildFile (".factory_installed").exists());
    EXPECT_TRUE (root.getChildFile ("Broken.json").existsAsFile());

    juce::StringArray rootFiles;
    for (auto& f : root.findChildFiles (juce::File::findFiles, false, "*"))
        rootFiles.add (f.getFileName());
    EXPECT_EQ (rootFiles, juce::StringArray ("Broken.json"));
}

TEST_F (FactoryInstall, FingerprintAndLockNameOfKnownValues)
{
    EXPECT_EQ (PresetStore::bankFingerprint (kBank), kBankFingerprint);
    EXPECT_EQ (PresetStore::markerLine (kBank), kMarker);
    // An empty bank has a fingerprint of its own and is not a special case giving 0.
    EXPECT_EQ (PresetStore::bankFingerprint ({}), 0x14650fb0739d0383ull);
    // The name is worked out from the path text alone; the folder does not have to exist.
    EXPECT_EQ (PresetStore::installLockName (juce::File ("/tmp/cq7-root/MIRQ AUDIO/CQ-7/Presets")),
               "MirqAudio_CQ7_PresetInstall_1d71229a15cbfa69");
    EXPECT_EQ (PresetStore::installLockName (juce::File (juce::String::fromUTF8 ("/tmp/\xc3\xa4/Presets"))),
               "MirqAudio_CQ7_PresetInstall_aa479f8c53c143a4"); // code points, not bytes
    // No padding and no prefix: zero is a single digit, and 0xABC gives three.
    EXPECT_EQ (PresetStore::lowerHex (0), "0");
    EXPECT_EQ (PresetStore::lowerHex (0xABCull), "abc");
}

TEST_F (FactoryInstall, HeldLockWritesItsLineAndChangesNothing)
{
    const auto root = store.getDirectory();
    store.createFolders();
    // A leftover preset that a normal run would move to the user folder. Finding it in the root
    // afterwards shows that the clean-up did not run either.
    root.getChildFile ("Pad.json").replaceWithText ("{ \"name\": \"Pad\" }");

    CQ7Test::LockHolder holder;
    // The lock name must come from the same root as the store under test, or the two would not
    // compete for one lock.
    ASSERT_TRUE (holder.start (PresetStore::installLockName (root)));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (install(), kInstallLine.toStdString());
    // Only a lower bound: the installer must wait about 15 seconds before giving up, with 100 ms
    // allowed for timer inaccuracy. This makes the test a slow one.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 14900.0);
    EXPECT_TRUE (root.getChildFile ("Pad.json").existsAsFile());
    // The listing includes the marker, so an empty result means that neither presets nor marker
    // were written.
    EXPECT_EQ (factoryFiles(), juce::StringArray());

    // A cancelled wait ends at once and says nothing.
    std::atomic<bool> cancel { true };
    EXPECT_EQ (install (&cancel), "");
}

TEST_F (FactoryInstall, IncompleteRewriteLeavesNoMarker)
{
    // A folder where one preset goes: that save fails, so the marker stays unwritten.
    const auto blocked = store.getFactoryDirectory().getChildFile ("Beta.json");
    // The file inside keeps the folder from being empty, so it cannot simply be removed or
    // replaced to make way for the preset.
    blocked.createDirectory();
    blocked.getChildFile ("keep").replaceWithText ("x");
    install();
    EXPECT_FALSE (marker().exists());
    // Gamma comes after Beta in the bank, so its presence shows that one failed save does not stop
    // the ones that follow.
    EXPECT_TRUE (store.getFactoryDirectory().getChildFile ("Gamma.json").existsAsFile());

    // With the obstacle gone, the missing marker alone makes the next run write the presets again,
    // this time to the end.
    blocked.deleteRecursively();
    install();
    EXPECT_EQ (marker().loadFileAsString(), kMarker);
    EXPECT_TRUE (store.getFactoryDirectory().getChildFile ("Beta.json").existsAsFile());

    // Cancelled before it starts: nothing at all.
    CQ7Test::TempHome other;
    // Constructed while the second home is in force, so it starts with no folder of its own.
    PresetStore fresh;
    std::atomic<bool> cancel { true };
    fresh.ensureFactoryPresetsInstalled (kBank, &cancel);
    EXPECT_FALSE (fresh.getDirectory().exists());
}

TEST_F (FactoryInstall, RealBankUnderAnEmptyHome)
{
    const auto& bank = CQ7FactoryPresets::all();
    EXPECT_EQ (install(), "");
    // The three small presets are installed at this point. Their marker does not match the real
    // bank, so this call has to replace them, and the file count below would show any left over.
    store.ensureFactoryPresetsInstalled (bank);

    const auto files = store.getFactoryDirectory().findChildFiles (juce::File::findFiles, false, "*.json");
    EXPECT_EQ (files.size(), CQ7Limits::kFactoryPresetCount);
    // With N files, each order between 1 and N, and N different orders, every position of the bank
    // occurs exactly once.
    std::set<int> orders;
    for (auto& file : files)
    {
        const auto parsed = juce::JSON::parse (file);
        const int order = (int) parsed["order"];
        orders.insert (order);
        // Asserted because the order is used as an index on the next line; 0 or a number beyond
        // the bank would read outside it.
        ASSERT_TRUE (order >= 1 && order <= CQ7Limits::kFactoryPresetCount) << file.getFileName();
        EXPECT_EQ (parsed["name"].toString(), juce::String::fromUTF8 (bank[(size_t) order - 1].name));
    }
    EXPECT_EQ (orders.size(), (size_t) CQ7Limits::kFactoryPresetCount);
    EXPECT_EQ (marker().loadFileAsString(), PresetStore::markerLine (bank));

    // Listed in bank order (no user presets, no favourites): categories first, then bank order.
    const auto listed = store.listAll();
    ASSERT_EQ (listed.size(), CQ7Limits::kFactoryPresetCount);
    // This is number 17 in the bank. The first entry, "808 Sub", has the category "bass", so plain
    // bank order would have put that one first.
    EXPECT_EQ (listed.getFirst().name, "Warm Tine EP"); // the first "keys" preset of the bank

    // The real bank's marker is now in place, so a further run must leave every file and time as
    // it is.
    ageEverything();
    const auto before = stamps();
    store.ensureFactoryPresetsInstalled (bank);
    EXPECT_EQ (stamps(), before);
}
