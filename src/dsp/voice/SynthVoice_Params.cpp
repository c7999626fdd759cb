// The once-per-block parameter intake of a voice.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "params/CQ7Choices.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

static_assert (Slot::fmOp6Fixed == Slot::fmOp1Fixed + 5 && Slot::fmOp6FixedHz == Slot::fmOp1FixedHz + 5);
static_assert (Slot::fmOp6Ratio == Slot::fmOp1Ratio + 5 && Slot::fmOp6Level == Slot::fmOp1Level + 5);
static_assert (Slot::fmOp6A == Slot::fmOp1A + 5 && Slot::fmOp6D == Slot::fmOp1D + 5);
static_assert (Slot::fmOp6S == Slot::fmOp1S + 5 && Slot::fmOp6R == Slot::fmOp1R + 5);
static_assert (Slot::lfoStep8 == Slot::lfoStep1 + 7);
static_assert (Slot::mod8Src == Slot::mod1Src + 7 && Slot::mod8Dst == Slot::mod1Dst + 7 &&
               Slot::mod8Amt == Slot::mod1Amt + 7);

constexpr float kMinAttackSeconds = 0.0005f; // shorter attacks click
constexpr float kMinLfoHz = 0.01f, kMaxLfoHz = 40.0f;

// Slot access for one intake: values load relaxed; a null slot means "not bound".
struct Intake
{
    const ParameterCache& cache;

    const std::atomic<float>* slot (int s) const noexcept { return cache.slots[s]; }
    bool bound (int s) const noexcept { return slot (s) != nullptr; }
    float value (int s) const noexcept { return slot (s)->load (std::memory_order_relaxed); }
    float valueOr (int s, float fallback) const noexcept { return bound (s) ? value (s) : fallback; }

    static int truncate (float v) noexcept { return CQ7SafeInt::truncate ((double) v); }
    int choice (int s, int maxIndex) const noexcept { return std::clamp (truncate (value (s)), 0, maxIndex); }

    // A clamped float that keeps its old value while the slot is unbound.
    void keep (int s, float lo, float hi, float& field) const noexcept
    {
        if (bound (s))
            field = std::clamp (value (s), lo, hi);
    }

    void keepChoice (int s, int maxIndex, std::int32_t& field) const noexcept
    {
        if (bound (s))
            field = choice (s, maxIndex);
    }

    float clampedOr (int s, float lo, float hi, float fallback) const noexcept
    {
        return bound (s) ? std::clamp (value (s), lo, hi) : fallback;
    }

    int choiceOr (int s, int maxIndex, int fallback) const noexcept
    {
        return bound (s) ? choice (s, maxIndex) : fallback;
    }
};

int lastIndex (const juce::StringArray& list)
{
    return list.size() - 1;
}

// Attack, decay, sustain and release from four slots; attackFloor keeps voice attacks from
// clicking, operator envelopes have none.
void readEnvelope (const Intake& in, int a, int d, int s, int r, float attackFloor, EnvelopeADSR& env)
{
    env.setTimes (std::max (in.value (a), attackFloor), in.value (d), in.value (s), in.value (r));
}

float lfoRateFrom (float overrideHz, float value)
{
    return std::clamp (overrideHz > 0.0f ? overrideHz : value, kMinLfoHz, kMaxLfoHz);
}
} // namespace

void SynthVoice::updateFromParameters (const ParameterCache& parameters) noexcept
{
    const Intake in { parameters };
    const int lastWave = lastIndex (CQ7Choices::oscWave);
    const int lastTable = 19; // the voice's own bound for the wavetable list
    const int lastUnison = (int) CQ7Choices::unisonVoiceCount.size() - 1;

    // Oscillators.
    osc1.wave = in.choice (Slot::osc1Wave, lastWave);
    osc2.wave = in.choice (Slot::osc2Wave, lastWave);
    osc1.pulseWidth = std::clamp (in.value (Slot::osc1Pw), 0.05f, 0.95f);
    osc2.pulseWidth = std::clamp (in.value (Slot::osc2Pw), 0.05f, 0.95f);

    struct OscSlots
    {
        Oscillator& osc;
        int table, position, warp, symmetry, unison, spread;
    };
    const OscSlots oscSlots[] = {
        { osc1, Slot::osc1Table, Slot::osc1WtPos, Slot::osc1Warp, Slot::osc1Symmetry, Slot::osc1Unison,
          Slot::osc1Spread },
        { osc2, Slot::osc2Table, Slot::osc2WtPos, Slot::osc2Warp, Slot::osc2Symmetry, Slot::osc2Unison,
          Slot::osc2Spread },
    };
    for (auto& o : oscSlots)
        if (in.bound (o.table) && in.bound (o.position))
        {
            o.osc.table = in.choice (o.table, lastTable);
            o.osc.wtPosition = std::clamp (in.value (o.position), 0.0f, 1.0f);
        }
    for (auto& o : oscSlots)
    {
        in.keep (o.warp, 0.0f, 1.0f, o.osc.warp);
        in.keep (o.symmetry, 0.0f, 1.0f, o.osc.symmetry);
    }
    for (auto& o : oscSlots)
        if (in.bound (o.unison) && in.bound (o.spread))
        {
            const int raw = Intake::truncate (in.value (o.unison));
            const int index = std::clamp (raw, 0, lastUnison);
            o.osc.unisonCount =
                std::clamp ((int) CQ7Choices::unisonVoiceCount[(size_t) index], 1, Oscillator::kMaxCopies);
            o.osc.spread = std::clamp (in.value (o.spread), 0.0f, 30.0f);
            // Copies that fall silent must not wake up later with a stale sync correction (with
            // all seven copies in use there is nothing to clear).
            if (raw < lastUnison)
                o.osc.clearSyncFrom (o.osc.unisonCount);
        }

    subOctave = Intake::truncate (in.value (Slot::subOctave)) <= 0 ? 1 : 2;

    const int colour = Intake::truncate (in.value (Slot::noiseColor));
    noise.colour = colour == NoiseGenerator::pink     ? NoiseGenerator::pink
                   : colour == NoiseGenerator::breath ? NoiseGenerator::breath
                                                      : NoiseGenerator::white;
    breathOn = colour == NoiseGenerator::breath;

    const int lastFilter = LadderFilter::kModeCount - 1;
    filter1L.setMode ((LadderFilter::Mode) in.choice (Slot::filterType, lastFilter));
    filter1R.setMode (filter1L.mode);

    unisonWidthRaw = in.valueOr (Slot::oscUnisonWidth, 0.0f);
    oscSyncOn = in.valueOr (Slot::oscSync, 0.0f) > 0.5f;
    phaseResetOn = in.valueOr (Slot::oscPhaseReset, 0.0f) > 0.5f;
    velCurveSource = in.slot (Slot::velCurve);

    // Only LFO 1 has step values; LFO 2 keeps its construction steps.
    for (int k = 0; k < kLfoSteps; ++k)
        in.keep (Slot::lfoStep1 + k, -1.0f, 1.0f, lfo1.steps[k]);
    osc1.width = osc2.width = std::clamp (unisonWidthRaw, 0.0f, 1.0f);

    drive1.tone = std::clamp (in.value (Slot::driveTone), 0.0f, 1.0f);

    if (in.bound (Slot::filter2Type))
    {
        filter2L.setMode ((LadderFilter::Mode) in.choice (Slot::filter2Type, lastFilter));
        filter2R.setMode (filter2L.mode);
    }

    // Envelopes.
    readEnvelope (in, Slot::fEnvA, Slot::fEnvD, Slot::fEnvS, Slot::fEnvR, kMinAttackSeconds, filterEnv);
    if (in.bound (Slot::env3A))
        readEnvelope (in, Slot::env3A, Slot::env3D, Slot::env3S, Slot::env3R, kMinAttackSeconds, env3);
    readEnvelope (in, Slot::aEnvA, Slot::aEnvD, Slot::aEnvS, Slot::aEnvR, kMinAttackSeconds, ampEnv);

    // LFOs: a tempo-synced rate written by the part setup replaces the free rate.
    const int lastShape = lastIndex (CQ7Choices::lfoShape);
    lfo1.rateHz = lfoRateFrom (lfoRateOverride, in.value (Slot::lfoRate));
    lfo1.shape = in.choice (Slot::lfoShape, lastShape);
    in.keep (Slot::lfoSkew, 0.02f, 0.98f, lfo1.skew);
    if (in.bound (Slot::lfo2Rate))
        lfo2.rateHz = lfoRateFrom (lfo2RateOverride, in.value (Slot::lfo2Rate));
    in.keepChoice (Slot::lfo2Shape, lastShape, lfo2.shape);
    in.keep (Slot::lfo2Skew, 0.02f, 0.98f, lfo2.skew);

    driveAmount = std::clamp (in.value (Slot::driveAmount), 0.0f, 1.0f);
    drive2.tone = std::clamp (in.value (Slot::driveTone), 0.0f, 1.0f);

    if (in.bound (Slot::pitchEnvAmt) && in.bound (Slot::pitchEnvDecay))
    {
        pitchEnvAmount = in.value (Slot::pitchEnvAmt);
        const double decaySeconds = (double) std::max (in.value (Slot::pitchEnvDecay), 1.0f) * 0.001;
        pitchEnvCoef = (float) std::exp (-1.0 / (decaySeconds * sampleRate));
        fastPitchEnv = decaySeconds < 0.002;
    }
    else
    {
        pitchEnvCoef = 0.999f;
        pitchEnvAmount = 0.0f;
        fastPitchEnv = false;
    }

    // FM.
    in.keepChoice (Slot::fmAlgo, FMVoice::kAlgorithms - 1, fm.algorithm);
    for (int k = 0; k < CQ7Limits::kFmOperators; ++k)
    {
        FMOperator& op = fm.ops[k];
        if (in.bound (Slot::fmOp1Fixed + k) && in.value (Slot::fmOp1Fixed + k) > 0.5f &&
            in.bound (Slot::fmOp1FixedHz + k))
        {
            op.fixedHz = std::clamp (in.value (Slot::fmOp1FixedHz + k), 0.5f, 12000.0f);
            op.fixed = 1;
        }
        else if (in.bound (Slot::fmOp1Ratio + k))
        {
            op.ratio = std::clamp (in.value (Slot::fmOp1Ratio + k), 0.01f, 32.0f);
            op.fixed = 0;
        }
        in.keep (Slot::fmOp1Level + k, 0.0f, 1.0f, op.opLevel);
        if (in.bound (Slot::fmOp1A + k) && in.bound (Slot::fmOp1D + k) && in.bound (Slot::fmOp1S + k) &&
            in.bound (Slot::fmOp1R + k))
            readEnvelope (in, Slot::fmOp1A + k, Slot::fmOp1D + k, Slot::fmOp1S + k, Slot::fmOp1R + k, 0.0f, op.env);
    }
    if (in.bound (Slot::fmFeedback))
    {
        fm.feedbackBase = in.value (Slot::fmFeedback);
        const float f = std::clamp (fm.feedbackBase + fm.feedbackMod, 0.0f, 1.0f);
        fm.ops[0].feedback = f;
        fm.ops[1].feedback = std::clamp (f * 0.5f, 0.0f, 1.0f);
    }

    // Karplus-Strong.
    in.keepChoice (Slot::ksExcite, lastIndex (CQ7Choices::ksExciteType), karplus.excite);
    in.keep (Slot::ksDecay, 0.0f, 1.0f, karplus.decay);
    in.keep (Slot::ksDamping, 0.0f, 1.0f, karplus.damping);
    in.keep (Slot::ksBrightness, 0.0f, 1.0f, karplus.brightness);
    in.keep (Slot::ksBodyMix, 0.0f, 1.0f, karplus.bodyMix);
    in.keep (Slot::ksHarmonics, 0.0f, 1.0f, karplus.harmonics);
    if (in.bound (Slot::ksTension))
    {
        const float v = in.value (Slot::ksTension);
        karplus.tension = v < 0.0f ? -0.4f : (std::min (v, 1.0f) - 0.5f) * 0.8f;
    }
    karplus.updateLoopCoefficients();

    // Granular.
    in.keepChoice (Slot::grSource, lastIndex (CQ7Choices::grSources), granular.source);
    in.keep (Slot::grPosition, 0.0f, 1.0f, granular.position);
    in.keep (Slot::grPositionJitter, 0.0f, 1.0f, granular.jitter);
    in.keep (Slot::grTexture, 0.0f, 1.0f, granular.texture);
    in.keep (Slot::grSize, 5.0f, 500.0f, granular.sizeMs);
    in.keep (Slot::grDensity, 1.0f, 80.0f, granular.density);
    in.keep (Slot::grPitchSpread, 0.0f, 1200.0f, granular.pitchSpread);
    in.keepChoice (Slot::grEnvShape, lastIndex (CQ7Choices::grEnvShapes), granular.envShape);
    if (in.bound (Slot::grReverse))
        granular.reverse = in.value (Slot::grReverse) > 0.5f ? 1 : 0;

    // Additive.
    const int preset = in.choiceOr (Slot::addPreset, AdditiveEngine::kPresets - 1, additive.preset);
    in.keep (Slot::addBrightness, 0.0f, 1.0f, additive.brightness);
    in.keep (Slot::addInharmonicity, 0.0f, 1.0f, additive.inharmonicity);
    in.keep (Slot::addDriftAmount, 0.0f, 1.0f, additive.drift);
    in.keep (Slot::addPartialSpread, 0.0f, 1.0f, additive.spread);
    in.keep (Slot::addLowCut, 0.0f, 1.0f, additive.lowCut);
    in.keep (Slot::addShimmer, 0.0f, 1.0f, additive.shimmer);
    in.keep (Slot::addEvenOddMix, -1.0f, 1.0f, additive.evenOdd);
    if (preset != additive.preset)
    {
        additive.preset = preset;
        additive.rebuildTemplate();
    }
    additive.refreshShapeWeights();
    additive.recompute = true;

    // Modal: the resonator tables are rebuilt only when one of their inputs really changed.
    modal.exciterParam = in.choiceOr (Slot::modalExciter, 3, 0);
    modal.excitePos = in.clampedOr (Slot::modalExcitePos, 0.02f, 0.98f, 0.25f);
    modal.setSpread (in.clampedOr (Slot::modalSpread, 0.0f, 1.0f, 0.0f));
    ModalEngine::TableInputs table;
    table.structure = in.choiceOr (Slot::modalStructure, 4, 0);
    table.material = in.choiceOr (Slot::modalMaterial, 4, 0);
    table.modeCount = std::clamp (in.bound (Slot::modalModes) ? Intake::truncate (in.value (Slot::modalModes)) : 12, 1,
                                  ModalEngine::kMaxModes);
    table.decay = in.clampedOr (Slot::modalDecay, 0.0f, 1.0f, 0.5f);
    table.damping = in.clampedOr (Slot::modalDamping, 0.0f, 1.0f, 0.4f);
    table.inharmonicity = in.clampedOr (Slot::modalInharmonic, 0.0f, 1.0f, 1.0f);
    table.brightness = in.clampedOr (Slot::modalBrightness, 0.0f, 1.0f, 0.5f);
    modal.setTableInputs (table);

    // Wavetable engine.
    wavetable.tableA = in.choiceOr (Slot::wtTableA, lastTable, 0);
    wavetable.tableB = in.choiceOr (Slot::wtTableB, lastTable, 1);
    wavetable.posA = in.clampedOr (Slot::wtPosA, 0.0f, 1.0f, 0.0f);
    wavetable.posB = in.clampedOr (Slot::wtPosB, 0.0f, 1.0f, 0.0f);
    wavetable.tuneA = in.valueOr (Slot::wtTuneA, 0.0f);
    wavetable.tuneB = in.valueOr (Slot::wtTuneB, 0.0f);
    wavetable.levelA = in.clampedOr (Slot::wtLevelA, 0.0f, 1.0f, 1.0f);
    wavetable.levelB = in.clampedOr (Slot::wtLevelB, 0.0f, 1.0f, 0.0f);
    if (in.bound (Slot::wtUnison))
        wavetable.unison = 2 * in.choice (Slot::wtUnison, 3) + 1;
    wavetable.detune = in.clampedOr (Slot::wtDetune, 0.0f, 1.0f, 0.2f);
    wavetable.spread = in.clampedOr (Slot::wtSpread, 0.0f, 1.0f, 0.5f);
    wavetable.formant = in.clampedOr (Slot::wtFormant, 0.0f, 1.0f, 0.5f);
    wavetable.warp = in.clampedOr (Slot::wtWarp, 0.0f, 1.0f, 0.5f);
    wavetable.morphEnvAmt = in.clampedOr (Slot::wtMorphEnvAmt, -1.0f, 1.0f, 0.0f);
    wavetable.morphRate = in.clampedOr (Slot::wtMorphRate, 0.01f, 20.0f, 1.0f);
    wavetable.morphDepth = in.clampedOr (Slot::wtMorphDepth, 0.0f, 1.0f, 0.0f);
    wavetable.setMorphEnvelope();

    // Modulation matrix, slot by slot.
    for (int k = 0; k < CQ7Limits::kModSlots; ++k)
    {
        matrix.src[k] = in.choiceOr (Slot::mod1Src + k, ModMatrix::kSources - 1, 0);
        matrix.dst[k] = in.choiceOr (Slot::mod1Dst + k, ModMatrix::kDestinations - 1, 0);
        matrix.amount[k] = in.clampedOr (Slot::mod1Amt + k, -1.0f, 1.0f, 0.0f);
    }

    // Glide: below half a millisecond there is none.
    const double glideMs = std::max ((double) in.value (Slot::glideTime), 0.0);
    glideCoef = glideMs < 0.5 ? 1.0f : CQ7Math::onePoleCoef (std::max (glideMs * 0.001 * sampleRate, 1.0));

    cache = &parameters;
}
