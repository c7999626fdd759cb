/*
 * Holds two fixed lookup tables for synth parameters: the tier of each listed ID, and the FM
 * operators' pairs of ratio and fixed-frequency knobs with the switch that picks between them.
 * Both are built from the CQ7IDs lists on first use and are not changed afterwards, so references
 * and pointers into them stay valid. Lookups are linear scans for an exact ID, and an ID that is
 * not found yields Tier::None or null.
 */
#include "CQ7SynthCard.h"

#include "params/CQ7IDs.h"

#include <initializer_list>

namespace CQ7SynthCard
{
namespace
{
// Copies each ID's text into its row, so the table does not depend on the pointers passed in.
void append (std::vector<TierEntry>& rows, Tier tier, std::initializer_list<const juce::ParameterID*> ids)
{
    for (const auto* id : ids)
        rows.push_back ({ id->getParamID().toStdString(), tier });
}

std::vector<TierEntry> buildTable()
{
    using namespace CQ7IDs;
    std::vector<TierEntry> rows;
    // With six operators and eight LFO steps the lists below add up to exactly 195 rows: 38
    // primary, 39 + 42 + 21 secondary, 35 selectors, 12 switches and 8 steps. It is only a
    // capacity hint; a table that outgrows it still works but reallocates.
    rows.reserve (195);

    append (rows, Tier::Primary,
            { &osc1Tune,      &pitchEnvAmt,   &subLevel,         &noiseLevel, &filterCutoff,    &filterReso,
              &filter2Cutoff, &filter2Reso,   &glideTime,        &driveTone,  &lfoRate,         &lfoAmount,
              &lfo2Rate,      &lfo2Amount,    &arpGate,          &mixOsc1,    &osc2Tune,        &mixOsc2,
              &osc1WtPos,     &osc2WtPos,     &ksHarmonics,      &ksDecay,    &grPosition,      &grSize,
              &grDensity,     &addBrightness, &addInharmonicity, &modalDecay, &modalBrightness, &wtPosA,
              &wtLevelA,      &wtPosB,        &wtLevelB,         &wtDetune,   &wtFormant,       &wtWarp,
              &wtMorphRate,   &wtMorphDepth });

    append (rows, Tier::Secondary,
            { &osc1Fine,      &pitchEnvDecay, &oscRingMix,    &filterEnvAmt,   &filterKeyTrk,  &filter2EnvAmt,
              &filter2KeyTrk, &fEnvA,         &fEnvD,         &fEnvS,          &fEnvR,         &aEnvA,
              &aEnvD,         &aEnvS,         &aEnvR,         &pitchBendRange, &oscFoldAmount, &oscDrift,
              &outputGain,    &masterWidth,   &lfoWheelDepth, &lfoSkew,        &lfo2Skew,      &oscUnisonWidth,
              &velCurve,      &env3A,         &env3D,         &env3S,          &env3R,         &osc1Pw,
              &osc1Spread,    &osc2Pw,        &osc2Detune,    &osc2Spread,     &osc1Warp,      &osc1Symmetry,
              &osc2Warp,      &osc2Symmetry,  &fmFeedback });
    // Seven knobs for each operator. The ratio and the fixed frequency share a cell through
    // swapRules, and both are listed here with the same tier, so a swap does not change the tier
    // of the cell's knob.
    for (size_t op = 0; op < (size_t) CQ7Limits::kFmOperators; ++op)
        append (rows, Tier::Secondary,
                { &fmOpRatioParamIds()[op], &fmOpLevelParamIds()[op], &fmOpAParamIds()[op], &fmOpDParamIds()[op],
                  &fmOpSParamIds()[op], &fmOpRParamIds()[op], &fmOpFixedHzParamIds()[op] });
    append (rows, Tier::Secondary,
            { &ksDamping,  &ksBrightness, &ksBodyMix,       &ksTension,      &grPositionJitter, &grPitchSpread,
              &grTexture,  &addLowCut,    &addEvenOddMix,   &addDriftAmount, &addPartialSpread, &addShimmer,
              &modalModes, &modalDamping, &modalInharmonic, &modalExcitePos, &modalSpread,      &wtTuneA,
              &wtTuneB,    &wtSpread,     &wtMorphEnvAmt });

    append (rows, Tier::Selector,
            { &subOctave,    &noiseColor,     &filterType,    &filterRouting, &filter2Type, &polyVoices, &voiceSteal,
              &driveType,    &engine,         &lfoShape,      &lfoDest,       &lfoSyncNote, &lfo2Shape,  &lfo2Dest,
              &lfo2SyncNote, &arpMode,        &arpRate,       &arpOctaves,    &osc1Wave,    &osc1Unison, &osc2Wave,
              &osc2Unison,   &osc1Table,      &osc2Table,     &fmAlgo,        &ksExcite,    &grSource,   &grEnvShape,
              &addPreset,    &modalStructure, &modalMaterial, &modalExciter,  &wtTableA,    &wtTableB,   &wtUnison });

    append (rows, Tier::Switch, { &lfoSync, &lfo2Sync, &oscSync, &oscPhaseReset, &arpEnabled });
    // These switches have a tier although they get no cell of their own; swapRules names them as
    // the switchId of each pair.
    for (const auto& id : fmOpFixedParamIds())
        append (rows, Tier::Switch, { &id });
    append (rows, Tier::Switch, { &grReverse });

    for (const auto& id : lfoStepParamIds())
        append (rows, Tier::Step, { &id });
    return rows;
}
} // namespace

const std::vector<TierEntry>& tierTable()
{
    // A function-local static is initialised once, even if several threads arrive together, and
    // avoids depending on the order in which globals such as the IDs are set up.
    static const std::vector<TierEntry> table = buildTable();
    return table;
}

// The first matching row wins, so listing an ID twice would hide the later tier. Lengths are
// compared first, which rejects most rows without looking at their text.
Tier tierOf (const juce::String& id)
{
    const auto key = id.toStdString();
    for (const auto& row : tierTable())
        if (row.id.size() == key.size() && row.id == key)
            return row.tier;
    return Tier::None;
}

const std::vector<SwapRule>& swapRules()
{
    static const std::vector<SwapRule> rules = []
    {
        const std::string toFixed = "Click the label to switch to FIXED HZ: the operator ignores the played note and "
                                    "stays at one frequency (formants, mallet and bell strikes).";
        const std::string toRatio =
            "Click the label to switch back to RATIO: the operator follows the played note again.";
        std::vector<SwapRule> built;
        // The same index must mean the same operator in all three ID lists, since a rule ties
        // together entry op of each. The tooltips describe what a click does next: toFixed goes
        // with the ratio knob, toRatio with the fixed-frequency one.
        for (size_t op = 0; op < static_cast<size_t> (CQ7Limits::kFmOperators); ++op)
            built.push_back ({ CQ7IDs::fmOpRatioParamIds()[op].getParamID().toStdString(),
                               CQ7IDs::fmOpFixedHzParamIds()[op].getParamID().toStdString(),
                               CQ7IDs::fmOpFixedParamIds()[op].getParamID().toStdString(), toFixed, toRatio });
        return built;
    }();
    return rules;
}

namespace
{
// The member pointer selects which of a rule's ID fields is compared, so the three public lookups
// share one loop. The result points into the static rules: callers must not delete it and may keep
// it.
const SwapRule* findRule (const std::string& id, std::string SwapRule::*field)
{
    for (const auto& rule : swapRules())
        if (rule.*field == id)
            return &rule;
    return nullptr;
}
} // namespace

const SwapRule* swapRuleForShown (const std::string& id)
{
    return findRule (id, &SwapRule::shownId);
}

const SwapRule* swapRuleForAlternate (const std::string& id)
{
    return findRule (id, &SwapRule::alternateId);
}

const SwapRule* swapRuleForSwitch (const std::string& id)
{
    return findRule (id, &SwapRule::switchId);
}
} // namespace CQ7SynthCard
