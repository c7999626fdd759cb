/*
 * Renders a list of timed MIDI messages block by block and collects the first two output channels.
 * Events must be sorted by time, because one index moves through them and stops at the first that
 * belongs to a later block. The sample position drives both the placing of events and the decision
 * when to stop.
 */
#include "OfflineHost.h"

#include "processor/PluginProcessor.h"

#include <cmath>

namespace OfflineHost
{
Take play (CaldrixAudioProcessor& processor, const std::vector<TimedEvent>& events, double sampleRate, int blockSize,
           double minSeconds, double maxTailSeconds)
{
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const double lastEvent = events.empty() ? 0.0 : events.back().seconds;
    const auto lastEventSample = (juce::int64) std::ceil (lastEvent * sampleRate);
    const auto endSample = std::max (lastEventSample, (juce::int64) std::llround (minSeconds * sampleRate));
    const auto maxTailSamples = (juce::int64) std::ceil (maxTailSeconds * sampleRate);
    const auto quietNeeded = (juce::int64) std::ceil (sampleRate); // one second below -90 dBFS ends the tail
    constexpr float quietLevel = 3.1622776e-5f;                    // -90 dBFS

    Take take;
    take.sampleRate = sampleRate;
    take.left.reserve ((size_t) (endSample + blockSize));
    take.right.reserve ((size_t) (endSample + blockSize));
    // At least two channels, since the loop below reads channels 0 and 1 whatever the processor's
    // output count.
    juce::AudioBuffer<float> buffer (std::max (2, processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;
    size_t nextEvent = 0;
    juce::int64 position = 0, quietRun = 0;

    // The `<=` makes sure that the block holding the last event's sample is rendered, even when
    // the event falls exactly on a block boundary.
    while (position <= lastEventSample || position < endSample ||
           (maxTailSeconds > 0.0 && position - endSample < maxTailSamples && quietRun < quietNeeded))
    {
        midi.clear();
        while (nextEvent < events.size())
        {
            const auto at = (juce::int64) std::llround (events[nextEvent].seconds * sampleRate);
            if (at >= position + blockSize)
                break;
            // The offset counts from the block's start: at 48 kHz with blocks of 512, an event at
            // 0.012 s is sample 576 and lands at offset 64 of the second block.
            midi.addEvent (events[nextEvent].message, (int) std::max<juce::int64> (0, at - position));
            ++nextEvent;
        }

        // processBlock takes its input from this same buffer, so the previous block's output must
        // not remain in it.
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            const float l = buffer.getSample (0, i);
            const float r = buffer.getSample (1, i);
            take.left.push_back (l);
            take.right.push_back (r);
            const bool quiet = std::abs (l) < quietLevel && std::abs (r) < quietLevel;
            // Silence before the end sample does not count towards ending the tail, and one louder
            // sample starts the count again. A NaN sample is not quiet either.
            quietRun = (position + i > endSample && quiet) ? quietRun + 1 : 0;
        }
        position += blockSize;
    }
    processor.releaseResources();

    // A fixed-length take ends exactly at its length, not at the end of the last block.
    if (maxTailSeconds <= 0.0 && (juce::int64) take.left.size() > endSample)
    {
        // For 5 s at 48 kHz, 469 blocks of 512 give 240128 samples, of which the last 128 are cut.
        take.left.resize ((size_t) endSample);
        take.right.resize ((size_t) endSample);
    }
    return take;
}
} // namespace OfflineHost
