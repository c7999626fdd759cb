#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace CQ7AccountRecheck
{
// The processor's once-a-second timer for the daily account check: runs its function on every
// tick. Stopped by its owner before anything the function reaches is torn down, and by itself.
class Ticker : public juce::Timer
{
public:
    explicit Ticker (std::function<void()> onTick);
    ~Ticker() override;

    void timerCallback() override;

private:
    std::function<void()> tick;

    JUCE_DECLARE_NON_COPYABLE (Ticker)
};
} // namespace CQ7AccountRecheck
