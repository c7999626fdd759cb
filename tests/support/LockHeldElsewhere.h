#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace CQ7Test
{
// Holds a lock on a thread of its own for the life of the object, as the host's thread holds the patch
// lock while it prepares or restores a state. The lock is held once the constructor returns.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere (juce::CriticalSection& lock)
        : holder (
              [this, &lock]
              {
                  const juce::ScopedLock held (lock);
                  holding = true;
                  while (! release)
                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
              })
    {
        while (! holding)
            std::this_thread::yield();
    }

    ~LockHeldElsewhere()
    {
        release = true;
        holder.join();
    }

    LockHeldElsewhere (const LockHeldElsewhere&) = delete;
    LockHeldElsewhere& operator= (const LockHeldElsewhere&) = delete;

private:
    std::atomic<bool> holding { false }, release { false };
    std::thread holder; // last: it starts once the flags exist
};
} // namespace CQ7Test
