#pragma once

#include "CQ7Limits.h"
#include "platform/CQ7Platform.h"

#include <juce_audio_basics/juce_audio_basics.h>

// What the stress tests play: as many worker cores as asked for, and notes on every channel.
namespace CQ7Test
{
struct CoreOverride
{
    explicit CoreOverride (int cores) { CQ7Platform::setPerformanceCoreCountOverrideForTests (cores); }
    ~CoreOverride() { CQ7Platform::setPerformanceCoreCountOverrideForTests (0); }
};

// Notes on every channel, staggered so parts start and stop at different blocks.
inline void staggeredNotes (int block, int blockSize, juce::MidiBuffer& midi)
{
    for (int ch = 1; ch <= CQ7Limits::kNumParts; ++ch)
    {
        const int phase = (block + ch) % 8;
        const int note = 48 + (ch * 5 + block / 8) % 24;
        const int at = (ch * 13 + block * 7) % blockSize;
        if (phase == 0)
            midi.addEvent (juce::MidiMessage::noteOn (ch, note, (juce::uint8) 100), at);
        else if (phase == 5)
            midi.addEvent (juce::MidiMessage::noteOff (ch, 48 + (ch * 5 + (block - 5) / 8) % 24), at);
    }
}
} // namespace CQ7Test
