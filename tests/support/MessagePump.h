#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's own dispatcher for one message (defined by its event loop).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace CQ7Test
{
// Delivers every message posted to the message thread so far; the caller is the message thread.
inline void pumpMessages()
{
    for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {}
}
} // namespace CQ7Test
