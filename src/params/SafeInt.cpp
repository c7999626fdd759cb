#include "params/SafeInt.h"

#include <cmath>
#include <limits>

namespace CQ7SafeInt
{
namespace
{
int saturate (double wholeValue) noexcept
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
} // namespace

int truncate (double value) noexcept
{
    return saturate (std::trunc (value));
}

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
    if (value.isInt64())
        return saturate ((double) (juce::int64) value);
    if (value.isDouble())
        return truncate ((double) value);
    if (value.isString())
        return fromText (value.toString());
    return 0;
}
} // namespace CQ7SafeInt
