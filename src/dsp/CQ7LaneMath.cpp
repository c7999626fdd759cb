/*
 * Applies the eight-lane tan and exp to whole float arrays, with one shared loop inlined into a
 * wrapper for each function.
 */
#include "dsp/CQ7LaneMath.h"

#include "dsp/voice/CQ7SimdWide.h"

// The lane functions are always inlined: no vector crosses a call, whatever the target.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
using CQ7LaneMath::Floats;
constexpr int kLanes = CQ7LaneMath::kLanes;

template <typename Lanes> CQ7_LANES_INLINE void rows (const float* in, float* out, int n, Lanes lanes)
{
    // Only full blocks are written: n = 20 fills 16 values and leaves the last four of out
    // untouched. The memcpy calls let in and out have any float alignment.
    for (int o = 0; o + kLanes <= n; o += kLanes)
    {
        Floats x;
        std::memcpy (&x, in + o, sizeof (x));
        const Floats y = lanes (x);
        std::memcpy (out + o, &y, sizeof (y));
    }
}

CQ7_WIDE_CLONES void tanRowsIn (const float* in, float* out, int n)
{
    rows (in, out, n, CQ7LaneMath::TanLanes {});
}

CQ7_WIDE_CLONES void expRowsIn (const float* in, float* out, int n)
{
    rows (in, out, n, CQ7LaneMath::ExpLanes {});
}
} // namespace

void CQ7LaneMath::tanRows (const float* in, float* out, int n) noexcept
{
    tanRowsIn (in, out, n);
}

void CQ7LaneMath::expRows (const float* in, float* out, int n) noexcept
{
    expRowsIn (in, out, n);
}
