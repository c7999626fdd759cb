/*
 * Turns the slot's parameters into per-sample factors and runs blocks through the inline step.
 * Both prepare and applyParams end in updateCoefficients, while the detector level and side-chain
 * memory carry over from block to block until resetUnit.
 */
#include "dsp/fx/CompressorFxUnit.h"

#include "dsp/CQ7Math.h"

namespace
{
// Step factor of a one-pole follower with a time constant of `ms` at `rate`.
float stepFactor (double ms, double rate) noexcept
{
    // 100 ms at 48000 Hz is 4800 samples, which gives a step of about 0.000208.
    return (float) (1.0 - std::exp (-1.0 / (ms * rate * 0.001)));
}
} // namespace

void CompressorFxUnit::prepare (double rate, int)
{
    // Must be set before updateCoefficients, which derives its factors from it.
    preparedRate = rate;
    resetUnit();
    updateCoefficients();
}

float CompressorFxUnit::liveReading() const
{
    const float r = reading.load (std::memory_order_relaxed);
    return r > kShownFromDb ? r : kNothingToShow;
}

void CompressorFxUnit::resetUnit()
{
    detectorDb = kFloorDb;
    resting = false;
    reading.store (kNothingToShow, std::memory_order_relaxed);
    std::fill (std::begin (sidechain), std::end (sidechain), 0.0f);
}

void CompressorFxUnit::updateCoefficients() noexcept
{
    attackCoef = stepFactor (limit ? kLimitAttackMs : attackMs, preparedRate);
    releaseCoef = stepFactor (releaseMs, preparedRate);
    const double rc = 1.0 / (2.0 * CQ7Math::kPi * (double) sidechainHz);
    // A 100 Hz cutoff at 48000 Hz gives about 0.987; lower cutoffs bring it closer to 1.
    hpAlpha = (float) (rc / (rc + 1.0 / preparedRate));
}

// Runs on every call, also on every sample of a glide: two exponentials and a power of ten.
void CompressorFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double)
{
    thresholdDb = std::clamp (params[0], -60.0f, 0.0f);
    sidechainHz = std::clamp (params[1], 20.0f, 500.0f);
    const float ratioValue = params[2];
    // Tested on the raw value, since after the clamp to 20 it could never reach 20.5.
    limit = ratioValue >= kLimitRatio;
    ratio = std::clamp (ratioValue, 1.0f, 20.0f);
    attackMs = std::clamp (params[3], 0.1f, 200.0f);
    releaseMs = std::clamp (params[4], 5.0f, 1000.0f);
    makeupGain = std::pow (10.0f, std::clamp (params[5], -12.0f, 24.0f) / 20.0f);
    updateCoefficients();
}

void CompressorFxUnit::processSteady (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto out = step (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}
