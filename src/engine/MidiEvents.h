#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>

// Reads a MidiBuffer's raw storage in place: each event is an int32 sample position, a uint16
// size and the message bytes. A message of any length is never copied.
namespace CQ7MidiEvents
{
struct Event
{
    int position = 0;
    const std::uint8_t* data = nullptr;
    int size = 0;
};

inline constexpr std::size_t kHeaderBytes = sizeof (std::int32_t) + sizeof (std::uint16_t);

inline Event read (const std::uint8_t* p) noexcept
{
    const auto meta = *juce::MidiBufferIterator (p);
    return { meta.samplePosition, meta.data, meta.numBytes };
}

// The event after the one at p.
inline const std::uint8_t* next (const std::uint8_t* p, const Event& e) noexcept
{
    return p + kHeaderBytes + (std::size_t) e.size;
}
} // namespace CQ7MidiEvents
