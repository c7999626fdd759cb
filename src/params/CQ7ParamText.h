#pragma once

#include <juce_core/juce_core.h>

// The instrument's number style: value texts for the screen and the host, and typed text read back.
// Values are plain values in the parameter's own units (seconds, Hz, dB ...), never normalised.
// Texts use "." as the decimal point, no thousands separator, and never show a negative zero.
namespace CQ7ParamText
{
// Implemented by parameters that know the unit the user interface prints beside their value.
class HasDisplayUnit
{
public:
    virtual ~HasDisplayUnit() = default;
    virtual juce::String displayUnit() const = 0;
};

// Screen text, unit included. A non-empty unit decides the form alone; with the empty unit the
// range picks between envelope time, percentage, plain number and frequency.
juce::String formatNumber (double value, float rangeStart, float rangeEnd, const juce::String& unit);

// "0.1 ms" .. "999 ms", then "1.00 s" upwards.
juce::String formatSeconds (double seconds);

// "4.0:1"; "Limit" at the top of the travel.
juce::String formatRatio (double ratio);

// The bare number a host shows beside its own unit label; empty for units it has no form for.
juce::String hostNumber (double value, const juce::String& unit);

// Exactly that many decimals, without a negative zero.
juce::String fixed (double value, int decimals);

// Drops the minus sign of a text that reads as zero ("-0.00", "-0 dB"); anything else unchanged.
juce::String withoutNegativeZero (const juce::String& text);

// The leading number of the text as the framework's decimal reader reads it; 0 for no number.
// "nan" counts as no number, so a NaN never leaves here; infinities stay for ranges to clamp.
double leadingNumber (const juce::String& text);

// A typed number scaled by its suffix: "%" divides by 100, "kHz" multiplies by 1000 and, when
// msAware, "ms" divides by 1000. Suffixes are matched without case.
double parseNumber (const juce::String& text, bool msAware);
} // namespace CQ7ParamText
