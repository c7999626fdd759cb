#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

class CaldrixAudioProcessor;

// Plays timed MIDI through the processor's processBlock, as a host would, and keeps the main output.
namespace OfflineHost
{
struct TimedEvent
{
    double seconds;
    juce::MidiMessage message;
};

struct Take
{
    std::vector<float> left, right;
    double sampleRate = 48000.0;
};

// Renders until `minSeconds` have passed and every event is sent; then, when `maxTailSeconds` is
// above 0, goes on until the output has stayed below -90 dBFS for a second or the tail limit is
// reached. Prepares the processor first and releases it afterwards.
Take play (CaldrixAudioProcessor& processor, const std::vector<TimedEvent>& events, double sampleRate, int blockSize,
           double minSeconds, double maxTailSeconds);
} // namespace OfflineHost
