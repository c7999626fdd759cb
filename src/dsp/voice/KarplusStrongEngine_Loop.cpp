// The string's loop: the decay law and the solver that tunes the loop to a pitch, and the
// per-sample loop with its readers, filters, tail crossfade, body and output stages.

#include "dsp/voice/KarplusStrongEngine.h"

#include "dsp/CQ7Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kReferenceHz = 65.41f;
constexpr float kReferenceArg = 410.98318f; // 2 pi 65.41
constexpr int kBisections = 14;
constexpr float kApStep = 1.0f / 64.0f; // the allpass reader fades in and out over 64 samples

// Limited to hi, then raised to lo (lo wins when they cross, as for a loop too short to tune).
float limit (float x, float lo, float hi) noexcept
{
    return std::max (std::min (x, hi), lo);
}

// Magnitude of the one-pole lowpass y += (x - y) c at angle cosine cw.
float onePoleMagnitude (float c, float cw) noexcept
{
    const float x = limit (c, 1e-4f, 1.0f);
    const float g = 1.0f - 2.0f * (1.0f - x) * cw + (1.0f - x) * (1.0f - x);
    return x / (g <= 1e-12f ? 1e-6f : std::sqrt (g));
}

// An angle with its sine and cosine, taken once.
struct Angle
{
    explicit Angle (float radians) noexcept : w (radians), sin (std::sin (radians)), cos (std::cos (radians)) {}
    float w, sin, cos;
};

// Phase delay in samples at angle w of the damping lowpass (coefficient c) and, when it is on,
// the dispersion allpass (coefficient t).
float loopPhaseDelay (float c, float t, const Angle& a) noexcept
{
    const float pole = 1.0f - std::max (c, 0.001f);
    float samples = std::atan2 (pole * a.sin, 1.0f - pole * a.cos) / a.w;
    if (std::abs (t) > 0.001f)
        samples += (std::atan2 (-t * a.sin, t * a.cos + 1.0f) - std::atan2 (-a.sin, t + a.cos)) / a.w;
    return samples;
}
} // namespace

float KarplusStrongEngine::loopHzFor (float loopDelay) const noexcept
{
    return loopDelay > 0.5f ? sampleRate / loopDelay : kDefaultLoopHz;
}

float KarplusStrongEngine::referenceSeconds() const noexcept
{
    // The decay at the reference pitch: the damping lowpass's loss there and the decay control's
    // per-period gain, over one second.
    const float reference = onePoleMagnitude (lp, std::cos (kReferenceArg / sampleRate));
    const float perPeriod = (0.9f + 0.099f * decay) * reference;
    const float perSecond = perPeriod < 1e-4f ? 0.0f : std::pow (std::min (perPeriod, 0.99999f), kReferenceHz);
    return perSecond < 1e-30f ? 0.1f : -3.0f / std::log10 (std::min (perSecond, 0.999f));
}

float KarplusStrongEngine::decaySeconds (float loopHz) const noexcept
{
    return decayAt (loopHz, referenceSeconds());
}

float KarplusStrongEngine::decayAt (float loopHz, float atReference) noexcept
{
    return std::pow (kReferenceHz / std::max (loopHz, 1.0f), 0.25f) * atReference;
}

float KarplusStrongEngine::targetPeriodGain (float loopHz, float atReference) noexcept
{
    const float perSecond = std::pow (10.0f, -3.0f / std::max (decayAt (loopHz, atReference), 0.001f));
    return std::pow (std::clamp (perSecond, 1e-30f, 0.999999f), 1.0f / std::max (loopHz, 1.0f));
}

float KarplusStrongEngine::lowpassMagnitude (float x, float loopHz) const noexcept
{
    return onePoleMagnitude (x, std::cos (std::min (0.49f * sampleRate, loopHz) * kTwoPi / sampleRate));
}

KarplusStrongEngine::Feedback KarplusStrongEngine::computeFeedbackFor (float loopDelay, float lpArg) const noexcept
{
    FeedbackMemo& m = feedbackMemo;
    if (m.lp == lp && m.lpArg == lpArg && m.decay == decay && m.delay == loopDelay && m.sampleRate == sampleRate)
        return { m.gain, m.gainRaw };
    const float loopHz = loopHzFor (loopDelay);
    const float gainRaw =
        targetPeriodGain (loopHz, referenceSeconds()) / std::max (lowpassMagnitude (lpArg, loopHz), 1e-4f);
    m = { lp, lpArg, gainRaw, decay, loopDelay, sampleRate, std::min (gainRaw, kGainCap) };
    return { m.gain, m.gainRaw };
}

KarplusStrongEngine::Solution KarplusStrongEngine::solveLoop (float pitchHz) const noexcept
{
    const float f = limit (pitchHz, 20.0f, 8000.0f);
    const float maxDelay = (float) (loopLen - 2);
    const float plainDelay = limit (sampleRate / f - delayComp, 2.0f, maxDelay);
    const Feedback plain = computeFeedbackFor (plainDelay, lp);
    if (plain.gainRaw <= kGainCap)
        return { plain.gain, false, plainDelay, lp };

    // The decay asks for more than the cap: the damping lowpass opens until the capped gain
    // reaches the decay's per-period target, and the delay follows the opened filter's phase.
    SolveMemo& memo = solveMemo;
    if (memo.valid != 0 && memo.pitch == f && memo.lp == lp && memo.decay == decay && memo.sampleRate == sampleRate &&
        memo.tension == tension && memo.cap == kGainCap)
        return { memo.gain, true, memo.delay, memo.lpUsed };

    // Each trial tunes the loop for the opened filter's phase delay and compares the capped gain
    // with the decay's per-period target, taken at the loop frequency of the fully open filter.
    const Angle w (std::min (kTwoPi * f / sampleRate, 3.0f));
    auto delayFor = [&] (float x) { return limit (sampleRate / f - loopPhaseDelay (x, tension, w), 2.0f, maxDelay); };
    const float openDelay = delayFor (1.0f);
    const float target = targetPeriodGain (loopHzFor (openDelay), referenceSeconds());
    auto magnitudeFor = [&] (float x, float d) { return lowpassMagnitude (x, loopHzFor (d)); };

    float x = 1.0f;
    float d = openDelay;
    float magnitude = magnitudeFor (x, d);
    if (! (magnitude * kGainCap - target < 0.0f))
    {
        float lo = lp, hi = 1.0f, mid = hi, value = 0.0f;
        for (int k = 0; k < kBisections; ++k)
        {
            mid = (lo + hi) * 0.5f;
            value = magnitudeFor (mid, delayFor (mid)) * kGainCap - target;
            if (value >= 0.0f)
                hi = mid;
            else
                lo = mid;
        }
        x = value < 0.0f ? hi : mid;
        d = delayFor (x);
        magnitude = magnitudeFor (x, d);
    }
    const float gain = std::min (target / magnitude, kGainCap);
    memo = { f, lp, decay, sampleRate, tension, kGainCap, d, x, gain, 1 };
    return { gain, true, d, x };
}

float KarplusStrongEngine::allpassCoefficient (float dAp, float d) noexcept
{
    if (dAp == etaDap && d == etaDelay)
        return eta;
    etaDap = dAp;
    etaDelay = d;

    // The allpass is tuned at the loop's fundamental: its angle found from the loop's own phase
    // delay in three refinements.
    const float lf = std::max (lpUsed, 0.001f);
    float lowDelay = (1.0f - lf) / lf;
    if (std::abs (tension) > 0.001f)
        lowDelay += (1.0f - tension) / (1.0f + tension);
    const Angle w1 (std::min (kTwoPi / std::max (lowDelay + d, 1.0f), 3.0f));
    const Angle w2 (std::min (3.0f, kTwoPi / std::max (loopPhaseDelay (lf, tension, w1) + d, 1.0f)));
    const Angle w3 (std::min (3.0f, kTwoPi / std::max (loopPhaseDelay (lf, tension, w2) + d, 1.0f)));
    const float h = kPi / std::max (loopPhaseDelay (lf, tension, w3) + d, 1.0f);
    const float below = std::sin ((1.0f + dAp) * h);
    const float value = below > 0.001f ? std::sin ((1.0f - dAp) * h) / below : (1.0f - dAp) / (1.0f + dAp);
    eta = std::clamp (value, -0.9f, 0.9f);
    return eta;
}

KarplusStrongEngine::TailRead KarplusStrongEngine::readTail (int i0, float frac, float etaNow, float newRead) noexcept
{
    const int m = (loopLen + i0 - tailStart) % loopLen;
    float old = m <= tailLen ? tail[(size_t) m] * (1.0f - frac) + tail[(size_t) m + 1] * frac : newRead;
    const int far = frac > 0.5f ? 1 : 0;
    if ((capped != 0 || apMix > 0.0f) && m + far + 1 < tailLen + 3)
    {
        const int j = m + far + 1;
        const float ap = etaNow * (tail[(size_t) j] - tailApState) + tail[(size_t) j - 1];
        tailApState = ap;
        old = apMix < 1.0f ? apMix * ap + (1.0f - apMix) * old : ap;
    }
    tailLpState += (old - tailLpState) * lpUsed;
    float filtered = tailLpState;
    if (std::abs (tension) > 0.001f)
    {
        const float z = tension * filtered + tailDispX1 - tension * tailDispY1;
        tailDispX1 = filtered;
        tailDispY1 = z;
        filtered = z;
    }
    return { old, filtered };
}

void KarplusStrongEngine::render (const CQ7Engine::Chunk& c, float* out) noexcept
{
    const int n = std::max (c.n, 0);
    peakCache = -1.0f;
    if (n == 0)
        return;

    auto solveAt = [this] (float hz)
    {
        const Solution s = solveLoop (hz);
        lpUsed = s.lpUsed;
        capped = s.capped ? 1 : 0;
        return s.delay;
    };

    if (loop.empty())
    {
        // Never prepared: the solution follows the pitch, the string stays silent.
        for (int i = 0; i < n; ++i)
            if (i == 0 || c.freqChanged)
                delay = solveAt (c.freq[i]);
        std::fill (out, out + n, 0.0f);
        return;
    }

    const bool dispersion = std::abs (tension) > 0.001f;
    const float t = tension;
    float d = delay;
    float gain = loopGain;
    float gainDelay = std::numeric_limits<float>::quiet_NaN(); // the gain is set at the first sample
    for (int i = 0; i < n; ++i)
    {
        if (i == 0 || c.freqChanged)
            d = solveAt (c.freq[i]);

        // Read one loop delay behind the write position (in double, so the fraction stays exact
        // as the write position moves and the allpass coefficient is not recomputed).
        double pos = (double) writeIndex + (double) loopLen - (double) d;
        if (pos >= (double) loopLen)
            pos = pos < 2.0 * loopLen ? pos - (double) loopLen : std::fmod (pos, (double) loopLen);
        const int i0 = std::min ((int) pos, loopLen - 1);
        const int i1 = i0 + 1 == loopLen ? 0 : i0 + 1;
        const auto frac = (float) (pos - (double) i0);
        const float lin = loop[(size_t) i0] * (1.0f - frac) + loop[(size_t) i1] * frac;

        // The allpass reader keeps a long (capped) string in tune without the linear reader's
        // loss; it fades in and out over 64 samples.
        if (fresh != 0)
            apMix = capped != 0 ? 1.0f : 0.0f;
        else
            apMix = capped != 0 ? std::min (1.0f, apMix + kApStep) : std::max (0.0f, apMix - kApStep);
        float read = lin;
        float etaNow = 0.0f;
        if (capped != 0 || apMix > 0.0f)
        {
            const bool far = frac > 0.5f;
            const float dAp = (far ? 2.0f : 1.0f) - frac;
            int j = far ? i1 + 1 : i1;
            if (j >= loopLen)
                j -= loopLen;
            const int before = j == 0 ? loopLen - 1 : j - 1;
            etaNow = allpassCoefficient (dAp, d);
            const float ap = etaNow * (loop[(size_t) j] - apState) + loop[(size_t) before];
            apState = ap;
            read = apMix < 1.0f ? apMix * ap + (1.0f - apMix) * lin : ap;
        }
        else
        {
            apState = lin;
        }

        // Damping, dispersion, gain, and the write (with the bow's noise while it bows).
        lpState += (read - lpState) * lpUsed;
        float z = lpState;
        if (dispersion)
        {
            const float y = z;
            z = t * y + dispX1 - t * dispY1;
            dispX1 = y;
            dispY1 = z;
        }
        if (! (d == gainDelay))
        {
            gain = lpUsed == lp ? computeFeedbackFor (d, lpUsed).gain : loopGain;
            gainDelay = d;
        }
        float v = z * gain;
        if (bowing != 0 && excite == bow)
            v += CQ7VoiceRandom::nextBipolar (stream) * kBowNoise * noiseScale;
        loop[(size_t) writeIndex] = v;
        writeIndex = writeIndex + 1 == loopLen ? 0 : writeIndex + 1;

        // A restruck string crossfades from the old one, in the output only.
        if (tailCount >= 1)
        {
            const TailRead old = readTail (i0, frac, etaNow, read);
            const float a = (float) (tailLen - tailCount) / (float) tailLen;
            read = read * a + old.read * (1.0f - a);
            z = z * a + old.filtered * (1.0f - a);
            --tailCount;
        }

        // Body resonance on the string's read, saturation, DC.
        const float hp = (read - hpX1) + hpCoef * hpY1;
        hpX1 = read;
        hpY1 = hp;
        const float res = hp - bodyA1 * resY1 - bodyA2 * resY2;
        resY2 = resY1;
        resY1 = res;
        const float s = std::tanh ((z + res * bodyMix * 0.35f * bodyGain) * 0.35f) / 0.35f;
        dcFade = std::min (1.0f, dcFade + 2.25f * dcCoef);
        dcState += (s - dcState) * dcCoef;
        out[i] = s - dcFade * dcState;
        fresh = 0;
    }
    loopGain = gain;
    delay = d;
}
