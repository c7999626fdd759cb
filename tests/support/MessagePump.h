#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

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

// Delivers posted messages, and with them the timers (their thread posts each callback), until
// done() holds or timeoutMs of real time pass; returns done(). The caller is the message thread.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! done() && juce::Time::getMillisecondCounter() < end)
    {
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    pumpMessages();
    return done();
}

// Runs posted messages and timers for ms of real time.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
} // namespace CQ7Test
