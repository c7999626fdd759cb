/*
 * Sorts a chunk's filter jobs by type and rate, then runs each bucket in groups that share one
 * SIMD pass. runAll arranges job indices in `order`, runBucket slices them, and a group gathers
 * its filters' states into lane data, calls one kernel and scatters the states back; a group of
 * one goes to runScalar. The LadderFilter objects carry the state from chunk to chunk, so two
 * active jobs in one list must not name the same filter: in a shared pass both would start from
 * the same state and the later write-back would overwrite the earlier.
 */
#include "dsp/voice/LadderBatch.h"

#include "dsp/voice/CQ7LadderKernels.h"
#include "dsp/voice/LadderFilter.h"

namespace LadderBatch
{
Stats statsForTests;
const CQ7Kern::CoefTrack dummyTrack {};
const float zeroIn = 0.0f;

namespace
{
constexpr int kGroup = kGroupJobs;

constexpr int kFirstOversampledBucket = 5; // saturating types at 2x
constexpr int kFirstBaseRateBucket = 8;    // saturating types at 1x

void countStat (std::atomic<std::int64_t>& counter, int n)
{
    // Relaxed order is enough because the counters guard no other data, and the test spares the
    // atomic add while counting is off.
    if (statsForTests.enabled.load (std::memory_order_relaxed))
        counter.fetch_add (n, std::memory_order_relaxed);
}

template <int N> void fillLanes (CQ7Kern::LanePtrs<N>& p, const LadderJob* jobs, const int* idx, int n)
{
    p.laneCount = n;
    for (int k = 0; k < N; ++k)
    {
        if (k < n)
        {
            const LadderJob& job = jobs[idx[k]];
            // A negative count is treated as zero, and a job without samples is pointed at zeroIn,
            // so its own `in` is not used.
            p.length[k] = job.count > 0 ? job.count : 0;
            p.in[k] = job.count > 0 ? job.in : &zeroIn;
            p.track[k] = job.track;
            p.flags[k] = job.flags;
            p.out[k] = job.out;
        }
        else
        {
            p.length[k] = 0;
            p.in[k] = &zeroIn;
            p.track[k] = &dummyTrack;
            p.flags[k] = nullptr;
            p.out[k] = nullptr;
        }
    }
}

// The core states of saturating type k (0 Steiner, 1 Diode, 2 Ladder) of a filter.
int coreRefs (LadderFilter& f, int k, float* refs[4])
{
    switch (k)
    {
        case 0:
            refs[0] = &f.steinerS1;
            refs[1] = &f.steinerS2;
            return 2;
        case 1:
            refs[0] = &f.diodeY1;
            refs[1] = &f.diodeY2;
            refs[2] = &f.diodeY3;
            refs[3] = &f.diodeY4;
            return 4;
        default:
            refs[0] = &f.moogS1;
            refs[1] = &f.moogS2;
            refs[2] = &f.moogS3;
            refs[3] = &f.moogS4;
            return 4;
    }
}

template <int N> void runLinearGroup (const LadderJob* jobs, const int* idx, int n, int mode)
{
    // Every member is written here: fillLanes sets all N lanes, and the states of lanes without a
    // job start from zero.
    CQ7Kern::LinearData<N> d { CQ7Kern::Unset {} };
    fillLanes<N> (d.lanes, jobs, idx, n);
    for (int k = 0; k < n; ++k)
    {
        const LadderFilter& f = *jobs[idx[k]].filter;
        d.s[0][k] = f.svfS1;
        d.s[1][k] = f.svfS2;
        d.s[2][k] = f.svfS3;
        d.s[3][k] = f.svfS4;
    }
    for (int i = 0; i < 4; ++i)
        for (int k = n; k < N; ++k)
            d.s[i][k] = 0.0f;
    CQ7Kern::linearLanes (d, mode);
    for (int k = 0; k < n; ++k)
    {
        LadderFilter& f = *jobs[idx[k]].filter;
        f.svfS1 = d.s[0][k];
        f.svfS2 = d.s[1][k];
        // Only LP24 has a second stage; the other types leave svfS3 and svfS4 alone, so a later
        // return to LP24 resumes from them.
        if (mode == LadderFilter::LP24)
        {
            f.svfS3 = d.s[2][k];
            f.svfS4 = d.s[3][k];
        }
        // The lanes never look at the priming flag; clearing it is what a 1x pass means.
        f.halfBandPrimed = false;
    }
}

template <int N> void runSaturatingGroup (const LadderJob* jobs, const int* idx, int n, int bucket)
{
    using V = typename CQ7Kern::LaneVec<N>::Type;
    const bool oversampled = bucket < kFirstBaseRateBucket;
    // Both bucket ranges list the types in the same order, so subtracting the range's start gives
    // the type: bucket 6 is 6 - 5 = 1 and bucket 9 is 9 - 8 = 1, both Diode, the first at 2x.
    const int k = bucket - (oversampled ? kFirstOversampledBucket : kFirstBaseRateBucket);

    CQ7Kern::LadderNlData<V> d;
    fillLanes<N> (d.lanes, jobs, idx, n);
    d.trim = LadderFilter::kTypeTrim[LadderFilter::Steiner + k];
    // Zeroing whole vectors first covers the lanes without a job and, for Steiner, the two core
    // slots that coreRefs does not fill.
    for (int i = 0; i < 4; ++i)
        d.core[i] = d.up[i] = d.down[i] = V::zero();
    d.downDelay = V::zero();
    d.primedIn = 0;

    float* refs[4];
    int states = 0;
    for (int lane = 0; lane < n; ++lane)
    {
        LadderFilter& f = *jobs[idx[lane]].filter;
        // The pointers lead into this lane's filter, so they must be fetched again for each lane,
        // here and in the write-back loop.
        states = coreRefs (f, k, refs);
        for (int i = 0; i < states; ++i)
            d.core[i].set (lane, *refs[i]);
        if (oversampled)
        {
            for (int i = 0; i < 4; ++i)
            {
                d.up[i].set (lane, f.upState[i]);
                d.down[i].set (lane, f.downState[i]);
            }
            d.downDelay.set (lane, f.downDelay);
            // One bit per lane: with lanes 0 and 2 primed the mask is 1 + 4 = 5. The write-back
            // unpacks primedOut the same way.
            d.primedIn |= f.halfBandPrimed ? 1u << lane : 0u;
        }
    }

    CQ7Kern::saturatingLanes (d, k, oversampled);

    for (int lane = 0; lane < n; ++lane)
    {
        LadderFilter& f = *jobs[idx[lane]].filter;
        states = coreRefs (f, k, refs);
        for (int i = 0; i < states; ++i)
            *refs[i] = d.core[i][lane];
        if (oversampled)
        {
            for (int i = 0; i < 4; ++i)
            {
                f.upState[i] = d.up[i][lane];
                f.downState[i] = d.down[i][lane];
            }
            f.downDelay = d.downDelay[lane];
            f.halfBandPrimed = ((d.primedOut >> lane) & 1u) != 0;
        }
        else
        {
            // The half-band history goes stale during a 1x pass; dropping the flag makes the next
            // 2x sample prime afresh, as processWith does.
            f.halfBandPrimed = false;
        }
    }
    countStat (statsForTests.kernelJobs, n);
}

// A group of 2..16 jobs in the narrowest pass that holds it.
void runGroup (const LadderJob* jobs, const int* idx, int n, int bucket)
{
    // A linear bucket's number is its Mode value, so it is passed on as the mode. Five jobs take
    // the 8-lane pass with three idle lanes.
    if (bucket < kFirstOversampledBucket)
    {
        if (n <= 4)
            runLinearGroup<4> (jobs, idx, n, bucket);
        else if (n <= 8)
            runLinearGroup<8> (jobs, idx, n, bucket);
        else
            runLinearGroup<16> (jobs, idx, n, bucket);
    }
    else
    {
        if (n <= 4)
            runSaturatingGroup<4> (jobs, idx, n, bucket);
        else if (n <= 8)
            runSaturatingGroup<8> (jobs, idx, n, bucket);
        else
            runSaturatingGroup<16> (jobs, idx, n, bucket);
    }
}

// The jobs order[0..n-1] of one bucket, sixteen at a time.
void runBucket (LadderJob* jobs, const int* order, int n, int bucket)
{
    for (int g = 0; g < n; g += kGroup)
    {
        // The last group takes what is left: 35 jobs run as 16, 16 and 3, while 33 leave a single
        // job for runScalar.
        const int m = n - g < kGroup ? n - g : kGroup;
        if (m == 1)
        {
            runScalar (jobs[order[g]]);
            if (bucket >= kFirstOversampledBucket)
                countStat (statsForTests.scalarJobs, 1);
        }
        else
        {
            runGroup (jobs, order + g, m, bucket);
        }
    }
}
} // namespace

int bucketOf (const LadderFilter& f)
{
    // Linear types run at the voice rate whatever the oversample setting, so they need one bucket
    // each.
    if (f.mode < LadderFilter::Steiner)
        return f.mode;
    // Diode is mode 6: bucket 6 at 2x, 6 + 3 = 9 at 1x.
    return f.oversample == 2 ? f.mode : f.mode + 3;
}

// Takes each sample's coefficients from the track: a ramp rebuilt by repeated addition inside a
// segment, the perSample row outside. Segments must be sorted by start and must not overlap,
// because the cursor only moves forward and compares start for equality; a start that has been
// passed would block every later segment.
void runScalar (const LadderJob& job)
{
    LadderFilter& f = *job.filter;
    const CQ7Kern::CoefTrack& t = *job.track;

    int nextSegment = 0;
    bool inSegment = false;
    int segmentEnd = 0;
    int remaining = 0;
    CQ7Kern::LadderCoefs running, increments, end;

    for (int j = 0; j < job.count; ++j)
    {
        // This also runs on the sample just after a segment, so one that starts exactly where the
        // last ended is picked up without a gap.
        if (! (inSegment && j < segmentEnd))
        {
            inSegment = false;
            if (nextSegment < t.segmentCount && t.segments[nextSegment].start == j)
            {
                const CQ7Kern::CoefTrack::Segment& s = t.segments[nextSegment++];
                running = s.from;
                increments = s.step;
                end = s.to;
                remaining = s.length;
                segmentEnd = s.start + s.length;
                inSegment = true;
            }
        }

        const CQ7Kern::LadderCoefs* c = &t.perSample[j];
        if (inSegment)
        {
            // The step is added before the sample is filtered, so `from` is the set before the
            // segment. A length of 4 gives three additions and then `end` itself, which keeps
            // rounding error out of the final value.
            if (remaining - 1 == 0)
                running = end;
            else
                for (auto member : CQ7Kern::kCoefMembers)
                    running.*member = running.*member + increments.*member;
            --remaining;
            c = &running;
        }

        // The flags are read after the ramp has advanced, so a skipped sample still uses up its
        // ramp step. Skipping earlier would leave the ramp behind for the rest of the segment.
        if (job.flags != nullptr)
        {
            const std::uint8_t fl = job.flags[j];
            // Re-priming comes before the process test, so it takes effect even on a sample that
            // is skipped.
            if ((fl & LadderJob::kReprime) != 0)
                f.halfBandPrimed = false;
            if ((fl & LadderJob::kProcess) == 0)
                continue;
        }
        job.out[j] = f.processWith (*c, job.in[j]);
    }
}

// `next` serves twice, first as the count per bucket and then as each bucket's write position in
// `order`.
void runAll (LadderJob* jobs, int count, int* order)
{
    constexpr int kBuckets = CQ7Limits::kFilterBuckets;
    static_assert (kBuckets <= 32, "bucket set held in one word");
    int next[kBuckets] = {};

    // Counts per bucket; `order` meanwhile holds the active jobs in job order, which is already
    // the sorted order when they all share one bucket, as a part's voices usually do.
    std::uint32_t used = 0;
    int active = 0;
    for (int i = 0; i < count; ++i)
    {
        const LadderJob& job = jobs[i];
        if (job.active != 0)
        {
            const int b = bucketOf (*job.filter);
            ++next[b];
            used |= 1u << b;
            order[active++] = i;
        }
        else if (job.reset != 0)
        {
            job.filter->halfBandPrimed = false;
        }
    }
    if (used == 0)
        return;

    // Clearing the lowest set bit leaves zero only when one bucket is in use, and then `order`
    // needs no sorting.
    if ((used & (used - 1u)) == 0)
    {
        runBucket (jobs, order, active, __builtin_ctz (used));
        return;
    }

    // A stable counting sort over the buckets in use.
    int begin[kBuckets] = {};
    int at = 0;
    // Visits the used buckets from lowest to highest. With three jobs in bucket 1 and two in
    // bucket 6, begin[1] is 0 and begin[6] is 3.
    for (std::uint32_t rest = used; rest != 0; rest &= rest - 1u)
    {
        const int b = __builtin_ctz (rest);
        begin[b] = at;
        at += next[b];
        next[b] = begin[b];
    }
    // Walks the jobs again rather than `order`, which is being overwritten. Each filter's mode and
    // oversample must be unchanged since the counting loop, or the positions no longer fit the
    // counts.
    for (int i = 0; i < count; ++i)
        if (jobs[i].active != 0)
            order[next[bucketOf (*jobs[i].filter)]++] = i;

    for (std::uint32_t rest = used; rest != 0; rest &= rest - 1u)
    {
        const int b = __builtin_ctz (rest);
        // After the sort next[b] is one past the bucket's last index, so the difference is its job
        // count.
        runBucket (jobs, order + begin[b], next[b] - begin[b], b);
    }
}
} // namespace LadderBatch
