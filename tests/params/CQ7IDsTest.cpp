/*
 * Holds the parameter table to a fixed numbering and checks that the ways of reaching a parameter
 * agree with it. Lookups by ID must return pointers into the row table, generated constants must
 * follow the same order, and family accessors must list their members by index. Expected rows are
 * computed from literal formulas and not read from the table, so an inserted, removed or moved row
 * shows up as a failure. Other tests check scopes, help texts, envelope roles, simultaneous first
 * lookups and the results for unknown names.
 */
#include "params/CQ7IDs.h"

#include "support/JuceAssertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace
{
// Pairs a constant's declared name, turned into a string by the macro below, with the object
// itself. A constant built with a misspelt ID then differs from its own name.
struct NamedConstant
{
    const char* name;
    const juce::ParameterID* constant;
};

// The constants as the compiler sees them, paired with the names they were declared under.
const NamedConstant kConstants[] = {
#define CQ7_PARAM(name, scope, family, index, help) { #name, &CQ7IDs::name },
#include "params/ParamRows.def"
#undef CQ7_PARAM
};

// Turns the found pointer into a row number by subtracting the start of the table, which works
// because a found row lies inside kRows. An unknown ID gives -1, a value that no expected row has.
int rowOf (const char* id)
{
    auto* row = CQ7IDs::findRow (id);
    return row == nullptr ? -1 : static_cast<int> (row - CQ7IDs::kRows.data());
}

// Lets a null pointer be compared as text. Null and "" both come out empty, so a caller that must
// tell them apart needs a null check of its own.
juce::String text (const char* s)
{
    return s == nullptr ? juce::String() : juce::String (s);
}
} // namespace

TEST (ParamIds, FindRowGivesTheRowWithItsFields)
{
    struct Case
    {
        const char* id;
        int row;
        CQ7IDs::ParamScope scope;
        const char* family;
        int index;
        // Help has three distinct states: a null pointer, an empty string and real text. Treating
        // null and empty alike would hide a row that moved from one state to the other.
        enum
        {
            NullHelp,
            EmptyHelp,
            SomeHelp
        } help;
    };
    // The index counts from zero within the family and follows the last number fastest.
    // "part16QC8" has 15 * 8 + 7 = 127, and its row is 410 + 127 = 537; "fxSlot8P12" has 7 * 12 +
    // 11 = 95 and row 49 + 95 = 144. Rows without a family carry null and -1.
    const Case cases[] = {
        { "fxSlot1P1", 49, CQ7IDs::Patch, "fxFrame", 0, Case::NullHelp },
        { "fxSlot8P12", 144, CQ7IDs::Patch, "fxFrame", 95, Case::NullHelp },
        { "part16QC8", 537, CQ7IDs::Host, "partQC", 127, Case::EmptyHelp },
        { "hostBypass", 198, CQ7IDs::HostGlobal, nullptr, -1, Case::SomeHelp },
        { "osc1Wave", 0, CQ7IDs::Patch, nullptr, -1, Case::SomeHelp },
        { "fxSlot3", 43, CQ7IDs::Patch, "fxSlot", 2, Case::SomeHelp },
        { "masterVolume", 195, CQ7IDs::Host, nullptr, -1, Case::SomeHelp },
        { "fmOp4D", 223, CQ7IDs::Patch, "fmOpD", 3, Case::SomeHelp },
        { "part7Solo", 363, CQ7IDs::Host, "partSolo", 6, Case::EmptyHelp },
        { "fxSlot8On", 545, CQ7IDs::Patch, "fxSlotOn", 7, Case::SomeHelp },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* row = CQ7IDs::findRow (c.id);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row - CQ7IDs::kRows.data(), c.row);
        EXPECT_STREQ (row->id, c.id);
        EXPECT_EQ (row->scope, c.scope);
        EXPECT_EQ (text (row->family), text (c.family));
        // Needed beside the text comparison, which can't tell a null family from an empty one.
        EXPECT_EQ (row->family == nullptr, c.family == nullptr);
        EXPECT_EQ (row->index, c.index);
        EXPECT_EQ (row->help == nullptr, c.help == Case::NullHelp);
        if (c.help != Case::NullHelp)
        {
            EXPECT_EQ (std::strlen (row->help) == 0, c.help == Case::EmptyHelp);
        }
    }
}

TEST (ParamIds, FindRowIsExact)
{
    // Near misses of real IDs: wrong case, a space at either end, a number one past the last slot,
    // part, control or frame position, and a bare prefix. A lookup that trimmed, ignored case or
    // matched prefixes would fail here.
    for (auto* id : { "", "OSC1WAVE", "Osc1Wave", "osc1Wave ", " osc1Wave", "fxSlot9P1", "fxSlot9", "part17QC1",
                      "part1QC9", "fxSlot1P13", "osc1" })
        EXPECT_EQ (CQ7IDs::findRow (id), nullptr) << "'" << id << "'";
    // The correct spelling still finds row 0, so the null results above don't come from a lookup
    // that finds nothing at all.
    EXPECT_EQ (rowOf ("osc1Wave"), 0);
}

TEST (ParamIds, RowOrderFollowsTheTable)
{
    // The first and last ID of every band of the row order.
    const std::pair<int, const char*> anchors[] = {
        { 0, "osc1Wave" },           { 9, "osc1Symmetry" },      { 10, "osc2Wave" },       { 19, "osc2Symmetry" },
        { 20, "subOctave" },         { 29, "filterEnvAmt" },     { 30, "filterKeyTrk" },   { 40, "env3R" },
        { 41, "fxSlot1" },           { 48, "fxSlot8" },          { 49, "fxSlot1P1" },      { 60, "fxSlot1P12" },
        { 61, "fxSlot2P1" },         { 144, "fxSlot8P12" },      { 145, "lfoSkew" },       { 147, "oscUnisonWidth" },
        { 148, "fmOp1Fixed" },       { 149, "fmOp1FixedHz" },    { 159, "fmOp6FixedHz" },  { 160, "oscSync" },
        { 162, "velCurve" },         { 163, "lfoStep1" },        { 170, "lfoStep8" },      { 171, "fEnvA" },
        { 180, "lfoShape" },         { 181, "lfoDest" },         { 190, "glideTime" },     { 191, "voiceMode" },
        { 194, "outputGain" },       { 195, "masterVolume" },    { 196, "oversampling" },  { 197, "pitchBendRange" },
        { 198, "hostBypass" },       { 199, "engine" },          { 201, "fmFeedback" },    { 202, "fmOp1Ratio" },
        { 207, "fmOp1R" },           { 208, "fmOp2Ratio" },      { 237, "fmOp6R" },        { 238, "ksExcite" },
        { 247, "grPositionJitter" }, { 248, "grSize" },          { 257, "addEvenOddMix" }, { 258, "addDriftAmount" },
        { 267, "modalDamping" },     { 268, "modalInharmonic" }, { 277, "wtPosB" },        { 278, "wtTuneB" },
        { 287, "wtMorphDepth" },     { 288, "masterTranspose" }, { 289, "mod1Src" },       { 291, "mod1Amt" },
        { 312, "mod8Amt" },          { 313, "arpEnabled" },      { 322, "lfo2Amount" },    { 323, "lfo2Sync" },
        { 325, "mpeEnabled" },       { 329, "pitchEnvDecay" },   { 330, "part1Level" },    { 334, "part1Output" },
        { 409, "part16Output" },     { 410, "part1QC1" },        { 418, "part2QC1" },      { 537, "part16QC8" },
        { 538, "fxSlot1On" },        { 545, "fxSlot8On" },
    };
    // Anchors pin the edges of each band, so a row slipped into a band shifts the anchors after it
    // and the first failing one shows roughly where.
    for (auto& [row, id] : anchors)
        EXPECT_STREQ (CQ7IDs::kRows[(size_t) row].id, id) << "row " << row;

    // Families by their row formulas.
    for (int s = 1; s <= 8; ++s)
        for (int p = 1; p <= 12; ++p)
            EXPECT_EQ (rowOf (("fxSlot" + juce::String (s) + "P" + juce::String (p)).toRawUTF8()),
                       49 + 12 * (s - 1) + (p - 1));
    // Suffixes in the order their rows follow one another within an operator. With six rows per
    // operator, "fmOp4D" is at 202 + 6 * 3 + 3 = 223.
    const char* fmSuffixes[] = { "Ratio", "Level", "A", "D", "S", "R" };
    for (int k = 1; k <= 6; ++k)
    {
        // The two fixed-frequency rows alternate per operator, hence the step of 2: "fmOp3Fixed"
        // is row 152 and "fmOp3FixedHz" row 153. The temporary string lives until the end of the
        // full expression, so its raw pointer is valid during the lookup.
        EXPECT_EQ (rowOf (("fmOp" + juce::String (k) + "Fixed").toRawUTF8()), 148 + 2 * (k - 1));
        EXPECT_EQ (rowOf (("fmOp" + juce::String (k) + "FixedHz").toRawUTF8()), 149 + 2 * (k - 1));
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ (rowOf (("fmOp" + juce::String (k) + fmSuffixes[j]).toRawUTF8()), 202 + 6 * (k - 1) + j);
    }
    const char* modSuffixes[] = { "Src", "Dst", "Amt" };
    // Three rows per modulation slot: "mod8Amt" is at 289 + 3 * 7 + 2 = 312, directly before
    // "arpEnabled".
    for (int i = 1; i <= 8; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (rowOf (("mod" + juce::String (i) + modSuffixes[j]).toRawUTF8()), 289 + 3 * (i - 1) + j);
    const char* mixSuffixes[] = { "Level", "Pan", "Mute", "Solo", "Output" };
    for (int n = 1; n <= 16; ++n)
    {
        // Mixer rows are grouped by part and not by control, so "part7Solo" is at 330 + 5 * 6 + 3
        // = 363.
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ (rowOf (("part" + juce::String (n) + mixSuffixes[j]).toRawUTF8()), 330 + 5 * (n - 1) + j);
        // The quick controls form a separate band after the mixer rows of all 16 parts: 330 + 5 *
        // 16 = 410 is where "part1QC1" begins.
        for (int m = 1; m <= 8; ++m)
            EXPECT_EQ (rowOf (("part" + juce::String (n) + "QC" + juce::String (m)).toRawUTF8()),
                       410 + 8 * (n - 1) + (m - 1));
    }
}

TEST (ParamIds, ConstantsMatchTheirNamesAndRows)
{
    // Fatal because the loop uses one index for both arrays; with unequal sizes it could read past
    // the end of the table.
    ASSERT_EQ (std::size (kConstants), CQ7IDs::kRows.size());
    std::set<juce::String> seen;
    for (size_t k = 0; k < std::size (kConstants); ++k)
    {
        auto& c = kConstants[k];
        const auto idText = c.constant->getParamID();
        EXPECT_EQ (idText, juce::String (c.name));
        // JUCE takes the version hint into account when it orders Audio Unit parameters, so a
        // parameter with a different hint could change its place there.
        EXPECT_EQ (c.constant->getVersionHint(), 1) << c.name;
        // Compares by position and not by lookup, so two constants that swapped places fail even
        // though both IDs exist.
        EXPECT_EQ (idText, juce::String (CQ7IDs::kRows[k].id)) << "row " << k;
        // Inserting into the set reports false for an ID that is already there, which exposes a
        // duplicate.
        EXPECT_TRUE (seen.insert (idText).second) << "repeated " << c.name;

        // Lower camel case ASCII letters and digits, 5 to 16 characters.
        EXPECT_TRUE (idText.length() >= 5 && idText.length() <= 16) << c.name;
        EXPECT_TRUE (idText.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")) << c.name;
        EXPECT_TRUE (juce::CharacterFunctions::isLowerCase (idText[0])) << c.name;
    }
}

TEST (ParamIds, ScopesHelpTextsAndFamiliesAreConsistent)
{
    int scopes[3] {};
    int withText = 0, empty = 0, null = 0;
    // Collects the member indices seen under each family name; the gap check after the loop
    // depends on these sets being complete.
    std::map<juce::String, std::set<int>> members;

    for (auto& row : CQ7IDs::kRows)
    {
        // The scope is used as an array index on the next line, so a value outside 0 to 2 has to
        // end the test first.
        ASSERT_TRUE (row.scope >= 0 && row.scope <= 2) << row.id;
        ++scopes[row.scope];
        if (row.help == nullptr)
            ++null;
        else if (*row.help == 0)
            ++empty;
        else
            ++withText;

        // A row outside a family must have index -1 and help text of its own.
        if (row.family == nullptr)
        {
            EXPECT_EQ (row.index, -1) << row.id;
            EXPECT_TRUE (row.help != nullptr && *row.help != 0) << "single without help: " << row.id;
        }
        else
        {
            // A set drops repeats silently, so a duplicate index is caught here, at the moment of
            // insertion, while the row's ID is still at hand for the message.
            EXPECT_TRUE (members[row.family].insert (row.index).second) << "repeated index " << row.id;
            // Within families, null help belongs to the "fxFrame" rows alone and empty help to the
            // rows whose ID starts with "part". Both checks are equalities, so they also fail when
            // such a row gains a text or another family loses one.
            const bool composed = std::strcmp (row.family, "fxFrame") == 0;
            const bool mixer = juce::String (row.id).startsWith ("part");
            EXPECT_EQ (row.help == nullptr, composed) << row.id;
            EXPECT_EQ (row.help != nullptr && *row.help == 0, mixer) << row.id;
        }

        // Help has to stay a single line of bounded length; the length is counted in bytes, so a
        // non-ASCII character counts more than once.
        if (row.help != nullptr)
        {
            EXPECT_LE (std::strlen (row.help), 850u) << row.id;
            EXPECT_FALSE (juce::String (row.help).containsAnyOf ("\n\r\t")) << row.id;
        }
    }

    // The two groups of totals describe the same rows: 333 + 210 + 3 and 242 + 208 + 96 both make
    // 546. The 208 empty texts are 16 parts with 5 mixer rows and 8 quick controls each, and the
    // 96 nulls are 8 slots with 12 frame rows each. Adding a parameter changes one number in each
    // group.
    EXPECT_EQ (scopes[CQ7IDs::Patch], 333);
    EXPECT_EQ (scopes[CQ7IDs::Host], 210);
    EXPECT_EQ (scopes[CQ7IDs::HostGlobal], 3);
    EXPECT_EQ (withText, 242);
    EXPECT_EQ (empty, 208);
    EXPECT_EQ (null, 96);

    EXPECT_EQ (members.size(), 21u);
    for (auto& [family, indices] : members)
    {
        ASSERT_FALSE (indices.empty());
        EXPECT_EQ (*indices.begin(), 0) << family;
        // The indices are distinct and start at 0, so the largest equals the size minus one only
        // if none is missing. Indices 0, 1 and 3 would give 3 against an expected 2.
        EXPECT_EQ (*indices.rbegin(), (int) indices.size() - 1) << family << " has a gap";
    }
}

TEST (ParamIds, HelpTexts)
{
    EXPECT_STREQ (CQ7IDs::findRow ("fxSlot1")->help,
                  "Effect in chain slot 1. Effects run in slot order and empty slots are skipped. "
                  "The slot's On switch bypasses the effect without removing it.");
    EXPECT_STREQ (CQ7IDs::findRow ("polyVoices")->help,
                  "Polyphony: 1 = mono, 4/8/16 = poly. Higher counts allow chords but use more CPU.");
    EXPECT_STREQ (CQ7IDs::findRow ("masterTranspose")->help,
                  "Shifts every note up or down in semitones. Affects the whole patch, all engines.");

    // A family member's own text names its number, and no two members share a text.
    std::set<juce::String> texts;
    for (auto& row : CQ7IDs::kRows)
    {
        // Rows outside a family have no number to name, and rows without their own text have
        // nothing to check.
        if (row.family == nullptr || row.help == nullptr || *row.help == 0)
            continue;
        const juce::String help (row.help);
        // Texts count from one while indices count from zero: "fxSlot3" has index 2 and must
        // mention 3. Matching a whole word keeps a 13 from passing as a 3.
        EXPECT_TRUE (help.containsWholeWord (juce::String (row.index + 1))) << row.id << ": " << row.help;
        EXPECT_TRUE (texts.insert (help).second) << row.id;
    }
}

TEST (ParamIds, ConcurrentFirstLookupsAgree)
{
    // Each test runs in its own process, so this is the first lookup of the index.
    std::atomic<int> ready { 0 };
    std::atomic<bool> go { false };
    const char* ids[] = { "fxSlot8P12", "part16QC8" };
    const CQ7IDs::ParamRow* found[2] {};

    auto worker = [&] (int i)
    {
        ready.fetch_add (1);
        while (! go.load())
            std::this_thread::yield();
        // Each thread writes its own element, and the joins below come before the reads, so the
        // plain array needs no lock.
        found[i] = CQ7IDs::findRow (ids[i]);
    };
    std::thread a (worker, 0), b (worker, 1);
    while (ready.load() < 2)
        std::this_thread::yield();
    go.store (true);
    a.join();
    b.join();

    // Comparing addresses shows that both threads got rows of the one table, at the right
    // positions, and not copies or half-built results.
    EXPECT_EQ (found[0], &CQ7IDs::kRows[144]);
    EXPECT_EQ (found[1], &CQ7IDs::kRows[537]);
}

TEST (ParamFamilies, AccessorsHoldTheirMembersInOrder)
{
    // One family's members as a vector, so that arrays of different lengths fit in one table, with
    // a function that builds the expected ID from the zero-based position.
    struct Family
    {
        std::vector<juce::ParameterID> ids;
        std::function<juce::String (int)> expected;
    };
    auto vec = [] (const auto& array) { return std::vector<juce::ParameterID> (array.begin(), array.end()); };
    auto s = [] (int n) { return juce::String (n); };

    // For two-level families, division picks the outer number and the remainder the inner one.
    // Frame position 12 gives slot 12 / 12 + 1 = 2 and P 12 % 12 + 1 = 1, so "fxSlot2P1". The
    // lambdas capture the local helper by reference and must not outlive this test.
    const Family families[] = {
        { vec (CQ7IDs::fxSlotParamIds()), [&] (int i) { return "fxSlot" + s (i + 1); } },
        { vec (CQ7IDs::fxFrameParamIds()), [&] (int i) { return "fxSlot" + s (i / 12 + 1) + "P" + s (i % 12 + 1); } },
        { vec (CQ7IDs::fmOpFixedParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "Fixed"; } },
        { vec (CQ7IDs::fmOpFixedHzParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "FixedHz"; } },
        { vec (CQ7IDs::lfoStepParamIds()), [&] (int i) { return "lfoStep" + s (i + 1); } },
        { vec (CQ7IDs::fmOpRatioParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "Ratio"; } },
        { vec (CQ7IDs::fmOpLevelParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "Level"; } },
        { vec (CQ7IDs::fmOpAParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "A"; } },
        { vec (CQ7IDs::fmOpDParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "D"; } },
        { vec (CQ7IDs::fmOpSParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "S"; } },
        { vec (CQ7IDs::fmOpRParamIds()), [&] (int i) { return "fmOp" + s (i + 1) + "R"; } },
        { vec (CQ7IDs::modSrcParamIds()), [&] (int i) { return "mod" + s (i + 1) + "Src"; } },
        { vec (CQ7IDs::modDstParamIds()), [&] (int i) { return "mod" + s (i + 1) + "Dst"; } },
        { vec (CQ7IDs::modAmtParamIds()), [&] (int i) { return "mod" + s (i + 1) + "Amt"; } },
        { vec (CQ7IDs::partLevelParamIds()), [&] (int i) { return "part" + s (i + 1) + "Level"; } },
        { vec (CQ7IDs::partPanParamIds()), [&] (int i) { return "part" + s (i + 1) + "Pan"; } },
        { vec (CQ7IDs::partMuteParamIds()), [&] (int i) { return "part" + s (i + 1) + "Mute"; } },
        { vec (CQ7IDs::partSoloParamIds()), [&] (int i) { return "part" + s (i + 1) + "Solo"; } },
        { vec (CQ7IDs::partOutputParamIds()), [&] (int i) { return "part" + s (i + 1) + "Output"; } },
        { vec (CQ7IDs::partQCParamIds()), [&] (int i) { return "part" + s (i / 8 + 1) + "QC" + s (i % 8 + 1); } },
        { vec (CQ7IDs::fxSlotOnParamIds()), [&] (int i) { return "fxSlot" + s (i + 1) + "On"; } },
    };
    // Sizes in the order of the families above. The fatal size check in the loop stops a short
    // family from being passed over with too few comparisons.
    const size_t sizes[] = { 8, 96, 6, 6, 8, 6, 6, 6, 6, 6, 6, 8, 8, 8, 16, 16, 16, 16, 16, 128, 8 };

    size_t total = 0;
    for (size_t f = 0; f < std::size (families); ++f)
    {
        auto& family = families[f];
        ASSERT_EQ (family.ids.size(), sizes[f]) << "family " << f;
        total += family.ids.size();
        for (size_t i = 0; i < family.ids.size(); ++i)
        {
            EXPECT_EQ (family.ids[i].getParamID(), family.expected ((int) i));
            EXPECT_EQ (family.ids[i].getVersionHint(), 1);
        }
    }
    // Of the 546 rows in the table 400 belong to families, which leaves 146 single parameters. A
    // family added to the table needs an entry here as well.
    EXPECT_EQ (total, 400u);

    // Kept objects: the same array on every call.
    EXPECT_EQ (&CQ7IDs::partQCParamIds(), &CQ7IDs::partQCParamIds());
    EXPECT_EQ (CQ7IDs::fxFrameIds()[12], "fxSlot2P1");
    EXPECT_EQ (CQ7IDs::fxFrameIds()[95], "fxSlot8P12");
    EXPECT_EQ (CQ7IDs::fxSlotIds()[7], "fxSlot8");
    EXPECT_EQ (CQ7IDs::fxSlotOnIds()[0], "fxSlot1On");
}

TEST (ParamFamilies, ParamIdsOfUnknownOrWrongSizes)
{
    // The accessor asserts on each of these in a Debug build; that is what a wrong call should do.
    const CQ7Test::JuceAssertions::Expected wrongCalls;
    // Family names are matched exactly: wrong case, a plural or an empty name gives IDs with empty
    // text and hint 0, the state of a default-made ID.
    for (auto* family : { "fxslot", "FxSlot", "fxSlots", "" })
        for (auto& id : CQ7IDs::paramIdsOf<8> (family))
        {
            EXPECT_TRUE (id.getParamID().isEmpty()) << family;
            EXPECT_EQ (id.getVersionHint(), 0) << family;
        }

    // Asks for twice as many entries as the family has. Entry 7 is "fxSlot8" with hint 1, while
    // entries 8 to 15 stay empty with hint 0.
    const auto wide = CQ7IDs::paramIdsOf<16> ("fxSlot");
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (wide[(size_t) i].getParamID(), i < 8 ? "fxSlot" + juce::String (i + 1) : juce::String());
        EXPECT_EQ (wide[(size_t) i].getVersionHint(), i < 8 ? 1 : 0);
    }

    // A too-small array keeps the members that fit and writes nothing past its end.
    const auto narrow = CQ7IDs::paramIdsOf<4> ("fxSlot");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (narrow[(size_t) i].getParamID(), "fxSlot" + juce::String (i + 1));
}

TEST (ParamFamilies, HostGlobalList)
{
    const auto& ids = hostGlobalParameterIDs();
    // The list is in row order, 198, 288 and 325, and its length matches the three rows counted
    // with the HostGlobal scope.
    EXPECT_EQ (ids, juce::StringArray ({ "hostBypass", "masterTranspose", "mpeEnabled" }));
    // Equal addresses mean that one kept list is handed out on both calls, so a caller may hold
    // the reference between calls.
    EXPECT_EQ (&ids, &hostGlobalParameterIDs());
}

TEST (ParamFamilies, EnvelopeRoles)
{
    struct Case
    {
        const char* id;
        int group, stage;
    };
    // Groups 0 to 2 are the aEnv, env3 and fEnv envelopes, and the operators follow from 3, so
    // operator 6 gives 2 + 6 = 8. Stages 0 to 3 stand for A, D, S and R.
    const Case cases[] = {
        { "aEnvA", 0, 0 },  { "aEnvR", 0, 3 },  { "env3D", 1, 1 },  { "fEnvS", 2, 2 },
        { "fmOp1A", 3, 0 }, { "fmOp6R", 8, 3 }, { "fmOp3S", 5, 2 },
    };
    for (auto& c : cases)
    {
        auto role = CQ7IDs::adsrRoleOf (c.id);
        EXPECT_EQ (role.group, c.group) << c.id;
        EXPECT_EQ (role.stage, c.stage) << c.id;
    }
    // A negative stage marks an ID that is no envelope stage. The group is not checked for these,
    // so callers should test the stage first.
    for (auto* id : { "fmOp1Level", "osc1Tune", "", "aenva", "aEnvA " })
        EXPECT_LT (CQ7IDs::adsrRoleOf (id).stage, 0) << "'" << id << "'";
}
