#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

// Whole numbers from values that come from outside (typed text, files, the host):
// NaN becomes 0 and anything beyond the int range saturates, so no conversion is undefined.
namespace CQ7SafeInt
{
// A whole value as an int: NaN 0, beyond the range the nearest end.
inline int saturate (double wholeValue) noexcept
{
    constexpr double lo = static_cast<double> (std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double> (std::numeric_limits<int>::max());
    if (std::isnan (wholeValue))
        return 0;
    if (wholeValue <= lo)
        return std::numeric_limits<int>::min();
    if (wholeValue >= hi)
        return std::numeric_limits<int>::max();
    return static_cast<int> (wholeValue);
}

// Rounds toward zero, like a cast, but defined for every input. Inline: the voices read their
// choices with it every control chunk.
inline int truncate (double value) noexcept
{
    return saturate (std::trunc (value));
}

// Rounds to the nearest whole number, halves away from zero.
int nearest (double value) noexcept;

// The number at the start of the text (as the framework's decimal reader reads it), truncated.
int fromText (const juce::String& text) noexcept;

// A value read from a JSON document: a number (also one beyond 32 bits) truncated, a text by
// fromText, true 1, and null, false or anything else 0. The framework's own conversion wraps a
// 64-bit number and casts a huge fractional one without a defined result.
int fromVar (const juce::var& value) noexcept;
} // namespace CQ7SafeInt
