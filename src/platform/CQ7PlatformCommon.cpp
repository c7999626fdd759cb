/*
 * Answers how many cores to plan for and starts audio threads, on top of the core count each
 * system supplies. A start first takes a permit, then tries real-time scheduling, then falls back
 * to the highest normal priority. The test setters steer both through shared atomics, so they may
 * be called from another thread.
 */
#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

namespace CQ7Platform
{
namespace detail
{
int systemPerformanceCoreCount();
std::atomic<int> coreOverride { 0 };
std::atomic<bool> realtimeRefused { false };
std::atomic<int> startsLeft { -1 };

bool takeThreadStart()
{
    // A failed exchange reloads left, so two threads never take the same permit. With 1 left, one
    // caller gets it and the next sees 0 and is refused; -1 skips the loop and passes without
    // being counted down.
    int left = startsLeft.load();
    while (left > 0 && ! startsLeft.compare_exchange_weak (left, left - 1))
    {}
    return left != 0;
}
} // namespace detail

int performanceCoreCount()
{
    const int forced = detail::coreOverride.load (std::memory_order_relaxed);
    if (forced > 0)
        return forced;
    const int cores = detail::systemPerformanceCoreCount();
    return cores > 0 ? cores : 1;
}

void setPerformanceCoreCountOverrideForTests (int cores)
{
    detail::coreOverride.store (cores, std::memory_order_relaxed);
}

ThreadStart startRealtimeThread (juce::Thread& thread, double periodMs)
{
    if (! detail::takeThreadStart())
        return ThreadStart::failed;

    if (! detail::realtimeRefused.load())
    {
        juce::Thread::RealtimeOptions options;
        // Linux: SCHED_RR in the upper band, below the priorities hosts give their own audio
        // threads. Apple: the work budget of the time-constraint policy, whole milliseconds.
        options.priority = 8;
        // Clamped before rounding up, so the budget stays within 1 to 1000: 2.67 ms gives 3, and 0
        // gives 1.
        options.workDurationMs = (std::uint32_t) std::ceil (std::clamp (periodMs, 1.0, 1000.0));
        if (thread.startRealtimeThread (options))
            return ThreadStart::realtime;
    }

    return thread.startThread (juce::Thread::Priority::highest) ? ThreadStart::highestNormal : ThreadStart::failed;
}

void refuseRealtimeStartsForTests (bool refuse)
{
    detail::realtimeRefused.store (refuse);
}

void limitThreadStartsForTests (int starts)
{
    detail::startsLeft.store (starts < 0 ? -1 : starts);
}
} // namespace CQ7Platform
