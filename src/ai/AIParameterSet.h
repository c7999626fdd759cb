#pragma once

#include <juce_core/juce_core.h>

#include <map>

class CaldrixAudioProcessor;

// A whole sound as plain values keyed by parameter ID, with the name it would be saved under.
// Made from service replies, preset files, the factory bank and the current sound.
struct AIParameterSet
{
    std::map<juce::String, float> values; // parameter ID -> plain value, in ID order
    juce::String suggestedName;

    // The edited part's 333 patch values (read per value, as the part stands at that moment).
    // Any thread that may read patch values; takes no lock.
    static AIParameterSet captureSoundFrom (const CaldrixAudioProcessor& processor, const juce::String& name);

    // The same for a given part.
    static AIParameterSet captureSoundFrom (const CaldrixAudioProcessor& processor, int part, const juce::String& name);
};
