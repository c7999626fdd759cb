/*
 * Converts fractions, text and JSON values to int, passing whatever could overflow through
 * saturate.
 */
#include "params/SafeInt.h"

#include <cmath>

namespace CQ7SafeInt
{
int nearest (double value) noexcept
{
    return saturate (std::round (value));
}

int fromText (const juce::String& text) noexcept
{
    return truncate (text.getDoubleValue());
}

int fromVar (const juce::var& value) noexcept
{
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isInt())
        return (int) value;
    // A double is inexact only beyond 2^53, where saturate returns the end of the int range
    // anyway.
    if (value.isInt64())
        return saturate ((double) (juce::int64) value);
    if (value.isDouble())
        return truncate ((double) value);
    if (value.isString())
        return fromText (value.toString());
    return 0;
}
} // namespace CQ7SafeInt
