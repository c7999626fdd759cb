/*
 * Holds the dimming rules as data and evaluates them against values supplied by the caller.
 * buildRules fills the table through two small helpers, one for each scope, and dimRules keeps the
 * single copy. evaluateDim walks the rules of one scope, fetches each trigger's value through the
 * read callback, lets fires judge it and merges the targets of the rules that fired. Nothing is
 * remembered between evaluations, so a control brightens again simply by being absent from the
 * next result.
 */
#include "CQ7DimRules.h"

#include "CQ7Limits.h"

#include <cmath>

namespace CQ7SynthCard
{
namespace
{
// The two tests leave a gap: a value such as 0.3 is neither on nor off, and fires no trigger of
// either kind.
constexpr float kOnAbove = 0.5f;
constexpr float kOffAtMost = 0.0001f;

DimRule synth (std::string trigger, bool whenOn, std::vector<std::string> targets, std::string title, std::string note)
{
    return { { { std::move (trigger), whenOn, false } },
             std::move (targets),
             std::move (title),
             std::move (note),
             Scope::Synth };
}

// Frame rules carry no section title, so an evaluation of the FxFrame scope yields ids only.
DimRule frame (std::string trigger, bool whenOn, std::vector<std::string> targets, std::string note)
{
    return { { { std::move (trigger), whenOn, false } }, std::move (targets), {}, std::move (note), Scope::FxFrame };
}

std::vector<DimRule> buildRules()
{
    std::vector<DimRule> rules;
    rules.push_back (synth ("filterRouting", false,
                            { "filter2Cutoff", "filter2Reso", "filter2EnvAmt", "filter2KeyTrk" }, "Filter 2",
                            "the second filter runs only while the routing is not Off"));
    // For op = 1, a fmOp1Level of 0 dims fmOp1Ratio, the envelope and fixed-frequency controls,
    // and the card "OP 1". The level itself is not a target; here as in the other rules, the
    // control that wakes the rest stays bright.
    for (int op = 1; op <= CQ7Limits::kFmOperators; ++op)
    {
        const auto p = "fmOp" + std::to_string (op);
        rules.push_back (synth (
            p + "Level", false, { p + "Ratio", p + "A", p + "D", p + "S", p + "R", p + "Fixed", p + "FixedHz" },
            "OP " + std::to_string (op), "an operator at level 0 adds nothing to the output or to what it modulates"));
    }
    // Fires at 0.0001 or less, so the reader has to give the one-voice setting as 0; a plain voice
    // count of 1 would leave voiceSteal bright. The unison rules below depend on the same
    // convention.
    rules.push_back (synth ("polyVoices", false, { "voiceSteal" }, {}, "with one voice nothing is stolen"));
    // A negative amount sweeps the pitch upward into the note: only an amount near zero leaves the decay idle.
    rules.push_back (
        synth ("pitchEnvAmt", false, { "pitchEnvDecay" }, {}, "at amount 0 the pitch envelope's decay moves nothing"));
    // This changes the rule just added, so it has to stay directly after that push_back.
    rules.back().triggers.front().magnitude = true;
    rules.push_back (synth ("subLevel", false, { "subOctave" }, {}, "the sub oscillator is not run at level 0"));
    rules.push_back (synth ("noiseLevel", false, { "noiseColor" }, {}, "the noise source is not run at level 0"));
    rules.push_back (synth ("wtLevelA", false, { "wtTableA", "wtPosA", "wtTuneA" }, {},
                            "a wavetable layer is rendered only above level 0.0001"));
    rules.push_back (synth ("wtLevelB", false, { "wtTableB", "wtPosB", "wtTuneB" }, {},
                            "a wavetable layer is rendered only above level 0.0001"));
    // The two rules on lfoSync complement each other: at 1 the free rate is dimmed, at 0 the note
    // value, and never both. The lfo2Sync pair works alike.
    rules.push_back (synth ("lfoSync", true, { "lfoRate" }, {}, "the tempo-derived rate replaces the free rate"));
    rules.push_back (synth ("lfoSync", false, { "lfoSyncNote" }, {}, "the note value is read only while synced"));
    rules.push_back (synth ("lfo2Sync", true, { "lfo2Rate" }, {}, "the tempo-derived rate replaces the free rate"));
    rules.push_back (synth ("lfo2Sync", false, { "lfo2SyncNote" }, {}, "the note value is read only while synced"));
    rules.push_back (synth ("arpEnabled", false, { "arpMode", "arpRate", "arpGate", "arpOctaves" }, {},
                            "the arpeggiator is stepped only while it is on"));
    rules.push_back (synth ("osc1Unison", false, { "osc1Spread" }, {}, "one unison voice has nothing to spread"));
    rules.push_back (synth ("osc2Unison", false, { "osc2Spread" }, {}, "one unison voice has nothing to spread"));
    rules.push_back (
        synth ("wtUnison", false, { "wtDetune", "wtSpread" }, {}, "one unison voice has no detune or phase spread"));
    rules.push_back (frame ("fxModSync", true, { "fxModRate" }, "a synced modulation effect ignores its free rate"));
    rules.push_back (frame ("fxPeqHpLpEn", false, { "fxPeq1Freq", "fxPeq1Q", "fxPeq4Freq", "fxPeq4Q" },
                            "the high- and low-pass bands run only while their switch is on"));
    rules.push_back (frame ("fxParaEqEn", false,
                            { "fxPeq2Freq", "fxPeq2Gain", "fxPeq2Q", "fxPeq3Freq", "fxPeq3Gain", "fxPeq3Q" },
                            "the two parametric bands run only while their switch is on"));
    rules.push_back (frame ("fxDelayModDepth", false, { "fxDelayModRate" }, "tape wobble needs depth and rate"));
    rules.push_back (frame ("fxFilterLfoDepth", false, { "fxFilterLfoRate" }, "the sweep needs rate and depth"));
    return rules;
}
} // namespace

const std::vector<DimRule>& dimRules()
{
    // Built once and never changed, so references to the table or its rules stay valid between
    // calls.
    static const std::vector<DimRule> rules = buildRules();
    return rules;
}

bool fires (const Trigger& trigger, float value) noexcept
{
    if (trigger.whenOn)
        return value > kOnAbove;
    // With magnitude set, -0.4 is tested as 0.4 and does not fire; without it, any negative value
    // counts as off.
    return (trigger.magnitude ? std::abs (value) : value) <= kOffAtMost;
}

DimResult evaluateDim (Scope scope, const std::function<std::optional<float> (const std::string&)>& read)
{
    DimResult result;
    for (const auto& rule : dimRules())
    {
        if (rule.scope != scope || rule.triggers.empty())
            continue;
        bool fired = false;
        for (const auto& trigger : rule.triggers)
        {
            // The reader is called even after the rule has fired, so it is asked for every trigger
            // of the scope's rules in each evaluation, whatever the values are. It must hold a
            // callable, since invoking an empty std::function throws.
            const auto value = read (trigger.id);
            if (value.has_value() && ! fired)
                fired = fires (trigger, *value);
        }
        if (! fired)
            continue;
        // The result is a pair of sets, so a target named by several firing rules appears once,
        // and one firing rule is enough to dim it.
        result.ids.insert (rule.targets.begin(), rule.targets.end());
        if (! rule.sectionTitle.empty())
            result.sectionTitles.insert (rule.sectionTitle);
    }
    return result;
}
} // namespace CQ7SynthCard
