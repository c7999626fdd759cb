// The wall clock the account checks stamp with: the system's epoch milliseconds unless pinned.

#include "support/ClockPin.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (WallClock, FollowsTheSystemClockUntilPinnedAndAfterwards)
{
    const auto before = juce::Time::currentTimeMillis();
    const auto read = CQ7Clock::wallMs();
    EXPECT_GE (read, before);
    EXPECT_LE (read, juce::Time::currentTimeMillis());

    {
        CQ7Test::WallClockPin pin (86400000);
        EXPECT_EQ (CQ7Clock::wallMs(), 86400000);
        pin.advance (-86400001);
        EXPECT_EQ (CQ7Clock::wallMs(), -1); // before the epoch, as a clock set back could read
        pin.set (0);
        EXPECT_EQ (CQ7Clock::wallMs(), 0); // 0 is a time like any other here
        // The pinned wall clock leaves the millisecond counters alone.
        EXPECT_NE (CQ7Clock::nowMs(), 0u);
    }

    EXPECT_GE (CQ7Clock::wallMs(), before);
}
