#pragma once

#include "dsp/CQ7Math.h"

#include <algorithm>
#include <cmath>

// The small formulas of a voice's chunk values, shared by the voice's own chunk and the part's
// lanes so both compute them alike.
namespace CQ7ChunkMath
{
constexpr float kSemitoneOctaves = 0.083333336f; // 1 / 12

// LFO destination choice values.
constexpr int lfoToPitch = 1, lfoToCutoff = 2, lfoToPulseWidth = 3;

// Whether an LFO destination choice moves anything besides the matrix.
inline bool lfoMoves (int dest) noexcept
{
    return dest == lfoToPitch || dest == lfoToCutoff || dest == lfoToPulseWidth;
}

// Unipolar 0..1 source as -1..1.
inline float bipolar (float x) noexcept
{
    return x < 0.0f ? -1.0f : 2.0f * std::min (x, 1.0f) - 1.0f;
}

inline float oscFrequency (float base, float ratio) noexcept
{
    const float f = base * ratio;
    if (! std::isfinite (f))
        return 440.0f;
    return std::clamp (f, 0.01f, 1000000.0f);
}

// Resonance falls towards the top of the range so the filter stays tame near Nyquist.
inline float resonanceScale (float cutoff, double sampleRate) noexcept
{
    const float k = CQ7Math::clamp01 ((float) (cutoff / (sampleRate * 0.5 * 0.9)));
    return 1.0f - 0.5f * k * k;
}

// Equal-power pan gains (x sqrt 2, so the centre is 1) of a pan modulation other than 0.
inline void panGains (float panValue, float* gains) noexcept
{
    constexpr float kSqrt2 = 1.4142135f;
    const float angle = panValue < -1.0f ? 0.0f : (std::min (panValue, 1.0f) + 1.0f) * 0.25f * CQ7Math::kPiF;
    gains[0] = kSqrt2 * std::cos (angle);
    gains[1] = kSqrt2 * std::sin (angle);
}
} // namespace CQ7ChunkMath
