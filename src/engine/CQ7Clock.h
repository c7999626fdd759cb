#pragma once

#include <cstdint>

// The millisecond counters the engine measures time with, and the wall clock the account checks
// stamp with. Tests may pin them.
namespace CQ7Clock
{
std::uint32_t nowMs() noexcept;
double nowMsHiRes() noexcept;

// Pins both counters to a value (0 releases them back to the system counters).
void setNowForTests (std::uint32_t ms) noexcept;

// Milliseconds since 1970-01-01 UTC: whole seconds times 1000 plus the microseconds divided by
// 1000, truncated. It may jump either way when the system clock is set.
std::int64_t wallMs() noexcept;

// Pins the wall clock to a value until released.
void setWallForTests (std::int64_t ms) noexcept;
void releaseWallForTests() noexcept;
} // namespace CQ7Clock
