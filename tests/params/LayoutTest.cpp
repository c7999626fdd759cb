/*
 * Pins down the parameter layout built by CQ7Layout::createAllParameters, comparing it with the
 * row table CQ7IDs::kRows and with numbers and texts written out here. The first tests look at the
 * layout as a whole: order, kinds, ranges, skews, switch defaults, families, quick-control links
 * and independence of separate calls. The row tests at the end list single expectations, which
 * small helpers turn into Expect values and check runs against a newly built layout. JUCE is
 * started before the parameters are built, and no test hands parameters on to another. The literal
 * counts depend on each other, so a new row changes the total of 546 as well as the kind,
 * interval, unit or skew count it falls under.
 */
#include "params/CQ7ChoiceParameter.h"
#include "params/CQ7Choices.h"
#include "params/CQ7FloatParameter.h"
#include "params/CQ7IDs.h"
#include "params/CQ7SwitchParameter.h"
#include "params/PluginProcessor_ParamLayout.h"
#include "params/QuickControlParameter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Params = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

// The order matters: KindsByScope uses these values as row indices 0 to 4 into its count tables,
// so a new kind needs a new row there too.
enum Kind
{
    Float,
    Choice,
    Bool,
    Quick,
    Other
};

// Classifies by dynamic type, taking the first match. A parameter of some further class comes back
// as Other, which KindsByScope expects to count zero times.
Kind kindOf (const juce::RangedAudioParameter& p)
{
    // A quick control is a framework float too, so it is asked for first.
    if (dynamic_cast<const QuickControlParameter*> (&p) != nullptr)
        return Quick;
    if (dynamic_cast<const CQ7FloatParameter*> (&p) != nullptr)
        return Float;
    if (dynamic_cast<const CQ7ChoiceParameter*> (&p) != nullptr)
        return Choice;
    if (dynamic_cast<const CQ7SwitchParameter*> (&p) != nullptr)
        return Bool;
    return Other;
}

// Linear search by exact ID. Returns nullptr for an unknown ID, so callers assert on the result
// before using it. The pointer is borrowed and lasts only as long as the vector's parameters.
const juce::RangedAudioParameter* find (const Params& params, const char* id)
{
    for (auto& p : params)
        if (p != nullptr && p->getParameterID() == id)
            return p.get();
    return nullptr;
}

// Collects borrowed pointers in row order. Going through kindOf keeps the 128 quick controls out,
// so the counts in the float tests refer to the 287 ordinary float rows.
std::vector<const CQ7FloatParameter*> floatsOf (const Params& params)
{
    std::vector<const CQ7FloatParameter*> floats;
    for (auto& p : params)
        if (p != nullptr && kindOf (*p) == Float)
            floats.push_back (dynamic_cast<const CQ7FloatParameter*> (p.get()));
    return floats;
}

// One check on one parameter, in plain values (seconds, Hz, dB, item index, 0/1) and positions.
struct Expect
{
    enum What
    {
        Default,    // the default; for a choice also its whole list
        ValueAt,    // the (snapped) value at a position
        PositionOf, // the position of a value
        Text,       // the text of a value
        Snap        // the legal value a value becomes
    };

    // Decides how in, out, text and items are read; check switches on it.
    What what;
    const char* id;
    // A position from 0 to 1 for ValueAt, otherwise a plain value. Default ignores it and the
    // helpers set it to 0.
    double in;
    // The expected number: a position for PositionOf, otherwise a plain value. Text leaves it at 0
    // and compares text instead.
    double out;
    double tolerance;
    // Set for Text and null in the other helpers.
    const char* text;
    // Borrowed, so the list must outlive the table. Null means that only the default number is
    // checked, as for floats and switches.
    const juce::StringArray* items = nullptr;
};

// The tolerance is relative plus a small floor, so that a default of 0 still has some room: 440
// allows about 0.044, while 0 allows 0.000001.
Expect byDefault (const char* id, double plain)
{
    return { Expect::Default, id, 0.0, plain, 1.0e-4 * std::abs (plain) + 1.0e-6, nullptr };
}

// For choices the plain value is the item index, which must match exactly, hence the tolerance of
// 0. The list is kept by address, so pass one that lives on, such as the CQ7Choices arrays.
Expect byDefault (const char* id, const juce::StringArray& items, int index)
{
    return { Expect::Default, id, 0.0, double (index), 0.0, nullptr, &items };
}

// The caller gives the tolerance, since expected values are rounded differently: 0.0081 needs
// 0.0001 where 4720 needs 5.
Expect valueAt (const char* id, double position, double plain, double tolerance)
{
    return { Expect::ValueAt, id, position, plain, tolerance, nullptr };
}

// The positions are given to two places.
Expect positionOf (const char* id, double plain, double position)
{
    return { Expect::PositionOf, id, plain, position, 0.005, nullptr };
}

// Takes a plain value rather than a position; check converts it first, so the text is that of the
// legal value nearest to it.
Expect reads (const char* id, double plain, const char* text)
{
    return { Expect::Text, id, plain, 0.0, 0.0, text };
}

// The tolerance has to stay well below the step being tested. For 1.234 becoming 1.23 it is about
// 0.00012, so a row that failed to snap would be off by 0.004 and be caught.
Expect snaps (const char* id, double plain, double legal)
{
    return { Expect::Snap, id, plain, legal, 1.0e-4 * std::abs (legal) + 1.0e-6, nullptr };
}

// Runs one table against a single layout built for the call. Returns void because the ASSERT
// macros leave the function with a plain return.
void check (std::initializer_list<Expect> table)
{
    // Declared before the parameters so that it is destroyed after them; JUCE is then running for
    // their whole life. The other tests keep the same order.
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();

    for (const auto& e : table)
    {
        // Failures are reported from the shared lines below, so this trace is what tells which
        // table entry was being checked.
        SCOPED_TRACE (juce::String (e.id) + " " + juce::String (e.in) + " -> " + juce::String (e.out));
        const auto* p = find (params, e.id);
        // An unknown ID ends the whole check, since p is used right after. The remaining entries
        // of that table are then not tried, while a failed EXPECT lets the loop go on.
        ASSERT_NE (p, nullptr);

        const auto in = static_cast<float> (e.in);
        switch (e.what)
        {
            case Expect::Default:
                // getDefaultValue gives a position from 0 to 1, so it is converted to a plain
                // value before comparing. For a choice the result is the item index.
                EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.out, e.tolerance);
                if (e.items != nullptr)
                {
                    // Comparing the whole list catches renamed, added or reordered items even when
                    // the default index still fits.
                    EXPECT_EQ (p->getAllValueStrings(), *e.items);
                    EXPECT_EQ (p->getText (p->getDefaultValue(), 0), (*e.items)[int (e.out)]);
                }
                break;
            case Expect::ValueAt:
                // The parameter's own conversion snaps to the interval, unlike the one on its
                // range. That is why fmOp1Ratio gives 3.18 at 0.5 here and 3.184 in the skew test.
                EXPECT_NEAR (p->convertFrom0to1 (in), e.out, e.tolerance);
                break;
            case Expect::PositionOf:
                EXPECT_NEAR (p->convertTo0to1 (in), e.out, e.tolerance);
                break;
            case Expect::Text:
                // Text is asked for by position, the way a host does it, so the plain value makes
                // the trip through the range first. A length of 0 is expected to give the full
                // text.
                EXPECT_EQ (p->getText (p->convertTo0to1 (in), 0), juce::String (e.text));
                break;
            case Expect::Snap:
                // There and back again: the value is clamped and snapped on the way, so 40 on a
                // ratio row ending at 32 comes back as 32.
                EXPECT_NEAR (p->convertFrom0to1 (p->convertTo0to1 (in)), e.out, e.tolerance);
                break;
        }
    }
}
} // namespace

// Row i of the table and parameter i must be the same thing; the other tests rely on this when
// they read a row's scope or family for params[i].
TEST (Layout, OneParameterPerRowInRowOrderWithDistinctNames)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();

    // Fatal, because the loop indexes both sequences with the same i and would run past the end of
    // the shorter one.
    ASSERT_EQ (params.size(), CQ7IDs::kRows.size());
    std::set<juce::String> names;
    for (size_t i = 0; i < params.size(); ++i)
    {
        ASSERT_NE (params[i], nullptr) << "row " << i;
        EXPECT_EQ (params[i]->getParameterID(), juce::String (CQ7IDs::kRows[i].id)) << "row " << i;
        EXPECT_EQ (params[i]->getVersionHint(), 1) << "row " << i;

        // 1024 is far longer than the names in use, so nothing is cut off and two long names
        // cannot look equal by truncation.
        const auto name = params[i]->getName (1024);
        EXPECT_TRUE (name.isNotEmpty() && name.trim() == name) << "row " << i;
        names.insert (name);
    }
    // The set drops duplicates, so two rows with one name would leave it smaller than the layout.
    EXPECT_EQ (names.size(), params.size());
}

TEST (Layout, KindsByScope)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();
    ASSERT_EQ (params.size(), CQ7IDs::kRows.size());

    // Indexed by Kind and by the row's scope, whose values have to be 0, 1 and 2 in the column
    // order given below. The expected cells add up to 546: 333 Patch, 210 Host and 3 HostGlobal.
    int counts[5][3] {};
    for (size_t i = 0; i < params.size(); ++i)
    {
        ASSERT_NE (params[i], nullptr);
        ++counts[kindOf (*params[i])][CQ7IDs::kRows[i].scope];
    }

    // Columns: Patch, Host, HostGlobal.
    const int expected[5][3] = {
        { 253, 33, 1 }, // float
        { 60, 17, 0 },  // choice
        { 20, 32, 2 },  // bool
        { 0, 128, 0 },  // quick control
        { 0, 0, 0 },    // anything else
    };
    for (int k = 0; k < 5; ++k)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ (counts[k][s], expected[k][s]) << "kind " << k << ", scope " << s;
}

// Counts conventions over the float rows instead of listing each one. The interval table and the
// unit table each add up to 287, so moving a row from one entry to another changes two counts.
TEST (Layout, FloatsShareTheRangeConventions)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();
    const auto floats = floatsOf (params);
    ASSERT_EQ (floats.size(), 287u);

    // Keys compare exactly, so a row's interval must be the very float of the literal below: a
    // slightly different 0.01 would form its own entry. An interval of 0 marks a continuous row.
    std::map<float, int> intervals;
    std::map<juce::String, int> units;
    std::set<juce::String> labelled;

    for (auto* p : floats)
    {
        SCOPED_TRACE (p->getParameterID());
        const auto& r = p->getNormalisableRange();
        ++intervals[r.interval];
        ++units[p->displayUnit()];

        // A label is optional, but where there is one it must equal the unit. Rows with a unit and
        // no label pass here and are told apart by the set at the end.
        if (p->getLabel().isNotEmpty())
        {
            labelled.insert (p->getParameterID());
            EXPECT_EQ (p->getLabel(), p->displayUnit());
        }

        // The plain power law throughout: no symmetric skew, no mapping functions of its own.
        EXPECT_FALSE (r.symmetricSkew);
        for (float position : { 0.1f, 0.5f, 0.9f })
        {
            // Uses the range's unsnapped conversion, as a step would push the value off the curve.
            // For 0.0001 to 5 with skew 0.3, position 0.5 gives 0.0001 + 4.9999 * 0.5^(1/0.3),
            // about 0.496.
            const double law = r.start + (r.end - r.start) * std::pow (double (position), 1.0 / r.skew);
            EXPECT_NEAR (r.convertFrom0to1 (position), law, 1.0e-5 * (r.end - r.start));
        }

        // Reads the default through the base class, where the call is public whatever access an
        // overriding class gives it.
        const juce::AudioProcessorParameter& host = *p;
        const auto plainDefault = r.convertFrom0to1 (host.getDefaultValue());
        EXPECT_TRUE (plainDefault >= r.start && plainDefault <= r.end);
    }

    const std::map<float, int> expectedIntervals { { 0.0f, 236 }, { 0.01f, 27 }, { 0.1f, 19 }, { 1.0f, 5 } };
    EXPECT_EQ (intervals, expectedIntervals);

    const std::map<juce::String, int> expectedUnits { { "", 234 },   { "dB", 18 }, { "Hz", 12 },
                                                      { "semi", 7 }, { "x", 6 },   { "ct", 5 },
                                                      { "ms", 3 },   { "#", 1 },   { "%", 1 } };
    EXPECT_EQ (units, expectedUnits);

    // A per-row fact: "outputGain" has a unit but no label, "masterVolume" has both.
    const std::set<juce::String> expectedLabelled { "glideTime",       "masterVolume", "pitchBendRange",
                                                    "wtTuneA",         "wtTuneB",      "wtMorphRate",
                                                    "masterTranspose", "pitchEnvAmt",  "pitchEnvDecay" };
    EXPECT_EQ (labelled, expectedLabelled);
}

// Each skewed float must match one entry of the table, and each entry must be used by the stated
// number of rows. The 47 skewed rows and 240 linear ones make up the 287 floats.
TEST (Layout, SkewsPutTheirValueAtMidTravel)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();

    struct Skewed
    {
        // Together these identify an entry. Skew alone is not enough, as 0.3 occurs over two
        // ranges, and neither is the range, as 0.0001 to 5 occurs with two skews.
        float skew, start, end;
        int rows;
        double mid, tolerance; // the unsnapped value at position 0.5
    };
    // The first three entries have their geometric mean at mid-travel. For 20 to 20000 that is
    // about 632.5, and the skew follows as ln 0.5 / ln ((632.5 - 20) / 19980), about 0.1989. The
    // plain skews of 0.3 to 0.5 were not derived from a middle value, so theirs is just the
    // result: 5 + 495 * 0.5^2.5 gives 92.5.
    const Skewed table[] = {
        { 0.19889383f, 20.0f, 20000.0f, 2, std::sqrt (20.0 * 20000.0), 0.1 },
        { 0.18133035f, 0.01f, 20.0f, 2, std::sqrt (0.01 * 20.0), 0.001 },
        { 0.13727485f, 0.5f, 12000.0f, 6, std::sqrt (0.5 * 12000.0), 0.05 },
        { 0.21530618f, 0.0001f, 5.0f, 6, 0.2, 0.0005 },
        { 0.3f, 0.0001f, 5.0f, 21, 0.50, 0.005 },
        { 0.3f, 0.01f, 32.0f, 6, 3.184, 0.001 }, // just above 3.18, the step it snaps to
        { 0.4f, 5.0f, 500.0f, 1, 92.5, 0.05 },
        { 0.4f, 0.01f, 20.0f, 1, 3.54, 0.005 },
        { 0.4f, 1.0f, 500.0f, 1, 89.2, 0.05 },
        { 0.5f, 1.0f, 80.0f, 1, 20.75, 0.01 },
    };

    // Hit counts, one for each table entry at the same index.
    int found[std::size (table)] {};
    int linear = 0;
    for (auto* p : floatsOf (params))
    {
        const auto& r = p->getNormalisableRange();
        if (r.skew == 1.0f)
        {
            ++linear;
            continue;
        }

        // Exact float comparison on purpose: a skew that is merely close counts as unlisted.
        const auto* row =
            std::find_if (std::begin (table), std::end (table),
                          [&r] (const Skewed& s) { return s.skew == r.skew && s.start == r.start && s.end == r.end; });
        // Fatal, since the end pointer must be neither dereferenced nor used as an index below.
        ASSERT_NE (row, std::end (table)) << "unlisted skew on " << p->getParameterID();
        ++found[row - std::begin (table)];
        EXPECT_NEAR (r.convertFrom0to1 (0.5f), row->mid, row->tolerance) << p->getParameterID();
    }

    for (size_t i = 0; i < std::size (table); ++i)
        EXPECT_EQ (found[i], table[i].rows)
            << "skew " << table[i].skew << " over " << table[i].start << ".." << table[i].end;
    EXPECT_EQ (linear, 240);
}

// Compares the set of switched-on IDs with the slot switches, so a wrong switch is named in the
// failure. Together with 46 off, the 54 switches counted in KindsByScope leave 8 that are on.
TEST (Layout, BoolsAreOffExceptTheSlotSwitches)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();

    const auto& onIds = CQ7IDs::fxSlotOnIds();
    const std::set<juce::String> slotSwitches (onIds.begin(), onIds.end());

    int off = 0;
    std::set<juce::String> on;
    for (auto& p : params)
    {
        if (p == nullptr || kindOf (*p) != Bool)
            continue;
        // Switch defaults are positions, so anything from the middle up counts as on.
        if (p->getDefaultValue() >= 0.5f)
            on.insert (p->getParameterID());
        else
            ++off;
    }
    EXPECT_EQ (off, 46);
    EXPECT_EQ (on, slotSwitches);
}

// Checks the numbered families in three steps: members against member 1, defaults against a list
// of exceptions, and the display name of the last member.
TEST (Layout, FamilyMembersDifferOnlyInTheirListedDefaults)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();
    ASSERT_EQ (params.size(), CQ7IDs::kRows.size());

    // Member 1 of each family is the reference the others must match.
    std::map<juce::String, const juce::RangedAudioParameter*> first;
    // Plain defaults by family in row order, so index m belongs to member m + 1.
    std::map<juce::String, std::vector<float>> defaults;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& row = CQ7IDs::kRows[i];
        // Rows without a family stand alone and have nothing to be compared with.
        if (row.family == nullptr)
            continue;
        const auto* p = params[i].get();
        ASSERT_NE (p, nullptr);
        defaults[row.family].push_back (p->convertFrom0to1 (p->getDefaultValue()));

        // emplace leaves an existing entry untouched, so this yields the first member seen for
        // every later row, and the first member is compared with itself. It works as long as the
        // table lists member 1 before the others.
        const auto* ref = first.emplace (row.family, p).first->second;
        SCOPED_TRACE (p->getParameterID() + " against " + ref->getParameterID());
        EXPECT_EQ (kindOf (*p), kindOf (*ref));
        const auto& a = p->getNormalisableRange();
        const auto& b = ref->getNormalisableRange();
        EXPECT_TRUE (a.start == b.start && a.end == b.end && a.interval == b.interval && a.skew == b.skew);
        EXPECT_EQ (p->getLabel(), ref->getLabel());
        EXPECT_EQ (p->getAllValueStrings(), ref->getAllValueStrings());
        if (auto* f = dynamic_cast<const CQ7FloatParameter*> (p))
        {
            EXPECT_EQ (f->displayUnit(), dynamic_cast<const CQ7FloatParameter*> (ref)->displayUnit());
        }
    }
    ASSERT_EQ (first.size(), 21u);

    // The choice families outside the section tables.
    const std::pair<const char*, const juce::StringArray*> lists[] = {
        { "fxSlot", &CQ7Choices::fxSlot },
        { "modSrc", &CQ7Choices::modSources },
        { "modDst", &CQ7Choices::modDestinations },
        { "partOutput", &CQ7Choices::partOutputs },
    };
    // Looking at member 1 is enough here, because the loop above has compared the other members'
    // lists with it.
    for (auto& [family, items] : lists)
        EXPECT_EQ (first[family]->getAllValueStrings(), *items) << family;

    // Families missing from this map must have equal defaults throughout. For choices the numbers
    // are item indices, so the first three fxSlot rows start on items 1, 3 and 7 and the others on
    // item 0.
    const std::map<juce::String, std::vector<float>> differing {
        { "fxSlot", { 1, 3, 7, 0, 0, 0, 0, 0 } },
        { "lfoStep", { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f } },
        { "fmOpRatio", { 1, 1, 2, 3, 4, 5 } },
        { "fmOpLevel", { 0.9f, 0, 0, 0, 0, 0 } },
    };
    for (auto& [family, values] : defaults)
    {
        SCOPED_TRACE (family);
        // Starts from the assumption that the members all share the first one's default, then
        // gives way to the listed values if there are any.
        auto expected = std::vector<float> (values.size(), values.front());
        if (auto listed = differing.find (family); listed != differing.end())
            expected = listed->second;
        // A listed family must have exactly as many rows as listed values, or the loop below would
        // read past the end.
        ASSERT_EQ (values.size(), expected.size());
        for (size_t m = 0; m < values.size(); ++m)
            EXPECT_NEAR (values[m], expected[m], 1.0e-5 * std::max (1.0f, std::abs (expected[m]))) << "member " << m;
    }

    // Names of the last member of every family: two-digit numbers and two-number names included.
    const std::pair<const char*, const char*> lastNames[] = {
        { "fxSlot8", "FX Slot 8" },       { "fxSlot8P12", "FX Slot 8 P12" },
        { "fmOp6Fixed", "FM OP6 Fixed" }, { "fmOp6FixedHz", "FM OP6 Fixed Hz" },
        { "lfoStep8", "LFO Step 8" },     { "fmOp6Ratio", "FM OP6 Ratio" },
        { "fmOp6Level", "FM OP6 Level" }, { "fmOp6A", "FM OP6 Attack" },
        { "fmOp6D", "FM OP6 Decay" },     { "fmOp6S", "FM OP6 Sustain" },
        { "fmOp6R", "FM OP6 Release" },   { "mod8Src", "Mod 8 Src" },
        { "mod8Dst", "Mod 8 Dst" },       { "mod8Amt", "Mod 8 Amt" },
        { "part16Level", "P16 Level" },   { "part16Pan", "P16 Pan" },
        { "part16Mute", "P16 Mute" },     { "part16Solo", "P16 Solo" },
        { "part16Output", "P16 Output" }, { "part16QC8", "P16 QC8" },
        { "fxSlot8On", "FX Slot 8 On" },
    };
    // One name for each of the 21 families. The last member has the highest numbers, which shows
    // whether 16 or 12 is spelled out whole.
    for (auto& [id, name] : lastNames)
    {
        const auto* p = find (params, id);
        ASSERT_NE (p, nullptr) << id;
        EXPECT_EQ (p->getName (1024), juce::String (name));
    }
}

// Each quick control carries a link to the parameter it stands for. The test checks that the links
// start empty and are separate objects, then assigns one and looks for side effects on the rest.
TEST (Layout, EveryQuickControlHasItsOwnEmptyLink)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto params = CQ7Layout::createAllParameters();

    std::vector<QuickControlParameter*> controls;
    // Addresses, so two controls sharing one link would make this smaller than the list of
    // controls.
    std::set<const void*> links;
    for (auto& p : params)
    {
        auto* qc = dynamic_cast<QuickControlParameter*> (p.get());
        if (qc == nullptr)
            continue;
        controls.push_back (qc);
        links.insert (&qc->getLink());

        SCOPED_TRACE (qc->getParameterID());
        EXPECT_EQ (qc->getLink().target.load(), nullptr);
        const auto& r = qc->getNormalisableRange();
        EXPECT_TRUE (r.start == 0.0f && r.end == 1.0f && r.interval == 0.0001f && r.skew == 1.0f && ! r.symmetricSkew);
        EXPECT_EQ (static_cast<const juce::AudioProcessorParameter&> (*qc).getDefaultValue(), 0.0f);
    }
    // Fatal, because controls[17] is used below.
    ASSERT_EQ (controls.size(), 128u);
    EXPECT_EQ (links.size(), 128u);

    // Pointing one control at a target leaves every other control's texts alone.
    auto* cutoff = const_cast<juce::RangedAudioParameter*> (find (params, "filterCutoff"));
    ASSERT_NE (cutoff, nullptr);
    controls[17]->getLink().target.store (cutoff);
    // About 0.694 on the cutoff's curve. Without a target the control would show that number with
    // four decimals; with one it has to give the cutoff's own text for the same position.
    const auto at3200 = cutoff->convertTo0to1 (3200.0f);
    const juce::AudioProcessorParameter& assigned = *controls[17];
    EXPECT_EQ (assigned.getText (at3200, 0), cutoff->getText (at3200, 0));
    for (size_t i = 0; i < controls.size(); ++i)
    {
        const juce::AudioProcessorParameter& other = *controls[i];
        if (i != 17)
        {
            EXPECT_EQ (other.getText (0.25f, 0), "0.2500") << controls[i]->getParameterID();
        }
    }
}

// Builds three layouts, two of them at the same time, and looks for objects that appear in more
// than one. A shared or cached parameter would show up as a repeated address.
TEST (Layout, CallsShareNoObjectAlsoFromTwoThreads)
{
    juce::ScopedJuceInitialiser_GUI gui;

    // Each thread writes to its own vector, and both are joined before anything is read, so the
    // test itself adds no data race.
    Params a, b;
    std::thread first ([&a] { a = CQ7Layout::createAllParameters(); });
    std::thread second ([&b] { b = CQ7Layout::createAllParameters(); });
    first.join();
    second.join();
    const auto c = CQ7Layout::createAllParameters();

    // The comparison by address holds because the three layouts are alive together; if one were
    // destroyed early, its memory could be reused and look like sharing.
    std::set<const void*> objects;
    const Params* sets[] = { &a, &b, &c };
    for (const auto* set : sets)
    {
        ASSERT_EQ (set->size(), CQ7IDs::kRows.size());
        for (auto& p : *set)
        {
            objects.insert (p.get());
            if (auto* qc = dynamic_cast<QuickControlParameter*> (p.get()))
                objects.insert (&qc->getLink());
        }
    }
    // A missing parameter would add a null pointer. Taking it out makes the count below fall short
    // instead of hiding the gap.
    objects.erase (nullptr);
    // 546 parameters and 128 links make 674 objects a layout, so 2022 for three.
    EXPECT_EQ (objects.size(), 3u * (546u + 128u));

    // And each call builds the same layout.
    for (size_t i = 0; i < c.size(); ++i)
        for (const Params* other : { &a, &b })
        {
            // Fatal for the whole test, as the pointers are used in the lines after it.
            ASSERT_TRUE ((*other)[i] != nullptr && c[i] != nullptr);
            EXPECT_EQ ((*other)[i]->getParameterID(), c[i]->getParameterID());
            EXPECT_EQ ((*other)[i]->getName (1024), c[i]->getName (1024));
            EXPECT_EQ ((*other)[i]->getDefaultValue(), c[i]->getDefaultValue());
        }
}

// Covers stepped and continuous rows side by side. For a continuous row the test value has more
// digits than a step of 0.01 would keep: 10.3456 would become 10.35 and miss the tolerance of
// about 0.001.
TEST (Layout, OscillatorRows)
{
    check ({
        byDefault ("osc1Wave", CQ7Choices::oscWave, 0),
        byDefault ("osc1Table", CQ7Choices::wavetables, 0),
        byDefault ("osc2Wave", CQ7Choices::oscWave, 0),
        byDefault ("osc2Table", CQ7Choices::wavetables, 0),
        byDefault ("osc1Unison", CQ7Choices::unisonVoices, 1),
        byDefault ("osc2Unison", CQ7Choices::unisonVoices, 0),
        byDefault ("subOctave", CQ7Choices::subOctave, 0),
        byDefault ("noiseColor", CQ7Choices::noiseColor, 0),
        byDefault ("osc1Fine", 0),
        byDefault ("osc2Detune", 7),
        byDefault ("osc1Spread", 10),
        byDefault ("osc2Spread", 10),
        byDefault ("mixOsc1", 1),
        byDefault ("mixOsc2", 0.55),
        byDefault ("oscDrift", 0.18),
        byDefault ("oscSync", 0),
        byDefault ("oscPhaseReset", 0),
        // Tune, fine and detune step by 0.01; the spreads are continuous.
        snaps ("osc1Tune", 1.234, 1.23),
        snaps ("osc1Fine", -12.344, -12.34),
        snaps ("osc2Detune", 7.006, 7.01),
        snaps ("osc1Spread", 10.3456, 10.3456),
        snaps ("osc2Spread", 29.987, 29.987),
        // Unit rows show their unit; the rest are plain numbers.
        reads ("osc1Tune", 12, "12.00 semi"),
        reads ("osc1Fine", -25, "-25.00 ct"),
        reads ("osc1Spread", 10, "10.00 ct"),
        reads ("osc1Pw", 0.5, "0.5000000"),
    });
}

// The envelope times are in seconds and start at 0.0001, which is therefore position 0.
// pitchEnvDecay is in milliseconds and shows a bare number, so its 50 must not be read as seconds.
TEST (Layout, FilterDriveAndEnvelopeRows)
{
    // The curve points can be worked out by hand. For aEnvR at 0.25, 0.25^(1/0.2153) is about
    // 0.0016, which times 4.9999 plus 0.0001 gives 0.0081 s.
    check ({
        byDefault ("fEnvA", 0.0001),
        byDefault ("aEnvA", 0.0001),
        byDefault ("env3A", 0.002),
        positionOf ("aEnvA", 0.0001, 0.0),
        // One time, two skews.
        positionOf ("aEnvD", 0.3, 0.55),
        positionOf ("env3D", 0.3, 0.43),
        positionOf ("filterCutoff", 3200, 0.69),
        positionOf ("filter2Cutoff", 120, 0.35),
        positionOf ("fEnvD", 0.8, 0.67),
        positionOf ("fEnvR", 0.8, 0.67),
        positionOf ("pitchEnvDecay", 50, 0.40),
        byDefault ("filterType", CQ7Choices::filterType, 1),
        byDefault ("filterRouting", CQ7Choices::filterRouting, 0),
        byDefault ("filter2Type", CQ7Choices::filterType, 3),
        byDefault ("filter2Cutoff", 120),
        byDefault ("filterEnvAmt", 0.2),
        byDefault ("filter2EnvAmt", 0),
        byDefault ("filterKeyTrk", 0.35),
        byDefault ("filter2KeyTrk", 0),
        byDefault ("filterReso", 0.2),
        byDefault ("filter2Reso", 0),
        byDefault ("driveType", CQ7Choices::driveType, 1),
        byDefault ("driveAmount", 0),
        snaps ("pitchEnvAmt", 3.456, 3.46),
        snaps ("pitchEnvDecay", 50.04, 50.0),
        snaps ("aEnvD", 0.3037, 0.3037),
        // Each time skew at a quarter, half and three quarters of the travel.
        valueAt ("aEnvR", 0.25, 0.0081, 0.0001),
        valueAt ("fEnvA", 0.5, 0.2, 0.0005),
        valueAt ("aEnvD", 0.75, 1.31, 0.005),
        valueAt ("env3A", 0.25, 0.0493, 0.0001),
        valueAt ("env3R", 0.5, 0.50, 0.005),
        valueAt ("env3D", 0.75, 1.92, 0.005),
        valueAt ("pitchEnvDecay", 0.25, 16.6, 0.05),
        valueAt ("pitchEnvDecay", 0.5, 89.2, 0.05),
        valueAt ("pitchEnvDecay", 0.75, 244.0, 0.15),
        valueAt ("filter2Cutoff", 0.25, 38.8, 0.05),
        valueAt ("filterCutoff", 0.5, 632.5, 0.1),
        valueAt ("filterCutoff", 0.75, 4720.0, 5.0),
        reads ("aEnvD", 0.3, "300 ms"),
        reads ("fEnvA", 0.0001, "0.1 ms"),
        reads ("filterCutoff", 3200, "3.20 kHz"),
        reads ("filterReso", 0.2, "0.2000000"),
        reads ("pitchEnvAmt", 0, "0.00"),
        reads ("pitchEnvDecay", 50, "50"),
    });
}

// The bipolar rows have 0 at mid-travel, and the steps run from -1 at position 0 to 1 at position
// 1. The rates show two decimals at 0.35 Hz but one at 20 Hz.
TEST (Layout, LfoMatrixAndArpeggiatorRows)
{
    // Positions are rounded to two places: 0.35 Hz on 0.01 to 20 lies at (0.34 / 19.99)^0.18133,
    // about 0.478, which is within 0.005 of 0.48.
    check ({
        byDefault ("lfoRate", 0.35),
        byDefault ("lfoShape", CQ7Choices::lfoShape, 0),
        byDefault ("lfoDest", CQ7Choices::lfoDest, 2),
        byDefault ("lfoAmount", 0.22),
        byDefault ("lfoWheelDepth", 0.5),
        byDefault ("lfoSkew", 0.5),
        byDefault ("lfoSync", 0),
        byDefault ("lfoSyncNote", CQ7Choices::syncTime, 3),
        byDefault ("lfo2Rate", 1.5),
        byDefault ("lfo2Shape", CQ7Choices::lfoShape, 0),
        byDefault ("lfo2Dest", CQ7Choices::lfoDest, 0),
        byDefault ("lfo2Amount", 0),
        byDefault ("lfo2Skew", 0.5),
        byDefault ("lfo2Sync", 0),
        byDefault ("lfo2SyncNote", CQ7Choices::syncTime, 1),
        byDefault ("mod1Src", CQ7Choices::modSources, 0),
        byDefault ("mod8Dst", CQ7Choices::modDestinations, 0),
        byDefault ("arpEnabled", 0),
        byDefault ("arpMode", CQ7Choices::arpMode, 0),
        byDefault ("arpRate", CQ7Choices::syncTime, 0),
        byDefault ("arpGate", 0.5),
        byDefault ("arpOctaves", CQ7Choices::arpOctaves, 0),
        positionOf ("lfoRate", 0.35, 0.48),
        positionOf ("lfo2Rate", 1.5, 0.62),
        positionOf ("arpGate", 0.5, 0.47),
        positionOf ("lfoSkew", 0.5, 0.5),
        positionOf ("lfo2Skew", 0.5, 0.5),
        positionOf ("mod1Amt", 0, 0.5),
        positionOf ("mod8Amt", 0, 0.5),
        positionOf ("lfoStep1", 1, 1.0),
        positionOf ("lfoStep5", -1, 0.0),
        valueAt ("lfoRate", 0.5, 0.447, 0.001),
        valueAt ("lfo2Rate", 0.5, 0.447, 0.001),
        reads ("lfoRate", 0.35, "0.35 Hz"),
        reads ("lfoRate", 20, "20.0 Hz"),
        reads ("lfoRate", 0.01, "0.01 Hz"),
        reads ("lfo2Rate", 1.5, "1.50 Hz"),
        reads ("lfoSkew", 0.5, "0.5000000"),
        reads ("lfoAmount", 0.22, "0.2200000"),
        reads ("lfoStep5", -1, "-1.0000000"),
        reads ("mod3Amt", 0, "0.0000000"),
    });
}

// Mixes whole-number steps with steps of a tenth, where a value goes to the nearest step rather
// than down: 7.6 becomes 8 and 2.4 becomes 2. The width is held as a factor, so 1 reads as 100%.
TEST (Layout, VoiceAndGlobalRows)
{
    check ({
        byDefault ("velCurve", 0.5),
        byDefault ("glideTime", 0),
        byDefault ("voiceMode", CQ7Choices::voiceMode, 0),
        byDefault ("polyVoices", CQ7Choices::polyVoices, 2),
        byDefault ("voiceSteal", CQ7Choices::voiceSteal, 0),
        byDefault ("outputGain", 0),
        byDefault ("masterVolume", 0),
        byDefault ("oversampling", CQ7Choices::oversampling, 1),
        byDefault ("pitchBendRange", 2),
        byDefault ("hostBypass", 0),
        byDefault ("engine", CQ7Choices::engines, 0),
        byDefault ("masterTranspose", 0),
        byDefault ("masterWidth", 1),
        byDefault ("mpeEnabled", 0),
        snaps ("pitchBendRange", 2.4, 2),
        snaps ("pitchBendRange", 0, 0),
        snaps ("masterTranspose", 7.6, 8),
        snaps ("masterTranspose", -24, -24),
        snaps ("outputGain", 1.26, 1.3),
        snaps ("masterVolume", -6.04, -6.0),
        // 0 dB is not mid-travel of the asymmetric master range.
        positionOf ("masterVolume", 0, 0.83),
        positionOf ("velCurve", 0.5, 0.5),
        positionOf ("masterWidth", 1, 0.5),
        // Same unit, two styles: the labelled row shows the bare number.
        reads ("outputGain", 0, "0.0 dB"),
        reads ("masterVolume", 0, "0.0"),
        reads ("masterVolume", -6, "-6.0"),
        reads ("glideTime", 250, "250"),
        reads ("masterWidth", 1, "100%"),
        reads ("pitchBendRange", 2, "2"),
        reads ("masterTranspose", -24, "-24"),
    });
}

// Shows both ends of clamping: a ratio of 40 is held at 32, and an attack of 0 is lifted to
// 0.0001. Text may be coarser than the value, as 440.3 Hz is kept although 440 reads without
// decimals.
TEST (Layout, FmRows)
{
    // The ratio at mid-travel has a tight tolerance of 0.0001, so the unsnapped 3.184 would fail
    // and only the snapped 3.18 passes.
    check ({
        byDefault ("fmAlgo", CQ7Choices::fmAlgos, 6),
        byDefault ("fmFeedback", 0),
        byDefault ("fmOp1Level", 0.9),
        byDefault ("fmOp2Level", 0),
        byDefault ("fmOp6Level", 0),
        byDefault ("fmOp1Ratio", 1),
        byDefault ("fmOp2Ratio", 1),
        byDefault ("fmOp3Ratio", 2),
        byDefault ("fmOp6Ratio", 5),
        byDefault ("fmOp1FixedHz", 440),
        byDefault ("fmOp6FixedHz", 440),
        byDefault ("fmOp1Fixed", 0),
        byDefault ("fmOp4A", 0.002),
        byDefault ("fmOp4D", 0.2),
        byDefault ("fmOp4S", 0.8),
        byDefault ("fmOp4R", 0.3),
        valueAt ("fmOp1Ratio", 0.5, 3.18, 1.0e-4),
        valueAt ("fmOp5FixedHz", 0.5, 77.46, 0.05),
        valueAt ("fmOp2D", 0.5, 0.50, 0.005),
        snaps ("fmOp3Ratio", 2.004, 2.0),
        snaps ("fmOp3Ratio", 40, 32),
        snaps ("fmOp1FixedHz", 440.3, 440.3),
        snaps ("fmOp1A", 0, 0.0001), // envelope times never reach 0
        reads ("fmOp1Ratio", 1, "1.00 x"),
        reads ("fmOp1FixedHz", 440, "440 Hz"),
        reads ("fmOp1A", 0.002, "2.0 ms"),
        reads ("fmOp1Level", 0.9, "0.9000000"),
    });
}

// Grain size, density and pitch spread are continuous: the halves and tenths in the snap entries
// must survive, even where the text shows whole numbers.
TEST (Layout, StringAndGrainRows)
{
    // Two of the mid-travel values come from skewed ranges: density gives 1 + 79 * 0.5^2 = 20.75.
    // Pitch spread is linear, so its middle is 600.
    check ({
        byDefault ("ksExcite", CQ7Choices::ksExciteType, 1),
        byDefault ("ksDecay", 0.85),
        byDefault ("ksDamping", 0.65),
        byDefault ("ksBrightness", 0.5),
        byDefault ("ksBodyMix", 0.3),
        byDefault ("ksTension", 0.5),
        byDefault ("ksHarmonics", 0),
        byDefault ("grSource", CQ7Choices::grSources, 0),
        byDefault ("grPositionJitter", 0.05),
        byDefault ("grSize", 80),
        byDefault ("grDensity", 25),
        byDefault ("grPitchSpread", 0),
        byDefault ("grEnvShape", CQ7Choices::grEnvShapes, 0),
        byDefault ("grReverse", 0),
        byDefault ("grTexture", 0.5),
        snaps ("grSize", 80.5, 80.5),
        snaps ("grDensity", 25.3, 25.3),
        snaps ("grPitchSpread", 600.5, 600.5),
        valueAt ("grSize", 0.5, 92.5, 0.05),
        valueAt ("grDensity", 0.5, 20.75, 0.01),
        valueAt ("grPitchSpread", 0.5, 600, 0.01),
        positionOf ("grSize", 80, 0.47),
        positionOf ("grDensity", 25, 0.55),
        reads ("grSize", 80, "80 ms"),
        reads ("grDensity", 25, "25.0 Hz"),
        reads ("grPitchSpread", 1200, "1200 ct"),
        reads ("ksDecay", 0.85, "0.8500000"),
    });
}

// The whole-number rows round to the nearest step and clamp at the ends: 12.6 modes become 13, and
// 0 becomes 1. The tables A and B start on different items of the same list.
TEST (Layout, AdditiveModalAndWavetableRows)
{
    // For wtMorphRate, mid-travel is 0.01 + 19.99 * 0.5^2.5, about 3.54, so its default of 1 sits
    // lower, near position 0.30.
    check ({
        byDefault ("addPreset", CQ7Choices::addPresets, 0),
        byDefault ("addBrightness", 0.7),
        byDefault ("addDriftAmount", 0.1),
        byDefault ("addEvenOddMix", 0),
        byDefault ("modalStructure", CQ7Choices::modalStructures, 0),
        byDefault ("modalMaterial", CQ7Choices::modalMaterials, 0),
        byDefault ("modalExciter", CQ7Choices::modalExciters, 0),
        byDefault ("modalModes", 12),
        byDefault ("modalDecay", 0.45),
        byDefault ("modalInharmonic", 1),
        byDefault ("modalExcitePos", 0.25),
        byDefault ("wtTableA", CQ7Choices::wavetables, 0),
        byDefault ("wtTableB", CQ7Choices::wavetables, 1),
        byDefault ("wtLevelA", 1),
        byDefault ("wtLevelB", 0),
        byDefault ("wtUnison", CQ7Choices::unisonVoices, 0),
        byDefault ("wtDetune", 0.2),
        byDefault ("wtMorphEnvAmt", 0),
        byDefault ("wtMorphRate", 1),
        snaps ("wtTuneA", 3.4, 3),
        snaps ("wtTuneB", 3.4, 3),
        snaps ("modalModes", 12.6, 13),
        snaps ("modalModes", 0, 1),
        positionOf ("addEvenOddMix", 0, 0.5),
        positionOf ("wtMorphEnvAmt", 0, 0.5),
        positionOf ("modalInharmonic", 1, 1.0),
        positionOf ("wtMorphRate", 1, 0.30),
        valueAt ("wtMorphRate", 0.5, 3.54, 0.005),
        reads ("wtTuneA", 3, "3"),
        reads ("wtMorphRate", 1, "1.00"),
        reads ("modalModes", 12, "12"),
        reads ("addBrightness", 0.7, "0.7000000"),
    });
}
