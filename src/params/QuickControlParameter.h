#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// A host-visible 0..1 control that stands in for one patch parameter of its part. While assigned it
// takes its name ("P3 filterCutoff") and its value texts from the target; unassigned it shows its
// own name ("P3 QC2") and a plain 4-decimal number.
class QuickControlParameter : public juce::AudioParameterFloat
{
public:
    // Shared between the control and its two text functions, so the functions never refer back to
    // the parameter. The target belongs to the processor and outlives every quick control.
    struct TargetLink
    {
        std::atomic<juce::RangedAudioParameter*> target { nullptr };
    };

    QuickControlParameter (const juce::ParameterID& id, const juce::String& name,
                           const juce::NormalisableRange<float>& range, float defaultValue,
                           std::shared_ptr<TargetLink> link = std::make_shared<TargetLink>());

    ~QuickControlParameter() override;

    // The part prefix of the own name and the target's ID while assigned; empty for a length of 0.
    juce::String getName (int maximumStringLength) const override;

    // Assignment runs on the message thread: the name first, then the link's target.
    void setTargetName (const juce::String& newTargetName);
    juce::String getTargetName() const;
    TargetLink& getLink() const noexcept;

protected:
    // A NaN from a host is replaced by the last number before the setter returns (the framework
    // stores first and tells the subclass after).
    void valueChanged (float newValue) override;

private:
    static juce::AudioParameterFloatAttributes textFunctions (std::shared_ptr<TargetLink>& link);

    const juce::String baseName;
    juce::String targetName;
    juce::CriticalSection nameLock;
    const std::shared_ptr<TargetLink> link;
    std::atomic<float> lastNumber;

    JUCE_DECLARE_NON_COPYABLE (QuickControlParameter)
};
