#pragma once

#include "engine/CQ7Clock.h"

#include <cstdint>

namespace CQ7Test
{
// Pins the engine's millisecond counters for the life of the object, so what a test asserts never
// depends on how fast a loaded machine runs it: the watchdogs that compare block times with the
// present (the writer that applies a patch itself, the timer's late-patch rule) see only the
// times the test sets. Released however the test ends.
class ClockPin
{
public:
    explicit ClockPin (std::uint32_t ms = 1000) { set (ms); }
    ~ClockPin() { CQ7Clock::setNowForTests (0); }

    void set (std::uint32_t ms) { CQ7Clock::setNowForTests (ms); }

    ClockPin (const ClockPin&) = delete;
    ClockPin& operator= (const ClockPin&) = delete;
};

// Pins the wall clock (epoch milliseconds) for the life of the object: the account check stamps
// and the daily re-check read only the times the test sets.
class WallClockPin
{
public:
    explicit WallClockPin (std::int64_t ms) { set (ms); }
    ~WallClockPin() { CQ7Clock::releaseWallForTests(); }

    void set (std::int64_t ms) { CQ7Clock::setWallForTests (ms); }
    void advance (std::int64_t ms) { CQ7Clock::setWallForTests (CQ7Clock::wallMs() + ms); }

    WallClockPin (const WallClockPin&) = delete;
    WallClockPin& operator= (const WallClockPin&) = delete;
};
} // namespace CQ7Test
