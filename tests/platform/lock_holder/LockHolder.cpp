// cq7_lock_holder: takes a named lock in a process of its own, as another instance would.
// Usage: cq7_lock_holder <name> [hold-ms]
// Prints "held" once it holds the lock (or "not entered" and exits with 3), then holds it for
// hold-ms milliseconds, or until killed, or until its parent is gone.

#include "platform/CQ7NamedLock.h"

#include <cstdio>
#include <unistd.h>

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::puts ("usage: cq7_lock_holder <name> [hold-ms]");
        return 2;
    }

    CQ7NamedLock lock (juce::String::fromUTF8 (argv[1]));
    if (! lock.enter (5000))
    {
        std::puts ("not entered");
        std::fflush (stdout);
        return 3;
    }
    std::puts ("held");
    std::fflush (stdout);

    const auto parent = getppid();
    const double until =
        argc >= 3 ? juce::Time::getMillisecondCounterHiRes() + juce::String (argv[2]).getDoubleValue() : -1.0;
    while (getppid() == parent && (until < 0.0 || juce::Time::getMillisecondCounterHiRes() < until))
        juce::Thread::sleep (20);
    return 0;
}
