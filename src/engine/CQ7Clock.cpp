/*
 * Returns either the system's time or a pinned value, chosen anew on each read from two
 * independent atomics. Both millisecond counters share one pin, while the wall clock has its own.
 */
#include "engine/CQ7Clock.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>

namespace CQ7Clock
{
namespace
{
std::atomic<std::uint32_t> pinned { 0 };

// Zero is a valid wall time, so the free marker is the lowest value instead.
constexpr std::int64_t kWallFree = std::numeric_limits<std::int64_t>::min();
std::atomic<std::int64_t> pinnedWall { kWallFree };
} // namespace

std::uint32_t nowMs() noexcept
{
    const auto forced = pinned.load (std::memory_order_relaxed);
    return forced != 0 ? forced : juce::Time::getMillisecondCounter();
}

double nowMsHiRes() noexcept
{
    const auto forced = pinned.load (std::memory_order_relaxed);
    return forced != 0 ? (double) forced : juce::Time::getMillisecondCounterHiRes();
}

void setNowForTests (std::uint32_t ms) noexcept
{
    pinned.store (ms, std::memory_order_relaxed);
}

std::int64_t wallMs() noexcept
{
    const auto forced = pinnedWall.load (std::memory_order_relaxed);
    return forced != kWallFree ? forced : (std::int64_t) juce::Time::currentTimeMillis();
}

void setWallForTests (std::int64_t ms) noexcept
{
    // Pinning to the marker itself would release the clock, so that one value moves up by 1.
    pinnedWall.store (ms == kWallFree ? kWallFree + 1 : ms, std::memory_order_relaxed);
}

void releaseWallForTests() noexcept
{
    pinnedWall.store (kWallFree, std::memory_order_relaxed);
}
} // namespace CQ7Clock
