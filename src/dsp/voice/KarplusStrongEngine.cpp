#include "dsp/voice/KarplusStrongEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;
} // namespace

void KarplusStrongEngine::prepare (double rate)
{
    sampleRate = (float) rate;
    rateScale = (float) (48000.0 / std::max (rate, 1.0));
    dcCoef = CQ7Math::dcBlockerCoef (rate);
    stream = kStreamTag;
    updateLoopCoefficients();

    loopLen = (std::int32_t) std::ceil (rate / 20.0) + 8;
    loop.assign ((size_t) loopLen, 0.0f);
    burst.assign ((size_t) loopLen, 0.0f);
    tail.assign ((size_t) kTailSize, 0.0f);
    solveMemo = SolveMemo {};
    feedbackMemo = FeedbackMemo {};
    delay = std::max (std::min ((float) (rate / (double) kDefaultLoopHz), (float) (loopLen - 2)), 2.0f);
    reset();
}

void KarplusStrongEngine::reset() noexcept
{
    std::fill (loop.begin(), loop.end(), 0.0f);
    writeIndex = 0;
    lpState = 0.0f;
    resY1 = resY2 = 0.0f;
    hpX1 = hpY1 = 0.0f;
    dispX1 = dispY1 = 0.0f;
    apState = 0.0f;
    apMix = 0.0f;
    tailApState = 0.0f;
    tailLpState = tailDispX1 = tailDispY1 = 0.0f;
    tailCount = 0;
    dcState = 0.0f;
    dcFade = 1.0f;
    bowing = 0;
    fresh = 1;
    peakCache = -1.0f;
}

void KarplusStrongEngine::updateLoopCoefficients() noexcept
{
    const double rounded = std::round ((1.0 - (double) damping) * 1000000.0) / 1000000.0;
    const float b0 = (float) rounded * 0.45f + 0.05f;
    const float b1 = (1.0f - b0) * brightness + b0;
    lp = lpUsed = 1.0f - std::pow (1.0f - b1, rateScale);

    const float g = std::max (lp, 0.001f);
    delayComp = (1.0f - g) / g;
    if (std::abs (tension) > 0.001f)
        delayComp += (1.0f - tension) / (1.0f + tension);

    const float r = std::pow (0.96f, rateScale);
    const float w = 1884.9557f / std::max (sampleRate, 1.0f);
    bodyA1 = -2.0f * r * std::cos (w);
    bodyA2 = r * r;
    hpCoef = std::exp (-125.66371f / std::max (sampleRate, 1.0f));
    bodyGain = ((1.0f - r) / 0.04f) *
               std::sqrt (std::max (1.0f - 2.0f * hpCoef * std::cos (w) + hpCoef * hpCoef, 1e-12f)) /
               (2.0f * std::sin (w / 2.0f));
}

void KarplusStrongEngine::seed (const CQ7Engine::Streams& streams) noexcept
{
    stream = streams.of (CQ7Engine::Streams::karplus);
}

void KarplusStrongEngine::readParams (const ParamIntake& in) noexcept
{
    in.keepChoice (Slot::ksExcite, ParamIntake::lastIndex (CQ7Choices::ksExciteType), excite);
    in.keep (Slot::ksDecay, 0.0f, 1.0f, decay);
    in.keep (Slot::ksDamping, 0.0f, 1.0f, damping);
    in.keep (Slot::ksBrightness, 0.0f, 1.0f, brightness);
    in.keep (Slot::ksBodyMix, 0.0f, 1.0f, bodyMix);
    in.keep (Slot::ksHarmonics, 0.0f, 1.0f, harmonics);
    if (in.bound (Slot::ksTension))
    {
        const float v = in.value (Slot::ksTension);
        tension = v < 0.0f ? -0.4f : (std::min (v, 1.0f) - 0.5f) * 0.8f;
    }
    updateLoopCoefficients();
}

void KarplusStrongEngine::noteStart (int, float, bool) noexcept
{}

void KarplusStrongEngine::release (CQ7Engine::Stop) noexcept
{
    if (excite == bow) // a bowed string stops with the key
        bowing = 0;
}

void KarplusStrongEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    std::fill (out, out + std::max (c.n, 0), 0.0f);
}
