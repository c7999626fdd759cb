#pragma once

#include <cstdint>

// The millisecond counters the engine measures time with. Tests may pin them.
namespace CQ7Clock
{
std::uint32_t nowMs() noexcept;
double nowMsHiRes() noexcept;

// Pins both counters to a value (0 releases them back to the system counters).
void setNowForTests (std::uint32_t ms) noexcept;
} // namespace CQ7Clock
