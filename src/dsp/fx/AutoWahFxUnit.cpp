/*
 * Sets up and retunes the envelope-driven wah whose per-sample work is the inline step() in the
 * header. applyParams() turns slot values into settings and recomputes coefficients just for those
 * that changed, while step() calls updateFilter() itself as the centre moves. Both update methods
 * read preparedRate, so prepare() stores it before calling them.
 */
#include "dsp/fx/AutoWahFxUnit.h"

#include "dsp/CQ7Math.h"

namespace
{
// 5 ms at 48000 Hz is 240 samples, a step of about 0.0042 per sample. The time must be above zero,
// which the clamps in applyParams() ensure.
float stepFactor (double ms, double rate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (ms * rate * 0.001)));
}
} // namespace

void AutoWahFxUnit::prepare (double rate, int)
{
    preparedRate = rate;
    maxCentreHz = (float) (kMaxCentreShare * rate);
    resetUnit();
    updateFollower();
    updateFilter();
}

void AutoWahFxUnit::resetUnit()
{
    envelope = 0.0f;
    ic1eq[0] = ic1eq[1] = ic2eq[0] = ic2eq[1] = 0.0f;
    reading.store (kNothingToShow, std::memory_order_relaxed);
}

void AutoWahFxUnit::updateFollower() noexcept
{
    attackCoef = stepFactor (attackMs, preparedRate);
    releaseCoef = stepFactor (releaseMs, preparedRate);
}

void AutoWahFxUnit::updateFilter() noexcept
{
    // step() already caps the centre, but currentCutoff can date from before prepare() lowered the
    // rate; near half the rate the tangent would grow without bound.
    const double fc = std::min ((double) currentCutoff, kMaxCentreShare * preparedRate);
    const double g = std::tan (CQ7Math::kPi * fc / preparedRate);
    const double d = 1.0 + g * (g + (double) k);
    a1 = (float) (1.0 / d);
    a2 = (float) (g / d);
    a3 = (float) (g * g / d);
}

void AutoWahFxUnit::applyParams (const CQ7Fx::SlotReader& params, double, double)
{
    sens = std::clamp (params[0], 0.0f, 1.0f);
    mix = std::clamp (params[1], 0.0f, 1.0f);
    minHz = std::clamp (params[2], 80.0f, 2000.0f);
    rangeHz = std::clamp (params[3], 0.0f, 8000.0f);
    reso = std::clamp (params[4], 0.0f, 1.0f);

    // A new resonance is heard at once, also while the centre stands still.
    const float damping = 1.0f - 0.95f * reso;
    if (damping != k)
    {
        k = damping;
        updateFilter();
    }

    const float a = std::clamp (params[5], 0.5f, 200.0f);
    const float b = std::clamp (params[6], 5.0f, 1000.0f);
    if (std::abs (a - attackMs) > 0.001f || std::abs (b - releaseMs) > 0.001f)
    {
        attackMs = a;
        releaseMs = b;
        updateFollower();
    }
}

void AutoWahFxUnit::processSteady (float* left, float* right, int n)
{
    for (int i = 0; i < n; ++i)
    {
        const auto out = step (left[i], right[i]);
        left[i] = out.left;
        right[i] = out.right;
    }
}
