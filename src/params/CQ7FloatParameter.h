#pragma once

#include "params/CQ7ParamText.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The type of every float parameter and effect-frame template. It is the framework's float
// parameter with the instrument's own value texts and parsing, chosen once from the label, the unit
// and the range, so the host, the quick controls and the editor all read the same texts.
class CQ7FloatParameter : public juce::AudioParameterFloat, public CQ7ParamText::HasDisplayUnit
{
public:
    // The label is the framework's label (sent to hosts as their unit text); the unit only shapes
    // the value text. The display unit is the label when there is one, else the unit.
    CQ7FloatParameter (const juce::ParameterID& id, const juce::String& name, juce::NormalisableRange<float> range,
                       float defaultValue, const juce::AudioParameterFloatAttributes& attributes,
                       const juce::String& unit);

    ~CQ7FloatParameter() override;

    // The attributes with their value-to-text and text-to-value functions replaced by the
    // instrument's. The functions hold copies of what they need, never the parameter.
    static juce::AudioParameterFloatAttributes decorate (const juce::NormalisableRange<float>& range,
                                                         juce::AudioParameterFloatAttributes attributes,
                                                         const juce::String& unit);

    // Decimals a plain or label-style text shows for a range step: 7 for a continuous range, 0 for
    // a whole-number step, else the step's own decimals read to seven places.
    static int decimalCount (float interval) noexcept;

    juce::String displayUnit() const override;

protected:
    // The framework stores what a host sends before it tells the subclass: a NaN is replaced by
    // the last number before the setter returns, so listeners, the parameter tree, a save and the
    // engine never see it.
    void valueChanged (float newValue) override;

private:
    const juce::String unitText;
    std::atomic<float> lastNumber;

    JUCE_DECLARE_NON_COPYABLE (CQ7FloatParameter)
};
