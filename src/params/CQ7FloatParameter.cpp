#include "params/CQ7FloatParameter.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
enum class TextStyle
{
    seconds, // envelope-like times: "250 ms", "1.20 s"
    unit,    // the unit is part of the text: "-6.0 dB"
    label,   // bare number, the label names the unit beside it: "-6.0"
    plain    // bare number with the range step's decimals
};

// Text to value hands the framework a float; IEEE narrowing keeps infinities (and turns finite
// values beyond the float range into them), which the range then clamps to its ends.
static_assert (std::numeric_limits<float>::is_iec559, "narrowing relies on IEEE overflow to infinity");

float narrowed (double value) noexcept
{
    return std::isnan (value) ? 0.0f : static_cast<float> (value);
}
} // namespace

CQ7FloatParameter::CQ7FloatParameter (const juce::ParameterID& id, const juce::String& name,
                                      juce::NormalisableRange<float> range, float defaultValue,
                                      const juce::AudioParameterFloatAttributes& attributes, const juce::String& unit)
    : juce::AudioParameterFloat (id, name, range, defaultValue, decorate (range, attributes, unit)),
      unitText (attributes.getAudioProcessorParameterWithIDAttributes().getLabel().isNotEmpty()
                    ? attributes.getAudioProcessorParameterWithIDAttributes().getLabel()
                    : unit),
      lastNumber (get())
{}

CQ7FloatParameter::~CQ7FloatParameter() = default;

void CQ7FloatParameter::valueChanged (float newValue)
{
    if (! std::isnan (newValue))
    {
        lastNumber.store (newValue, std::memory_order_relaxed);
        return;
    }
    juce::AudioProcessorParameter& framework = *this;
    framework.setValue (convertTo0to1 (lastNumber.load (std::memory_order_relaxed)));
}

juce::String CQ7FloatParameter::displayUnit() const
{
    return unitText;
}

int CQ7FloatParameter::decimalCount (float interval) noexcept
{
    constexpr auto tiny = std::numeric_limits<float>::min();

    if (! std::isfinite (interval) || std::abs (interval) <= tiny)
        return 7;
    if (std::abs (interval - std::floor (interval)) <= tiny)
        return 0;

    // A fractional float is below 2^23, so its count of 10^-7 steps fits easily in 64 bits.
    auto steps = static_cast<std::int64_t> (std::nearbyint (static_cast<double> (interval) * 1.0e7));
    steps = steps < 0 ? -steps : steps;

    for (int decimals = 7; decimals > 0; --decimals)
    {
        if (steps % 10 != 0)
            return decimals;
        steps /= 10;
    }
    return 0;
}

juce::AudioParameterFloatAttributes CQ7FloatParameter::decorate (const juce::NormalisableRange<float>& range,
                                                                 juce::AudioParameterFloatAttributes attributes,
                                                                 const juce::String& unit)
{
    const auto label = attributes.getAudioProcessorParameterWithIDAttributes().getLabel();
    const auto displayUnit = label.isNotEmpty() ? label : unit;

    // Envelope times are recognised by their exact range when nothing else names the unit.
    const bool seconds = label.isNotEmpty() ? label == "s" : (range.start == 0.0001f && range.end == 5.0f);

    auto style = TextStyle::plain;
    if (seconds)
        style = TextStyle::seconds;
    else if (label.isEmpty() && unit.isNotEmpty())
        style = TextStyle::unit;
    else if (label.isNotEmpty())
        style = TextStyle::label;

    const auto ownToText = attributes.getStringFromValueFunction();
    const auto ownFromText = attributes.getValueFromStringFunction();
    const auto decimals = decimalCount (range.interval);
    const auto start = range.start;
    const auto end = range.end;

    auto toText = [style, ownToText, decimals, displayUnit, start, end] (float value, int maxLength)
    {
        juce::String text;
        if (style == TextStyle::seconds)
            text = CQ7ParamText::formatSeconds (value);
        else if (ownToText != nullptr)
            text = ownToText (value, maxLength);
        else if (style == TextStyle::unit)
            text = CQ7ParamText::formatNumber (value, start, end, displayUnit);
        else
        {
            // A whole-number step keeps its integer look ("-24", not "-24.00").
            if (decimals > 0)
                text = CQ7ParamText::hostNumber (value, displayUnit);
            if (text.isEmpty())
                text = juce::String (static_cast<double> (value), decimals);
        }

        text = CQ7ParamText::withoutNegativeZero (text);
        return maxLength > 0 ? text.substring (0, maxLength) : text;
    };

    auto fromText = [style, ownFromText] (const juce::String& text)
    {
        if (style == TextStyle::seconds)
            return narrowed (CQ7ParamText::parseNumber (text, true));
        if (ownFromText != nullptr)
            return narrowed (ownFromText (text));
        if (style == TextStyle::unit)
            return narrowed (CQ7ParamText::parseNumber (text, false));
        return narrowed (CQ7ParamText::leadingNumber (text));
    };

    return attributes.withStringFromValueFunction (std::move (toText))
        .withValueFromStringFunction (std::move (fromText));
}
