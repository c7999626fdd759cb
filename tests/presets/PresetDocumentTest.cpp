/*
 * Pins down the JSON document that the store writes for a preset: its exact bytes, the error
 * messages of a refused save, its time stamps and its independence from the C locale. The tests
 * build a document in memory or save one under a temporary home, then compare its text or parse it
 * back. The creation time differs from run to run, so it is masked before texts are compared and
 * checked on its own. The time zone and locale tests change settings of the whole process and put
 * the earlier ones back as their last step, so other threads must not depend on those settings
 * meanwhile.
 */
#include "presets/PresetStore.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <regex>

namespace
{
// Members are built in order, so the temporary home is in place before the store is constructed
// and outlives it. GoogleTest makes a new fixture for each test, so no preset carries over.
struct PresetDocument : ::testing::Test
{
    CQ7Test::TempHome home;
    PresetStore store;

    static AIParameterSet sound (std::map<juce::String, float> values)
    {
        AIParameterSet set;
        set.values = std::move (values);
        // A name that no expected document contains: a writer that took the name from the sound
        // instead of the argument would fail the byte comparison.
        set.suggestedName = "ignored";
        return set;
    }

    static std::string bytesOf (const juce::File& file)
    {
        // Raw data, because loadFileAsString would skip a byte-order mark and hide it from the
        // check.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block.toString().toStdString();
    }

    static std::string masked (std::string text)
    {
        // The match stops at the closing quote, so just the value is replaced; the key, its place
        // and its spacing are still compared.
        static const std::regex createdAt ("\"createdAt\": \"[^\"]*\"");
        return std::regex_replace (text, createdAt, "\"createdAt\": \"*\"");
    }

    // Every file in a folder, hidden ones too.
    static juce::StringArray filesIn (const juce::File& folder)
    {
        juce::StringArray names;
        // Folders count too: the test with a blocked target expects to find the folder
        // "Blocked.json" here.
        for (auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        // The file system gives no fixed order, so the names are sorted before they are compared.
        names.sort (false);
        return names;
    }
};

// Milliseconds take exactly three digits, and an offset needs its colon: "+05:30" matches, "+0530"
// does not.
const std::regex isoTime ("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(Z|[+-]\\d{2}:\\d{2})$");
} // namespace

TEST_F (PresetDocument, GoldenDocument)
{
    // The names show that parameters are sorted character by character: "Zeta" comes before
    // "alpha", and "fxSlot1P10" before "fxSlot1P2" because '1' is less than '2'. The values show
    // the number format: 0.3f widened to a double gives 0.300000011920929, and 2500000 becomes
    // 2.5e6.
    const auto set = sound ({ { "fxSlot1P2", 0.3f },
                              { "fxSlot1P10", 2.0f },
                              { "filterCutoff", 1234.5f },
                              { "Zeta", -0.5f },
                              { "alpha", 0.0f },
                              { "outputGain", -13.3f },
                              { "big", 2500000.0f } });
    // The trailing space is escaped in the file name but kept in the document, and the tags go in
    // as given, with the empty one and both spellings of "pad". The true argument selects the
    // factory folder.
    ASSERT_TRUE (store.save ("Lead ", "a \"bright\" lead", set, { "Pad", "", "pad" }, true, 1).wasOk());

    const auto file = store.getFactoryDirectory().getChildFile ("Lead%20.json");
    ASSERT_TRUE (file.existsAsFile());
    const std::string expected = "{\r\n"
                                 "  \"formatVersion\": 2,\r\n"
                                 "  \"name\": \"Lead \",\r\n"
                                 "  \"prompt\": \"a \\\"bright\\\" lead\",\r\n"
                                 "  \"createdAt\": \"*\",\r\n"
                                 "  \"favorite\": false,\r\n"
                                 "  \"order\": 1,\r\n"
                                 "  \"tags\": [\r\n"
                                 "    \"Pad\",\r\n"
                                 "    \"\",\r\n"
                                 "    \"pad\"\r\n"
                                 "  ],\r\n"
                                 "  \"parameters\": {\r\n"
                                 "    \"Zeta\": -0.5,\r\n"
                                 "    \"alpha\": 0.0,\r\n"
                                 "    \"big\": 2.5e6,\r\n"
                                 "    \"filterCutoff\": 1234.5,\r\n"
                                 "    \"fxSlot1P10\": 2.0,\r\n"
                                 "    \"fxSlot1P2\": 0.300000011920929,\r\n"
                                 "    \"outputGain\": -13.30000019073486\r\n"
                                 "  }\r\n"
                                 "}";
    const auto bytes = bytesOf (file);
    EXPECT_EQ (masked (bytes), expected);
    // With a start position of 0, rfind can match only at the very beginning, so it returns 0
    // exactly when the mark opens the file.
    EXPECT_NE (bytes.rfind ("\xEF\xBB\xBF", 0), 0u); // no byte-order mark
    EXPECT_EQ (std::regex_search (bytes, std::regex ("[^\r]\n")), false);

    // Read back as any reader does: by key.
    const auto parsed = juce::JSON::parse (file);
    EXPECT_EQ ((int) parsed["formatVersion"], 2);
    EXPECT_EQ (parsed["name"].toString(), "Lead ");
    EXPECT_EQ ((int) parsed["order"], 1);
    const auto stamped = juce::Time::fromISO8601 (parsed["createdAt"].toString());
    // The stamp is taken during the save, so it may lie slightly before now; five seconds leave
    // room for a slow machine.
    EXPECT_LT (std::abs ((stamped - juce::Time::getCurrentTime()).inSeconds()), 5.0);
    EXPECT_TRUE (std::regex_match (parsed["createdAt"].toString().toStdString(), isoTime));
    // The text holds the widened double, so it is narrowed to float again before the comparison
    // with the value that was saved.
    EXPECT_EQ ((float) (double) parsed["parameters"]["fxSlot1P2"], 0.3f);
    EXPECT_EQ ((float) (double) parsed["parameters"]["outputGain"], -13.3f);
}

TEST_F (PresetDocument, OrderOnlyWhenPositiveAndEmptyParts)
{
    const struct
    {
        // Zero and negative orders mean "no order", and the key is then left out rather than
        // written as 0.
        int order;
        bool present;
    } rows[] = { { 0, false }, { -1, false }, { 1, true }, { 116, true } };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.order);
        const auto text = PresetStore::buildJson ("A", "", sound ({}), {}, row.order);
        const auto parsed = juce::JSON::parse (text);
        EXPECT_EQ (parsed.getDynamicObject()->hasProperty ("order"), row.present);
        if (row.present)
        {
            EXPECT_EQ ((int) parsed["order"], row.order);
        }
        // The two empty containers are laid out differently: tags close on the same line, while
        // the braces of parameters stand on two lines.
        EXPECT_TRUE (masked (text.toStdString()).find ("\"tags\": [],\r\n  \"parameters\": {\r\n  }\r\n}") !=
                     std::string::npos)
            << text;
    }
}

TEST_F (PresetDocument, FailuresAndTheirMessages)
{
    const auto set = sound ({ { "engine", 1.0f } });
    // Blank names count as empty. Each slash becomes the three bytes "%2F", so 51 of them make 153
    // bytes, over the limit of 150, though the name itself has only 51 characters.
    const struct
    {
        juce::String name;
        const char* message;
    } rows[] = {
        { "", "Preset name is empty" },
        { " \t ", "Preset name is empty" },
        { juce::String::repeatedString ("/", 51), "Preset name is too long" },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto result = store.save (row.name, {}, set, {}, false, 0);
        EXPECT_EQ (result.getErrorMessage(), row.message);
        // The name is checked before any folder is made, so a refused save leaves no "User" folder
        // behind.
        EXPECT_FALSE (store.getUserDirectory().exists());
    }

    // A folder where the file should go, empty or not: nothing written, nothing left behind.
    for (bool withContent : { true, false })
    {
        // The empty folder needs its own round: juce::File::deleteFile can remove an empty folder,
        // so a writer that cleared the target first would succeed there and fail only on the full
        // one.
        SCOPED_TRACE (withContent);
        const auto target = store.getUserDirectory().getChildFile ("Blocked.json");
        ASSERT_TRUE (target.createDirectory());
        if (withContent)
            target.getChildFile ("inside.txt").replaceWithText ("x");
        const auto result = store.save ("Blocked", {}, set, {}, false, 0);
        EXPECT_EQ (result.getErrorMessage(), "Could not write preset file");
        EXPECT_TRUE (target.isDirectory());
        // Hidden files are listed too, so a temporary file left by the failed write would show up
        // here.
        EXPECT_EQ (filesIn (store.getUserDirectory()), juce::StringArray ("Blocked.json"));
        target.deleteRecursively();
    }
}

TEST_F (PresetDocument, SavingTwiceKeepsOneFileWithTheSecondSound)
{
    ASSERT_TRUE (store.save ("Pad", "first", sound ({ { "engine", 1.0f } }), { "pad" }, false, 0).wasOk());
    const auto file = store.getUserDirectory().getChildFile ("Pad.json");

    // The browser marks it a favourite; saving again clears the mark.
    auto parsed = juce::JSON::parse (file);
    // The mark is set by editing the file directly, so the second save meets a document that the
    // store did not write in this form.
    parsed.getDynamicObject()->setProperty ("favorite", true);
    file.replaceWithText (juce::JSON::toString (parsed));

    ASSERT_TRUE (store.save ("Pad", "second", sound ({ { "engine", 2.0f } }), { "pad" }, false, 0).wasOk());
    EXPECT_EQ (filesIn (store.getUserDirectory()), juce::StringArray ("Pad.json"));
    parsed = juce::JSON::parse (file);
    EXPECT_EQ (parsed["prompt"].toString(), "second");
    EXPECT_EQ ((double) parsed["parameters"]["engine"], 2.0);
    EXPECT_FALSE ((bool) parsed["favorite"]);
}

TEST_F (PresetDocument, TimeStampsInEveryTimeZone)
{
    // Zones east and west of UTC, three of them with offsets that are not whole hours, so the
    // minutes of the offset are tested as well as its sign.
    const char* zones[] = { "UTC0", "Asia/Kolkata", "America/St_Johns", "America/Los_Angeles", "Pacific/Chatham" };
    const auto* previous = std::getenv ("TZ");
    // Copied at once, since later setenv calls may invalidate the text that getenv points to.
    // Afterwards the pointer serves only to tell an unset variable from an empty one.
    const std::string saved = previous != nullptr ? previous : "";
    // juce::Time counts months from 0, so the 2 is March.
    const juce::Time moment (2025, 2, 14, 9, 5, 7, 250, false); // UTC; also read in March in the north
    for (auto* zone : zones)
    {
        // Changing TZ must be followed by tzset, which makes the C library read the variable again
        // before the stamp is built.
        SCOPED_TRACE (zone);
        ::setenv ("TZ", zone, 1);
        ::tzset();
        const auto text = PresetStore::createdAtText (moment);
        EXPECT_TRUE (std::regex_match (text.toStdString(), isoTime)) << text;
        EXPECT_EQ (juce::Time::fromISO8601 (text), moment) << text;
    }
    ::setenv ("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ (PresetStore::createdAtText (moment), "2025-03-14T09:05:07.250Z");
    ::setenv ("TZ", "America/St_Johns", 1);
    ::tzset();
    // Summer time is already in force there on 14 March 2025, so the offset is -02:30 and not the
    // standard -03:30: 09:05 less 2:30 gives 06:35.
    EXPECT_EQ (PresetStore::createdAtText (moment), "2025-03-14T06:35:07.250-02:30");
    // An unset TZ has to be unset again, because an empty one does not select the system's own
    // zone.
    if (previous != nullptr)
        ::setenv ("TZ", saved.c_str(), 1);
    else
        ::unsetenv ("TZ");
    ::tzset();
}

TEST_F (PresetDocument, GermanLocaleWritesTheSameBytes)
{
    const CQ7FactoryPresets::Bank bank = {
        { "Alpha", "first", { "pad", "soft" }, { { "engine", 0.0 }, { "outputGain", -12.0 } } },
    };
    const auto set = sound ({ { "fxSlot1P2", 0.3f }, { "outputGain", -13.3f } });
    // Both reference results are made before the locale changes, so the later comparisons show its
    // effect alone.
    const auto inC = masked (PresetStore::buildJson ("Lead", "x", set, { "lead" }, 3).toStdString());
    const auto fingerprintInC = PresetStore::bankFingerprint (bank);

    // Kept as a std::string because the next setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    // A failed call returns null and leaves the locale unchanged, so skipping here needs no
    // restore.
    if (std::setlocale (LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup makes it)";
    char buffer[32];
    std::snprintf (buffer, sizeof (buffer), "%.2f", 0.5);
    EXPECT_STREQ (buffer, "0,50"); // the locale is really in force

    const auto stamp = PresetStore::createdAtText (juce::Time::getCurrentTime());
    const auto parsed = juce::Time::fromISO8601 (stamp);
    EXPECT_TRUE (std::regex_match (stamp.toStdString(), isoTime)) << stamp;
    EXPECT_LT (std::abs ((parsed - juce::Time::getCurrentTime()).inSeconds()), 5.0);
    EXPECT_EQ (masked (PresetStore::buildJson ("Lead", "x", set, { "lead" }, 3).toStdString()), inC);
    EXPECT_EQ (PresetStore::bankFingerprint (bank), fingerprintInC);
    // The literal also catches a change in the calculation itself, which comparing two results of
    // the same run cannot show.
    EXPECT_EQ (PresetStore::bankFingerprint (bank), 0x964d913fad8aeef6ull);

    // A saved file must match buildJson byte for byte once the time is masked, so the reference
    // text serves for both.
    ASSERT_TRUE (store.save ("Lead", "x", set, { "lead" }, false, 3).wasOk());
    EXPECT_EQ (masked (bytesOf (store.getUserDirectory().getChildFile ("Lead.json"))), inC);
    std::setlocale (LC_ALL, previous.c_str());
}
