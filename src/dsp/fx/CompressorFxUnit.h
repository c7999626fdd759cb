#pragma once

#include "dsp/fx/FxUnit.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// The Compressor kind of an effect slot: a stereo-linked, feed-forward peak compressor with a hard
// knee. The detector follows the louder channel in dB, optionally through a high-pass so low notes
// do not pump the rest; from a ratio of 20.5 up it limits with a fixed 0.1 ms attack. Its live
// reading is the detector level.
class CompressorFxUnit final : public FxUnit
{
public:
    static constexpr float kLimitRatio = 20.5f;   // ratio frame value from which the unit limits
    static constexpr float kLimitAttackMs = 0.1f; // the limiter's attack, whatever the attack frame says
    static constexpr float kFloorDb = -80.0f;     // what silence reads as
    static constexpr float kShownFromDb = -60.0f; // detector levels at or below give no reading

    int kind() const override { return (int) FxKind::Compressor; }
    void prepare (double rate, int blockSize) override;
    float liveReading() const override;
    bool restingForSleep() const override { return resting; }
    void enterSleep() override { reading.store (kNothingToShow, std::memory_order_relaxed); }
    void resetUnit() override;
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override { return step (left, right); }
    void processSteady (float* left, float* right, int n) override;

    double preparedRate = 48000.0;
    float thresholdDb = -12.0f;
    bool limit = false;
    float ratio = 4.0f;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float makeupGain = 1.0f;
    float attackCoef = 0.0f;
    float releaseCoef = 0.0f;
    float detectorDb = kFloorDb;
    bool resting = false;
    float sidechainHz = 20.0f;
    float hpAlpha = 0.0f;
    // Side-chain high-pass memory: left output, left input, right output, right input.
    float sidechain[4] {};
    std::atomic<float> reading { kNothingToShow };

private:
    void updateCoefficients() noexcept;
    inline Stereo step (float left, float right) noexcept;
};

inline FxUnit::Stereo CompressorFxUnit::step (float left, float right) noexcept
{
    float dl = left, dr = right;
    // At its 20 Hz minimum the side-chain filter is off: the detector hears everything.
    if (sidechainHz > 20.5f)
    {
        dl = hpAlpha * (sidechain[0] + left - sidechain[1]);
        dr = hpAlpha * (sidechain[2] + right - sidechain[3]);
        sidechain[0] = dl;
        sidechain[1] = left;
        sidechain[2] = dr;
        sidechain[3] = right;
    }

    const float peak = std::max (std::abs (dl), std::abs (dr));
    const float level = std::isnan (peak) ? -100.0f : 20.0f * std::log10 (std::max (peak, 0.0001f));
    const float before = detectorDb;
    detectorDb += (level - detectorDb) * (level > detectorDb ? attackCoef : releaseCoef);
    // Once a release step no longer moves the float, the detector has settled on silence.
    resting = detectorDb == before && peak <= 0.0001f;
    reading.store (detectorDb, std::memory_order_relaxed);

    float gain = 1.0f;
    if (detectorDb > thresholdDb)
    {
        const float over = detectorDb - thresholdDb;
        const float reduction = limit ? over : over - over / ratio;
        gain = reduction < 100.0f ? std::pow (10.0f, -reduction / 20.0f) : 0.0f;
    }
    const float g = gain * makeupGain;
    return { left * g, right * g };
}
