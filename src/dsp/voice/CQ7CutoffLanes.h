#pragma once

#include "dsp/voice/LadderFilter.h"

// The cutoff values of many filters side by side, eight lanes at a time, bit for bit as
// LadderFilter::cutoffCoefs makes them one at a time (both with CQ7LaneMath's tan and exp). The part's control lanes
// make them for every filter whose cutoff moved; the filters take them in rampTo.
namespace CQ7CutoffLanes
{
constexpr int kRows = 32; // filters 1 and 2 of sixteen voices

struct Rows
{
    alignas (64) float fc[kRows];    // clamped cutoffs
    alignas (64) double rate[kRows]; // the filters' effectiveRate, > 0
    alignas (64) float g[kRows];     // made: the prewarped gain
    alignas (64) float u[kRows];     // made: the one-pole memory weight
    alignas (64) float limit[kRows]; // made: the diode feedback's ceiling
};

// g, u and limit of rows 0..count-1 (count at most kRows). The rows up to the next multiple of
// eight take row 0's inputs first.
void make (Rows& rows, int count) noexcept;

// Row k as the set rampTo takes.
inline LadderFilter::CutoffCoefs row (const Rows& rows, int k) noexcept
{
    LadderFilter::CutoffCoefs c;
    c.fc = rows.fc[k];
    c.rate = rows.rate[k];
    c.g = rows.g[k];
    c.u = rows.u[k];
    c.diodeLimit = rows.limit[k];
    return c;
}
} // namespace CQ7CutoffLanes
