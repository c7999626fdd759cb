#pragma once

#include <algorithm>
#include <cmath>

// The change test of cached coefficients: a value counts as changed only beyond float precision
// (relative epsilon and the smallest normal float), exactly when either value is not finite.
// Rebuilds then happen on real edits, not on rounding noise from the patch path.
namespace CQ7FloatChange
{
inline bool changed (float a, float b) noexcept
{
    if (! std::isfinite (a) || ! std::isfinite (b))
        return ! (a == b);
    const float diff = std::abs (a - b);
    return diff > std::max (std::abs (a), std::abs (b)) * 1.1920929e-7f && diff > 1.1754944e-38f;
}
} // namespace CQ7FloatChange
