#include "engine/CQ7Clock.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace CQ7Clock
{
namespace
{
std::atomic<std::uint32_t> pinned { 0 };
}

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
} // namespace CQ7Clock
