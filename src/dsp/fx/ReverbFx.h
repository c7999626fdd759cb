#pragma once

#include "dsp/fx/FdnCore.h"

#include <cstdint>
#include <vector>

// The reverb's signal path: a gliding pre-delay in front of the network (the dry share is not
// delayed), an octave-up shimmer fed back from the output, the delay network, a gliding low cut on
// the wet signal, width and the dry/wet mix. It also keeps
// the level of the tail still circulating, so a silent part knows when the reverb is over.
class ReverbFx
{
public:
    struct Stereo
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Frame values as the unit reads them (plain).
    struct Settings
    {
        float mode = 1.0f;
        float size = 0.55f;
        float mix = 0.15f;
        float damping = 0.5f;
        float width = 1.0f;
        float shimmer = 0.0f;
        float preDelayMs = 0.0f;
        float lowCutHz = 20.0f;
    };

    // Every buffer for the rate, zeroed. Allocates: message thread only.
    void prepare (double rate);
    // Recomputes everything the settings drive, including the network. Real-time safe.
    void apply (const Settings& settings) noexcept;
    // Clears every signal state; settings and coefficients stay.
    void reset() noexcept;
    // Back to the start of the network's modulation and of the shimmer's read cycle.
    void restartModulation() noexcept;

    Stereo process (float left, float right) noexcept;
    void processBlock (float* left, float* right, int n) noexcept;

    std::size_t heapBytes() const noexcept;
    float holdSeconds() const noexcept;

    struct DcBlocker
    {
        float previousIn = 0.0f;
        float previousOut = 0.0f;
        float coefficient = 0.0f;
    };

    // Transposed direct form II second-order section coefficients, a0 normalised to 1.
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    static constexpr int kShimmerSections = 3;

    FdnCore core;
    float dcState = 0.0f;
    float dcCoef = 0.0f;
    std::int32_t mode = 1;
    double sampleRate = 48000.0;
    float size = 0.3f;
    float mix = 0.2f;
    float tailLevel = 0.0f;
    float tailRelease = 0.0f;
    float damping = 0.5f;
    float width = 1.0f;
    float shimmer = 0.0f;
    DcBlocker shimmerDc[2] {};
    Biquad lowCutCoeffs {};
    float lowCutState[4] {}; // left s1, left s2, right s1, right s2
    bool lowCutActive = false;
    double lowCutDesignedHz = 0.0;
    bool lowCutEnabled = false;
    float lowCutTargetHz = 20.0f;
    double lowCutHz = 20.0;
    float lowCutFade = 0.0f;
    bool lowCutFirstUpdate = true;
    double lowCutGlideCoeff = 0.0;
    float lowCutFadeStep = 1.0f;
    Biquad shimmerLpCoeffs[kShimmerSections] {};
    float shimmerLpState[2][kShimmerSections][2] {};
    std::vector<float> shimmerBuffer[2];
    std::int32_t shimmerWritePos = 0;
    double shimmerReadPos[2] {};
    std::vector<float> preDelayBuffer[2];
    std::int32_t preDelayWritePos = 0;
    float preDelayTarget = 0.0f;
    float preDelayCurrent = -1.0f;

    // The octave-up read of one shimmer buffer through both heads, each under its window.
    float readShimmer (const std::vector<float>& buffer, const float (&window)[2]) const noexcept;

private:
    void designLowCut (double hz) noexcept;
    void updateNetwork() noexcept;
    static constexpr int kBlock = 256;

    inline Stereo step (float left, float right) noexcept;
    inline void preDelay (float& left, float& right, float& current, std::int32_t& writePos) noexcept;
    inline float networkInput (float left, float right, float& dc) const noexcept;
    bool steadyPreDelay (const float* left, const float* right, int m, float* net) noexcept;
    inline Stereo finish (float dryLeft, float dryRight, float netLeft, float netRight, float& tail) noexcept;
    inline void lowCut (float& left, float& right) noexcept;
};
