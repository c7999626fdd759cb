#pragma once

#include "online/CQ7Net.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace CQ7Net
{
// Cancels one request's web stream when its deadline passes or its caller asks to abort, so a
// connect or read blocked in the network stack returns. Fires at most once. The thread is never
// killed: stop() signals, wakes and joins it without a time limit, and its loop blocks no longer
// than one cancel() of the stream.
class StreamWatchdog : public juce::Thread
{
public:
    enum Reason
    {
        notFired = 0,
        deadline = 1,
        abortRequested = 2
    };

    StreamWatchdog (juce::WebInputStream& stream, std::uint32_t deadlineMs, const AbortTest& shouldAbort);
    ~StreamWatchdog() override;

    // Signals the thread, wakes it and waits until it has ended.
    void stop();

    int reason() const noexcept { return fired.load (std::memory_order_acquire); }

    void run() override;

private:
    juce::WebInputStream& stream;
    const std::uint32_t deadlineMs;
    const AbortTest& shouldAbort;
    std::atomic<int> fired { notFired };
    juce::WaitableEvent wake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StreamWatchdog)
};
} // namespace CQ7Net
