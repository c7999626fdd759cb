#pragma once

#include <cstdint>
#include <cstring>

// Whole-chunk tests that let the part's back end and the master stage skip per-sample work that
// would change nothing: a guard that finds every sample finite, a soft clip that finds every
// sample at or below its knee. Written as branch-free reductions so they run in vector lanes.
namespace CQ7ChunkScan
{
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}

// True when every sample of both channels has a magnitude of at most `limit` (so none is NaN).
inline bool allWithin (const float* left, const float* right, int n, float limit) noexcept
{
    // The magnitude's bits order like the magnitude itself; NaN's lie above every limit's.
    // Compared as signed integers, which the vector units have.
    const auto magnitude = [] (float x) noexcept { return (std::int32_t) (bitsOf (x) & 0x7fffffffu); };
    const std::int32_t top = magnitude (limit);
    std::int32_t over = 0;
    for (int i = 0; i < n; ++i)
        over |= (magnitude (left[i]) > top ? 1 : 0) | (magnitude (right[i]) > top ? 1 : 0);
    return over == 0;
}
// True when no sample of either channel is infinite or NaN.
inline bool allFinite (const float* left, const float* right, int n) noexcept
{
    return allWithin (left, right, n, 3.4028235e38f);
}
} // namespace CQ7ChunkScan
