#include "params/CQ7ParamText.h"

#include "params/SafeInt.h"

#include <cmath>

namespace CQ7ParamText
{
namespace
{
// Half away from zero; NaN and values beyond int32 saturate instead of being undefined.
juce::String integer (double value)
{
    return juce::String (CQ7SafeInt::nearest (value));
}

// Below 100 two decimals carry information; above it they are noise.
juce::String twoDecimalsOrInteger (double value)
{
    return std::abs (value) >= 100.0 ? integer (value) : fixed (value, 2);
}

juce::String hertzNumber (double value)
{
    const auto magnitude = std::abs (value);
    if (magnitude < 9.995)
        return fixed (value, 2);
    if (magnitude < 99.95)
        return fixed (value, 1);
    return integer (value);
}

juce::String millisecondsNumber (double ms)
{
    return std::abs (ms) < 9.95 ? fixed (ms, 1) : integer (ms);
}

// The thresholds sit where the shorter form would round up into the next one ("9.995" would
// read "10.00"), so no text shows more digits than its neighbour.
juce::String hertzText (double value)
{
    const auto magnitude = std::abs (value);
    if (magnitude < 999.5)
        return hertzNumber (value) + " Hz";
    return fixed (value / 1000.0, magnitude < 9995.0 ? 2 : 1) + " kHz";
}

// Unit-less frequency ranges switch on the signed value, at the plain decade marks.
juce::String rangeFrequencyText (double value)
{
    if (value >= 1000.0)
        return juce::String (value / 1000.0, value < 10000.0 ? 2 : 1) + " kHz";
    return integer (value) + " Hz";
}

juce::String percentText (double value)
{
    return integer (value * 100.0) + "%";
}
} // namespace

juce::String formatNumber (double value, float rangeStart, float rangeEnd, const juce::String& unit)
{
    if (unit.isNotEmpty())
    {
        if (unit == "s")
            return formatSeconds (value);
        if (unit == "%")
            return percentText (value);
        if (unit == "ms")
            return millisecondsNumber (value) + " ms";
        if (unit == "Hz")
            return hertzText (value);
        if (unit == "dB")
            return (std::abs (value) >= 100.0 ? integer (value) : fixed (value, 1)) + " dB";
        if (unit == ":1")
            return formatRatio (value);
        if (unit == "Q")
            return fixed (value, 2);
        if (unit == "#")
            return integer (value);
        return twoDecimalsOrInteger (value) + " " + unit;
    }

    // Envelope times share this exact range.
    if (rangeStart == 0.0001f && rangeEnd == 5.0f)
        return formatSeconds (value);
    if (rangeStart >= -1.001f && rangeEnd <= 1.001f)
        return percentText (value);
    if (rangeEnd < 100.0f)
        return fixed (value, 2);
    return rangeFrequencyText (value);
}

juce::String formatSeconds (double seconds)
{
    const auto ms = seconds * 1000.0;
    const auto magnitude = std::abs (ms);
    if (magnitude < 9.95)
        return fixed (ms, 1) + " ms";
    if (magnitude < 999.5)
        return integer (ms) + " ms";
    return fixed (seconds, 2) + " s";
}

juce::String formatRatio (double ratio)
{
    if (ratio >= 20.5)
        return "Limit";

    // Ratios just below the limit must not round up to a text that looks like the next step.
    auto r = std::round (ratio * 10.0) / 10.0;
    if (r >= 20.5)
        r = 20.4;
    return fixed (r, 1) + ":1";
}

juce::String hostNumber (double value, const juce::String& unit)
{
    if (unit == "dB")
        return fixed (value, 1);
    if (unit == "semi" || unit == "ct" || unit == "x" || unit == "Q")
        return twoDecimalsOrInteger (value);
    if (unit == "Hz")
        return hertzNumber (value);
    if (unit == "ms")
        return millisecondsNumber (value);
    if (unit == "%")
        return fixed (value, 2);
    if (unit == "#")
        return integer (value);
    return {};
}

juce::String fixed (double value, int decimals)
{
    return withoutNegativeZero (juce::String (value, decimals));
}

juce::String withoutNegativeZero (const juce::String& text)
{
    auto p = text.getCharPointer();
    if (*p != '-')
        return text;

    ++p;
    bool sawZero = false;
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        if (c == '0')
            sawZero = true;
        else if (c >= '1' && c <= '9')
            return text;
        else if (c != '.')
            break;
    }
    return sawZero ? text.substring (1) : text;
}

double leadingNumber (const juce::String& text)
{
    auto p = text.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);
    // A NaN would pass every later clamp and reach the patch and the audio.
    return std::isnan (value) ? 0.0 : value;
}

double parseNumber (const juce::String& text, bool msAware)
{
    const auto trimmed = text.trim();
    const auto number = leadingNumber (trimmed);
    const auto lower = trimmed.toLowerCase();

    if (lower.endsWith ("%"))
        return number / 100.0;
    if (lower.endsWith ("khz"))
        return number * 1000.0;
    if (msAware && lower.endsWith ("ms"))
        return number / 1000.0;
    return number;
}
} // namespace CQ7ParamText
