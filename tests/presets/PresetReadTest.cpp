/*
 * Checks what PresetStore::read accepts, what it returns and what it prints to standard error. The
 * first test walks a table: each row puts a file, a folder or nothing at a path, reads it under
 * capture and compares the printed text, the ok flag and, for accepted rows, the name and values.
 * Some refusals are silent, such as a missing file, broken JSON or a preset without parameters; a
 * top-level array or an unsupported version prints one line. The second test saves through
 * PresetStore and reads the file back.
 */
#include "presets/PresetStore.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
struct PresetRead : ::testing::Test
{
    CQ7Test::TempHome home;
    // Must stay declared after home, because members are initialised in declaration order and this
    // initialiser calls home.
    juce::File folder = home.home().getChildFile ("files");

    void SetUp() override { folder.createDirectory(); }
};

// These two markers stand in the content column for "create nothing" and "create a folder"; the
// loop compares against them before it writes text.
constexpr const char* kMissing = "<missing>";
constexpr const char* kFolder = "<folder>";
const std::string kLinePrefix = "CQ7 preset file not opened: ";
} // namespace

TEST_F (PresetRead, OneTableOfDocuments)
{
    // Rejected rows leave name null and both lists empty, since the loop stops comparing once it
    // has checked the output and the ok flag.
    struct Row
    {
        const char* what;
        const char* fileName;
        const char* content; // or kMissing, kFolder
        bool ok;
        std::string line;                     // the standard-error output, exactly
        const char* name;                     // when ok
        std::map<juce::String, float> values; // when ok: these among the values
        std::vector<juce::String> absent;     // when ok: not among the values
    };
    // The version rows pin how formatVersion is read: left out it counts as 1, "2" and 2.9 both
    // count as 2, null and "abc" become 0, and 1e20 becomes 2147483647, the largest int. Only 1
    // and 2 get through; 0 and below are refused with one message, 3 and above with another.
    const Row rows[] = {
        { "missing file", "Lead.json", kMissing, false, "", nullptr, {}, {} },
        { "folder", "Lead.json", kFolder, false, "", nullptr, {}, {} },
        { "empty", "Lead.json", "", false, "", nullptr, {}, {} },
        { "invalid", "Lead.json", "{ \"name\": ", false, "", nullptr, {}, {} },
        { "bare number", "Lead.json", "42", false, "", nullptr, {}, {} },
        { "bare string", "Lead.json", "\"x\"", false, "", nullptr, {}, {} },
        { "array",
          "Lead.json",
          "[ { \"formatVersion\": 2 } ]",
          false,
          kLinePrefix + "Lead.json: the preset file is not a JSON object\n",
          nullptr,
          {},
          {} },
        { "version 3",
          "Lead.json",
          "{ \"formatVersion\": 3, \"parameters\": { \"engine\": 1 } }",
          false,
          kLinePrefix + "Lead.json: formatVersion 3 is newer than this build (2)\n",
          nullptr,
          {},
          {} },
        { "version 0",
          "Lead.json",
          "{ \"formatVersion\": 0, \"parameters\": { \"engine\": 1 } }",
          false,
          kLinePrefix + "Lead.json: formatVersion 0 is not a version this plugin ever wrote\n",
          nullptr,
          {},
          {} },
        { "version -1",
          "Pad 2.json",
          "{ \"formatVersion\": -1 }",
          false,
          kLinePrefix + "Pad 2.json: formatVersion -1 is not a version this plugin ever wrote\n",
          nullptr,
          {},
          {} },
        { "version null",
          "Lead.json",
          "{ \"formatVersion\": null }",
          false,
          kLinePrefix + "Lead.json: formatVersion 0 is not a version this plugin ever wrote\n",
          nullptr,
          {},
          {} },
        { "version text",
          "Lead.json",
          "{ \"formatVersion\": \"abc\" }",
          false,
          kLinePrefix + "Lead.json: formatVersion 0 is not a version this plugin ever wrote\n",
          nullptr,
          {},
          {} },
        { "version huge",
          "Lead.json",
          "{ \"formatVersion\": 1e20 }",
          false,
          kLinePrefix + "Lead.json: formatVersion 2147483647 is newer than this build (2)\n",
          nullptr,
          {},
          {} },
        { "version \"2\"",
          "Lead.json",
          "{ \"formatVersion\": \"2\", \"name\": \"L\", \"parameters\": { \"ksDamping\": 0.25 } }",
          true,
          "",
          "L",
          { { "ksDamping", 0.25f } },
          {} },
        { "version 2.9",
          "Lead.json",
          "{ \"formatVersion\": 2.9, \"name\": \"L\", \"parameters\": { \"ksDamping\": 0.25 } }",
          true,
          "",
          "L",
          { { "ksDamping", 0.25f } },
          {} },
        { "version 1: 0.25",
          "Lead.json",
          "{ \"name\": \"L\", \"parameters\": { \"ksDamping\": 0.25 } }",
          true,
          "",
          "L",
          { { "ksDamping", 0.75f } },
          {} },
        { "version 1: 1.5",
          "Lead.json",
          "{ \"formatVersion\": 1, \"parameters\": { \"ksDamping\": 1.5 } }",
          true,
          "",
          "Lead",
          { { "ksDamping", 0.0f } },
          {} },
        { "version 1: -0.5",
          "Lead.json",
          "{ \"parameters\": { \"ksDamping\": -0.5, \"engine\": 3 } }",
          true,
          "",
          "Lead",
          { { "ksDamping", 1.0f }, { "engine", 3.0f } },
          {} },
        { "version 1: whole number",
          "Lead.json",
          "{ \"parameters\": { \"ksDamping\": 1 } }",
          true,
          "",
          "Lead",
          { { "ksDamping", 0.0f } },
          {} },
        { "version 1: text kept",
          "Lead.json",
          "{ \"parameters\": { \"ksDamping\": \"0.25\" } }",
          true,
          "",
          "Lead",
          { { "ksDamping", 0.25f } },
          {} },
        { "version 2 unchanged",
          "Lead.json",
          "{ \"formatVersion\": 2, \"parameters\": { \"ksDamping\": 0.25 } }",
          true,
          "",
          "Lead",
          { { "ksDamping", 0.25f } },
          {} },
        { "name from the file",
          "Lead%2FBass.json",
          "{ \"formatVersion\": 2, \"parameters\": { \"engine\": 1 } }",
          true,
          "",
          "Lead/Bass",
          { { "engine", 1.0f } },
          {} },
        { "empty parameters",
          "Lead.json",
          "{ \"formatVersion\": 2, \"name\": \"L\", \"parameters\": {} }",
          false,
          "",
          nullptr,
          {},
          {} },
        { "no parameters", "Lead.json", "{ \"formatVersion\": 2, \"name\": \"L\" }", false, "", nullptr, {}, {} },
        { "values as the framework converts them",
          "Lead.json",
          "{ \"formatVersion\": 2, \"parameters\": { \"a\": true, \"b\": \"3.5\", \"c\": \"soft\", \"d\": { \"x\": 1 "
          "}, "
          "\"e\": 1e999, \"f\": 1e300, \"g\": \"nan\", \"h\": -2 } }",
          true,
          "",
          "Lead",
          { { "a", 1.0f }, { "b", 3.5f }, { "c", 0.0f }, { "d", 0.0f }, { "h", -2.0f } },
          { "e", "f", "g" } },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto file = folder.getChildFile (row.fileName);
        // Most rows share the name Lead.json, and a rejected row skips the delete at the end of
        // the loop, so whatever it left, even a folder, has to go before the next row is set up.
        file.deleteRecursively();
        // Wrapping content in juce::String makes this a comparison of text; two bare const char
        // pointers would be compared by address.
        if (juce::String (row.content) == kFolder)
            file.createDirectory();
        else if (juce::String (row.content) != kMissing)
            file.replaceWithText (row.content);

        // Starts only once the file is in place, so that the captured text is what read printed
        // and not something from the set-up.
        CQ7Test::StandardErrorCapture capture;
        const auto result = PresetStore::read (file);
        EXPECT_EQ (capture.finish(), row.line);
        EXPECT_EQ (result.ok, row.ok);
        if (! row.ok)
            continue;
        // When the document has no name, the file name without its extension is used with percent
        // escapes decoded: Lead%2FBass.json gives Lead/Bass.
        EXPECT_EQ (result.name, row.name);
        EXPECT_EQ (result.sound.suggestedName, row.name);
        // For version 1 a numeric ksDamping comes back as 1 minus the stored number, limited to 0
        // to 1: 0.25 gives 0.75, 1.5 gives -0.5 and so 0, and -0.5 gives 1.5 and so 1. The text
        // "0.25" is not flipped, and version 2 numbers pass through as they are.
        for (auto& [id, value] : row.values)
        {
            auto found = result.sound.values.find (id);
            // ASSERT leaves the whole test here, which keeps the next line from dereferencing
            // end(); later rows then do not run.
            ASSERT_NE (found, result.sound.values.end()) << id;
            EXPECT_EQ (found->second, value) << id;
        }
        // Values that do not end up as finite floats are dropped, not stored: 1e300 fits a double
        // but overflows a float, 1e999 overflows both, and "nan" is not a number. Text like "soft"
        // is different and reads as 0.
        for (auto& id : row.absent)
            EXPECT_EQ (result.sound.values.count (id), 0u) << id;
        file.deleteRecursively();
    }
}

TEST_F (PresetRead, WhatASavedPresetGivesBack)
{
    PresetStore store;
    AIParameterSet sound;
    sound.values = { { "engine", 1.0f }, { "filterCutoff", 0.3f } };
    ASSERT_TRUE (store.save ("Warm  Keys ", "soft keys", sound, { "keys", "warm" }, false, 0).wasOk());

    // The double space inside the name is kept in the file name, while the trailing space is
    // written as %20; reading has to turn it back for the name to match.
    const auto result = PresetStore::read (store.getUserDirectory().getChildFile ("Warm  Keys%20.json"));
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (result.name, "Warm  Keys ");
    EXPECT_EQ (result.prompt, "soft keys");
    EXPECT_EQ (result.tags, juce::StringArray ("keys", "warm"));
    EXPECT_FALSE (result.favorite);
    // Compares the complete maps, so a value that was added, lost or rounded on its way through
    // the file fails; 0.3f has to return as exactly the same float.
    EXPECT_EQ (result.sound.values, sound.values);
}
