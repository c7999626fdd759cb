#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// The three ways the interface turns a length or a value into a whole number. Each drawing rule names the
// one it uses, so a painter never picks one by accident.
namespace CQ7Round
{
// Nearest, ties to even (the FPU's default mode, which juce::roundToInt follows): geometry, shadow-cache
// keys, alphas, tooltip sizes.
inline int nearestEven (double value) noexcept
{
    return juce::roundToInt (value);
}

// Nearest, halves away from zero: the numbers printed on fader scales (-6.5 dB reads "-7").
inline int halfAway (double value) noexcept
{
    return static_cast<int> (std::lround (value));
}

// Toward zero: integer divisions of layouts and channel arithmetic that drops the fraction.
inline int truncate (double value) noexcept
{
    return static_cast<int> (value);
}
} // namespace CQ7Round
