#pragma once

#include "CQ7Limits.h"
#include "dsp/voice/CQ7KernCoefs.h"

#include <cstdint>

namespace CQ7Kern
{
// How one filter's coefficients move during one chunk: up to four linear ramp segments, which the
// kernels step themselves, and per-sample rows for everything else (one-sample and jumping
// sub-chunks, ramps beyond the fourth). Filled by the voice's control side, read once by the
// filter pass of the same chunk.
struct CoefTrack
{
    struct Segment
    {
        std::int32_t start = 0;  // first sample index in the chunk
        std::int32_t length = 0; // >= 2
        LadderCoefs from {};     // the filter's set before the ramp
        LadderCoefs step {};     // per-sample increments
        LadderCoefs to {};       // exact last value
    };

    std::int32_t segmentCount = 0;
    Segment segments[CQ7Limits::kCoefTrackSegments] {};
    LadderCoefs perSample[CQ7Limits::kMaxChunkSamples] {};

    // Appends samples start..start+n-1 of filter f's coefficients, right after f.rampTo(.., n).
    // A ramp started for exactly these n samples becomes a segment while there is room, and the
    // filter snaps to its target; anything else is stepped through the filter's own ramp and
    // written row by row. start + n must stay within the chunk's rows.
    template <typename Filter> void record (Filter& f, int start, int n)
    {
        if (n >= 2 && f.rampLeft == n && segmentCount < CQ7Limits::kCoefTrackSegments)
        {
            Segment& s = segments[segmentCount++];
            s.start = start;
            s.length = n;
            s.from = f.currentCoefs();
            s.step = f.step;
            s.to = f.target;
            f.snapToTarget();
            return;
        }
        for (int i = 0; i < n; ++i)
        {
            f.stepRamp();
            perSample[start + i] = f.currentCoefs();
        }
    }
};
} // namespace CQ7Kern
