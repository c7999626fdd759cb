#pragma once

#include "dsp/voice/CQ7Engine.h"

#include <cstdint>

struct ParamIntake;

// The additive engine of a voice: 16 sine partials shaped from a preset template. This holds its
// parameter intake and note state; the templates and partial rendering are still to come, so the
// engine is silent.
class AdditiveEngine
{
public:
    static constexpr int kPartials = 16;
    static constexpr int kPresets = 12;

    // Rate and morph smoothing; running state cleared and the template rebuilt.
    void prepare (double rate) noexcept;
    void reset() noexcept { clearRunningState(); }
    void readParams (const ParamIntake& in) noexcept;
    // Takes the pitch; a fresh note starts from its start state with the morph at its target.
    void noteStart (int key, float freq, bool fresh) noexcept;
    void release (CQ7Engine::Stop) noexcept {}
    bool isExhausted() const noexcept { return false; }
    // Follows pitch and morph positions and renders n samples into out (silence for now).
    void render (const CQ7Engine::Chunk& chunk, float* out) noexcept;

    // Template of the current preset (to come with the engine's rendering).
    void rebuildTemplate() noexcept;

    // Shape weights from brightness, even/odd and low cut (to come with the engine's rendering).
    void refreshShapeWeights() noexcept;

private:
    // Phases, drift, shimmer and morph smoothing to their start.
    void clearRunningState() noexcept;

    // Fields marked maybe_unused wait for the partial rendering.
    [[maybe_unused]] float gains[kPartials] {};
    [[maybe_unused]] float amps[kPartials] {};
    [[maybe_unused]] float ratios[kPartials] {};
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
    [[maybe_unused]] float templateAmps[kPartials] {};
    [[maybe_unused]] float shaped[kPartials] {};
    [[maybe_unused]] float weights[kPartials] {};
    float morphTarget[2] {};
    float morphCurrent[2] {};
    float morphApplied[2] { -1.0f, -1.0f };
    float morphCoef = 0.01f;
    bool snapMorph = false;
    float driftSaws[kPartials] {};
};
