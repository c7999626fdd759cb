/*
 * Hands JUCE timer ticks to the function given at construction, skipping an empty one.
 */
#include "online/CQ7AccountRecheck.h"

namespace CQ7AccountRecheck
{
Ticker::Ticker (std::function<void()> onTick) : tick (std::move (onTick))
{}

Ticker::~Ticker()
{
    stopTimer();
}

void Ticker::timerCallback()
{
    if (tick != nullptr)
        tick();
}
} // namespace CQ7AccountRecheck
