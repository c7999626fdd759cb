#pragma once

#include <cstdint>

// The millisecond counter the engine measures block timing with. Tests may pin it.
namespace CQ7Clock
{
std::uint32_t nowMs() noexcept;

// Pins the counter to a value (0 releases it back to the system counter).
void setNowForTests (std::uint32_t ms) noexcept;
} // namespace CQ7Clock
