/*
 * Checks how presets are ranked by their tags and in which order the listing returns them. The
 * listing tests write small documents straight into the factory and user folders, without going
 * through save, so they control times, orders and missing keys. They then compare the whole
 * sequence of file names and look at single entries for the values read or filled in. Absent
 * folders are covered too, and must give a shorter list rather than an error.
 */
#include "presets/PresetStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace
{
struct PresetListing : ::testing::Test
{
    CQ7Test::TempHome home;
    PresetStore store;

    // A document with only the keys given; the rest missing.
    static void write (const juce::File& file, const juce::String& json)
    {
        // Makes missing parents as well, so a test decides which preset folders exist simply by
        // where it writes.
        file.getParentDirectory().createDirectory();
        // A failure here leaves only this helper; the calling test runs on.
        ASSERT_TRUE (file.replaceWithText (json));
    }

    // Any members passed in must begin with a comma, since they follow the version directly; an
    // empty string gives a document with the version alone.
    static juce::String doc (const juce::String& members) { return "{ \"formatVersion\": 2" + members + " }"; }

    // The prefix puts isFactory into the compared text, so one comparison checks both the order
    // and the folder each entry came from.
    juce::StringArray listedFiles() const
    {
        juce::StringArray names;
        for (auto& entry : store.listAll())
            names.add ((entry.isFactory ? "F/" : "U/") + entry.file.getFileName());
        return names;
    }
};
} // namespace

TEST_F (PresetListing, CategoryRanks)
{
    // The first tag alone decides, trimmed and without regard to case: { "fx", "keys" } ranks 12,
    // not 0. An unknown first tag gives 99, and so does an empty one even when "pad" follows; only
    // a list with no tags gives 100.
    const struct
    {
        juce::StringArray tags;
        int rank;
    } rows[] = {
        { { "keys" }, 0 }, { { "fx", "keys" }, 12 }, { { " Pad " }, 3 },
        { { "PAD" }, 3 },  { { "Pads" }, 99 },       { { "", "pad" }, 99 },
        { {}, 100 },       { { "perc" }, 11 },       { { "Ensemble", "x" }, 8 },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.tags.joinIntoString ("|"));
        EXPECT_EQ (PresetStore::categoryRank (row.tags), row.rank);
    }
    // Thirteen categories give the ranks 0 to 12, so 99 and 100 sort after all of them.
    EXPECT_EQ (PresetStore::categoryOrder().size(), 13);
    // The same address on both calls shows that the list is returned by reference and not built
    // anew.
    EXPECT_EQ (&PresetStore::categoryOrder(), &PresetStore::categoryOrder());
}

TEST_F (PresetListing, EveryRuleOfTheOrder)
{
    const auto factory = store.getFactoryDirectory();
    const auto user = store.getUserDirectory();
    const juce::String older = "\"createdAt\": \"2024-01-01T10:00:00.000Z\"";
    const juce::String newer = "\"createdAt\": \"2025-06-01T10:00:00.000+02:00\"";

    // Factory presets: bank order before time; equal orders newer first; fully equal by file name.
    write (factory.getChildFile ("KeysFive.json"),
           doc (", \"name\": \"K5\", \"tags\": [\"keys\"], \"order\": 5, " + newer));
    // These two share category, order and time, so only the file name can separate them; the later
    // name is written first, so that creation order cannot give the expected result by chance.
    write (factory.getChildFile ("KeysTwoB.json"),
           doc (", \"name\": \"K2b\", \"tags\": [\"keys\"], \"order\": 2, " + older));
    write (factory.getChildFile ("KeysTwoA.json"),
           doc (", \"name\": \"K2a\", \"tags\": [\"keys\"], \"order\": 2, " + older));
    write (factory.getChildFile ("PadOld.json"), doc (", \"name\": \"PO\", \"tags\": [\"pad\"], " + older));
    write (factory.getChildFile ("PadNew.json"), doc (", \"name\": \"PN\", \"tags\": [\" Pad \"], " + newer));
    // The lowest order in the factory folder, yet it is expected near the end: category is
    // compared before order.
    write (factory.getChildFile ("FxFactory.json"),
           doc (", \"name\": \"FF\", \"tags\": [\"fx\"], \"order\": 1, " + newer));

    // User presets: before factory ones of their category, newest first, their orders ignored.
    write (user.getChildFile ("FxUser.json"), doc (", \"name\": \"FU\", \"tags\": [\"FX\"], \"order\": 99, " + older));
    write (user.getChildFile ("LeadUser.json"), doc (", \"name\": \"LU\", \"tags\": [\"lead\"], " + newer));
    write (user.getChildFile ("Favourite.json"), doc (", \"name\": \"Fav\", \"favorite\": true, " + older));
    write (user.getChildFile ("Pads.json"), doc (", \"name\": \"Pads\", \"tags\": [\"Pads\"], " + newer));
    write (user.getChildFile ("EmptyFirst.json"), doc (", \"name\": \"EF\", \"tags\": [\"\", \"pad\"], " + older));
    write (user.getChildFile ("NoTags.json"), doc (", \"name\": \"NT\", " + newer));
    // Not JSON, but still listed: its name comes from the decoded file name and its time stays at
    // 0, which places it last among the untagged.
    write (user.getChildFile ("hello%20world.json"), "hello world");
    write (user.getChildFile ("Lead%2FBass.json"), doc (", \"tags\": [\"bass\"], " + newer));
    write (user.getChildFile ("Nameless.json"), doc (", \"name\": \"\", \"tags\": [\"bass\"], " + older));

    // Not listed: hidden files (an interrupted write), other extensions, sub-folders.
    write (user.getChildFile (".Pad_temp1a2b.json"), doc (", \"name\": \"hidden\""));
    write (user.getChildFile ("notes.txt"), doc (""));
    write (user.getChildFile ("Sub/Inner.json"), doc (", \"name\": \"inner\""));
    // A folder whose name ends in ".json" must not be taken for a preset.
    user.getChildFile ("Folder.json").createDirectory();

    const juce::StringArray expected { "U/Favourite.json", // favourite, no tags, old
                                       "F/KeysTwoA.json",  // keys: bank order, then file name
                                       "F/KeysTwoB.json",     "F/KeysFive.json",
                                       "U/LeadUser.json",                      // lead, a user preset after factory keys
                                       "U/Lead%2FBass.json",                   // bass: newer first
                                       "U/Nameless.json",     "F/PadNew.json", // pad: newer first among equal orders
                                       "F/PadOld.json",       "U/FxUser.json", // user fx before factory fx
                                       "F/FxFactory.json",    "U/Pads.json",   // rank 99: newer first
                                       "U/EmptyFirst.json",   "U/NoTags.json", // rank 100: newer, then time 0
                                       "U/hello%20world.json" };
    EXPECT_EQ (listedFiles(), expected);

    const auto entries = store.listAll();
    // Returns a copy, and reports a missing file with ADD_FAILURE because the fatal assertions
    // cannot be used in a function that returns a value. The empty entry lets the remaining checks
    // run.
    auto find = [&] (const juce::String& fileName)
    {
        for (auto& e : entries)
            if (e.file.getFileName() == fileName)
                return e;
        ADD_FAILURE() << fileName;
        return PresetStore::Entry();
    };
    const auto hello = find ("hello%20world.json");
    EXPECT_EQ (hello.name, "hello world");
    EXPECT_EQ (hello.createdAt, juce::Time());
    EXPECT_TRUE (hello.tags.isEmpty());
    EXPECT_FALSE (hello.favorite);
    EXPECT_EQ (find ("Lead%2FBass.json").name, "Lead/Bass"); // no "name": the decoded file name
    EXPECT_EQ (find ("Nameless.json").name, "");             // "name": "" stays empty
    EXPECT_EQ (find ("EmptyFirst.json").tags, juce::StringArray ("", "pad"));
    EXPECT_EQ (find ("KeysFive.json").order, 5);
    EXPECT_TRUE (find ("KeysFive.json").isFactory);
    // Month 5 is June, counted from 0, and 10:00 at +02:00 is 08:00 UTC, so the offset in the
    // document has been applied.
    EXPECT_EQ (find ("PadNew.json").createdAt, juce::Time (2025, 5, 1, 8, 0, 0, 0, false));
    EXPECT_EQ (find ("NoTags.json").prompt, "");
}

TEST_F (PresetListing, FoldersThatAreMissing)
{
    // Nothing has been written yet, so neither folder exists under the temporary home.
    EXPECT_TRUE (store.listAll().isEmpty()); // no folders at all

    write (store.getFactoryDirectory().getChildFile ("A.json"), doc (", \"name\": \"A\""));
    EXPECT_EQ (listedFiles(), juce::StringArray ("F/A.json")); // no "User" folder

    // With the factory folder gone, the user folder has to be listed on its own, the reverse of
    // the case above.
    store.getFactoryDirectory().deleteRecursively();
    write (store.getUserDirectory().getChildFile ("B.json"), doc (", \"name\": \"B\""));
    EXPECT_EQ (listedFiles(), juce::StringArray ("U/B.json"));
}
