#pragma once

#include "dsp/fx/FxUnit.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The Auto-Wah kind of an effect slot: one envelope follower on both channels' level moves the
// centre of a resonant band-pass (a trapezoidal state-variable filter per channel) from its minimum
// up by its range, and the band is mixed with the dry signal. Its live reading is the centre
// frequency.
class AutoWahFxUnit final : public FxUnit
{
public:
    // The centre stays below Nyquist at any rate (the sweep reaches 10 kHz), as the Filter and EQ
    // corners do.
    static constexpr double kMaxCentreShare = 0.45;

    int kind() const override { return (int) FxKind::AutoWah; }
    void prepare (double rate, int blockSize) override;
    float liveReading() const override { return reading.load (std::memory_order_relaxed); }
    bool restingForSleep() const override { return mix < 0.0001f || envelope < 0.00001f; }
    void enterSleep() override { reading.store (kNothingToShow, std::memory_order_relaxed); }
    void resetUnit() override;
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override { return step (left, right); }
    void processSteady (float* left, float* right, int n) override;

    double preparedRate = 48000.0;
    float envelope = 0.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float attackMs = 5.0f;
    float releaseMs = 80.0f;
    float sens = 0.5f;
    float minHz = 200.0f;
    float rangeHz = 2000.0f;
    float reso = 0.5f;
    float mix = 0.5f;
    float currentCutoff = 500.0f;
    float maxCentreHz = 21600.0f;
    float k = 0.5f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq[2] {};
    float ic2eq[2] {};
    std::atomic<float> reading { kNothingToShow };

private:
    void updateFilter() noexcept;
    void updateFollower() noexcept;
    inline Stereo step (float left, float right) noexcept;
};

inline FxUnit::Stereo AutoWahFxUnit::step (float left, float right) noexcept
{
    if (mix < 0.0001f)
    {
        reading.store (kNothingToShow, std::memory_order_relaxed);
        return { left, right };
    }

    const float level = (std::abs (left) + std::abs (right)) * 0.5f;
    envelope += (level - envelope) * (level > envelope ? attackCoef : releaseCoef);
    const float amount = std::clamp (envelope * (0.5f + 4.0f * sens), 0.0f, 1.0f);
    const float fc = std::min (minHz + rangeHz * amount, maxCentreHz);
    reading.store (envelope >= 0.001f ? fc : kNothingToShow, std::memory_order_relaxed);
    if (std::abs (fc - currentCutoff) > 1.0f)
    {
        currentCutoff = fc;
        updateFilter();
    }

    const float x[2] { left, right };
    float y[2];
    for (int c = 0; c < 2; ++c)
    {
        const float u = x[c] - ic2eq[c];
        const float band = a1 * ic1eq[c] + a2 * u;
        const float low = ic2eq[c] + a2 * ic1eq[c] + a3 * u;
        ic1eq[c] = 2.0f * band - ic1eq[c];
        ic2eq[c] = 2.0f * low - ic2eq[c];
        y[c] = x[c] + mix * (band - x[c]);
    }
    return { y[0], y[1] };
}
