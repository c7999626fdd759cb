#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// The Filter effect's signal kernel: a stereo trapezoidal state-variable filter (low-, high- or
// band-pass) whose cutoff a triangle LFO swings by up to two octaves either way, mixed with the
// dry signal. One LFO, one input follower and one set of coefficients serve both channels.
class MasterFilterFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    enum Type : std::int32_t
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2
    };

    static constexpr float kMinCutoff = 20.0f;
    static constexpr double kMaxCutoffShare = 0.45; // of the rate: the filter stays valid below Nyquist
    static constexpr float kNoReading = -1e9f;

    void prepare (double rate) noexcept;
    // Filter, LFO and follower back to rest; parameters and coefficients stay.
    void reset() noexcept;
    // A new damping recomputes the coefficients at once for the cutoff they were made for.
    void setParameters (int newType, float newMix, float newCutoff, float newReso, float newLfoRate,
                        float newLfoDepth) noexcept;
    inline Stereo process (float left, float right) noexcept;

    double sampleRate = 48000.0;
    std::int32_t type = lowPass;
    float cutoff = 1000.0f;
    float reso = 0.2f;
    float lfoRate = 0.0f;
    float lfoDepth = 0.0f;
    float mix = 1.0f;
    float currentCutoff = 1000.0f;
    float k = 0.81f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float ic1eq[2] {};
    float ic2eq[2] {};
    float lfoPhase = 0.0f;
    float follower = 0.0f;
    float followerRelease = 0.9998f;
    std::atomic<float> reading { kNoReading };

private:
    void updateCoefficients() noexcept;
};

inline MasterFilterFx::Stereo MasterFilterFx::process (float left, float right) noexcept
{
    if (mix < 0.0001f)
    {
        reading.store (kNoReading, std::memory_order_relaxed);
        return { left, right };
    }

    float octaves = 0.0f;
    if (lfoRate > 0.0001f && lfoDepth > 0.0001f)
    {
        lfoPhase += (float) ((double) lfoRate / sampleRate);
        if (lfoPhase >= 1.0f)
            lfoPhase -= 1.0f;
        // -1 at phase 0, +1 at phase one half.
        const float tri = 2.0f * std::abs (2.0f * (lfoPhase - std::floor (lfoPhase + 0.5f))) - 1.0f;
        octaves = 2.0f * lfoDepth * tri;
    }
    const float x = cutoff * std::exp2 (octaves);
    const float fc = x < kMinCutoff ? kMinCutoff : std::min (x, (float) (kMaxCutoffShare * sampleRate));

    float f = std::max (std::max (std::abs (left), std::abs (right)), follower * followerRelease);
    if (f < 1e-9f)
        f = 0.0f;
    follower = f;
    reading.store (follower >= 0.001f ? fc : kNoReading, std::memory_order_relaxed);

    if (std::abs (fc - currentCutoff) > 0.01f * currentCutoff)
    {
        currentCutoff = fc;
        updateCoefficients();
    }

    const float in[2] { left, right };
    float out[2];
    for (int c = 0; c < 2; ++c)
    {
        const float u = in[c] - ic2eq[c];
        const float band = a1 * ic1eq[c] + a2 * u;
        const float low = ic2eq[c] + a2 * ic1eq[c] + a3 * u;
        ic1eq[c] = 2.0f * band - ic1eq[c];
        ic2eq[c] = 2.0f * low - ic2eq[c];
        const float y = type == lowPass ? low : type == highPass ? in[c] - k * band - low : band;
        out[c] = in[c] + mix * (y - in[c]);
    }
    return { out[0], out[1] };
}
