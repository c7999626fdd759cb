/*
 * Stateless conversions from parameter values and the sample rate to gains and sizes; the gain
 * functions catch NaN first because std::clamp would pass it through.
 */
#include "engine/CQ7Output.h"

#include "dsp/CQ7Math.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cmath>

namespace CQ7Output
{
float masterTargetGain (float decibels) noexcept
{
    if (std::isnan (decibels) || decibels == 0.0f)
        return 1.0f;
    if (decibels <= -59.5f)
        return 0.0f;
    return (float) std::pow (10.0, 0.05 * std::clamp (decibels, -60.0f, 12.0f));
}

float levelGain (float decibels) noexcept
{
    if (std::isnan (decibels))
        return 1.0f;
    return std::pow (10.0f, std::clamp (decibels, -36.0f, 12.0f) / 20.0f);
}

std::pair<float, float> panGains (float pan) noexcept
{
    if (std::isnan (pan))
        return { 1.0f, 1.0f };
    pan = std::clamp (pan, -1.0f, 1.0f);
    // Returned directly because the rounded sine and cosine below need not give exactly 1.
    if (pan == 0.0f)
        return { 1.0f, 1.0f };
    constexpr float sqrt2 = 1.4142135f;
    // Maps -1..1 to 0..pi/2, so left fades as right rises.
    const float theta = (pan + 1.0f) * 0.25f * CQ7Math::kPiF;
    return { sqrt2 * std::cos (theta), sqrt2 * std::sin (theta) };
}

int oversampleFactor (float choice, double rate) noexcept
{
    const int index = std::isnan (choice) ? 1 : CQ7SafeInt::nearest (choice);
    int factor = index <= 0 ? 1 : (index == 1 ? 2 : 4);
    // At 96 kHz, 4x gives 384000 and halves to 2x; 192000 then stays.
    while (factor > 1 && factor * rate > 192001.0)
        factor /= 2;
    return factor;
}

int maxChunk (double rate) noexcept
{
    // At 48 kHz: 32.016 samples, exponent 5, chunk 32.
    const long exponent = std::lround (std::log2 (std::max (1.0, rate * 0.000667)));
    return 1 << std::clamp ((int) exponent, 0, 8);
}
} // namespace CQ7Output
