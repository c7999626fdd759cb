#include "online/StreamWatchdog.h"

namespace CQ7Net
{
StreamWatchdog::StreamWatchdog (juce::WebInputStream& s, std::uint32_t deadline, const AbortTest& abortTest)
    : juce::Thread ("CQ7_NetWatchdog"), stream (s), deadlineMs (deadline), shouldAbort (abortTest)
{}

StreamWatchdog::~StreamWatchdog()
{
    stop();
}

void StreamWatchdog::stop()
{
    signalThreadShouldExit();
    wake.signal();
    // -1: wait as long as it takes. A timed stop would kill the thread, possibly inside curl.
    waitForThreadToExit (-1);
}

void StreamWatchdog::run()
{
    while (! threadShouldExit())
    {
        int why = notFired;
        if (shouldAbort && shouldAbort())
            why = abortRequested;
        else if (deadlinePassed (juce::Time::getMillisecondCounter(), deadlineMs))
            why = deadline;

        if (why != notFired)
        {
            fired.store (why, std::memory_order_release);
            stream.cancel();
            return;
        }
        wake.wait (25);
    }
}
} // namespace CQ7Net
