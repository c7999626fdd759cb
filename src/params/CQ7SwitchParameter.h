#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// An on/off parameter that holds exactly 0 or 1. A host may send any position: the switch takes
// the nearer end, and a position that is not a number leaves it as it was. So the value the host
// reads back, the value a state saves and the value a restore gives are always one and the same.
// Texts and parsing are the framework switch's ("On"/"Off"; "on", "yes", "true" or a non-zero
// number turn it on).
class CQ7SwitchParameter : public juce::RangedAudioParameter
{
public:
    CQ7SwitchParameter (const juce::ParameterID& id, const juce::String& name, bool defaultValue);
    ~CQ7SwitchParameter() override;

    bool get() const noexcept { return value.load (std::memory_order_relaxed) >= 0.5f; }

    // Tells the host, like a framework switch.
    CQ7SwitchParameter& operator= (bool newValue);

    // The position a switch holds after being sent `position` while it held `current`.
    static float settle (float position, float current) noexcept;

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float position, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    const juce::NormalisableRange<float> range { 0.0f, 1.0f, 1.0f };
    const float defaultPosition;
    std::atomic<float> value;

    JUCE_DECLARE_NON_COPYABLE (CQ7SwitchParameter)
};
