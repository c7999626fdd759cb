#pragma once

#include <algorithm>
#include <cmath>

// The soft clip of the voice engines, the part's voice sum and the output buses: |x| up to 0.95
// passes unchanged; above, the excess is bent with tanh towards 1, and never reaches it.
namespace CQ7SoftClip
{
inline constexpr float kKnee = 0.95f; // at or below it, apply() returns its input

inline float apply (float x) noexcept
{
    constexpr float knee = kKnee;
    constexpr float width = 1.0f - 0.95f; // 0.050000012 in single precision
    const float magnitude = std::abs (x);
    if (! (magnitude > knee))
        return x;
    // In single precision knee + width rounds to 1 once tanh saturates: keep the promise of
    // never reaching full scale.
    // (std::min's comparison written out: it would take the constant by reference, a stack slot
    // in every loop this is inlined into.)
    constexpr float belowOne = 0.99999994f;
    const float curve = knee + width * std::tanh ((magnitude - knee) / width);
    const float bent = curve < belowOne ? curve : belowOne;
    return x < 0.0f ? -bent : bent;
}
} // namespace CQ7SoftClip
