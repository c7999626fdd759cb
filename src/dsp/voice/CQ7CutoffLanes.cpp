/*
 * Turns rows of cutoffs and rates into filter gains, memory weights and diode limits, one vector
 * of rows at a time. make clamps the count, fills the last group with copies of row 0 and passes
 * the rounded count to makeLanes. That loads each group, runs LadderFilter's cutoff formulas on it
 * and stores the results in the same Rows.
 */
#include "dsp/voice/CQ7CutoffLanes.h"

#include "dsp/CQ7LaneMath.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <algorithm>
#include <cstring>

// The lane functions are always inlined: no vector crosses a call, whatever the target.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
using CQ7LaneMath::Doubles;
using CQ7LaneMath::Floats;
constexpr int kLanes = CQ7LaneMath::kLanes;

CQ7_WIDE_CLONES void makeLanes (CQ7CutoffLanes::Rows& rows, int padded)
{
    for (int o = 0; o < padded; o += kLanes)
    {
        Floats fc;
        Doubles rate;
        std::memcpy (&fc, rows.fc + o, sizeof (fc));
        std::memcpy (&rate, rows.rate + o, sizeof (rate));
        // The reciprocal is taken in double and narrowed afterwards, so T is rounded to float only
        // once.
        const Floats T = __builtin_convertvector(1.0 / rate, Floats);
        Floats g, u;
        LadderFilter::cutoffValues (fc, T, __builtin_convertvector(rate, Floats), CQ7LaneMath::TanLanes {},
                                    CQ7LaneMath::ExpLanes {}, g, u);
        Floats limit;
        LadderFilter::diodeLimitFor (u, limit);
        std::memcpy (rows.g + o, &g, sizeof (g));
        std::memcpy (rows.u + o, &u, sizeof (u));
        std::memcpy (rows.limit + o, &limit, sizeof (limit));
    }
}
} // namespace

void CQ7CutoffLanes::make (Rows& rows, int count) noexcept
{
    count = std::clamp (count, 0, kRows);
    if (count == 0)
        return;
    // With eight lanes, 9 rows become 16; 32 rows stay 32, so the padding never passes kRows.
    const int padded = (count + kLanes - 1) / kLanes * kLanes;
    for (int k = count; k < padded; ++k)
    {
        // The rate is divided into 1, so spare lanes need a real one too.
        rows.fc[k] = rows.fc[0];
        rows.rate[k] = rows.rate[0];
    }
    makeLanes (rows, padded);
}
