#pragma once

#include "dsp/voice/CQ7Engine.h"

#include <cstdint>

struct ParamIntake;

namespace VoiceTest
{
struct Access;
}

// The additive engine of a voice: 16 sine partials shaped from one of 12 spectral templates.
// Brightness, even/odd balance and a low cut weight the template; two morph inputs stretch it and
// move a formant peak across it at constant weighted energy; inharmonicity, an even-partial
// spread, per-partial drift and a slow shimmer on the upper eight partials animate it; partials
// fade out before half the rate. Gains, ratios and the fade are cached and recomputed only when
// their inputs move; per sample only the phases and sines run, four partials at a time.
class AdditiveEngine
{
public:
    static constexpr int kPartials = 16;
    static constexpr int kPresets = 12;
    static constexpr int kLanes = 4;

    // 0 for partials 1..8, 1 for partials 9..16: the shimmer moves only the upper ones.
    static constexpr float kShimmerMask[kPartials] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                       1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };

    // The stored template of a preset, partials 1..16; all zeros outside 0..11.
    static const float* templateFor (int preset) noexcept;

    // Rate and morph smoothing, phases and drift at their start, the template rebuilt.
    void prepare (double rate) noexcept;
    // Phases, drift and shimmer to their start, the morph at its target.
    void reset() noexcept;
    void readParams (const ParamIntake& in) noexcept;
    // Takes the pitch; a note on an idle voice restarts phases and drift and snaps the morph to
    // its target at the next chunk. The shimmer runs on across notes.
    void noteStart (int key, float freq, bool fresh) noexcept;
    void release (CQ7Engine::Stop) noexcept {}
    bool isExhausted() const noexcept { return false; }
    // Follows pitch and morph positions and renders n samples into out.
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

    // One output sample.
    float renderSample() noexcept;

    // Loads the template of the current preset and forces the morph to be rebuilt.
    void rebuildTemplate() noexcept;

    // Weights of the partials from brightness, even/odd and low cut; a changed weight forces the
    // morph to be rebuilt.
    void refreshShapeWeights() noexcept;

private:
    friend struct VoiceTest::Access;

    // The inputs a partial's gain was computed from, compared bit for bit.
    struct GainKey
    {
        bool valid = false;
        float shaped = 0.0f, brightness = 0.0f, evenOdd = 0.0f, lowCut = 0.0f;
    };

    // `shaped` from the template and the smoothed morph values.
    void reshape() noexcept;
    // Gains and ratios from the shaped template and the parameters.
    void updateGains() noexcept;
    // Gains after the fade towards half the rate, for r = frequency / rate.
    void updateAmps (float r) noexcept;
    // Every partial advances one sample; returns their sum in partial order.
    float runPartials (float r) noexcept;

    GainKey gainKeys[kPartials];
    bool spreadValid = false;
    float spreadFor = 0.0f, spreadFactor = 1.0f;
    float gains[kPartials] {};
    float amps[kPartials] {};
    float ratios[kPartials] {};
    float ampRate = -1.0f;
    bool recompute = true;
    float sampleRate = 48000.0f;
    float frequency = 220.0f;
    std::int32_t preset = 0;
    float brightness = 0.0f;
    float inharmonicity = 0.0f;
    float evenOdd = 0.0f;
    float drift = 0.0f;
    float spread = 0.0f;
    float lowCut = 0.0f;
    float shimmer = 0.0f;
    float shimmerPhase = 0.0f;
    float phases[kPartials] {};
    float templateAmps[kPartials] {};
    float shaped[kPartials] {};
    float weights[kPartials] {};
    float morphTarget[2] {};
    float morphCurrent[2] {};
    float morphApplied[2] { -1.0f, -1.0f };
    float morphCoef = 0.01f;
    bool snapMorph = false;
    float driftSaws[kPartials] {};
};
