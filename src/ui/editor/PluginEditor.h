#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CaldrixAudioProcessor;

// The instance's editor window.
class CaldrixAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit CaldrixAudioProcessorEditor (CaldrixAudioProcessor&);
    ~CaldrixAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;

private:
    CaldrixAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrixAudioProcessorEditor)
};
