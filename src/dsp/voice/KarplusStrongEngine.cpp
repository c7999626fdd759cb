#include "dsp/voice/KarplusStrongEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/voice/ParamIntake.h"
#include "params/CQ7Choices.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Slot = CQ7CacheSlots;

constexpr float kTwoPi = 6.2831855f;

// The key's own pitch: the loop is tuned to the note, not to where a glide happens to be.
float keyFrequency (int key) noexcept
{
    return (float) (440.0 * std::pow (2.0, (key - 69) / 12.0));
}

// The loop's damping lowpass coefficient and the delay it and the dispersion add: the part of the
// loop's coefficients that the values move (the body's and the high-pass's follow the rate alone).
struct LoopFilter
{
    float lp, delayComp;
};

LoopFilter loopFilter (float damping, float brightness, float tension, float rateScale) noexcept
{
    const double rounded = std::round ((1.0 - (double) damping) * 1000000.0) / 1000000.0;
    const float b0 = (float) rounded * 0.45f + 0.05f;
    const float b1 = (1.0f - b0) * brightness + b0;
    const float lp = 1.0f - std::pow (1.0f - b1, rateScale);

    const float g = std::max (lp, 0.001f);
    float delayComp = (1.0f - g) / g;
    if (std::abs (tension) > 0.001f)
        delayComp += (1.0f - tension) / (1.0f + tension);
    return { lp, delayComp };
}
} // namespace

void KarplusStrongEngine::prepare (double rate)
{
    sampleRate = (float) rate;
    rateScale = (float) (48000.0 / std::max (rate, 1.0));
    noiseScale = (float) std::sqrt (std::max (rate, 1.0) / 48000.0);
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
    const auto filter = loopFilter (damping, brightness, tension, rateScale);
    lp = lpUsed = filter.lp;
    delayComp = filter.delayComp;

    const float r = std::pow (0.96f, rateScale);
    const float w = 1884.9557f / std::max (sampleRate, 1.0f);
    bodyA1 = -2.0f * r * std::cos (w);
    bodyA2 = r * r;
    hpCoef = std::exp (-125.66371f / std::max (sampleRate, 1.0f));
    // Unity gain at 300 Hz through the high-pass and the resonator at every rate: the body
    // colours the string by its mix, it does not ring hundreds of times above it.
    const float c1 = std::cos (w), c2 = std::cos (2.0f * w);
    const float s1 = std::sin (w), s2 = std::sin (2.0f * w);
    const float poleRe = 1.0f + bodyA1 * c1 + bodyA2 * c2;
    const float poleIm = bodyA1 * s1 + bodyA2 * s2;
    bodyGain = std::sqrt (std::max (1.0f - 2.0f * hpCoef * c1 + hpCoef * hpCoef, 1e-12f)) *
               std::sqrt (poleRe * poleRe + poleIm * poleIm) / (2.0f * std::sin (w / 2.0f));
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
    // Every block: the loop filter starts from the set damping. The body and the high-pass keep
    // what prepare gave them, as only the rate moves them.
    const auto filter = loopFilter (damping, brightness, tension, rateScale);
    lp = lpUsed = filter.lp;
    delayComp = filter.delayComp;
}

void KarplusStrongEngine::noteStart (int key, float freq, bool freshStart) noexcept
{
    if (freshStart)
        reset();
    if (loop.empty())
        return; // never prepared: stays silent

    const Solution s = solveLoop (key >= 0 ? keyFrequency (key) : freq);
    delay = s.delay;
    lpUsed = s.lpUsed;
    loopGain = s.loopGain;
    capped = s.capped ? 1 : 0;
    peakCache = -1.0f;

    const int length = loopLen < 5 ? 2 : std::clamp ((int) delay, 2, loopLen - 2);
    const auto noteKey = (std::uint64_t) (std::int64_t) (key >= 0 ? key : length + 65536);
    stream = CQ7VoiceRandom::mix (kStreamTag + noteKey * CQ7VoiceRandom::kGolden);
    shapeBurst (burst.data(), length, stream, excite, harmonics);
    setFirstHarmonic (burst.data(), length);

    const bool retrigger = ! freshStart;
    if (retrigger && ! tail.empty())
        saveTail (length);

    // The burst goes where the reader finds it one period from now. It spans one period at any
    // rate, so its noise is spread over more samples at higher rates; scaled by the square root
    // of the rate it has the same level per Hz, and the string the same loudness, at every rate.
    const int from = writeIndex - length + loopLen;
    for (int l = 0; l < length; ++l)
        loop[(size_t) ((from + l) % loopLen)] = burst[(size_t) l] * noiseScale;
    if (retrigger)
    {
        // Rounding aside the burst has no mean; a restruck string takes it out once more so
        // that no offset builds up over repeated strikes.
        double sum = 0.0;
        for (int l = 0; l < length; ++l)
            sum += loop[(size_t) ((from + l) % loopLen)];
        const auto mean = (float) (sum / length);
        for (int l = 0; l < length; ++l)
            loop[(size_t) ((from + l) % loopLen)] -= mean;
    }

    apState = 0.0f;
    fresh = 1;
    bowing = 1;
}

void KarplusStrongEngine::shapeBurst (float* b, int length, std::uint64_t& rng, int exciteType,
                                      float harmonicsAmount) noexcept
{
    const auto span = (float) (length - 1);
    for (int k = 0; k < length; ++k)
    {
        float s = CQ7VoiceRandom::nextBipolar (rng);
        if (exciteType == pluck)
            s *= 0.5f - 0.5f * std::cos (kTwoPi * (float) k / span);
        if (harmonicsAmount > 0.0f)
        {
            const float g = (float) k / span;
            s += (0.5f - 0.5f * std::cos (kTwoPi * g)) * harmonicsAmount *
                 (0.25f * std::sin (43.9823f * g) + 0.4f * std::sin (31.415928f * g));
        }
        b[k] = s;
    }

    double sum = 0.0;
    for (int k = 0; k < length; ++k)
        sum += b[k];
    const auto mean = (float) (sum / length);
    double squares = 0.0;
    for (int k = 0; k < length; ++k)
    {
        b[k] -= mean;
        squares += (double) b[k] * b[k];
    }
    const float rms = std::sqrt (std::max ((float) (squares / length), 1e-12f));
    const float scale = kBurstRms / rms;
    for (int k = 0; k < length; ++k)
        b[k] *= scale;
}

void KarplusStrongEngine::setFirstHarmonic (float* b, int length) noexcept
{
    double a1 = 0.0, b1 = 0.0;
    for (int l = 0; l < length; ++l)
    {
        const double angle = 2.0 * CQ7Math::kPi * l / length;
        a1 += b[l] * std::cos (angle);
        b1 += b[l] * std::sin (angle);
    }
    a1 *= 2.0 / length;
    b1 *= 2.0 / length;
    const double target = kBurstFundamental / std::sqrt ((double) length);
    for (int l = 0; l < length; ++l)
    {
        const double angle = 2.0 * CQ7Math::kPi * l / length;
        b[l] += (float) ((target - a1) * std::cos (angle) - b1 * std::sin (angle));
    }
}

void KarplusStrongEngine::saveTail (int burstLength) noexcept
{
    tailStart = ((writeIndex - burstLength - 1) % loopLen + loopLen) % loopLen;
    int length = std::min ((int) (sampleRate * 0.001f), burstLength);
    if (length < 2)
        length = 1;
    length = std::min (length, 512);
    for (int k = 0; k <= length + 2; ++k)
        tail[(size_t) k] = loop[(size_t) ((tailStart + k) % loopLen)];
    tailLpState = lpState;
    tailDispX1 = dispX1;
    tailDispY1 = dispY1;
    tailApState = apState;
    tailCount = tailLen = length;
}

void KarplusStrongEngine::release (CQ7Engine::Stop) noexcept
{
    if (excite == bow) // a bowed string stops with the key
        bowing = 0;
}

bool KarplusStrongEngine::isExhausted() const noexcept
{
    if (loop.empty())
        return true;
    if (excite == bow && bowing != 0)
        return false;
    if (peakCache < 0.0f)
    {
        float peak = 0.0f;
        for (float x : loop)
            peak = std::max (peak, std::abs (x));
        for (float x : { lpState, resY1, resY2, hpX1, hpY1, dispX1, dispY1 })
            peak = std::max (peak, std::abs (x));
        peakCache = peak;
    }
    return peakCache < kSilentPeak;
}
