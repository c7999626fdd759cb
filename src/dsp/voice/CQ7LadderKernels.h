#pragma once

#include "dsp/voice/CQ7CoefTrack.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <cstdint>

// The lane machinery of the filter batch: the view of one pass (LanePtrs), per-sample flags
// (LaneIO), coefficients stepped from the tracks (CoefLanes) and the kernel entries. A pass runs
// up to 4, 8 or 16 filters of one type in lanes (CQ7Simd::F4, F8, F16). Every lane runs the
// scalar filter's operations in the same order; lanes without a job read constants and write
// nothing.
namespace CQ7Kern
{
// The lane type of a pass width and its mask type.
template <int N> struct LaneVec
{
    typedef CQ7Simd::FloatN<N> Type;
};
template <> struct LaneVec<4>
{
    typedef CQ7Simd::F4 Type;
};

template <typename V> struct LaneMask
{
    typedef typename V::Mask Type;
};
template <> struct LaneMask<CQ7Simd::F4>
{
    typedef CQ7Simd::M4 Type;
};

// Constructs lane data without clearing it, for a caller that writes every member before the pass.
struct Unset
{};

template <int N> struct LanePtrs
{
    LanePtrs() : laneCount (0), length {}, in {}, track {}, flags {}, out {} {}
    explicit LanePtrs (Unset) {}

    std::int32_t laneCount; // jobs in the pass, 2..N
    std::int32_t length[N];
    const float* in[N];
    const CoefTrack* track[N];
    const std::uint8_t* flags[N];
    float* out[N];
};

// State of up to N filters of one linear type, as rows of plain floats: row i holds every lane's
// state i, so a pass loads and stores each row as whole vectors.
template <int N> struct LinearData
{
    LinearData() : s {} {}
    explicit LinearData (Unset) : lanes (Unset {}) {}

    LanePtrs<N> lanes;
    alignas (64) float s[4][N];
};

// State of up to N filters of one saturating type, lane k = filter k.
template <typename V> struct LadderNlData
{
    static constexpr int N = V::kLanes;

    LanePtrs<N> lanes;
    float trim = 1.0f;
    V core[4] {}; // Steiner uses 2, Diode and Ladder 4
    V up[4] {};   // upsampler sections a0, a1, b0, b1
    V down[4] {}; // downsampler sections, same order
    V downDelay {};
    std::uint32_t primedIn = 0;  // bit k: lane k's half-band filters were primed
    std::uint32_t primedOut = 0; // bit k: lane k primed after the pass
};

// Per-pass bookkeeping of lengths, rows and flags.
template <typename V> struct LaneIO
{
    static constexpr int N = V::kLanes;
    typedef typename LaneMask<V>::Type Mask;

    struct Events
    {
        Mask process;
        Mask reprime;
        std::uint32_t processBits = 0;
        std::uint32_t reprimeBits = 0;
    };

    const LanePtrs<N>* ptrs = nullptr;
    int laneCount = 0;
    int maxLength = 0; // longest job, 0 if none
    // The arrays are left to init, which writes every lane of them.
    int length[N];
    int row[N]; // the sample row each lane reads at the current sample
    bool allFlagsNull = true;
    int minLength = 0; // shortest real job
    std::uint32_t activeBits = 0;
    Mask activeMask {};
    int flagsPlainEnd[N]; // flagged lanes: first sample from the last scan on that is not a plain "process"

    CQ7_LANES_INLINE void init (const LanePtrs<N>& p)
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
            flagsPlainEnd[k] = -1;
            if (k >= laneCount)
                continue;
            activeBits |= 1u << k;
            if (p.flags[k] != nullptr)
                allFlagsNull = false;
            maxLength = length[k] > maxLength ? length[k] : maxLength;
            minLength = first || length[k] < minLength ? length[k] : minLength;
            first = false;
        }
        activeMask = Mask::fromBits (activeBits);
    }

    // Rows of sample j: a lane past its own length reads row 0, and its results are discarded.
    CQ7_LANES_INLINE void setRows (int j)
    {
        for (int k = 0; k < N; ++k)
            row[k] = j < length[k] ? j : 0;
    }

    CQ7_LANES_INLINE Events events (int j) const
    {
        Events e;
        if (allFlagsNull && j < minLength)
        {
            e.processBits = activeBits;
            e.process = activeMask;
            e.reprime = Mask::fromBits (0);
            return e;
        }
        for (int k = 0; k < laneCount; ++k)
        {
            if (j >= length[k])
                continue;
            const std::uint32_t f = ptrs->flags[k] != nullptr ? ptrs->flags[k][j] : 1u;
            e.processBits |= (f & 1u) << k;
            e.reprimeBits |= ((f >> 1) & 1u) << k;
        }
        e.process = Mask::fromBits (e.processBits);
        e.reprime = Mask::fromBits (e.reprimeBits);
        return e;
    }

    // The end of the run of samples from j on in which every job processes every sample and no
    // half-band filter re-primes; j itself if there is none. Each flag is scanned once per pass.
    CQ7_LANES_INLINE int plainEnd (int j)
    {
        int end = minLength;
        if (j >= end || allFlagsNull)
            return end > j ? end : j;
        for (int k = 0; k < laneCount; ++k)
        {
            const std::uint8_t* f = ptrs->flags[k];
            if (f == nullptr)
                continue;
            if (flagsPlainEnd[k] < j)
            {
                int at = j;
                while (at < minLength && f[at] == 1)
                    ++at;
                flagsPlainEnd[k] = at;
            }
            end = flagsPlainEnd[k] < end ? flagsPlainEnd[k] : end;
            if (end <= j)
                return j;
        }
        return end;
    }
};

// Three coefficient members A, B, C of the lanes' filters, stepped sample by sample from their
// tracks: inside a segment by repeated addition (the last sample exactly the segment's end),
// elsewhere from the track's rows. Lanes without a job sit in an endless segment of their
// track's first row that never moves.
template <typename V, float LadderCoefs::*A, float LadderCoefs::*B, float LadderCoefs::*C> struct CoefLanes
{
    static constexpr int N = V::kLanes;
    static constexpr int kNoEvent = 0x7fffffff;
    typedef typename LaneMask<V>::Type Mask;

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
    Mask segMask {};

    CQ7_LANES_INLINE void init (const LanePtrs<N>& p, const LaneIO<V>& laneIO)
    {
        io = &laneIO;
        runA = runB = runC = incA = incB = incC = endA = endB = endC = remaining = V::zero();
        for (int k = 0; k < N; ++k)
        {
            track[k] = p.track[k];
            nextSegment[k] = 0;
            inSegment[k] = false;
            nextEvent[k] = track[k]->segmentCount > 0 ? track[k]->segments[0].start : kNoEvent;
            if (k >= laneIO.laneCount)
            {
                const LadderCoefs& r = track[k]->perSample[0];
                runA.set (k, r.*A);
                runB.set (k, r.*B);
                runC.set (k, r.*C);
                endA.set (k, r.*A);
                endB.set (k, r.*B);
                endC.set (k, r.*C);
                remaining.set (k, 1.0e30f);
                inSegment[k] = true;
                nextEvent[k] = kNoEvent;
            }
        }
        refreshEvents();
    }

    // Starts and ends the segments due at sample j.
    CQ7_LANES_INLINE void settle (int j)
    {
        if (j < minEvent)
            return;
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

    // The coefficients of a plain run, stepped by the caller sample by sample: plain additions, and
    // at `lastAt` (when every job's segment ends there) the segments' exact ends.
    struct Plain
    {
        V a, b, c;
        V incA, incB, incC;
        V endA, endB, endC;
        int lastAt = -1;

        CQ7_LANES_INLINE void step (int at)
        {
            if (at == lastAt)
            {
                a = endA;
                b = endB;
                c = endC;
                return;
            }
            a = a + incA;
            b = b + incB;
            c = c + incC;
        }
    };

    // From a settled sample on, up to `limit`: the end of the run in which every lane is inside a
    // segment and steps by plain addition, including the last sample when every job's segment
    // ends there. 0 if there is no such run.
    CQ7_LANES_INLINE int plainEnd (int limit, int& lastAt) const
    {
        lastAt = -1;
        if (! segMask.all())
            return 0;
        bool together = true;
        for (int k = 0; k < io->laneCount; ++k)
            together = together && nextEvent[k] == minEvent;
        if (together && minEvent <= limit)
        {
            lastAt = minEvent - 1;
            return minEvent;
        }
        return minEvent - 1 < limit ? minEvent - 1 : limit;
    }

    CQ7_LANES_INLINE Plain plainStart (int lastAt) const
    {
        return { runA, runB, runC, incA, incB, incC, endA, endB, endC, lastAt };
    }

    // After a plain run of `count` samples.
    CQ7_LANES_INLINE void plainDone (const Plain& p, int count)
    {
        runA = p.a;
        runB = p.b;
        runC = p.c;
        remaining = remaining - V::broadcast (static_cast<float> (count));
    }

    // The values of sample j, the samples taken in order.
    CQ7_LANES_INLINE Values at (int j)
    {
        settle (j);
        return values();
    }

    // The values of a settled sample.
    CQ7_LANES_INLINE Values values()
    {
        Values v;
        if (segMask.any())
        {
            const Mask last = remaining <= V::broadcast (1.0f);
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
    CQ7_LANES_INLINE void refreshEvents()
    {
        minEvent = kNoEvent;
        std::uint32_t bits = 0;
        for (int k = 0; k < N; ++k)
        {
            minEvent = nextEvent[k] < minEvent ? nextEvent[k] : minEvent;
            bits |= inSegment[k] ? 1u << k : 0u;
        }
        segMask = Mask::fromBits (bits);
    }
};

// One pass of up to N filters of linear type `mode` (0-4); s[i][k] is lane k's svfS1..svfS4. Lanes
// without a job hold zero states.
void linearLanes (LinearData<4>& d, int mode);
void linearLanes (LinearData<8>& d, int mode);
void linearLanes (LinearData<16>& d, int mode);

// One pass of up to N filters of one saturating type, k = 0 "Steiner", 1 "Diode", 2 "Ladder",
// at the voice rate or with the half-band 2x path around the core.
void saturatingLanes (LadderNlData<CQ7Simd::F4>& d, int k, bool oversampled);
void saturatingLanes (LadderNlData<CQ7Simd::F8>& d, int k, bool oversampled);
void saturatingLanes (LadderNlData<CQ7Simd::F16>& d, int k, bool oversampled);
} // namespace CQ7Kern
