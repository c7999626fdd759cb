// The parameter intake of a voice: its own values, then each engine's, read again only when the
// part's values moved.

#include "dsp/voice/SynthVoice.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

static_assert (Slot::lfoStep8 == Slot::lfoStep1 + 7);
static_assert (Slot::mod8Src == Slot::mod1Src + 7 && Slot::mod8Dst == Slot::mod1Dst + 7 &&
               Slot::mod8Amt == Slot::mod1Amt + 7);

constexpr float kMinAttackSeconds = 0.0005f;  // shorter attacks click
constexpr float kMinReleaseSeconds = 0.0005f; // and so do shorter releases of the amp envelope
constexpr float kMinLfoHz = 0.01f, kMaxLfoHz = 40.0f;

float lfoRateFrom (float overrideHz, float value)
{
    return std::clamp (overrideHz > 0.0f ? overrideHz : value, kMinLfoHz, kMaxLfoHz);
}
} // namespace

void SynthVoice::updateFromParameters (const ParameterCache& parameters) noexcept
{
    deferredCache = nullptr;
    const ParamIntake in { parameters };
    readOwnParameters (in);
    releaseForced = ampEnv.forcedFade;
    for (int engine = 0; engine < CQ7EngineLevels::kEngines; ++engine)
        readEngineParameters (in, engine);
    cache = &parameters;
    // What was read is current as of the part's last count.
    ownStamp = partStamp != nullptr ? *partStamp : 0;
    std::fill (std::begin (engineStamps), std::end (engineStamps), ownStamp);
}

int SynthVoice::enginePlayed (const ParameterCache& parameters) noexcept
{
    return CQ7EngineLevels::postIndex (ParamIntake::truncate (ParamIntake { parameters }.valueOr (Slot::engine, 0.0f)));
}

void SynthVoice::takeParameters (const ParameterCache& parameters, bool allEngines) noexcept
{
    takeParameters (parameters, allEngines, partStamp != nullptr && ! allEngines ? enginePlayed (parameters) : 0);
}

void SynthVoice::takeParameters (const ParameterCache& parameters, bool allEngines, int played) noexcept
{
    // The usual block: nothing moved since this voice last read the same values, and the engine
    // it plays is not the string (which reads every block).
    if (partStamp != nullptr && cache == &parameters && ! allEngines)
    {
        const std::uint32_t stamp = *partStamp;
        if (ownStamp == stamp && ! (releaseForced && ! ampEnv.forcedFade) && engineStamps[played] == stamp &&
            played != karplusStrong)
        {
            deferredCache = nullptr;
            return;
        }
    }
    if (partStamp == nullptr)
    {
        updateFromParameters (parameters);
        return;
    }
    deferredCache = nullptr;
    if (cache != &parameters)
        forgetParameterStamps();
    cache = &parameters;

    const std::uint32_t stamp = *partStamp;
    const ParamIntake in { parameters };
    if (ownStamp != stamp || (releaseForced && ! ampEnv.forcedFade))
    {
        readOwnParameters (in);
        ownStamp = stamp;
        releaseForced = ampEnv.forcedFade;
    }
    // The string's loop filter starts every block from the set damping, so the string engine
    // reads its values at every intake.
    const auto take = [this, stamp, &in] (int engine)
    {
        if (engineStamps[engine] == stamp && engine != karplusStrong)
            return;
        readEngineParameters (in, engine);
        engineStamps[engine] = stamp;
    };
    if (allEngines)
        for (int engine = 0; engine < CQ7EngineLevels::kEngines; ++engine)
            take (engine);
    else
        take (played);
}

void SynthVoice::takeEngineParameters (int engine) noexcept
{
    const int index = CQ7EngineLevels::postIndex (engine);
    if (partStamp == nullptr || cache == nullptr || engineStamps[index] == *partStamp)
        return;
    readEngineParameters (ParamIntake { *cache }, index);
    engineStamps[index] = *partStamp;
}

void SynthVoice::watchStamps (const std::uint32_t* stamp) noexcept
{
    partStamp = stamp;
    forgetParameterStamps();
}

void SynthVoice::forgetParameterStamps() noexcept
{
    ownStamp = 0;
    std::fill (std::begin (engineStamps), std::end (engineStamps), 0u);
}

void SynthVoice::readEngineParameters (const ParamIntake& in, int engine) noexcept
{
    withEngine (*this, engine, [&in] (auto& e) { e.readParams (in); });
}

void SynthVoice::readOwnParameters (const ParamIntake& in) noexcept
{

    const int lastFilter = LadderFilter::kModeCount - 1;
    filter1L.setMode ((LadderFilter::Mode) in.choice (Slot::filterType, lastFilter));
    filter1R.setMode (filter1L.mode);
    if (in.bound (Slot::filter2Type))
    {
        filter2L.setMode ((LadderFilter::Mode) in.choice (Slot::filter2Type, lastFilter));
        filter2R.setMode (filter2L.mode);
    }

    velCurveSource = in.slot (Slot::velCurve);
    driveAmount = std::clamp (in.value (Slot::driveAmount), 0.0f, 1.0f);
    drive1.tone = std::clamp (in.value (Slot::driveTone), 0.0f, 1.0f);
    drive2.tone = std::clamp (in.value (Slot::driveTone), 0.0f, 1.0f);

    // Envelopes.
    in.envelope (Slot::fEnvA, Slot::fEnvD, Slot::fEnvS, Slot::fEnvR, kMinAttackSeconds, filterEnv);
    if (in.bound (Slot::env3A))
        in.envelope (Slot::env3A, Slot::env3D, Slot::env3S, Slot::env3R, kMinAttackSeconds, env3);
    in.envelope (Slot::aEnvA, Slot::aEnvD, Slot::aEnvS, Slot::aEnvR, kMinAttackSeconds, ampEnv, kMinReleaseSeconds);

    // LFOs: a tempo-synced rate written by the part setup replaces the free rate. Only LFO 1 has
    // step values; LFO 2 keeps its construction steps.
    const int lastShape = ParamIntake::lastIndex (CQ7Choices::lfoShape);
    for (int k = 0; k < kLfoSteps; ++k)
        in.keep (Slot::lfoStep1 + k, -1.0f, 1.0f, lfo1.steps[k]);
    lfo1.rateHz = lfoRateFrom (lfoRateOverride, in.value (Slot::lfoRate));
    lfo1.shape = in.choice (Slot::lfoShape, lastShape);
    in.keep (Slot::lfoSkew, 0.02f, 0.98f, lfo1.skew);
    if (in.bound (Slot::lfo2Rate))
        lfo2.rateHz = lfoRateFrom (lfo2RateOverride, in.value (Slot::lfo2Rate));
    in.keepChoice (Slot::lfo2Shape, lastShape, lfo2.shape);
    in.keep (Slot::lfo2Skew, 0.02f, 0.98f, lfo2.skew);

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

    subNoise.readParams (in);
}
