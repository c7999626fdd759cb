#include "dsp/voice/Drive.h"

#include "dsp/CQ7HalfBand.h"
#include "dsp/CQ7Math.h"
#include "dsp/voice/CQ7LadderCore.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kToneCornerOmega = -4398.22971502571; // -2 pi x 700 Hz
constexpr float kFullWetAmount = 0.1f;                 // below this the drive blends in with the dry signal
constexpr float kInGainDb = 24.0f;                     // per unit of amount
constexpr float kOutGainDb = -9.0f;                    // per unit of amount, keeps the level roughly steady
constexpr float kSilentDb = -100.0f;
constexpr float kTubeBias = 0.3f;
constexpr float kTubeBiasTanh7 = 0.29131263f; // tanh(0.3), so a resting tube gives ~0
constexpr float kToneTilt = 1.5f;
constexpr float kDcHoldTimeConstants = 8.0f; // the offset tracker stays up this long after the bias stops
constexpr float kDcFadeRate = 2.25f;         // per tracker coefficient: fades in or out over ~10 ms

float dbToGain (float db)
{
    return db <= kSilentDb ? 0.0f : std::pow (10.0f, db * 0.05f);
}

// Arctangent by range reduction and a short odd polynomial, scaled to +-1.
float fuzzCurve (float u)
{
    const float t = 3.0f * u;
    const float a = std::fabs (t);
    float z, offset;
    if (a > 2.4142137f)
    {
        z = -1.0f / a;
        offset = 1.5707964f;
    }
    else if (a > 0.41421357f)
    {
        z = (a - 1.0f) / (a + 1.0f);
        offset = 0.7853982f;
    }
    else
    {
        z = a;
        offset = 0.0f;
    }
    const float z2 = z * z;
    const float atan = offset + z * ((0.9999976f - 0.33314168f * z2) + (0.19580974f - 0.107797116f * z2) * (z2 * z2));
    return (t < 0.0f ? -atan : atan) * 0.63661975f;
}
} // namespace

void Drive::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    toneCoef = static_cast<float> (1.0 - std::exp (kToneCornerOmega / sampleRate));
    dcCoef = CQ7Math::dcBlockerCoef (sampleRate);
    dcHoldSamples = CQ7SafeInt::truncate (static_cast<double> (kDcHoldTimeConstants / dcCoef));
    reset();
}

void Drive::reset()
{
    toneState = 0.0f;
    dcState = 0.0f;
    dcFade = 1.0f;
    dcHold = 0;
    active = false;
    upPrimed = false;
    quadPrimed = false;
}

void Drive::setAmountTarget (float a, int chunkLength)
{
    if (rampLeft == 0 && a == amount)
        return;
    targetAmount = a;
    targetWet = a >= kFullWetAmount ? 1.0f : a / kFullWetAmount;
    targetInGain = dbToGain (kInGainDb * a);
    targetOutGain = dbToGain (kOutGainDb * a);
    if (chunkLength <= 1)
    {
        amount = targetAmount;
        wet = targetWet;
        inGain = targetInGain;
        outGain = targetOutGain;
        rampLeft = 0;
        return;
    }
    const float n = static_cast<float> (chunkLength);
    stepAmount = (targetAmount - amount) / n;
    stepWet = (targetWet - wet) / n;
    stepInGain = (targetInGain - inGain) / n;
    stepOutGain = (targetOutGain - outGain) / n;
    rampLeft = chunkLength;
}

void Drive::advanceRamp()
{
    if (rampLeft <= 0)
        return;
    if (--rampLeft == 0)
    {
        amount = targetAmount;
        wet = targetWet;
        inGain = targetInGain;
        outGain = targetOutGain;
        return;
    }
    amount += stepAmount;
    wet += stepWet;
    inGain += stepInGain;
    outGain += stepOutGain;
}

void Drive::setOversampleFactor (int voiceFactor)
{
    const std::int32_t next = voiceFactor < 2 ? 1 : (voiceFactor >= 4 ? 4 : 2);
    if (next == factor)
        return;
    if ((next == 1) != (factor == 1))
    {
        active = false;
        upPrimed = false;
        quadPrimed = false;
    }
    factor = next;
}

float Drive::fold (float x, float foldLevel, int foldPasses) const
{
    if (! (foldLevel > 0.0f) || foldPasses <= 0)
        return x;
    for (int k = 0; k < foldPasses; ++k)
    {
        const float a = std::fabs (x);
        if (a > foldLevel)
        {
            const float folded = 2.0f * foldLevel - a;
            x = x < 0.0f ? -folded : folded;
        }
    }
    return x;
}

float Drive::baseCurve (float u) const
{
    switch (type)
    {
        case Tube:
            // Both terms from the same library call at run time: a compile-time folded tanh(0.3)
            // can differ by an ulp, and a resting tube would then not be silent.
            return std::tanh (u + kTubeBias) - std::tanh (u * 0.0f + kTubeBias);
        case Transistor:
            return u / std::sqrt (u * u + 1.0f);
        case Fuzz:
            return fuzzCurve (u);
        default:
            return std::tanh (u);
    }
}

template <> float Drive::shape<true> (float u) const
{
    switch (type)
    {
        case Tube:
            return CQ7HalfBand::tanh7 (u + kTubeBias) - kTubeBiasTanh7;
        case Transistor:
            return u / std::sqrt (u * u + 1.0f);
        case Fuzz:
            return fuzzCurve (u);
        default:
            return CQ7HalfBand::tanh7 (u);
    }
}

// The output gain goes onto every (oversampled) sample here, in both mixes, so the half-band
// and tone filters never hold samples at one gain while the next arrive at another: a drive
// moving between the blended and the fully wet mix would otherwise dip or jump by 1 - outGain
// for as long as the filters remember.
float Drive::wetSample (float x, bool oversampledCurve) const
{
    if (! (wet > 0.0f))
        return x;
    const float u = x * inGain;
    const float shaped = (oversampledCurve ? shape<true> (u) : baseCurve (u)) * outGain;
    if (wet >= 1.0f)
        return shaped;
    return x + wet * (shaped - x);
}

// On the stage's output, so the correction follows the mix and gains as they move. Only the Tube
// curve is biased; the others are odd and leave a symmetric signal
// without offset, so they pass untouched.
float Drive::removeDc (float y)
{
    const bool armed = type == Tube && wet > 0.0f;
    if (! armed && dcState == 0.0f)
        return y;
    if (armed)
    {
        dcHold = dcHoldSamples;
        dcFade = std::min (1.0f, dcFade + kDcFadeRate * dcCoef);
    }
    else if (dcHold > 0)
    {
        --dcHold;
    }
    else
    {
        dcFade = std::max (0.0f, dcFade - kDcFadeRate * dcCoef);
    }
    const float tracked = dcState + dcCoef * (y - dcState);
    dcState = (! armed && dcFade == 0.0f) ? 0.0f : tracked;
    return y - dcFade * tracked;
}

float Drive::toneStage (float y)
{
    toneState += toneCoef * (y - toneState);
    const float lows = 1.0f + kToneTilt * (0.5f - tone);
    const float highs = 1.0f + kToneTilt * (tone - 0.5f);
    return lows * toneState + highs * (y - toneState);
}

float Drive::oversampled (float x, float foldLevel, int foldPasses)
{
    using CQ7LadderCore::section;
    float s[2];
    if (! upPrimed)
        CQ7LadderCore::primePair (x, up2);
    CQ7LadderCore::upsamplePair (x, up2, s[0], s[1]);

    float w[2];
    if (factor >= 4)
    {
        for (int i = 0; i < 2; ++i)
        {
            if (! quadPrimed)
            {
                up4[0] = s[i] * CQ7HalfBand::kPrimeQuadA;
                up4[1] = s[i] * CQ7HalfBand::kPrimeQuadB;
            }
            const float q0 =
                wetSample (fold (section (s[i], CQ7HalfBand::kQuadA, up4[0]), foldLevel, foldPasses), true);
            const float q1 =
                wetSample (fold (section (s[i], CQ7HalfBand::kQuadB, up4[1]), foldLevel, foldPasses), true);
            if (! quadPrimed)
            {
                down4[0] = q0 * CQ7HalfBand::kPrimeQuadA;
                down4[1] = q0 * CQ7HalfBand::kPrimeQuadB;
                down4Delay = q0;
                quadPrimed = true;
            }
            const float p = section (q0, CQ7HalfBand::kQuadA, down4[0]);
            const float q = section (q1, CQ7HalfBand::kQuadB, down4[1]);
            w[i] = (p + down4Delay) * 0.5f;
            down4Delay = q;
        }
    }
    else
    {
        w[0] = wetSample (fold (s[0], foldLevel, foldPasses), true);
        w[1] = wetSample (fold (s[1], foldLevel, foldPasses), true);
    }

    if (! upPrimed)
    {
        CQ7LadderCore::primePair (w[0], down2);
        down2Delay = w[0];
        upPrimed = true;
    }
    const float y = CQ7LadderCore::downsamplePair (w[0], w[1], down2, down2Delay);
    return removeDc (toneStage (y));
}

float Drive::process (float x, float foldLevel, int foldPasses)
{
    if (factor >= 2 && (foldLevel > 0.0f || wet > 0.0f))
    {
        active = true;
        return oversampled (x, foldLevel, foldPasses);
    }
    if (factor >= 2 && active)
        return oversampled (x, foldLevel, foldPasses);

    upPrimed = false;
    quadPrimed = false;
    // A neutral, undriven voice passes untouched (no tone stage, not even its rounding) once no
    // offset correction is left to fade out.
    if (amount <= 0.0f && tone == 0.5f && dcState == 0.0f)
        return fold (x, foldLevel, foldPasses);
    return removeDc (toneStage (wetSample (fold (x, foldLevel, foldPasses), false)));
}
