#pragma once

#include "dsp/fx/CQ7ModLfo.h"
#include "dsp/fx/FeedbackDcBlocker.h"

#include <algorithm>
#include <cmath>

// The phaser: four first-order all-pass stages per channel whose common coefficient the LFO
// sweeps, fed back from the last stage. The sweep is laid out for 48 kHz and warped to the same
// break frequencies at other rates.
class PhaserFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    struct Stage
    {
        float state = 0.0f;
        float coef = 0.0f;
    };

    static constexpr int kStages = 4;

    void prepare (double rate, float blockerCoef) noexcept;
    void reset() noexcept;
    inline Stereo process (float left, float right) noexcept;

    Stage stagesL[kStages] {};
    Stage stagesR[kStages] {};
    float sampleRate = 44100.0f;
    float warp = 1.0f;
    float stereo = 1.0f;
    double lfoPhase = 0.0;
    double phaseStep = 0.0;
    float depth = 0.5f;
    float feedback = 0.3f;
    float mix = 0.5f;
    float lastOutL = 0.0f;
    float lastOutR = 0.0f;
    FeedbackDcBlocker dcL, dcR;
    float dcCoef = 0.0009f;

private:
    inline float warped (float c) const noexcept;
    static inline float run (Stage (&stages)[kStages], float c, float u) noexcept;
};

// The coefficient's break frequency, tan(pi f / rate), moved from 48 kHz to the actual rate.
inline float PhaserFx::warped (float c) const noexcept
{
    const float q = (1.0f - c) / (1.0f + c);
    const float angle = std::min (std::atan (q) * warp, 1.5393804f);
    const float w = std::tan (angle);
    return std::clamp ((1.0f - w) / (1.0f + w), -0.999f, 0.999f);
}

inline float PhaserFx::run (Stage (&stages)[kStages], float c, float u) noexcept
{
    for (auto& stage : stages)
    {
        stage.coef = c;
        const float v = stage.state - c * u;
        stage.state = u + c * v;
        u = v;
    }
    return u;
}

inline PhaserFx::Stereo PhaserFx::process (float xl, float xr) noexcept
{
    lfoPhase += phaseStep;
    if (lfoPhase >= CQ7ModLfo::kTwoPi)
        lfoPhase -= CQ7ModLfo::kTwoPi;
    const auto s = CQ7ModLfo::sines (lfoPhase, stereo);
    float cl = std::clamp (0.55f + (0.4f * depth) * s.left, 0.05f, 0.97f);
    float cr = std::clamp (0.55f + (0.4f * depth) * s.right, 0.05f, 0.97f);
    if (warp != 1.0f)
    {
        cl = warped (cl);
        cr = warped (cr);
    }
    const float ul = xl + feedback * dcL.step (lastOutL, dcCoef, feedback);
    const float ur = xr + feedback * dcR.step (lastOutR, dcCoef, feedback);
    lastOutL = run (stagesL, cl, ul);
    lastOutR = run (stagesR, cr, ur);
    return { xl + mix * (lastOutL - xl), xr + mix * (lastOutR - xr) };
}
