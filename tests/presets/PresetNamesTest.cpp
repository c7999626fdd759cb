/*
 * Checks the mapping between preset names and file names in both directions. Tables fix the
 * escaping, the length limit and the decoding, and a run over generated names shows that decoding
 * returns the original and that no two different names share a file. Further tests save names that
 * look like paths and confirm that the files stay in the user folder, and that asking for the
 * preset folders does not create them.
 */
#include "presets/PresetStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace
{
// Builds text from code points, so the expected names do not depend on the encoding of the source
// file.
juce::String utf32 (std::initializer_list<juce::juce_wchar> chars)
{
    juce::String text;
    for (auto c : chars)
        text << juce::String::charToString (c);
    return text;
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

struct PresetNames : ::testing::Test
{
    CQ7Test::TempHome home;
};
} // namespace

TEST_F (PresetNames, StemsOfNames)
{
    // Characters of two, three and four bytes in UTF-8; 0x800 and 0x10000 are the first code
    // points that need three and four.
    const juce::String eAcute = utf32 ({ 0xE9 }), threeBytes = utf32 ({ 0x800 }), fourBytes = utf32 ({ 0x10000 });
    // Spaces and dots are escaped only at the ends, where "Lead 1.2" keeps its inner ones.
    // Reserved device names have their first letter escaped in its own case, also before an
    // extension, while "COM0" and "COM10" are not reserved. The limit is 150 bytes of the finished
    // stem: 147 letters and "%2F" just fit, 147 letters and a four-byte character make 151 and
    // give an empty stem.
    const struct
    {
        juce::String name, stem;
    } rows[] = {
        { "Warm Pad", "Warm Pad" },
        { " Pad", "%20Pad" },
        { "Pad ", "Pad%20" },
        { ".hidden", "%2Ehidden" },
        { "Lead 1.2", "Lead 1.2" },
        { "Pad.", "Pad%2E" },
        { "a/b:c", "a%2Fb%3Ac" },
        { "50%", "50%25" },
        { "a\tb", "a%09b" },
        { "q\"*<>?\\|" + utf32 ({ 0x7F }) + "x", "q%22%2A%3C%3E%3F%5C%7C%7Fx" },
        { "nul", "%6Eul" },
        { "con", "%63on" },
        { "Con.x", "%43on.x" },
        { "CON .x", "%43ON .x" },
        { "Aux.pad", "%41ux.pad" },
        { "COM1", "%43OM1" },
        { "lpt9.json", "%6Cpt9.json" },
        { "COM" + utf32 ({ 0xB9 }), "%43OM" + utf32 ({ 0xB9 }) },
        { "conin$", "%63onin$" },
        { "COM10", "COM10" },
        { "COMA", "COMA" },
        { "COM0", "COM0" },
        { "CONSOLE", "CONSOLE" },
        { "x", "x" },
        { ".", "%2E" },
        { "~", "~" },
        { "Caf" + eAcute, "Caf" + eAcute },
        { "", "" },
        { "   ", "" },
        { "\t \r\n", "" },
        { repeated ("a", 150), repeated ("a", 150) },
        { repeated ("a", 151), "" },
        { repeated ("a", 147) + "/", repeated ("a", 147) + "%2F" }, // escapes count three bytes
        { repeated ("a", 148) + "/", "" },
        { repeated ("a", 147) + threeBytes, repeated ("a", 147) + threeBytes },
        { repeated ("a", 148) + threeBytes, "" },
        { repeated ("a", 146) + fourBytes, repeated ("a", 146) + fourBytes },
        { repeated ("a", 147) + fourBytes, "" },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (PresetStore::fileStemForName (row.name), row.stem);
    }
}

TEST_F (PresetNames, EscapesAndDecoding)
{
    EXPECT_EQ (PresetStore::escapedChar (0x2F), "%2F");
    EXPECT_EQ (PresetStore::escapedChar (0x0A), "%0A");
    EXPECT_EQ (PresetStore::escapedChar (0x7F), "%7F");
    // A code point above 0xFF is written with all its digits, not cut to two.
    EXPECT_EQ (PresetStore::escapedChar (0x1F600), "%1F600");

    // An escape is a percent sign and two hex digits of either case; anything else stays as it
    // stands. In "%%41" the first sign is followed by "%4", which is no hex pair, so it is kept
    // and "%41" becomes "A".
    const struct
    {
        juce::String stem, name;
    } rows[] = {
        { "100%", "100%" },          { "%4", "%4" }, { "%zz", "%zz" },   { "%41%42", "AB" },
        { "%c3", utf32 ({ 0xC3 }) }, // one code point, not a UTF-8 byte
        { "%2f%2F", "//" },          { "%", "%" },   { "a%4G", "a%4G" }, { "%%41", "%A" },
        { "%20Pad%20", " Pad " },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.stem);
        EXPECT_EQ (PresetStore::nameFromFileStem (row.stem), row.name);
    }
}

TEST_F (PresetNames, RoundTripAndUniquenessOverGeneratedNames)
{
    // Letters that the rules treat differently, wherever they stand.
    const juce::juce_wchar alphabet[] = { 'a', 'C', 'O', 'N', 'M',  '1',  ' ', '.', '%', '/',  ':',  '\\',  '"',    '*',
                                          '?', '|', '<', '>', '\t', 0x7F, '2', 'F', '~', 0xE9, 0xB9, 0x800, 0x10000 };
    // The fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 random (7);
    std::map<juce::String, juce::String> owners; // stem -> name
    int checked = 0;
    for (int i = 0; i < 20000; ++i)
    {
        juce::String name;
        const int length = 1 + (int) (random() % 9);
        for (int k = 0; k < length; ++k)
            name << juce::String::charToString (alphabet[random() % std::size (alphabet)]);

        const auto stem = PresetStore::fileStemForName (name);
        // Nine characters of at most four bytes each stay far below the length limit, so a blank
        // name is the only reason for an empty stem here.
        if (name.trim().isEmpty())
        {
            EXPECT_TRUE (stem.isEmpty()) << name;
            continue;
        }
        ASSERT_TRUE (stem.isNotEmpty()) << name;
        ASSERT_EQ (PresetStore::nameFromFileStem (stem), name) << stem;
        // emplace keeps an existing entry, so a repeated stem is accepted only if the very same
        // name was drawn again.
        auto [at, inserted] = owners.emplace (stem, name);
        ASSERT_TRUE (inserted || at->second == name)
            << "\"" << name << "\" and \"" << at->second << "\" share " << stem;
        ++checked;
    }
    // Makes sure that the loop did not pass by skipping most of its names as blank.
    EXPECT_GT (checked, 15000);
}

TEST_F (PresetNames, NoNameLeavesItsFolder)
{
    PresetStore store;
    const juce::String names[] = { "..", "../x", "a/../../b", "..\\x", "/etc/passwd", "~", "~root", "./x", ".", "~/x" };
    for (auto& name : names)
    {
        SCOPED_TRACE (name);
        const auto stem = PresetStore::fileStemForName (name);
        ASSERT_TRUE (stem.isNotEmpty());
        EXPECT_FALSE (stem.containsChar ('/'));
        EXPECT_NE (stem, ".");
        EXPECT_NE (stem, "..");
        // On POSIX systems getChildFile treats a path that begins with "~" as absolute, and the
        // stem of "~" keeps that character, so presetFileIn has to place such a file in the given
        // folder itself.
        EXPECT_EQ (PresetStore::presetFileIn (store.getUserDirectory(), stem).getParentDirectory(),
                   store.getUserDirectory());

        ASSERT_TRUE (store.save (name, {}, { { { "engine", 1.0f } }, {} }, {}, false, 0).wasOk());
        const auto files = store.getUserDirectory().findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_EQ (files.size(), 1);
        // The name has to come back unchanged however much of it was escaped in the file name.
        EXPECT_EQ (PresetStore::read (files[0]).name, name);
        // Cleared so that the next round again finds exactly one file.
        files[0].deleteFile();
    }
    // Nothing landed anywhere else under HOME or in the working folder.
    EXPECT_EQ (home.home().findChildFiles (juce::File::findFiles, true, "*.json").size(), 0);
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("~root.json").exists());
}

TEST_F (PresetNames, DirectoryIsTheSameWhetherOrNotItExists)
{
    PresetStore store;
    // Taken before the folders exist, to show that asking for the path creates nothing and that
    // createFolders does not change the answer.
    const auto before = store.getDirectory();
    EXPECT_FALSE (before.exists());
    EXPECT_EQ (before, home.presetRoot());
    store.createFolders();
    EXPECT_TRUE (store.getFactoryDirectory().isDirectory());
    EXPECT_TRUE (store.getUserDirectory().isDirectory());
    EXPECT_EQ (store.getDirectory(), before);

    // Set after the store has already been used: the override takes effect on the next call, and
    // the user folder moves with it.
    store.rootOverride = home.home().getChildFile ("elsewhere");
    EXPECT_EQ (store.getDirectory(), home.home().getChildFile ("elsewhere"));
    EXPECT_EQ (store.getUserDirectory(), home.home().getChildFile ("elsewhere/User"));
}
