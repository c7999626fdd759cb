#pragma once

#include <atomic>
#include <cstdint>

// Process-wide diagnostics of the voices' control rate. Nothing in the system reads them.
namespace CQ7ControlRate
{
// One-sample control chunks taken for fast onsets (attacks and pitch sweeps under 2 ms).
std::atomic<std::uint64_t>& fastSamplesForTests() noexcept;
} // namespace CQ7ControlRate
