// Hostile files in the preset folders: the legacy move at start-up and the listing refuse each one
// with a line, at once, without a stored file changing; names and rewrites stay linear and valid.

#include "presets/PresetStore.h"

#include "support/HostileReaderRun.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace
{
using namespace CQ7Test::Hostile;

// Not JSON at all: the legacy move and the listing pass over such a file without a word, as before
// (the listing shows it under its file name, loading it shows the banner).
const std::set<std::string> kPlainInvalidJson = { "external-dtd", "23-byte-account" };

const CQ7FactoryPresets::Bank kBank = {
    { "Alpha", "first", { "pad" }, { { "filterCutoff", 440.0 } } },
};

// A preset root under a fresh HOME holding one user preset, "Keep".
struct PresetRoot
{
    CQ7Test::TempHome home;
    PresetStore store;
    juce::File keep;

    PresetRoot()
    {
        store.rootOverride = home.home().getChildFile ("Presets");
        store.createFolders();
        AIParameterSet sound;
        sound.values["filterCutoff"] = 900.0f;
        EXPECT_TRUE (store.save ("Keep", "mine", sound, { "pad" }, false, 0).wasOk());
        keep = store.getUserDirectory().getChildFile ("Keep.json");
    }
};

double secondsFor (const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST (HostileFiles, LegacyMove)
{
    PresetRoot r;
    auto& store = r.store;
    store.ensureFactoryPresetsInstalled (kBank); // the bank in place: later runs only look at the root
    runReader (Format::json, store.getDirectory(),
               [&] (const Item& item) { return store.getDirectory().getChildFile (item.name + ".json"); },
               [&] (const Item&, const juce::File& file)
               {
                   store.ensureFactoryPresetsInstalled (kBank);
                   const bool moved = store.getUserDirectory().getNumberOfChildFiles (juce::File::findFiles) != 1;
                   return Verdict { ! moved && file.getParentDirectory() == store.getDirectory(), {} };
               },
               kPlainInvalidJson);
}

TEST (HostileFiles, PresetListing)
{
    PresetRoot r;
    auto& store = r.store;
    runReader (Format::json, store.getDirectory(),
               [&] (const Item& item) { return store.getUserDirectory().getChildFile (item.name + ".json"); },
               [&] (const Item& item, const juce::File&)
               {
                   const auto entries = store.listAll();
                   bool listedByFileName = false, keepRead = false;
                   for (const auto& e : entries)
                   {
                       if (e.name == juce::String (item.name))
                           listedByFileName = e.prompt.isEmpty() && e.tags.isEmpty() && ! e.favorite;
                       if (e.file == r.keep)
                           keepRead = e.prompt == "mine";
                   }
                   return Verdict { entries.size() == 2 && listedByFileName && keepRead, {} };
               },
               kPlainInvalidJson);
}

// A refused file's name is never built whole: a 1 MB name costs what a short one does.
TEST (HostileFiles, PresetLongName)
{
    const auto name = juce::String::repeatedString ("n", 1024 * 1024);
    juce::String stem = "x";
    const double seconds = secondsFor ([&] { stem = PresetStore::fileStemForName (name); });
    EXPECT_TRUE (stem.isEmpty());
    EXPECT_LT (seconds, 0.05);
    EXPECT_TRUE (PresetStore::fileStemForName (juce::String::repeatedString (" ", 1024 * 1024)).isEmpty());
    EXPECT_EQ (PresetStore::fileStemForName (juce::String::repeatedString ("n", 150)).length(), 150);
    EXPECT_TRUE (PresetStore::fileStemForName (juce::String::repeatedString ("n", 151)).isEmpty());
}

// What the store writes is JSON any reader takes: the bell as \u0007, integers as they were, and a
// document whose integers the parser would wrap is not rewritten at all.
TEST (HostileFiles, PresetRewritesStayValidJson)
{
    PresetRoot r;
    const auto bell = juce::String::charToString (7);
    const auto built = PresetStore::buildJson ("Ring" + bell, bell, {}, { bell }, 0);
    EXPECT_FALSE (built.contains ("\\a"));
    EXPECT_EQ (built.indexOf ("\\u0007"), built.indexOf ("Ring") + 4);
    EXPECT_EQ (PresetStore::fileStemForName ("Ring" + bell), "Ring%07");

    // A literal backslash before an "a" stays as it was.
    const auto slashA = PresetStore::buildJson ("x\\a", {}, {}, {}, 0);
    EXPECT_TRUE (slashA.contains ("\"x\\\\a\"")) << slashA;

    const auto file = r.store.getUserDirectory().getChildFile ("Big.json");
    const juce::String big = "{\"name\": \"B\\u0007\", \"order\": 9007199254740993, \"low\": -9223372036854775807, "
                             "\"parameters\": {\"filterCutoff\": 1.5e3}}";
    ASSERT_TRUE (file.replaceWithText (big));
    ASSERT_TRUE (PresetStore::rewriteFavorite (file, true));
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("9007199254740993")) << text;
    EXPECT_TRUE (text.contains ("-9223372036854775807")) << text;
    EXPECT_TRUE (text.contains ("\"B\\u0007\"")) << text;
    EXPECT_TRUE (text.contains ("\"favorite\": true")) << text;

    for (const char* wraps : { "18446744073709551617", "9223372036854775808", "-9223372036854775808" })
    {
        const juce::String doc = juce::String ("{\"name\": \"W\", \"order\": ") + wraps + ", \"parameters\": {}}";
        ASSERT_TRUE (file.replaceWithText (doc));
        EXPECT_FALSE (PresetStore::rewriteFavorite (file, true)) << wraps;
        EXPECT_EQ (file.loadFileAsString(), doc) << wraps;
    }
    // Digits of a fraction or an exponent are no integer.
    ASSERT_TRUE (file.replaceWithText ("{\"v\": 0.18446744073709551617, \"w\": 2.5e-3}"));
    EXPECT_TRUE (PresetStore::rewriteFavorite (file, false));
}
