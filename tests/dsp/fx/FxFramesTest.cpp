/*
 * Checks the catalogue of effect frames against a CSV table and against the JUCE parameters that
 * serve as the frames' templates. Rows come in through loadTable and are compared with what CQ7Fx
 * finds by kind and index or by legacy ID. Further tests push normalised, plain, out-of-range and
 * NaN values through the quantiser, the plain-value conversion and SlotReader, and compare the
 * results with private parameter copies or worked-out numbers. The catalogue and its templates are
 * shared between the tests, so a test must not store a value into a template.
 */
#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/CQ7FxStore.h"
#include "params/CQ7Choices.h"
#include "params/CQ7FloatParameter.h"
#include "params/CQ7FxTemplates.h"
#include "params/CQ7SwitchParameter.h"
#include "params/ParameterCache.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
// One row of the frame table, as kept in tests/data/fx_frames.csv.
struct TableRow
{
    int kind = 0;
    // Zero-based, while the table counts from one.
    int index = 0;
    std::string legacyId, label, key, fullName, templateKind;
    float start = 0, end = 0, interval = 0, skew = 0;
    std::string defaultText;
    std::string unit, attrLabel, caption;
    float glideMs = 0;

    // Names the row in failure messages, with the zero-based index that frameFor takes.
    std::string where() const
    {
        return legacyId + " (kind " + std::to_string (kind) + ", frame " + std::to_string (index) + ")";
    }
};

// A lone dash marks a text the row does not have; the tests then expect a null caption or no
// label.
std::string orEmpty (const std::string& field)
{
    return field == "-" ? std::string() : field;
}

// Reads the table row by row. The checks in here are EXPECTs because gtest's ASSERT macros return
// without a value and so cannot stand in a function that returns one. A missing file therefore
// yields an empty vector, and callers that depend on the row count must assert it themselves.
std::vector<TableRow> loadTable()
{
    std::ifstream in (CQ7_TEST_DATA_DIR "/fx_frames.csv");
    EXPECT_TRUE (in.good()) << "fx_frames.csv is missing";

    std::vector<TableRow> rows;
    std::string line;
    std::getline (in, line); // column names
    while (std::getline (in, line))
    {
        if (line.empty())
            continue;
        std::vector<std::string> f;
        std::stringstream cells (line);
        // Cells are split at every comma with no quoting, so no text in the table may contain one.
        for (std::string cell; std::getline (cells, cell, ',');)
            f.push_back (cell);
        EXPECT_EQ (f.size(), 16u) << line;
        // The cells below are read by fixed position up to f[15], so a row of another width is
        // reported and left out rather than indexed past its end.
        if (f.size() != 16)
            continue;

        TableRow r;
        r.kind = std::stoi (f[0]);
        // The cell is one leading character and a one-based number: "P3" loses its first character
        // and becomes 3 - 1 = 2.
        r.index = std::stoi (f[1].substr (1)) - 1;
        r.legacyId = f[2];
        r.label = f[3];
        r.key = f[4];
        r.fullName = f[5];
        r.templateKind = f[6];
        // The catalogue test compares these floats exactly, so the table's text must parse to the
        // very float the code holds. std::stof throws on a cell that does not start with a number.
        r.start = std::stof (f[7]);
        r.end = std::stof (f[8]);
        r.interval = std::stof (f[9]);
        r.skew = std::stof (f[10]);
        r.defaultText = f[11];
        r.unit = orEmpty (f[12]);
        r.attrLabel = orEmpty (f[13]);
        r.caption = orEmpty (f[14]);
        r.glideMs = std::stof (f[15]);
        rows.push_back (r);
    }
    return rows;
}

// The plain default of a row: a number, an item index with its item ("3 (1/4)"), or on / off.
float plainDefault (const TableRow& r)
{
    if (r.defaultText == "on")
        return 1.0f;
    if (r.defaultText == "off")
        return 0.0f;
    // std::stof stops at the first character that is not part of the number, so "3 (1/4)" gives 3.
    return std::stof (r.defaultText);
}

// Maps the table's template column to the live choice list it names. "float", "bool" and unknown
// texts give null, so a new choice list used in the table needs an entry here before the catalogue
// test can pass.
const juce::StringArray* choiceList (const std::string& templateKind)
{
    static const std::map<std::string, const juce::StringArray*> lists {
        { "choice CQ7Choices::modFxType", &CQ7Choices::modFxType },
        { "choice CQ7Choices::syncTimeOrOff", &CQ7Choices::syncTimeOrOff },
        { "choice CQ7Choices::syncTime", &CQ7Choices::syncTime },
        { "choice CQ7Choices::reverbMode", &CQ7Choices::reverbMode },
        { "choice CQ7Choices::distortionTypes", &CQ7Choices::distortionTypes },
        { "choice CQ7Choices::fxFilterType", &CQ7Choices::fxFilterType },
    };
    const auto it = lists.find (templateKind);
    return it != lists.end() ? it->second : nullptr;
}

// Finds a frame by legacy ID for tests that need a reference. An unknown ID is recorded as a
// failure, and the caller gets an empty static frame, which outlives the call, so that the test
// can run on instead of following a null pointer.
const CQ7Fx::Frame& frameNamed (const char* legacyId)
{
    FxKind kind {};
    int index = -1;
    const bool found = CQ7Fx::findLegacy (legacyId, kind, index);
    EXPECT_TRUE (found) << legacyId;
    static const CQ7Fx::Frame none;
    const auto* frame = found ? CQ7Fx::frameFor (kind, index) : nullptr;
    return frame != nullptr ? *frame : none;
}

// A fresh parameter with the template's range, to compare against what the shared one would do.
std::unique_ptr<juce::RangedAudioParameter> privateCopy (const juce::RangedAudioParameter& shared)
{
    const juce::ParameterID id { shared.getParameterID(), 1 };
    // The kind of copy follows the kind of template, because switches, choices and floats each
    // round a stored value in their own way. The default given here does not matter: the test sets
    // a value before it reads one.
    if (shared.isBoolean())
        return std::make_unique<CQ7SwitchParameter> (id, "copy", false);
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&shared))
        return std::make_unique<juce::AudioParameterChoice> (id, "copy", choice->choices, 0);
    const auto range = shared.getNormalisableRange();
    // A plain JUCE float parameter converts to the plain value when it stores and back when it is
    // read, so its getValue shows the effect of the range's limits, step and skew.
    return std::make_unique<juce::AudioParameterFloat> (id, "copy", range, range.start);
}

class FxFrames : public ::testing::Test
{
protected:
    // Keeps JUCE initialised for the length of one test; gtest builds a new fixture for each.
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

// Compares the table with the catalogue in both directions: the counts per kind first, so that
// neither side can hold extra frames, then each row's frame and template in detail.
TEST_F (FxFrames, CatalogueHoldsExactlyTheTableRows)
{
    const auto table = loadTable();
    // The sizes are asserted before the loop below uses a row's number to index the templates.
    ASSERT_EQ (table.size(), static_cast<size_t> (CQ7Limits::kFxFrames));

    // Indexed by kind; kind 0 is no effect and has no frames. The counts add up to 61, which
    // kFxFrames has to equal. Adding a frame means changing its kind's number here along with the
    // table.
    const int expectedCounts[CQ7Limits::kFxKinds] = { 0, 7, 9, 8, 6, 6, 7, 12, 6 };
    int tableCounts[CQ7Limits::kFxKinds] = {};
    for (const auto& r : table)
        ++tableCounts[r.kind];

    const auto& store = CQ7Fx::detail::store();
    const auto& templates = CQ7FxTemplates::all();
    ASSERT_EQ (templates.size(), table.size());
    for (int kind = 0; kind < CQ7Limits::kFxKinds; ++kind)
    {
        EXPECT_EQ (tableCounts[kind], expectedCounts[kind]) << "table, kind " << kind;
        EXPECT_EQ (static_cast<int> (store.framesByKind[static_cast<size_t> (kind)].size()), expectedCounts[kind])
            << "kind " << kind;
        // Null one past the last frame is a rule other tests lean on: their loops over a kind run
        // until frameFor returns null.
        EXPECT_EQ (CQ7Fx::frameFor (kind, expectedCounts[kind]), nullptr) << "past the end of kind " << kind;
    }

    for (size_t row = 0; row < table.size(); ++row)
    {
        const auto& r = table[row];
        SCOPED_TRACE (r.where());
        const auto* frame = CQ7Fx::frameFor (r.kind, r.index);
        ASSERT_NE (frame, nullptr);
        const auto* param = CQ7FxTemplates::forFrame (*frame);
        ASSERT_NE (param, nullptr);
        const auto& p = *param;

        EXPECT_STREQ (frame->legacyId, r.legacyId.c_str());
        EXPECT_STREQ (frame->label, r.label.c_str());
        EXPECT_STREQ (frame->key, r.key.c_str());
        // A frame without a caption must hold a null pointer. EXPECT_STREQ treats null and an
        // empty string as different, so the two cases need separate checks.
        if (r.caption.empty())
            EXPECT_EQ (frame->caption, nullptr);
        else
            EXPECT_STREQ (frame->caption, r.caption.c_str());
        EXPECT_EQ (frame->glideMs, r.glideMs);

        // Templates are created in table order and owned by the store.
        EXPECT_EQ (templates[row].get(), param);
        EXPECT_EQ (p.getParameterID(), juce::String (r.legacyId));
        EXPECT_EQ (p.getVersionHint(), 1);
        // The argument is a maximum length, set high enough here that the name is not cut.
        EXPECT_EQ (p.getName (1000), juce::String (r.fullName));

        const auto& range = p.getNormalisableRange();
        // Exact comparison, since both sides should be the same float with no arithmetic in
        // between.
        EXPECT_EQ (range.start, r.start);
        EXPECT_EQ (range.end, r.end);
        EXPECT_EQ (range.interval, r.interval);
        EXPECT_EQ (range.skew, r.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The frame carries the template's plain range itself.
        EXPECT_EQ (frame->start, range.start);
        EXPECT_EQ (frame->end, range.end);
        EXPECT_EQ (frame->interval, range.interval);
        EXPECT_EQ (frame->skew, range.skew);

        const float plain = plainDefault (r);
        if (r.templateKind == "float")
        {
            auto* floatParam = dynamic_cast<const CQ7FloatParameter*> (&p);
            ASSERT_NE (floatParam, nullptr);
            EXPECT_TRUE (frame->isContinuous);
            // The template holds its default normalised and the table holds it plain, so the row's
            // value goes through the range first. That conversion can round, hence the comparison
            // within a few float steps.
            EXPECT_FLOAT_EQ (p.getDefaultValue(), range.convertTo0to1 (plain));
            EXPECT_EQ (p.getLabel(), juce::String (r.attrLabel));
            // The unit shown is the attribute label where the row has one, otherwise the unit
            // column.
            EXPECT_EQ (floatParam->displayUnit(), juce::String (r.attrLabel.empty() ? r.unit : r.attrLabel));
        }
        else if (r.templateKind == "bool")
        {
            EXPECT_NE (dynamic_cast<const CQ7SwitchParameter*> (&p), nullptr);
            EXPECT_FALSE (frame->isContinuous);
            // For a switch the plain and normalised values are the same 0 or 1.
            EXPECT_EQ (p.getDefaultValue(), plain);
            EXPECT_TRUE (p.getText (p.getDefaultValue(), 0).equalsIgnoreCase (juce::String (r.defaultText)));
        }
        else
        {
            auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&p);
            ASSERT_NE (choice, nullptr);
            const auto* list = choiceList (r.templateKind);
            ASSERT_NE (list, nullptr) << r.templateKind;
            EXPECT_EQ (choice->choices, *list);
            // A choice's range runs over item indices, so a list of four items ends at 3.
            EXPECT_EQ (range.end, static_cast<float> (list->size() - 1));
            EXPECT_FALSE (frame->isContinuous);
            // Item 3 in a list that ends at 5 is held as 3 / 5 = 0.6.
            EXPECT_FLOAT_EQ (p.getDefaultValue(), plain / range.end);
            // "3 (1/4)": the default item's text stands in brackets.
            EXPECT_EQ ("(" + p.getText (p.getDefaultValue(), 0) + ")",
                       juce::String (r.defaultText).fromFirstOccurrenceOf (" ", false, false));
        }
    }
}

// Walks the whole catalogue through frameFor. A set's insert reports false for an entry it already
// holds, which is how a duplicate shows up.
TEST_F (FxFrames, LegacyIdsAreUniqueAndKeysUniqueWithinAKind)
{
    std::set<std::string> legacyIds;
    for (int kind = 0; kind < CQ7Limits::kFxKinds; ++kind)
    {
        // Starts empty for each kind: two kinds may share a key, but not a legacy ID.
        std::set<std::string> keys;
        // Stops at the first null. A gap inside a kind would end the walk early and show up in the
        // total below.
        for (int i = 0; const auto* frame = CQ7Fx::frameFor (kind, i); ++i)
        {
            EXPECT_TRUE (legacyIds.insert (frame->legacyId).second) << frame->legacyId;
            EXPECT_TRUE (keys.insert (frame->key).second) << frame->key << " in kind " << kind;

            // Every legacy ID leads back to its own frame.
            FxKind foundKind {};
            int foundIndex = -1;
            EXPECT_TRUE (CQ7Fx::findLegacy (frame->legacyId, foundKind, foundIndex));
            EXPECT_EQ (static_cast<int> (foundKind), kind);
            EXPECT_EQ (foundIndex, i);
        }
    }
    EXPECT_EQ (legacyIds.size(), static_cast<size_t> (CQ7Limits::kFxFrames));
}

TEST_F (FxFrames, LookupsOutsideTheListsFindNothing)
{
    struct Case
    {
        int kind;
        int index;
        const char* legacyId; // null: no frame
    };
    // The edges follow from the counts: kind 4 has six frames, so index 5 is its last and 6 the
    // first outside; kind 7 has twelve, so 11 is its last. The smallest int makes sure that no
    // index arithmetic on the kind comes before the range check.
    const Case cases[] = {
        { 0, 0, nullptr },        { 9, 0, nullptr },
        { -1, 0, nullptr },       { 1, -1, nullptr },
        { 4, 6, nullptr },        { 4, 7, nullptr },
        { 7, 11, "fxPeq3Q" },     { 4, 5, "fxDistAsymmetry" },
        { 8, 0, "fxFilterType" }, { std::numeric_limits<int>::min(), 0, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.kind) + "/" + std::to_string (c.index));
        // The int and FxKind overloads must agree, even for a number that is no kind.
        for (const auto* frame :
             { CQ7Fx::frameFor (c.kind, c.index), CQ7Fx::frameFor (static_cast<FxKind> (c.kind), c.index) })
        {
            if (c.legacyId == nullptr)
                EXPECT_EQ (frame, nullptr);
            else
            {
                ASSERT_NE (frame, nullptr);
                EXPECT_STREQ (frame->legacyId, c.legacyId);
            }
        }
    }

    struct LegacyCase
    {
        const char* text;
        bool found;
        int kind;
        int index;
    };
    // Only a full, exact legacy ID is found. Another letter case, a frame's short key, a trailing
    // space and a parameter outside the effects all miss.
    const LegacyCase legacyCases[] = {
        { "fxReverbSize", true, 3, 1 },   { "fxreverbsize", false, 0, 0 }, { "size", false, 0, 0 }, { "", false, 0, 0 },
        { "fxReverbSize ", false, 0, 0 }, { "masterVolume", false, 0, 0 },
    };
    for (const auto& c : legacyCases)
    {
        SCOPED_TRACE (c.text);
        // Untouched outputs keep these marks.
        FxKind kind = FxKind::Filter;
        int index = 77;
        EXPECT_EQ (CQ7Fx::findLegacy (c.text, kind, index), c.found);
        // The 8 is FxKind::Filter, the mark set above. A failed lookup must leave both outputs as
        // they were.
        EXPECT_EQ (static_cast<int> (kind), c.found ? c.kind : 8);
        EXPECT_EQ (index, c.found ? c.index : 77);
    }
}

// Takes plain values as the old parameters held them and expects the normalised position of the
// matching frame, after limiting and snapping.
TEST_F (FxFrames, LegacyValuesBecomeTheGenericValueTheTemplateWouldHold)
{
    struct Case
    {
        const char* legacyId;
        double plain;
        double expected;
    };
    // The mod rate runs from 0.05 to 8 with skew 0.4. The input 0.123 first snaps to 0.12, then
    // (0.07 / 7.95) to the power 0.4 gives about 0.15.
    const double modRatePosition = std::pow ((0.12 - 0.05) / (8.0 - 0.05), 0.4);
    // The ratio runs from 1 to 21 with skew 0.5, so 4 lies at the root of 3 / 20, about 0.387.
    // 1.0e300 is beyond what a float can hold and must still land on the top of the range, and NaN
    // on the bottom.
    const Case cases[] = {
        { "fxCompRatio", 4.0, std::sqrt (0.15) },
        { "fxCompRatio", 30.0, 1.0 }, // clamped to 21
        { "fxCompRatio", -5.0, 0.0 },
        { "fxReverbMode", 2.0, 2.0 / 3.0 },
        { "fxModSync", 6.0, 1.0 },
        { "fxDistAsymmetry", 0.004, 0.5 }, // snapped to 0
        { "fxDelayTime", 2.5, 0.4 },       // a half goes to the even item
        { "fxDelayTime", 3.5, 0.8 },
        { "fxDelayPingPong", 0.35, 0.0 }, // a switch holds the nearer end
        { "fxDelayPingPong", 0.6, 1.0 },
        { "fxModRate", 0.123, modRatePosition },
        { "fxFilterCutoff", 1.0e300, 1.0 },
        { "fxFilterCutoff", std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { "masterVolume", 0.7, 0.7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.legacyId) + " " + std::to_string (c.plain));
        EXPECT_NEAR (CQ7Fx::frameValueForLegacy (c.legacyId, c.plain), c.expected, 2.0e-7);
    }

    // Without a frame the value passes through in full double precision.
    EXPECT_EQ (CQ7Fx::frameValueForLegacy ("masterVolume", 0.7), 0.7);
    EXPECT_EQ (CQ7Fx::frameValueForLegacy (nullptr, 0.123456789), 0.123456789);
    EXPECT_EQ (CQ7Fx::frameValueForLegacy ("", -3.0), -3.0);
}

// Quantising must give the bits that storing into a real parameter and reading back would give,
// without touching the shared template. Each frame is tried with fixed edge values and 1000 random
// positions against its own private copy.
TEST_F (FxFrames, QuantiserEqualsStoringIntoACopyAndLeavesTheTemplatesAlone)
{
    const auto& templates = CQ7FxTemplates::all();
    // Values before any quantising, for the comparison at the end.
    std::vector<float> before;
    for (const auto& t : templates)
        before.push_back (t->getValue());

    // A fixed seed, so a failure comes back on the next run with the same inputs.
    std::mt19937 random (20240605);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    // Includes positions outside 0 to 1, which must be limited the same way on both sides, and the
    // smallest float above zero.
    const float edges[] = { 0.0f, 1.0f, 0.5f, 0.1f, 0.9f, -0.25f, 1.25f, std::nextafter (0.0f, 1.0f) };

    int compared = 0;
    for (int kind = 1; kind < CQ7Limits::kFxKinds; ++kind)
    {
        for (int i = 0; const auto* frame = CQ7Fx::frameFor (kind, i); ++i)
        {
            SCOPED_TRACE (frame->legacyId);
            const auto& param = *CQ7FxTemplates::forFrame (*frame);
            auto copy = privateCopy (param);
            std::vector<float> inputs (std::begin (edges), std::end (edges));
            for (int n = 0; n < 1000; ++n)
                inputs.push_back (position (random));

            for (float p : inputs)
            {
                // Set on the copy, never on the template. The comparison is exact, as a saved
                // value and a quantised one must be interchangeable.
                copy->setValue (p);
                ASSERT_EQ (CQ7Fx::quantise (*frame, p), copy->getValue()) << "at " << p;
            }
            copy->setValue (param.getDefaultValue());
            EXPECT_EQ (CQ7Fx::normalisedDefault (*frame), copy->getValue());
            ++compared;
        }
    }
    // Shows that the loops reached every frame; a lookup that found nothing would otherwise pass
    // unseen.
    EXPECT_EQ (compared, CQ7Limits::kFxFrames);

    // The results are dropped: these calls are here for what they might do to the templates. The
    // four IDs cover a float, choices and a switch.
    for (const char* id : { "fxCompRatio", "fxDelayTime", "fxDelayPingPong", "fxReverbMode" })
        CQ7Fx::frameValueForLegacy (id, 0.5);

    // Each template must still hold its earlier value, and that value must be its default. The
    // second check also catches a write made before this test began.
    for (size_t t = 0; t < templates.size(); ++t)
    {
        EXPECT_EQ (templates[t]->getValue(), before[t]) << templates[t]->getParameterID();
        EXPECT_EQ (templates[t]->getValue(), templates[t]->getDefaultValue()) << templates[t]->getParameterID();
    }
}

TEST_F (FxFrames, PlainRangesGiveWhatTheTemplatesGive)
{
    // The effect units read plain values from the frames alone; hosts and the editor read the
    // templates. Both must agree bit for bit.
    std::mt19937 random (20240611);
    // Reaches a tenth beyond both ends, so that limiting is compared as well as the curve.
    std::uniform_real_distribution<float> position (-0.1f, 1.1f);
    // 0.49999997 is the float just below 0.5, where a switch turns over.
    const float edges[] = { 0.0f, 1.0f, 0.5f, 0.49999997f, -1.0f, 2.0f, std::nextafter (1.0f, 0.0f) };

    for (int kind = 1; kind < CQ7Limits::kFxKinds; ++kind)
    {
        for (int i = 0; const auto* frame = CQ7Fx::frameFor (kind, i); ++i)
        {
            SCOPED_TRACE (frame->legacyId);
            const auto& param = *CQ7FxTemplates::forFrame (*frame);
            std::vector<float> inputs (std::begin (edges), std::end (edges));
            for (int n = 0; n < 1000; ++n)
                inputs.push_back (position (random));
            for (float p : inputs)
                ASSERT_EQ (CQ7Fx::plainValue (*frame, p), param.convertFrom0to1 (p)) << "at " << p;
        }
    }
}

// Runs SlotReader on a plain array of values. Expected numbers are written out here, so a mistake
// shared by frames and templates would still show.
TEST_F (FxFrames, ReadersGiveThePlainValueAndItsText)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* legacyId;
        float normalised;
        float plain;
        float tolerance;
        const char* text; // null: not checked
    };
    // The ratio at 0.5 is 0.5 squared times 20 plus 1 = 6. The mod rate at 0.5 is 0.5 to the power
    // 2.5, about 0.177, times 7.95 plus 0.05, about 1.455, which snaps to 1.46. The delay time's
    // half-way point is 2.5 items and goes to the even item 2. Positions outside 0 to 1 read as
    // the nearer end, NaN as the start. A tolerance of 0 asks for the exact float.
    const Case cases[] = {
        { "fxFilterCutoff", 0.5f, 632.456f, 0.5f, nullptr }, // the geometric mean of 20 and 20000
        { "fxCompRatio", 0.5f, 6.0f, 1.0e-4f, "6.0:1" },     { "fxCompRatio", 1.0f, 21.0f, 0.0f, "Limit" },
        { "fxCompRatio", 0.99f, 20.6f, 0.01f, "Limit" },     { "fxCompRatio", 0.985f, 20.4045f, 1.0e-3f, "20.4:1" },
        { "fxDistAsymmetry", 0.5f, 0.0f, 0.0f, nullptr },    { "fxReverbPreDelay", 0.5f, 50.0f, 1.0e-4f, nullptr },
        { "fxModRate", 0.5f, 1.46f, 1.0e-5f, nullptr },      { "fxDelayTime", 0.5f, 2.0f, 0.0f, "1/8D" },
        { "fxReverbMode", 0.5f, 2.0f, 0.0f, "Plate" },       { "fxModType", 0.5f, 1.0f, 0.0f, "Flanger" },
        { "fxDelayPingPong", 0.5f, 1.0f, 0.0f, nullptr },    { "fxDelayPingPong", 0.49f, 0.0f, 0.0f, nullptr },
        { "fxModRate", 0.0f, 0.05f, 0.0f, nullptr },         { "fxModRate", -0.3f, 0.05f, 0.0f, nullptr },
        { "fxModRate", 1.7f, 8.0f, 0.0f, nullptr },          { "fxModRate", nan, 0.05f, 0.0f, nullptr },
        { "fxCompRatio", -0.3f, 1.0f, 0.0f, nullptr },       { "fxCompRatio", 1.7f, 21.0f, 0.0f, nullptr },
        { "fxCompThreshold", 0.0f, -60.0f, 0.0f, nullptr },  { "fxModSync", 0.0f, 0.0f, 0.0f, "Off" },
        { "fxModSync", 1.7f, 6.0f, 0.0f, nullptr },          { "fxModSync", nan, 0.0f, 0.0f, nullptr },
        { "fxPeqHpLpEn", nan, 0.0f, 0.0f, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.legacyId) + " at " + std::to_string (c.normalised));
        FxKind kind {};
        int index = -1;
        ASSERT_TRUE (CQ7Fx::findLegacy (c.legacyId, kind, index));

        // The value sits at its frame's place among the slot's 12, the others hold rubbish.
        float values[CQ7Limits::kFramesPerSlot];
        std::fill (std::begin (values), std::end (values), 0.77f);
        values[index] = c.normalised;

        CQ7Fx::SlotReader reader;
        // With an array in values, the reader needs no parameter cache; the live-value test below
        // sets up the cache instead.
        reader.values = values;
        reader.frames = &CQ7Fx::detail::store().framesByKind[static_cast<size_t> (kind)];
        const float plain = reader[index];
        EXPECT_NEAR (plain, c.plain, c.tolerance);

        if (c.text != nullptr)
        {
            const auto& p = *CQ7FxTemplates::forFrame (*CQ7Fx::frameFor (kind, index));
            // getText takes a normalised value, so the plain one just read is converted back
            // first.
            EXPECT_EQ (p.getText (p.convertTo0to1 (plain), 0), juce::String (c.text));
        }
    }
}

TEST_F (FxFrames, RatioTextsReadBothWays)
{
    const auto& p = *CQ7FxTemplates::forFrame (frameNamed ("fxCompRatio"));
    // Texts are asked for through the base class, the interface a host uses.
    const juce::AudioProcessorParameter& host = p;

    // "Limit" starts at 20.5. Just below, 20.46 reads "20.4:1" and not "20.5:1", so the number
    // shown never reaches the point where the word takes over.
    const std::pair<float, const char*> shown[] = {
        { 21.0f, "Limit" }, { 20.5f, "Limit" }, { 20.46f, "20.4:1" }, { 4.0f, "4.0:1" }, { 1.0f, "1.0:1" },
    };
    for (const auto& [value, text] : shown)
        EXPECT_EQ (host.getText (p.convertTo0to1 (value), 0), juce::String (text)) << value;

    // Typed text may have spaces around it, any letter case, and a ":1" after the number. Values
    // past the range end at its limit.
    const std::pair<const char*, float> typed[] = {
        { "  LIMIT  ", 21.0f }, { "limit", 21.0f },    { "4.5:1", 4.5f },
        { " 7", 7.0f },         { "no number", 1.0f }, // reads as 0, which the range takes to its start
        { "1e300", 21.0f },
    };
    // getValueForText returns a normalised value; converting it back goes through the skew curve
    // twice, hence the small tolerance.
    for (const auto& [text, value] : typed)
        EXPECT_NEAR (p.convertFrom0to1 (host.getValueForText (text)), value, 1.0e-4f) << text;
}

TEST_F (FxFrames, ReaderFollowsTheSlotsLiveValues)
{
    // Slot 3 as a compressor: its generic values sit 24 places into the effect-frame family.
    std::atomic<float> live[CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot];
    for (auto& v : live)
        v.store (0.0f);
    ParameterCache cache {};
    // The cache holds pointers to the atomics, with the frames of all slots in one run starting at
    // fxSlot1P1.
    for (int n = 0; n < CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot; ++n)
        cache.slots[CQ7CacheSlots::fxSlot1P1 + n] = &live[n];

    const int slot = 2;
    // Slot index 2 times 12 frames gives base 24, so the ratio sits at place 26.
    live[slot * CQ7Limits::kFramesPerSlot + 2].store (0.5f); // ratio
    live[slot * CQ7Limits::kFramesPerSlot + 0].store (1.0f); // threshold
    live[2].store (1.0f);                                    // slot 1's P3, which must not leak in

    CQ7Fx::SlotReader reader;
    reader.cache = &cache;
    reader.frames = &CQ7Fx::detail::store().framesByKind[static_cast<size_t> (FxKind::Compressor)];
    reader.base = slot * CQ7Limits::kFramesPerSlot;

    // 0.5 reads as a ratio of 6. Had the reader ignored its base, it would have found slot 1's 1.0
    // and returned 21.
    EXPECT_NEAR (reader[2], 6.0f, 1.0e-4f);
    EXPECT_EQ (reader[0], 0.0f);
    // Its stored value is 0, so it reads as the start of its range.
    EXPECT_EQ (reader[1], 20.0f);

    // A missing value reads as the start of the range, a frame the kind lacks as 0.
    cache.slots[CQ7CacheSlots::fxSlot1P1 + slot * CQ7Limits::kFramesPerSlot + 5] = nullptr;
    EXPECT_EQ (reader[5], -12.0f);
    EXPECT_EQ (reader[6], 0.0f);
    EXPECT_EQ (reader[-1], 0.0f);
}

TEST_F (FxFrames, DefaultsAreWhatASlotHoldsAfterSwitchingKind)
{
    // Normalised positions: item 3 of a delay list ending at 5 is 0.6, and item 1 of the four
    // reverb modes is 1/3.
    const std::pair<const char*, float> defaults[] = {
        { "fxDelayTime", 0.6f },     { "fxReverbMode", 1.0f / 3.0f }, { "fxPeq4Freq", 1.0f },
        { "fxCompThreshold", 0.8f }, { "fxDistAsymmetry", 0.5f },     { "fxPeq1Freq", 0.0f },
        { "fxPeqHpLpEn", 1.0f },     { "fxDelayPingPong", 0.0f },
    };
    for (const auto& [id, normalised] : defaults)
        EXPECT_NEAR (CQ7Fx::normalisedDefault (frameNamed (id)), normalised, 1.0e-6f) << id;

    // Read back, every frame's default gives the table's plain default.
    for (const auto& r : loadTable())
    {
        const auto* frame = CQ7Fx::frameFor (r.kind, r.index);
        ASSERT_NE (frame, nullptr) << r.where();
        const float plain = plainDefault (r);
        // The tolerance grows with the value: 0.01 at 1000, but never less than 1.0e-5, so that
        // defaults near zero are not held to an impossible precision.
        EXPECT_NEAR (CQ7Fx::plainValue (*frame, CQ7Fx::normalisedDefault (*frame)), plain,
                     1.0e-5f * std::max (1.0f, std::abs (plain)))
            << r.where();
    }
}

TEST_F (FxFrames, KindValuesReadAsTheNearestKind)
{
    // The slot's list of choices needs one item per kind, since the item's index is the kind's
    // number.
    ASSERT_EQ (CQ7Choices::fxSlot.size(), CQ7Limits::kFxKinds);

    const float inf = std::numeric_limits<float>::infinity();
    // Halves go up here: 2.5 becomes Reverb, kind 3, whereas a choice frame takes 2.5 to the even
    // item 2. Anything beyond the last kind, infinity included, reads as Filter; negative values
    // and NaN read as None.
    const std::pair<float, FxKind> cases[] = {
        { 0.0f, FxKind::None },
        { 2.0f, FxKind::Delay },
        { 2.49f, FxKind::Delay },
        { 2.5f, FxKind::Reverb },
        { 6.5f, FxKind::EQ },
        { 7.5f, FxKind::Filter },
        { 8.6f, FxKind::Filter },
        { 1.0e30f, FxKind::Filter },
        { inf, FxKind::Filter },
        { -0.4f, FxKind::None },
        { -0.5f, FxKind::None },
        { -inf, FxKind::None },
        { std::numeric_limits<float>::quiet_NaN(), FxKind::None },
    };
    for (const auto& [value, kind] : cases)
        EXPECT_EQ (CQ7Fx::kindFromValue (value), kind) << value;
}

// Holds eight threads at a gate, lets them go together, and checks that all of them saw one and
// the same catalogue.
TEST_F (FxFrames, SimultaneousFirstUseBuildsTheCatalogueOnce)
{
    constexpr int threadCount = 8;
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
    int waiting = 0;

    // Sized before the threads start. Each thread writes only the element with its own number, so
    // these need no lock.
    std::vector<const CQ7Fx::detail::Store*> stores (threadCount);
    std::vector<std::vector<const juce::RangedAudioParameter*>> seen (threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                {
                    std::unique_lock<std::mutex> lock (mutex);
                    ++waiting;
                    // One condition variable serves both directions: it tells the test that a
                    // thread has arrived and tells the threads to go. That is why everybody is
                    // notified and each wait has its own condition.
                    released.notify_all();
                    released.wait (lock, [&] { return go; });
                }
                // Outside the lock, so that the threads really run into the store at the same
                // time.
                const auto& store = CQ7Fx::detail::store();
                stores[(size_t) t] = &store;
                for (int kind = 0; kind < CQ7Limits::kFxKinds; ++kind)
                    for (int i = 0; const auto* frame = CQ7Fx::frameFor (kind, i); ++i)
                        seen[(size_t) t].push_back (CQ7FxTemplates::forFrame (*frame));
            });
    }
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Waits for all eight, so that no thread is still starting up when the gate opens.
        released.wait (lock, [&] { return waiting == threadCount; });
        go = true;
    }
    released.notify_all();
    // The results are read only after the joins, which also make the threads' writes visible here.
    for (auto& thread : threads)
        thread.join();

    // One build per frame in total, not one per thread.
    EXPECT_EQ (CQ7FxTemplates::buildCountForTests(), CQ7Limits::kFxFrames);
    const std::set<const juce::RangedAudioParameter*> distinct (seen[0].begin(), seen[0].end());
    EXPECT_EQ (distinct.size(), static_cast<size_t> (CQ7Limits::kFxFrames));
    for (int t = 1; t < threadCount; ++t)
    {
        EXPECT_EQ (stores[(size_t) t], stores[0]);
        // Compares addresses in order: each thread must have been handed the very same templates.
        EXPECT_EQ (seen[(size_t) t], seen[0]);
    }
}
