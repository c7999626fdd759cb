#pragma once

#include "dsp/fx/DistortionFx.h"
#include "dsp/fx/FxUnit.h"

#include <atomic>
#include <cmath>

// The Distortion kind of an effect slot: Tape, Tube and Fuzz through the waveshaping kernel
// (oversampled when the instrument asks for it), a Bitcrusher that requantises relative to its
// own envelope and holds samples, and an Exciter that adds a saturated copy of the high band. It
// keeps the input peak for the editor's live figure.
class DistortionFxUnit final : public FxUnit
{
public:
    enum Type : std::int32_t
    {
        tape = 0,
        tube,
        fuzz,
        bitcrusher,
        exciter
    };

    // Steps relative to the envelope, held for a number of samples set by the tone.
    struct Crusher
    {
        float scale = 32768.0f; // 2^(bits - 1)
        float rate = 1.0f;      // hold-phase increment per sample
        float phase = 0.0f;
        float mix = 1.0f;
        float held[2] {};
        float envelope = 0.0f;
    };

    struct Exciter
    {
        double rate = 48000.0;
        float cutoff = 5000.0f;
        float coef = 0.0f;
        float state[2] {};
        float drive = 0.0f;
        float mix = 0.0f;
    };

    int kind() const override { return (int) FxKind::Distortion; }
    void prepare (double rate, int blockSize) override;
    void setOversample (int factor) override { shaper.setFactor (factor); }
    float liveReading() const override { return reading.load (std::memory_order_relaxed); }
    void resetModulationPhase() override { crusher.phase = 0.0f; }
    // A held bitcrusher value still sounds until its envelope has died away.
    bool restingForSleep() const override { return type != bitcrusher || ! (crusher.envelope > 0.001f); }
    void enterSleep() override;
    void resetUnit() override;
    void applyParams (const CQ7Fx::SlotReader& params, double bpm, double sampleRate) override;
    Stereo processSample (float left, float right) override { return step (left, right); }
    void processSteady (float* left, float* right, int n) override;

    DistortionFx shaper;
    Crusher crusher;
    Exciter excite;
    std::int32_t type = tape;
    float follower = 0.0f;
    float followerRelease = 0.9998f;
    std::atomic<float> reading { kNothingToShow };

    // The input peak's next value from its last one.
    static float followLevel (float left, float right, float level, float release) noexcept
    {
        const float p = std::max (std::max (std::abs (left), std::abs (right)), level * release);
        return p < 1e-9f ? 0.0f : p;
    }

private:
    inline Stereo step (float left, float right) noexcept;
    // The input peak follower; returns its new value.
    inline float followInput (float left, float right) noexcept
    {
        follower = followLevel (left, right, follower, followerRelease);
        return follower;
    }
    void showReading (float p) noexcept { reading.store (p >= 0.001f ? p : kNothingToShow, std::memory_order_relaxed); }
};

inline FxUnit::Stereo DistortionFxUnit::step (float left, float right) noexcept
{
    showReading (followInput (left, right));

    if (type == exciter)
    {
        auto& e = excite;
        if (e.mix < 0.0001f || e.drive < 0.0001f)
            return { left, right };
        float x[2] { left, right };
        for (int c = 0; c < 2; ++c)
        {
            e.state[c] = e.state[c] + e.coef * (x[c] - e.state[c]);
            const float high = x[c] - e.state[c];
            x[c] = x[c] + 0.4f * e.mix * std::tanh ((1.0f + 6.0f * e.drive) * high);
        }
        return { x[0], x[1] };
    }

    if (type == bitcrusher)
    {
        auto& k = crusher;
        const float level = std::max (std::abs (left), std::abs (right));
        k.envelope = k.envelope < level ? level : k.envelope * 0.9996f;
        const float x[2] { left, right };
        k.phase += k.rate;
        if (k.phase >= 1.0f)
        {
            k.phase -= 1.0f;
            // Steps relative to the envelope: the same number of levels at any loudness.
            const float s = std::max (k.envelope, 0.001f);
            for (int c = 0; c < 2; ++c)
                k.held[c] = s * std::round (x[c] / s * k.scale) / k.scale;
        }
        if (! (k.mix > 0.0f))
            return { left, right };
        return { x[0] + k.mix * (k.held[0] - x[0]), x[1] + k.mix * (k.held[1] - x[1]) };
    }

    shaper.process (left, right);
    return { left, right };
}
