/*
 * Prepares the filter and takes its parameters, while the audio runs through the inline process.
 * The coefficients follow currentCutoff, not cutoff: process moves the former towards the latter
 * and the LFO, and calls updateCoefficients when it does.
 */
#include "dsp/fx/MasterFilterFx.h"

#include "dsp/CQ7Math.h"

void MasterFilterFx::prepare (double rate) noexcept
{
    sampleRate = std::max (rate, 1.0);
    followerRelease = (float) std::exp (-1.0 / (0.1 * sampleRate)); // 100 ms
    reset();
    updateCoefficients();
}

void MasterFilterFx::reset() noexcept
{
    ic1eq[0] = ic1eq[1] = ic2eq[0] = ic2eq[1] = 0.0f;
    lfoPhase = 0.0f;
    follower = 0.0f;
    reading.store (kNoReading, std::memory_order_relaxed);
}

void MasterFilterFx::setParameters (int newType, float newMix, float newCutoff, float newReso, float newLfoRate,
                                    float newLfoDepth) noexcept
{
    type = std::clamp (newType, (int) lowPass, (int) bandPass);
    mix = std::clamp (newMix, 0.0f, 1.0f);
    cutoff = std::clamp (newCutoff, kMinCutoff, 20000.0f);
    reso = std::clamp (newReso, 0.0f, 1.0f);
    lfoRate = std::clamp (newLfoRate, 0.0f, 20.0f);
    lfoDepth = std::clamp (newLfoDepth, 0.0f, 1.0f);

    const float damping = 1.0f - 0.95f * reso;
    // process recomputes only when the cutoff moves by more than 1 percent, so a new damping would
    // otherwise go unheard. At reso 0.2 it is 0.81, at 1 it is 0.05, never zero.
    if (damping != k)
    {
        k = damping;
        updateCoefficients();
    }
}

void MasterFilterFx::updateCoefficients() noexcept
{
    const double g = std::tan (CQ7Math::kPi * (double) currentCutoff / sampleRate);
    const double d = 1.0 + g * (g + (double) k);
    a1 = (float) (1.0 / d);
    a2 = (float) (g / d);
    a3 = (float) (g * g / d);
}
