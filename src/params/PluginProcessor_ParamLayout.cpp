/*
 * Creates the plug-in's full parameter list from a table written in code. kLayout holds blocks of
 * entries, and small constexpr helpers such as number and toggle fill one entry each.
 * createAllParameters walks the blocks and, for each member number, passes the block's entries to
 * make, which spells the ID and name, picks the default and constructs the matching parameter
 * class. The order of the table is therefore the order of the created parameters, and it has to
 * agree with the row table in CQ7IDs. settledValue works apart from the table, on one existing
 * parameter.
 */
#include "params/PluginProcessor_ParamLayout.h"

#include "CQ7Limits.h"
#include "params/CQ7ChoiceParameter.h"
#include "params/CQ7Choices.h"
#include "params/CQ7FloatParameter.h"
#include "params/CQ7IDs.h"
#include "params/CQ7SwitchParameter.h"
#include "params/QuickControlParameter.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace CQ7Layout
{
namespace
{
// Decides which parameter class make constructs and which Entry fields it reads besides the
// default: items for a choice, range and unit for a number, range alone for a quick control. A new
// kind needs its own case in make, or it falls through to the null return.
enum class Kind
{
    number,
    choice,
    toggle,
    quickControl
};

// A single row names its ID constant. A family member's ID is spelled from a pattern in which
// "{N}" stands for the member number and "{M}" for the number inside its group.
struct IdRef
{
    // Implicit, so a table row can pass either an ID constant or a pattern text as its first
    // argument. The address is kept and the ID text is read later, in make, so the argument must
    // be an object that outlives the table, not a temporary.
    constexpr IdRef (const juce::ParameterID& idConstant) : constant (&idConstant) {}
    constexpr IdRef (const char* idPattern) : pattern (idPattern) {}

    // Each constructor sets one of the two pointers; make takes the constant when it is non-null
    // and spells the pattern otherwise.
    const juce::ParameterID* constant = nullptr;
    const char* pattern = nullptr;
};

struct Range
{
    float start;
    float end;
    float interval; // 0: continuous
    float skew;     // position p gives start + (end - start) * p^(1 / skew)
};

// One parameter, or one family of them, as plain data. The helpers below fill the fields by
// position, so a field inserted in the middle shifts the values after it and the helpers have to
// be adjusted. The pointers own nothing: names, item lists and default arrays must outlive the
// table.
struct Entry
{
    Kind kind;
    IdRef id;
    const char* name;                         // display name, or its pattern for a family
    Range range {};                           // number and quick control
    const juce::StringArray* items = nullptr; // choice
    float value = 0.0f;                       // default: plain value, item index, or 0 / 1
    // With an empty unit, CQ7ParamText::formatNumber picks the form from the range: 0.2 on 0..1
    // reads "20%".
    const char* unit = "";
    bool labelled = false;                 // the unit is also the label: the text is the bare number
    const float* memberDefaults = nullptr; // one default per member where a family's members differ
    // Needed beside the pointer, which carries no length; make checks the member number against it
    // before reading.
    int memberDefaultCount = 0;
};

// A run of rows: single parameters (one member each), or families whose members alternate with
// each other in row order ("fmOp1Ratio", "fmOp1Level", .. "fmOp2Ratio").
struct Block
{
    int members;
    int perGroup; // members per "{N}" for two-number names ("FX Slot {N} P{M}"); 0 for one number
    // Refers to an array that lives as long as the Block it was written in. That holds for the
    // namespace-scope kLayout; a Block built and returned by a function would leave this list
    // dangling.
    std::initializer_list<Entry> entries;
};

constexpr Entry number (IdRef id, const char* name, Range range, float value, const char* unit = "")
{
    return { Kind::number, id, name, range, nullptr, value, unit, false };
}

// Differs from number in the last flag alone, which has make publish the unit as the parameter's
// label. The unit therefore has no default here.
constexpr Entry labelled (IdRef id, const char* name, Range range, float value, const char* unit)
{
    return { Kind::number, id, name, range, nullptr, value, unit, true };
}

// index counts from 0 into items, whose address is stored, so the list must be a lasting object.
// Unit, label flag and member defaults keep their initial values.
constexpr Entry choice (IdRef id, const char* name, const juce::StringArray& items, int index)
{
    return { Kind::choice, id, name, {}, &items, static_cast<float> (index) };
}

constexpr Entry toggle (IdRef id, const char* name, bool on)
{
    return { Kind::toggle, id, name, {}, nullptr, on ? 1.0f : 0.0f };
}

// Takes no default or range from the caller: a quick control starts at 0 and has a step of 0.0001.
constexpr Entry quickControl (IdRef id, const char* name)
{
    // Always 0..1: the position inside whatever range the assigned target has.
    return { Kind::quickControl, id, name, { 0.0f, 1.0f, 0.0001f, 1.0f }, nullptr, 0.0f };
}

// Gives a family one default per member: element i goes to member i and takes the place of the
// entry's own value. Pass an array with static storage, since its address alone is kept.
template <std::size_t N> constexpr Entry eachMember (Entry entry, const std::array<float, N>& defaults)
{
    entry.memberDefaults = defaults.data();
    entry.memberDefaultCount = static_cast<int> (N);
    return entry;
}

// Ranges shared by several rows. Skews are the stored single-precision values; where noted they
// put the geometric mean of the ends at mid-travel, which is where the ear hears the middle.
constexpr Range kUnit { 0.0f, 1.0f, 0.0f, 1.0f };
// With no unit, formatNumber shows ranges inside -1..1 as percentages: -0.5 reads "-50%".
constexpr Range kBipolar { -1.0f, 1.0f, 0.0f, 1.0f };
constexpr Range kSemitones { -24.0f, 24.0f, 0.01f, 1.0f };
constexpr Range kWholeSemitones { -24.0f, 24.0f, 1.0f, 1.0f };
constexpr Range kCents { -50.0f, 50.0f, 0.01f, 1.0f };
constexpr Range kUnisonSpread { 0.0f, 30.0f, 0.0f, 1.0f };
// At p = 0.5 the factor is 0.5^(1 / 0.19889383), about 0.03065, so mid-travel is 20 + 19980 *
// 0.03065, about 632, which is the square root of 20 * 20000.
constexpr Range kCutoff { 20.0f, 20000.0f, 0.0f, 0.19889383f };   // geometric mean, about 632.5 Hz
constexpr Range kLfoRate { 0.01f, 20.0f, 0.0f, 0.18133035f };     // geometric mean, about 0.45 Hz
// Mid-travel is 0.0001 + 4.9999 * 0.5^(1 / 0.21530618), about 0.2 s, well above the geometric mean
// of 0.022 s. formatNumber recognises the exact ends 0.0001 and 5 as an envelope time; with an end
// of 6, a unit-less 0.002 would read "0.00" instead of "2.0 ms".
constexpr Range kSnappyTime { 0.0001f, 5.0f, 0.0f, 0.21530618f }; // filter and amp envelopes: 0.2 s
// The higher skew gives short times less of the travel than kSnappyTime does; the ends must stay
// the same two for the seconds text.
constexpr Range kEnvelopeTime { 0.0001f, 5.0f, 0.0f, 0.3f };      // envelope 3 and FM: about 0.5 s
constexpr Range kSkew { 0.02f, 0.98f, 0.0f, 1.0f };               // stops short of a vertical flank

// Item indices into CQ7Choices::fxSlot, one per slot; floats because eachMember takes floats, cast
// back to int in make.
constexpr std::array<float, CQ7Limits::kFxSlots> kSlotKinds { 1, 3, 7, 0, 0, 0, 0, 0 }; // Modulation, Reverb, EQ
// Falls by 0.5 a step from 1 to -1 at step 5 and climbs to 0.5 at step 8, so the wrap to step 1
// continues the same slope.
constexpr std::array<float, CQ7Limits::kLfoSteps> kTriangleSteps { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
// Raising kFmOperators would zero-fill the new elements, and 0 lies below the ratio range's start
// of 0.01, so the list has to grow with it.
constexpr std::array<float, CQ7Limits::kFmOperators> kOperatorRatios { 1, 1, 2, 3, 4, 5 };
constexpr std::array<float, CQ7Limits::kFmOperators> kOperatorLevels { 0.9f, 0, 0, 0, 0, 0 }; // operator 1 alone

// Frames of all slots as one flat count; spell splits a flat member number back into slot and
// position.
constexpr int kFrames = CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot;
constexpr int kQuickControls = CQ7Limits::kNumParts * CQ7Limits::kQuickControlsPerPart;

// The layout in row order. Nothing here is read from the row table, so the two stay independent
// and a test can hold one against the other.
// clang-format off
const Block kLayout[] = {
    { 1, 0, {
        choice (CQ7IDs::osc1Wave, "OSC1 Wave", CQ7Choices::oscWave, 0),
        number (CQ7IDs::osc1Tune, "OSC1 Tune", kSemitones, 0.0f, "semi"),
        number (CQ7IDs::osc1Fine, "OSC1 Fine", kCents, 0.0f, "ct"),
        number (CQ7IDs::osc1Pw, "OSC1 PW", kUnit, 0.5f),
        choice (CQ7IDs::osc1Unison, "OSC1 Unison", CQ7Choices::unisonVoices, 1),
        number (CQ7IDs::osc1Spread, "OSC1 Spread", kUnisonSpread, 10.0f, "ct"),
        choice (CQ7IDs::osc1Table, "OSC1 Table", CQ7Choices::wavetables, 0),
        number (CQ7IDs::osc1WtPos, "OSC1 WT Pos", kUnit, 0.0f),
        number (CQ7IDs::osc1Warp, "OSC1 Warp", kUnit, 0.5f),
        number (CQ7IDs::osc1Symmetry, "OSC1 Symmetry", kUnit, 0.5f),
        choice (CQ7IDs::osc2Wave, "OSC2 Wave", CQ7Choices::oscWave, 0),
        number (CQ7IDs::osc2Tune, "OSC2 Tune", kSemitones, 0.0f, "semi"),
        number (CQ7IDs::osc2Pw, "OSC2 PW", kUnit, 0.5f),
        number (CQ7IDs::osc2Detune, "OSC2 Detune", kCents, 7.0f, "ct"),
        choice (CQ7IDs::osc2Unison, "OSC2 Unison", CQ7Choices::unisonVoices, 0),
        number (CQ7IDs::osc2Spread, "OSC2 Spread", kUnisonSpread, 10.0f, "ct"),
        choice (CQ7IDs::osc2Table, "OSC2 Table", CQ7Choices::wavetables, 0),
        number (CQ7IDs::osc2WtPos, "OSC2 WT Pos", kUnit, 0.0f),
        number (CQ7IDs::osc2Warp, "OSC2 Warp", kUnit, 0.5f),
        number (CQ7IDs::osc2Symmetry, "OSC2 Symmetry", kUnit, 0.5f),
        choice (CQ7IDs::subOctave, "Sub Octave", CQ7Choices::subOctave, 0),
        number (CQ7IDs::subLevel, "Sub Level", kUnit, 0.0f),
        choice (CQ7IDs::noiseColor, "Noise Color", CQ7Choices::noiseColor, 0),
        number (CQ7IDs::noiseLevel, "Noise Level", kUnit, 0.0f),
        number (CQ7IDs::mixOsc1, "Mix OSC1", kUnit, 1.0f),
        number (CQ7IDs::mixOsc2, "Mix OSC2", kUnit, 0.55f),
        choice (CQ7IDs::filterType, "Filter Type", CQ7Choices::filterType, 1),
        number (CQ7IDs::filterCutoff, "Filter Cutoff", kCutoff, 3200.0f, "Hz"),
        number (CQ7IDs::filterReso, "Filter Reso", kUnit, 0.2f),
        number (CQ7IDs::filterEnvAmt, "Filter Env Amt", kBipolar, 0.2f),
        number (CQ7IDs::filterKeyTrk, "Filter Key Trk", kUnit, 0.35f),
        choice (CQ7IDs::filterRouting, "Filter Routing", CQ7Choices::filterRouting, 0),
        choice (CQ7IDs::filter2Type, "Filter 2 Type", CQ7Choices::filterType, 3),
        number (CQ7IDs::filter2Cutoff, "Filter 2 Cutoff", kCutoff, 120.0f, "Hz"),
        number (CQ7IDs::filter2Reso, "Filter 2 Reso", kUnit, 0.0f),
        number (CQ7IDs::filter2EnvAmt, "Filter 2 Env Amt", kBipolar, 0.0f),
        number (CQ7IDs::filter2KeyTrk, "Filter 2 Key Trk", kUnit, 0.0f),
        number (CQ7IDs::env3A, "Env 3 A", kEnvelopeTime, 0.002f),
        number (CQ7IDs::env3D, "Env 3 D", kEnvelopeTime, 0.3f),
        number (CQ7IDs::env3S, "Env 3 S", kUnit, 0.0f),
        number (CQ7IDs::env3R, "Env 3 R", kEnvelopeTime, 0.3f),
    } },
    { CQ7Limits::kFxSlots, 0, {
        eachMember (choice ("fxSlot{N}", "FX Slot {N}", CQ7Choices::fxSlot, 0), kSlotKinds),
    } },
    { kFrames, CQ7Limits::kFramesPerSlot, {
        number ("fxSlot{N}P{M}", "FX Slot {N} P{M}", kUnit, 0.0f),
    } },
    { 1, 0, {
        number (CQ7IDs::lfoSkew, "LFO Skew", kSkew, 0.5f),
        number (CQ7IDs::lfo2Skew, "LFO2 Skew", kSkew, 0.5f),
        number (CQ7IDs::oscUnisonWidth, "Unison Width", kUnit, 0.0f),
    } },
    { CQ7Limits::kFmOperators, 0, {
        toggle ("fmOp{N}Fixed", "FM OP{N} Fixed", false),
        number ("fmOp{N}FixedHz", "FM OP{N} Fixed Hz", { 0.5f, 12000.0f, 0.0f, 0.13727485f }, 440.0f, "Hz"),
    } },
    { 1, 0, {
        toggle (CQ7IDs::oscSync, "OSC Sync", false),
        toggle (CQ7IDs::oscPhaseReset, "Phase Reset", false),
        number (CQ7IDs::velCurve, "Velocity Curve", kUnit, 0.5f),
    } },
    { CQ7Limits::kLfoSteps, 0, {
        eachMember (number ("lfoStep{N}", "LFO Step {N}", kBipolar, 0.0f), kTriangleSteps),
    } },
    { 1, 0, {
        number (CQ7IDs::fEnvA, "Filter Env A", kSnappyTime, 0.0001f),
        number (CQ7IDs::fEnvD, "Filter Env D", kSnappyTime, 0.8f),
        number (CQ7IDs::fEnvS, "Filter Env S", kUnit, 0.6f),
        number (CQ7IDs::fEnvR, "Filter Env R", kSnappyTime, 0.8f),
        number (CQ7IDs::aEnvA, "Amp Env A", kSnappyTime, 0.0001f),
        number (CQ7IDs::aEnvD, "Amp Env D", kSnappyTime, 0.3f),
        number (CQ7IDs::aEnvS, "Amp Env S", kUnit, 0.8f),
        number (CQ7IDs::aEnvR, "Amp Env R", kSnappyTime, 0.4f),
        number (CQ7IDs::lfoRate, "LFO Rate", kLfoRate, 0.35f, "Hz"),
        choice (CQ7IDs::lfoShape, "LFO Shape", CQ7Choices::lfoShape, 0),
        choice (CQ7IDs::lfoDest, "LFO Dest", CQ7Choices::lfoDest, 2),
        number (CQ7IDs::lfoAmount, "LFO Amount", kUnit, 0.22f),
        number (CQ7IDs::lfoWheelDepth, "Wheel Depth", kUnit, 0.5f),
        toggle (CQ7IDs::lfoSync, "LFO Sync", false),
        choice (CQ7IDs::lfoSyncNote, "LFO Sync Note", CQ7Choices::syncTime, 3),
        number (CQ7IDs::driveAmount, "Drive Amount", kUnit, 0.0f),
        number (CQ7IDs::driveTone, "Drive Tone", kUnit, 0.5f),
        choice (CQ7IDs::driveType, "Drive Type", CQ7Choices::driveType, 1),
        number (CQ7IDs::oscDrift, "Osc Drift", kUnit, 0.18f),
        labelled (CQ7IDs::glideTime, "Glide Time", { 0.0f, 500.0f, 0.0f, 1.0f }, 0.0f, "ms"),
        choice (CQ7IDs::voiceMode, "Voice Mode", CQ7Choices::voiceMode, 0),
        choice (CQ7IDs::polyVoices, "Poly Voices", CQ7Choices::polyVoices, 2),
        choice (CQ7IDs::voiceSteal, "Voice Steal", CQ7Choices::voiceSteal, 0),
        number (CQ7IDs::outputGain, "Output Gain", { -24.0f, 24.0f, 0.1f, 1.0f }, 0.0f, "dB"),
        labelled (CQ7IDs::masterVolume, "Master Volume", { -60.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB"),
        choice (CQ7IDs::oversampling, "Oversampling", CQ7Choices::oversampling, 1),
        labelled (CQ7IDs::pitchBendRange, "Pitch Bend Range", { 0.0f, 24.0f, 1.0f, 1.0f }, 2.0f, "semi"),
        toggle (CQ7IDs::hostBypass, "Bypass", false),
        choice (CQ7IDs::engine, "Engine", CQ7Choices::engines, 0),
        choice (CQ7IDs::fmAlgo, "FM Algorithm", CQ7Choices::fmAlgos, 6),
        number (CQ7IDs::fmFeedback, "FM Feedback", kUnit, 0.0f),
    } },
    { CQ7Limits::kFmOperators, 0, {
        eachMember (number ("fmOp{N}Ratio", "FM OP{N} Ratio", { 0.01f, 32.0f, 0.01f, 0.3f }, 0.0f, "x"), kOperatorRatios),
        eachMember (number ("fmOp{N}Level", "FM OP{N} Level", kUnit, 0.0f), kOperatorLevels),
        number ("fmOp{N}A", "FM OP{N} Attack", kEnvelopeTime, 0.002f),
        number ("fmOp{N}D", "FM OP{N} Decay", kEnvelopeTime, 0.2f),
        number ("fmOp{N}S", "FM OP{N} Sustain", kUnit, 0.8f),
        number ("fmOp{N}R", "FM OP{N} Release", kEnvelopeTime, 0.3f),
    } },
    { 1, 0, {
        choice (CQ7IDs::ksExcite, "KS Excite", CQ7Choices::ksExciteType, 1),
        number (CQ7IDs::ksDecay, "KS Decay", kUnit, 0.85f),
        number (CQ7IDs::ksDamping, "KS Damping", kUnit, 0.65f),
        number (CQ7IDs::ksBrightness, "KS Brightness", kUnit, 0.5f),
        number (CQ7IDs::ksBodyMix, "KS Body Mix", kUnit, 0.3f),
        number (CQ7IDs::ksTension, "KS Tension", kUnit, 0.5f),
        number (CQ7IDs::ksHarmonics, "KS Harmonics", kUnit, 0.0f),
        choice (CQ7IDs::grSource, "GR Source", CQ7Choices::grSources, 0),
        number (CQ7IDs::grPosition, "GR Position", kUnit, 0.0f),
        number (CQ7IDs::grPositionJitter, "GR Pos Jitter", kUnit, 0.05f),
        number (CQ7IDs::grSize, "GR Size ms", { 5.0f, 500.0f, 0.0f, 0.4f }, 80.0f, "ms"),
        number (CQ7IDs::grDensity, "GR Density", { 1.0f, 80.0f, 0.0f, 0.5f }, 25.0f, "Hz"),
        number (CQ7IDs::grPitchSpread, "GR Pitch Spread", { 0.0f, 1200.0f, 0.0f, 1.0f }, 0.0f, "ct"),
        choice (CQ7IDs::grEnvShape, "GR Env Shape", CQ7Choices::grEnvShapes, 0),
        toggle (CQ7IDs::grReverse, "GR Reverse", false),
        number (CQ7IDs::grTexture, "GR Texture", kUnit, 0.5f),
        choice (CQ7IDs::addPreset, "ADD Preset", CQ7Choices::addPresets, 0),
        number (CQ7IDs::addBrightness, "ADD Brightness", kUnit, 0.7f),
        number (CQ7IDs::addInharmonicity, "ADD Inharmonicity", kUnit, 0.0f),
        number (CQ7IDs::addEvenOddMix, "ADD Even/Odd", kBipolar, 0.0f),
        number (CQ7IDs::addDriftAmount, "ADD Drift", kUnit, 0.1f),
        number (CQ7IDs::addPartialSpread, "ADD Partial Spread", kUnit, 0.0f),
        number (CQ7IDs::addLowCut, "ADD Low Cut", kUnit, 0.0f),
        number (CQ7IDs::addShimmer, "ADD Shimmer", kUnit, 0.0f),
        choice (CQ7IDs::modalStructure, "MOD Structure", CQ7Choices::modalStructures, 0),
        choice (CQ7IDs::modalMaterial, "MOD Material", CQ7Choices::modalMaterials, 0),
        choice (CQ7IDs::modalExciter, "MOD Exciter", CQ7Choices::modalExciters, 0),
        number (CQ7IDs::modalModes, "MOD Modes", { 1.0f, 32.0f, 1.0f, 1.0f }, 12.0f, "#"),
        number (CQ7IDs::modalDecay, "MOD Decay", kUnit, 0.45f),
        number (CQ7IDs::modalDamping, "MOD Damping", kUnit, 0.4f),
        number (CQ7IDs::modalInharmonic, "MOD Inharmonic", kUnit, 1.0f),
        number (CQ7IDs::modalBrightness, "MOD Brightness", kUnit, 0.5f),
        number (CQ7IDs::modalExcitePos, "MOD Strike Pos", kUnit, 0.25f),
        number (CQ7IDs::modalSpread, "MOD Spread", kUnit, 0.0f),
        choice (CQ7IDs::wtTableA, "WT A Table", CQ7Choices::wavetables, 0),
        number (CQ7IDs::wtPosA, "WT A Pos", kUnit, 0.0f),
        labelled (CQ7IDs::wtTuneA, "WT A Tune", kWholeSemitones, 0.0f, "semi"),
        number (CQ7IDs::wtLevelA, "WT A Level", kUnit, 1.0f),
        choice (CQ7IDs::wtTableB, "WT B Table", CQ7Choices::wavetables, 1),
        number (CQ7IDs::wtPosB, "WT B Pos", kUnit, 0.0f),
        labelled (CQ7IDs::wtTuneB, "WT B Tune", kWholeSemitones, 0.0f, "semi"),
        number (CQ7IDs::wtLevelB, "WT B Level", kUnit, 0.0f),
        choice (CQ7IDs::wtUnison, "WT Unison", CQ7Choices::unisonVoices, 0),
        number (CQ7IDs::wtDetune, "WT Detune", kUnit, 0.2f),
        number (CQ7IDs::wtSpread, "WT Spread", kUnit, 0.5f),
        number (CQ7IDs::wtFormant, "WT Formant", kUnit, 0.5f),
        number (CQ7IDs::wtWarp, "WT Warp", kUnit, 0.5f),
        number (CQ7IDs::wtMorphEnvAmt, "WT Morph Env", kBipolar, 0.0f),
        labelled (CQ7IDs::wtMorphRate, "WT Morph Rate", { 0.01f, 20.0f, 0.0f, 0.4f }, 1.0f, "Hz"),
        number (CQ7IDs::wtMorphDepth, "WT Morph Depth", kUnit, 0.0f),
        labelled (CQ7IDs::masterTranspose, "Transpose", kWholeSemitones, 0.0f, "semi"),
    } },
    { CQ7Limits::kModSlots, 0, {
        choice ("mod{N}Src", "Mod {N} Src", CQ7Choices::modSources, 0),
        choice ("mod{N}Dst", "Mod {N} Dst", CQ7Choices::modDestinations, 0),
        number ("mod{N}Amt", "Mod {N} Amt", kBipolar, 0.0f),
    } },
    { 1, 0, {
        toggle (CQ7IDs::arpEnabled, "Arp On", false),
        choice (CQ7IDs::arpMode, "Arp Mode", CQ7Choices::arpMode, 0),
        choice (CQ7IDs::arpRate, "Arp Rate", CQ7Choices::syncTime, 0),
        number (CQ7IDs::arpGate, "Arp Gate", { 0.05f, 1.0f, 0.0f, 1.0f }, 0.5f),
        choice (CQ7IDs::arpOctaves, "Arp Octaves", CQ7Choices::arpOctaves, 0),
        number (CQ7IDs::masterWidth, "Stereo Width", { 0.0f, 2.0f, 0.0f, 1.0f }, 1.0f, "%"),
        number (CQ7IDs::lfo2Rate, "LFO2 Rate", kLfoRate, 1.5f, "Hz"),
        choice (CQ7IDs::lfo2Shape, "LFO2 Shape", CQ7Choices::lfoShape, 0),
        choice (CQ7IDs::lfo2Dest, "LFO2 Dest", CQ7Choices::lfoDest, 0),
        number (CQ7IDs::lfo2Amount, "LFO2 Amount", kUnit, 0.0f),
        toggle (CQ7IDs::lfo2Sync, "LFO2 Sync", false),
        choice (CQ7IDs::lfo2SyncNote, "LFO2 Sync Note", CQ7Choices::syncTime, 1),
        toggle (CQ7IDs::mpeEnabled, "MPE Enabled", false),
        number (CQ7IDs::oscRingMix, "OSC Ring Mix", kUnit, 0.0f),
        number (CQ7IDs::oscFoldAmount, "OSC Fold", kUnit, 0.0f),
        labelled (CQ7IDs::pitchEnvAmt, "Pitch Env Amt", { -12.0f, 12.0f, 0.01f, 1.0f }, 0.0f, "semi"),
        labelled (CQ7IDs::pitchEnvDecay, "Pitch Env Decay", { 1.0f, 500.0f, 0.1f, 0.4f }, 50.0f, "ms"),
    } },
    { CQ7Limits::kNumParts, 0, {
        // -36 dB is the floor of the fader, not silence: mute is the way to silence a part.
        number ("part{N}Level", "P{N} Level", { -36.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB"),
        number ("part{N}Pan", "P{N} Pan", { -1.0f, 1.0f, 0.01f, 1.0f }, 0.0f),
        toggle ("part{N}Mute", "P{N} Mute", false),
        toggle ("part{N}Solo", "P{N} Solo", false),
        choice ("part{N}Output", "P{N} Output", CQ7Choices::partOutputs, 0),
    } },
    { kQuickControls, CQ7Limits::kQuickControlsPerPart, {
        quickControl ("part{N}QC{M}", "P{N} QC{M}"),
    } },
    { CQ7Limits::kFxSlots, 0, {
        // On even for empty slots, so choosing an effect makes it heard at once.
        toggle ("fxSlot{N}On", "FX Slot {N} On", true),
    } },
};
// clang-format on

juce::String spell (const char* pattern, int member, int perGroup)
{
    // With perGroup 12, member 28 gives outer 2 and inner 4, so "fxSlot{N}P{M}" becomes
    // "fxSlot3P5". With perGroup 0 the member number goes to {N} alone. A text without markers
    // passes through unchanged, which is how single parameters keep their display names.
    const int outer = perGroup > 0 ? member / perGroup : member;
    const int inner = perGroup > 0 ? member % perGroup : 0;
    return juce::String (pattern).replace ("{N}", juce::String (outer + 1)).replace ("{M}", juce::String (inner + 1));
}

// Turns one entry and a zero-based member number into a parameter owned by the caller. ID, name
// and default are resolved first, the same way for all kinds, and the kind then picks the class.
std::unique_ptr<juce::RangedAudioParameter> make (const Entry& entry, int member, int perGroup)
{
    // The version hint 1 is the one the constants in CQ7IDs.h and the arrays of paramIdsOf use, so
    // a spelled ID carries the same hint as a named one.
    const auto id = entry.id.constant != nullptr ? *entry.id.constant
                                                 : juce::ParameterID { spell (entry.id.pattern, member, perGroup), 1 };
    const auto name = spell (entry.name, member, perGroup);

    // For "fmOp{N}Ratio", member 2 reads the third element of kOperatorRatios, so operator 3
    // starts at 2 and not at the entry's own 0. A member past the end of the list takes the
    // entry's value.
    const bool listed = entry.memberDefaults != nullptr && member < entry.memberDefaultCount;
    jassert (listed || entry.memberDefaults == nullptr); // a family longer than its list of defaults
    const float value = listed ? entry.memberDefaults[member] : entry.value;

    // Only the kinds that have a range build one, straight from its bounds: a choice or switch
    // entry's range is all zeros, which is no range at all.
    const auto range = [&entry]
    {
        return juce::NormalisableRange<float> { entry.range.start, entry.range.end, entry.range.interval,
                                                entry.range.skew };
    };

    switch (entry.kind)
    {
        case Kind::number:
        {
            const juce::String unit (entry.unit);
            // The unit goes to the parameter in either case; the label stays empty unless the
            // entry is labelled. Thus "OSC1 Fine" carries "ct" without a label, while "Glide Time"
            // has "ms" as both.
            const auto attributes =
                juce::AudioParameterFloatAttributes().withLabel (entry.labelled ? unit : juce::String());
            return std::make_unique<CQ7FloatParameter> (id, name, range(), value, attributes, unit);
        }
        case Kind::choice:
            return std::make_unique<CQ7ChoiceParameter> (id, name, *entry.items, static_cast<int> (value));
        case Kind::toggle:
            return std::make_unique<CQ7SwitchParameter> (id, name, value != 0.0f);
        case Kind::quickControl:
            // A new TargetLink is made on each call, so the quick controls built here do not share
            // one.
            return std::make_unique<QuickControlParameter> (id, name, range(), value,
                                                            std::make_shared<QuickControlParameter::TargetLink>());
    }

    // Each case returns, so this is reached when kind holds a value outside the enumerators.
    jassertfalse;
    return nullptr;
}
} // namespace

// Members run in the outer loop and entries in the inner one, which interleaves families: the FM
// block yields fmOp1Ratio, fmOp1Level, .. fmOp1R, then fmOp2Ratio. Swapping the loops would keep
// the count, and so pass the assertion, while putting parameters out of step with the rows. Each
// call returns a fresh list owned by the caller.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createAllParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    parameters.reserve (static_cast<std::size_t> (CQ7Limits::kParamCount));

    for (const auto& block : kLayout)
        for (int member = 0; member < block.members; ++member)
            for (const auto& entry : block.entries)
                parameters.push_back (make (entry, member, block.perGroup));

    jassert (parameters.size() == static_cast<std::size_t> (CQ7Limits::kParamCount));
    return parameters;
}
} // namespace CQ7Layout

// Sends a normalised position to the parameter and returns the plain value it ends up holding, on
// a legal step of its range. The parameter keeps the new position: this writes, it does not merely
// ask. For a CQ7SwitchParameter, 0.7 is stored as 1 and 1 is returned, while a NaN returns the
// position it already held.
float CQ7Layout::settledValue (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.setValue (normalised);
    // Read back rather than computed from the argument, because the parameter may settle on
    // another position.
    const float value = parameter.convertFrom0to1 (parameter.getValue());
    return parameter.getNormalisableRange().snapToLegalValue (value);
}
