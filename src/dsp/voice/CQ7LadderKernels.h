#pragma once

#include "dsp/voice/CQ7CoefTrack.h"
#include "dsp/voice/CQ7Simd.h"

#include <cstdint>

// The lane machinery of the filter batch: the view of one pass (LanePtrs), per-sample flags
// (LaneIO), coefficients stepped from the tracks (CoefLanes) and the saturating-type kernels.
// Every lane runs the scalar filter's operations in the same order; lanes without a job read
// constants and write nothing.
namespace CQ7Kern
{
template <int N> struct LanePtrs
{
    std::int32_t laneCount = 0; // jobs in the pass, 2..N
    std::int32_t length[N] {};
    const float* in[N] {};
    const CoefTrack* track[N] {};
    const std::uint8_t* flags[N] {};
    float* out[N] {};
};

// State of up to four filters of one saturating type, lane k = filter k.
template <int N> struct LadderNlData
{
    LanePtrs<N> lanes;
    float trim = 1.0f;
    CQ7Simd::F4 core[4] {}; // Steiner uses 2, Diode and Ladder 4
    CQ7Simd::F4 up[4] {};   // upsampler sections a0, a1, b0, b1
    CQ7Simd::F4 down[4] {}; // downsampler sections, same order
    CQ7Simd::F4 downDelay {};
    std::int32_t primedIn[N] {}; // all ones where the filter's half-band filters were primed
    std::int32_t primedOut = 0;  // bit k: lane k primed after the pass
};

// Per-pass bookkeeping of lengths, rows and flags.
template <typename V> struct LaneIO
{
    static constexpr int N = V::kLanes;

    struct Events
    {
        CQ7Simd::M4 process;
        CQ7Simd::M4 reprime;
        int processBits = 0;
        int reprimeBits = 0;
    };

    const LanePtrs<N>* ptrs = nullptr;
    int laneCount = 0;
    int maxLength = 0; // longest job, 0 if none
    int length[N] {};
    int row[N] {}; // the sample row each lane reads at the current sample
    bool allFlagsNull = true;
    int minLength = 0; // shortest real job
    int activeBits = 0;
    CQ7Simd::M4 activeMask {};

    void init (const LanePtrs<N>& p)
    {
        ptrs = &p;
        laneCount = p.laneCount;
        maxLength = 0;
        minLength = 0;
        allFlagsNull = true;
        activeBits = 0;
        bool first = true;
        for (int k = 0; k < N; ++k)
        {
            length[k] = p.length[k];
            row[k] = 0;
            if (k >= laneCount)
                continue;
            activeBits |= 1 << k;
            if (p.flags[k] != nullptr)
                allFlagsNull = false;
            maxLength = length[k] > maxLength ? length[k] : maxLength;
            minLength = first || length[k] < minLength ? length[k] : minLength;
            first = false;
        }
        activeMask = CQ7Simd::M4::fromBits (activeBits);
    }

    // Rows of sample j: a lane past its own length reads row 0, and its results are discarded.
    void setRows (int j)
    {
        for (int k = 0; k < N; ++k)
            row[k] = j < length[k] ? j : 0;
    }

    Events events (int j) const
    {
        Events e;
        if (allFlagsNull && j < minLength)
        {
            e.processBits = activeBits;
            e.process = activeMask;
            e.reprime = CQ7Simd::M4::fromBits (0);
            return e;
        }
        for (int k = 0; k < laneCount; ++k)
        {
            if (j >= length[k])
                continue;
            const int f = ptrs->flags[k] != nullptr ? ptrs->flags[k][j] : 1;
            e.processBits |= (f & 1) << k;
            e.reprimeBits |= ((f >> 1) & 1) << k;
        }
        e.process = CQ7Simd::M4::fromBits (e.processBits);
        e.reprime = CQ7Simd::M4::fromBits (e.reprimeBits);
        return e;
    }
};

// Three coefficient members A, B, C of four filters, stepped sample by sample from their tracks:
// inside a segment by repeated addition (the last sample exactly the segment's end), elsewhere
// from the track's rows.
template <typename V, float LadderCoefs::*A, float LadderCoefs::*B, float LadderCoefs::*C> struct CoefLanes
{
    static constexpr int N = V::kLanes;
    static constexpr int kNoEvent = 0x7fffffff;

    struct Values
    {
        V a, b, c;
    };

    const LaneIO<V>* io = nullptr;
    const CoefTrack* track[N] {};
    int nextSegment[N] {};
    bool inSegment[N] {};
    int nextEvent[N] {};
    V runA {}, runB {}, runC {};
    V incA {}, incB {}, incC {};
    V endA {}, endB {}, endC {};
    V remaining {};
    int minEvent = kNoEvent;
    CQ7Simd::M4 segMask {};

    void init (const LanePtrs<N>& p, const LaneIO<V>& laneIO)
    {
        io = &laneIO;
        for (int k = 0; k < N; ++k)
        {
            track[k] = p.track[k];
            nextSegment[k] = 0;
            inSegment[k] = false;
            nextEvent[k] = track[k]->segmentCount > 0 ? track[k]->segments[0].start : kNoEvent;
        }
        runA = runB = runC = incA = incB = incC = endA = endB = endC = remaining = V::zero();
        refreshEvents();
    }

    Values at (int j)
    {
        if (j >= minEvent)
        {
            for (int k = 0; k < N; ++k)
            {
                if (nextEvent[k] != j)
                    continue;
                inSegment[k] = false;
                const CoefTrack& t = *track[k];
                if (nextSegment[k] < t.segmentCount && t.segments[nextSegment[k]].start == j)
                {
                    const CoefTrack::Segment& s = t.segments[nextSegment[k]];
                    runA.set (k, s.from.*A);
                    runB.set (k, s.from.*B);
                    runC.set (k, s.from.*C);
                    incA.set (k, s.step.*A);
                    incB.set (k, s.step.*B);
                    incC.set (k, s.step.*C);
                    endA.set (k, s.to.*A);
                    endB.set (k, s.to.*B);
                    endC.set (k, s.to.*C);
                    remaining.set (k, static_cast<float> (s.length));
                    nextEvent[k] = s.start + s.length;
                    inSegment[k] = true;
                    ++nextSegment[k];
                }
                else
                {
                    nextEvent[k] = nextSegment[k] < t.segmentCount ? t.segments[nextSegment[k]].start : kNoEvent;
                }
            }
            refreshEvents();
        }

        Values v;
        if (segMask.any())
        {
            const CQ7Simd::M4 last = remaining <= V::broadcast (1.0f);
            runA = CQ7Simd::select (segMask, CQ7Simd::select (last, endA, runA + incA), runA);
            runB = CQ7Simd::select (segMask, CQ7Simd::select (last, endB, runB + incB), runB);
            runC = CQ7Simd::select (segMask, CQ7Simd::select (last, endC, runC + incC), runC);
            remaining = CQ7Simd::select (segMask, remaining - 1.0f, remaining);
        }
        v.a = runA;
        v.b = runB;
        v.c = runC;
        if (! segMask.all())
        {
            for (int k = 0; k < N; ++k)
            {
                if (inSegment[k])
                    continue;
                const LadderCoefs& r = track[k]->perSample[io->row[k]];
                v.a.set (k, r.*A);
                v.b.set (k, r.*B);
                v.c.set (k, r.*C);
            }
        }
        return v;
    }

private:
    void refreshEvents()
    {
        minEvent = kNoEvent;
        int bits = 0;
        for (int k = 0; k < N; ++k)
        {
            minEvent = nextEvent[k] < minEvent ? nextEvent[k] : minEvent;
            bits |= inSegment[k] ? 1 << k : 0;
        }
        segMask = CQ7Simd::M4::fromBits (bits);
    }
};

// One pass of up to four filters of linear type M (0-4); s holds the lanes' svfS1..svfS4.
template <typename V, int M> void linearLanes (const LanePtrs<V::kLanes>& p, V* s);

// One pass of up to four filters of one saturating type at the voice rate: k = 0 "Steiner",
// 1 "Diode", 2 "Ladder".
template <typename V, int K> void ladderNlKernel (LadderNlData<V::kLanes>& d);

// The same with the half-band 2x path around the core.
template <typename V, int K> void ladderOsKernel (LadderNlData<V::kLanes>& d);
} // namespace CQ7Kern
