#include "presets/PresetJson.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace CQ7PresetJson
{
int toInt (const juce::var& value) noexcept
{
    const auto clamp = [] (double x) -> int
    {
        if (std::isnan (x))
            return 0;
        return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, std::trunc (x));
    };

    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return clamp ((double) (juce::int64) value);
    if (value.isDouble())
        return clamp ((double) value);
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isString())
    {
        // The leading integer of the text, as the framework reads it, without the overflow.
        const auto text = value.toString().trimStart();
        auto p = text.getCharPointer();
        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = p.getAndAdvance() == '-';
        double magnitude = 0.0;
        while (*p >= '0' && *p <= '9')
            magnitude = std::min (magnitude * 10.0 + (double) (p.getAndAdvance() - '0'), 1.0e12);
        return clamp (negative ? -magnitude : magnitude);
    }
    return 0;
}
} // namespace CQ7PresetJson
