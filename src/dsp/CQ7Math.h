#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

// Small numeric helpers shared by the voices, the effects and the engine. Each keeps the exact
// expression its callers used, so moving a caller here changes no sample.
namespace CQ7Math
{
inline constexpr double kPi = 3.141592653589793;
inline constexpr float kPiF = 3.1415927f;

// One-pole smoothing coefficient for a time constant of `samples` samples: 1 - e^(-1/samples).
inline float onePoleCoef (double samples) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / samples));
}

// The same in single precision, for stages that were tuned in float.
inline float onePoleCoefF (float samples) noexcept
{
    return 1.0f - std::exp (-1.0f / samples);
}

// Coefficient of the 7 Hz one-pole trackers that take DC out of the engines' outputs.
inline float dcBlockerCoef (double rate) noexcept
{
    return (float) (1.0 - std::exp (-2.0 * kPi * 7.0 / std::max (rate, 1.0)));
}

inline float clamp01 (float x) noexcept
{
    return std::clamp (x, 0.0f, 1.0f);
}

// Bit for bit: -0 differs from +0, and a NaN equals only the same NaN. For caches keyed on a value.
inline bool sameBits (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

inline bool sameBits (double a, double b) noexcept
{
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}
} // namespace CQ7Math
