#pragma once

#include <juce_core/juce_core.h>

class CaldrixAudioProcessor;

// Reads one patch value of the edited part by the processor's patch-value rule (the calling thread's
// open batch, a pending patch, the live value), with the ID's position resolved on the first read and
// kept. Controls re-read their value on every refresh, so the name lookup happens once.
class PatchValueReader
{
public:
    PatchValueReader (CaldrixAudioProcessor& processor, juce::String key);

    // The value, or fallback when the key is no patch parameter or no part is edited.
    float read (float fallback);

    const juce::String& getKey() const noexcept { return key; }

private:
    static constexpr int kUnresolved = -2;

    CaldrixAudioProcessor* processor;
    juce::String key;
    int index = kUnresolved;
};
