#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

// The type of every choice parameter: the framework's choice parameter, except that a position
// that is not a number leaves it on its item. The framework's own range rounds a NaN to item 0
// (a host's NaN would silently move "oversampling" or a part's output); this one snaps it to the
// current item, so the value is never changed by it, not even for a moment.
class CQ7ChoiceParameter : public juce::AudioParameterChoice
{
public:
    CQ7ChoiceParameter (const juce::ParameterID& id, const juce::String& name, const juce::StringArray& items,
                        int defaultItemIndex);
    ~CQ7ChoiceParameter() override;

    // The framework's choice range (item index from 0, interval 1) with the NaN rule above.
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return itemRange; }

protected:
    void valueChanged (int newIndex) override;

private:
    // Shared with the range's snapping function, which copies of the range may take along.
    const std::shared_ptr<std::atomic<int>> currentItem;
    const juce::NormalisableRange<float> itemRange;

    JUCE_DECLARE_NON_COPYABLE (CQ7ChoiceParameter)
};
