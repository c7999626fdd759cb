#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen keyboard strip: the framework's horizontal keyboard on the processor's keyboard state,
// with dark white keys and no separator lines or shadow. The editor sets its range, key width, channel
// and visibility.
class CQ7Keyboard : public juce::MidiKeyboardComponent
{
public:
    explicit CQ7Keyboard (juce::MidiKeyboardState&);
    ~CQ7Keyboard() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CQ7Keyboard)
};
