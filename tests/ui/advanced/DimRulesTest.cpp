// The dim rule table: one row per rule with a value that fires it and one that does not, what it dims,
// and the frames its effect rules name.

#include "ui/advanced/CQ7DimRules.h"

#include "dsp/fx/CQ7Fx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
using CQ7SynthCard::DimResult;
using CQ7SynthCard::Scope;

// A reader that knows only the given values.
DimResult evaluate (Scope scope, const std::map<std::string, float>& values)
{
    // The lambda answers for the ids in the map alone, so a test states exactly what the rules may
    // know. It captures values by reference, which is enough because the call ends before evaluate
    // returns.
    return CQ7SynthCard::evaluateDim (scope,
                                      [&] (const std::string& id) -> std::optional<float>
                                      {
                                          const auto it = values.find (id);
                                          // An id that is not in the map is reported as unknown,
                                          // not as 0. The difference matters because 0 is the
                                          // firing value of most rows: with a 0 here, a test that
                                          // sets one trigger would fire many other rules too.
                                          if (it == values.end())
                                              return std::nullopt;
                                          return it->second;
                                      });
}

// The targets shared by the six operator rows, in the order the rule table must list them. For n =
// 1 they run from fmOp1Ratio to fmOp1FixedHz. fmOp1Level is left out because it is the trigger and
// must stay bright.
std::vector<std::string> op (int n)
{
    const auto p = "fmOp" + std::to_string (n);
    return { p + "Ratio", p + "A", p + "D", p + "S", p + "R", p + "Fixed", p + "FixedHz" };
}

// One expected rule. The targets are compared as a whole vector, so their order counts as well as
// their content. An empty card means that the rule dims controls but no card title.
struct Row
{
    Scope scope;
    std::string trigger;
    // The two values sit on either side of the rule's condition. Where a rule has a tolerance they
    // are close together: fmOp2Level fires at 0.0001 and is quiet at 0.001.
    float firing, quiet;
    std::vector<std::string> targets;
    std::string card;
};

// Rows stand in the same order as dimRules(), since the tests pair the two by index. A new rule
// needs its row at the same position. The static vector is built on the first call, so references
// to its rows stay valid between calls.
const std::vector<Row>& table()
{
    static const std::vector<Row> rows = {
        { Scope::Synth,
          "filterRouting",
          0,
          1,
          { "filter2Cutoff", "filter2Reso", "filter2EnvAmt", "filter2KeyTrk" },
          "Filter 2" },
        { Scope::Synth, "fmOp1Level", 0, 0.3f, op (1), "OP 1" },
        { Scope::Synth, "fmOp2Level", 0.0001f, 0.001f, op (2), "OP 2" },
        { Scope::Synth, "fmOp3Level", 0, 1, op (3), "OP 3" },
        { Scope::Synth, "fmOp4Level", 0, 1, op (4), "OP 4" },
        { Scope::Synth, "fmOp5Level", 0, 1, op (5), "OP 5" },
        { Scope::Synth, "fmOp6Level", 0, 1, op (6), "OP 6" },
        { Scope::Synth, "polyVoices", 0, 1, { "voiceSteal" }, "" },
        { Scope::Synth, "pitchEnvAmt", 0.00005f, -5, { "pitchEnvDecay" }, "" },
        { Scope::Synth, "subLevel", 0, 0.5f, { "subOctave" }, "" },
        { Scope::Synth, "noiseLevel", 0, 0.5f, { "noiseColor" }, "" },
        { Scope::Synth, "wtLevelA", 0, 0.5f, { "wtTableA", "wtPosA", "wtTuneA" }, "" },
        { Scope::Synth, "wtLevelB", 0, 0.5f, { "wtTableB", "wtPosB", "wtTuneB" }, "" },
        { Scope::Synth, "lfoSync", 1, 0, { "lfoRate" }, "" },
        { Scope::Synth, "lfoSync", 0, 1, { "lfoSyncNote" }, "" },
        { Scope::Synth, "lfo2Sync", 1, 0, { "lfo2Rate" }, "" },
        { Scope::Synth, "lfo2Sync", 0, 1, { "lfo2SyncNote" }, "" },
        { Scope::Synth, "arpEnabled", 0, 1, { "arpMode", "arpRate", "arpGate", "arpOctaves" }, "" },
        { Scope::Synth, "osc1Unison", 0, 1, { "osc1Spread" }, "" },
        { Scope::Synth, "osc2Unison", 0, 3, { "osc2Spread" }, "" },
        { Scope::Synth, "wtUnison", 0, 2, { "wtDetune", "wtSpread" }, "" },
        { Scope::FxFrame, "fxModSync", 2, 0, { "fxModRate" }, "" },
        { Scope::FxFrame, "fxPeqHpLpEn", 0, 1, { "fxPeq1Freq", "fxPeq1Q", "fxPeq4Freq", "fxPeq4Q" }, "" },
        { Scope::FxFrame,
          "fxParaEqEn",
          0,
          1,
          { "fxPeq2Freq", "fxPeq2Gain", "fxPeq2Q", "fxPeq3Freq", "fxPeq3Gain", "fxPeq3Q" },
          "" },
        { Scope::FxFrame, "fxDelayModDepth", 0, 0.2f, { "fxDelayModRate" }, "" },
        { Scope::FxFrame, "fxFilterLfoDepth", 0, 0.2f, { "fxFilterLfoRate" }, "" },
    };
    return rows;
}

// Values under which no rule of the scope fires.
std::map<std::string, float> quietValues (Scope scope)
{
    // The first row of a trigger decides its value and later rows with the same trigger are
    // skipped. That alone would not do for lfoSync, whose two rows have opposite quiet values.
    std::map<std::string, float> values;
    for (const auto& row : table())
        if (row.scope == scope && ! values.count (row.trigger))
            values[row.trigger] = row.quiet;
    // Both 0 and 1 fire one of the two rules on each sync switch, so no ordinary value is quiet
    // for both. NaN matches neither and leaves the pair silent.
    if (scope == Scope::Synth)
        values["lfoSync"] = values["lfo2Sync"] = std::numeric_limits<float>::quiet_NaN();
    return values;
}

TEST (AdvDim, TableHasOneRowPerRuleInOrder)
{
    // The pairing by index makes a rule that was inserted, dropped or moved show up as a mismatch
    // at its position.
    const auto& rules = CQ7SynthCard::dimRules();
    // An assertion that stops the test, because the loop uses the rule index on table() as well
    // and would run past its end if the sizes differed.
    ASSERT_EQ (rules.size(), table().size());
    for (size_t i = 0; i < rules.size(); ++i)
    {
        SCOPED_TRACE ("rule " + std::to_string (i + 1));
        const auto& rule = rules[i];
        const auto& row = table()[i];
        EXPECT_EQ (rule.scope, row.scope);
        // Checked before triggers[0] is read, which would be invalid on a rule with no trigger.
        ASSERT_EQ (rule.triggers.size(), 1u);
        EXPECT_EQ (rule.triggers[0].id, row.trigger);
        EXPECT_EQ (rule.targets, row.targets);
        EXPECT_EQ (rule.sectionTitle, row.card);
        EXPECT_FALSE (rule.note.empty());
        for (const auto& t : rule.targets)
            EXPECT_NE (t, row.trigger); // the switch that brings a feature back stays bright
    }
}

TEST (AdvDim, EachRuleFiresForItsTriggerAndNotOtherwise)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < table().size(); ++i)
    {
        // Each row goes through three readings of its trigger: firing, quiet and NaN. The other
        // triggers of its scope keep their quiet values, so a dimmed target can be put down to
        // this rule.
        const auto& row = table()[i];
        SCOPED_TRACE ("rule " + std::to_string (i + 1) + " " + row.trigger);
        auto values = quietValues (row.scope);
        const std::set<std::string> targets (row.targets.begin(), row.targets.end());

        // For an lfoSync row this replaces the NaN with a real value, such as 1 for the rule that
        // dims lfoRate.
        values[row.trigger] = row.firing;
        auto fired = evaluate (row.scope, values);
        for (const auto& t : row.targets)
            EXPECT_TRUE (fired.ids.count (t)) << t;
        // A rule without a card must not put an empty title into the set either, so the count of
        // "" has to be 0.
        EXPECT_EQ (fired.sectionTitles.count (row.card), row.card.empty() ? 0u : 1u);

        // The quiet value of one sync rule fires its partner: lfoSync at 0 leaves lfoRate bright
        // but dims lfoSyncNote. For that reason only this row's own targets are checked, not that
        // the result is empty.
        values[row.trigger] = row.quiet;
        auto quiet = evaluate (row.scope, values);
        for (const auto& t : row.targets)
            EXPECT_FALSE (quiet.ids.count (t)) << t;

        // NaN stands for a reading that is not a number. It must dim nothing, even for rules that
        // fire at 0.
        values[row.trigger] = nan;
        auto none = evaluate (row.scope, values);
        for (const auto& t : row.targets)
            EXPECT_FALSE (none.ids.count (t)) << t;

        // Rules of the other scope are not read.
        const auto other = row.scope == Scope::Synth ? Scope::FxFrame : Scope::Synth;
        values[row.trigger] = row.firing;
        for (const auto& t : row.targets)
            EXPECT_FALSE (evaluate (other, { { row.trigger, row.firing } }).ids.count (t)) << t;
    }
}

// Both sync rules are read together here, so a change to one condition that leaves a gap or an
// overlap between them is caught.
TEST (AdvDim, ExactlyOneOfRateAndSyncNoteIsDimmed)
{
    for (const std::string lfo : { "lfo", "lfo2" })
        for (float sync : { 0.0f, 1.0f })
        {
            const auto r = evaluate (Scope::Synth, { { lfo + "Sync", sync } });
            // Each count is 0 or 1, so unequal counts mean that exactly one control is dimmed.
            // With sync at 1 the rate counts 1 and the note 0.
            EXPECT_NE (r.ids.count (lfo + "Rate"), r.ids.count (lfo + "SyncNote")) << lfo << " " << sync;
        }
}

// The rule works on the size of the amount with a small tolerance: 0.00005 of either sign counts
// as zero, while 0.001 of either sign does not.
TEST (AdvDim, PitchEnvelopeDecayDimsOnlyNearZeroAmount)
{
    // A negative amount still sweeps the pitch, so its decay stays bright.
    for (auto [amount, dims] : { std::pair<float, bool> { -5.0f, false },
                                 { -0.001f, false },
                                 { -0.00005f, true },
                                 { 0.0f, true },
                                 { -0.0f, true },
                                 { 0.00005f, true },
                                 { 0.001f, false },
                                 { 5.0f, false } })
        EXPECT_EQ (evaluate (Scope::Synth, { { "pitchEnvAmt", amount } }).ids.count ("pitchEnvDecay"), dims ? 1u : 0u)
            << amount;
}

TEST (AdvDim, FrameKeysNameTheFramesOfTheirEffects)
{
    struct Key
    {
        const char* id;
        FxKind kind;
        // Compared with the 0-based index after subtracting 1, so position 7 for fxModSync means
        // index 6.
        int position; // 1-based
    };
    const Key keys[] = {
        { "fxModSync", FxKind::Modulation, 7 },
        { "fxModRate", FxKind::Modulation, 2 },
        { "fxPeqHpLpEn", FxKind::EQ, 1 },
        { "fxPeq1Freq", FxKind::EQ, 2 },
        { "fxPeq1Q", FxKind::EQ, 3 },
        { "fxPeq4Freq", FxKind::EQ, 4 },
        { "fxPeq4Q", FxKind::EQ, 5 },
        { "fxParaEqEn", FxKind::EQ, 6 },
        { "fxPeq2Freq", FxKind::EQ, 7 },
        { "fxPeq3Q", FxKind::EQ, 12 },
        { "fxDelayModDepth", FxKind::Delay, 9 },
        { "fxDelayModRate", FxKind::Delay, 8 },
        { "fxFilterLfoDepth", FxKind::Filter, 6 },
        { "fxFilterLfoRate", FxKind::Filter, 5 },
    };
    for (const auto& key : keys)
    {
        // Both start at values that no row expects, so a look-up that reported success without
        // filling them in would fail the comparisons.
        FxKind kind = FxKind::None;
        int index = -1;
        ASSERT_TRUE (CQ7Fx::findLegacy (key.id, kind, index)) << key.id;
        EXPECT_EQ (kind, key.kind) << key.id;
        EXPECT_EQ (index, key.position - 1) << key.id;
    }
    // Delay: Flutter at 0 dims Wow; Wow at 0 with Flutter up dims nothing.
    EXPECT_TRUE (evaluate (Scope::FxFrame, { { "fxDelayModDepth", 0.0f }, { "fxDelayModRate", 1.0f } })
                     .ids.count ("fxDelayModRate"));
    // The whole result must be empty. This also shows that the scope's other triggers, which are
    // unknown to this reader, fire nothing.
    EXPECT_TRUE (evaluate (Scope::FxFrame, { { "fxDelayModDepth", 0.3f }, { "fxDelayModRate", 0.0f } }).ids.empty());
}
} // namespace
