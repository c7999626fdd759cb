#include "dsp/voice/LadderBatch.h"
#include "CQ7Limits.h"
#include "dsp/voice/CQ7CoefTrack.h"
#include "dsp/voice/LadderFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float kCanary = -77777.0f;
constexpr int kMaxChunk = CQ7Limits::kMaxChunkSamples;

struct Rng
{
    std::mt19937 e;
    explicit Rng (unsigned seed) : e (seed) {}
    float uni (float a, float b) { return std::uniform_real_distribution<float> (a, b) (e); }
    int range (int a, int b) { return std::uniform_int_distribution<int> (a, b) (e); }
    bool chance (double p) { return std::bernoulli_distribution (p) (e); }
};

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

// Every field of a filter as bits, except the half-band priming flag, which the caller judges.
std::vector<std::uint32_t> stateBits (const LadderFilter& f)
{
    std::vector<std::uint32_t> b;
    auto add = [&b] (float x) { b.push_back (bitsOf (x)); };
    for (float x :
         { f.cutoffHz,  f.resonance01, f.g,      f.svfR,   f.svfS1,   f.svfS2,   f.svfS3,   f.svfS4,    f.steinerS1,
           f.steinerS2, f.steinerFb,   f.diodeA, f.diodeB, f.diodeFb, f.diodeY1, f.diodeY2, f.diodeY3,  f.diodeY4,
           f.moogG,     f.moogG4,      f.moogK,  f.moogS1, f.moogS2,  f.moogS3,  f.moogS4,  f.downDelay })
        add (x);
    for (int i = 0; i < 4; ++i)
    {
        add (f.upState[i]);
        add (f.downState[i]);
    }
    for (auto member : CQ7Kern::kCoefMembers)
    {
        add (f.target.*member);
        add (f.step.*member);
    }
    b.push_back (static_cast<std::uint32_t> (f.rampLeft));
    b.push_back (static_cast<std::uint32_t> (f.mode));
    b.push_back (static_cast<std::uint32_t> (f.oversample));
    b.push_back (f.coefsDirty ? 1u : 0u);
    b.push_back (bitsOf (static_cast<float> (f.sampleRate)));
    return b;
}

// Filter type and factor for a bucket: 0-4 linear (either factor), 5-7 saturating at 2x, 8-10 at 1x.
void setBucket (LadderFilter& f, int bucket, Rng& rng)
{
    if (bucket < 5)
    {
        f.setMode (static_cast<LadderFilter::Mode> (bucket));
        f.setOversample (rng.chance (0.5) ? 2 : 1);
    }
    else if (bucket < 8)
    {
        f.setMode (static_cast<LadderFilter::Mode> (bucket));
        f.setOversample (rng.chance (0.5) ? 2 : 4);
    }
    else
    {
        f.setMode (static_cast<LadderFilter::Mode> (bucket - 3));
        f.setOversample (1);
    }
}

struct JobData
{
    LadderFilter filter;
    std::unique_ptr<CQ7Kern::CoefTrack> track = std::make_unique<CQ7Kern::CoefTrack>();
    std::vector<float> in;
    std::vector<std::uint8_t> flags;
    bool hasFlags = false;
    int count = 0;
    std::uint8_t active = 1, reset = 0;
    int rampedSubChunks = 0;
};

float randomCutoff (Rng& rng)
{
    return std::exp (rng.uni (std::log (5.0f), std::log (40000.0f)));
}

// A chunk's control side as a voice would run it: sub-chunks of one sample, jumps and up to six
// ramps (the fifth and later become rows), cutoffs and resonances beyond both clamps.
void recordChunk (JobData& d, Rng& rng)
{
    struct Slice
    {
        int kind; // 0 ramp, 1 single sample, 2 jump
        int n;
    };
    std::vector<Slice> slices;
    const int ramps = rng.range (0, 6);
    for (int i = 0; i < ramps; ++i)
        slices.push_back ({ 0, 2 });
    for (int i = rng.range (0, 3); i > 0; --i)
        slices.push_back ({ 1, 1 });
    for (int i = rng.range (0, 2); i > 0; --i)
        slices.push_back ({ 2, 1 });
    std::shuffle (slices.begin(), slices.end(), rng.e);
    int total = 0;
    std::vector<Slice> fit;
    for (const Slice& p : slices)
        if (total + p.n <= d.count)
        {
            fit.push_back (p);
            total += p.n;
        }
    if (fit.empty())
        fit.push_back ({ 1, 1 }), total = 1;
    // Spread the remaining samples over ramps and jumps; singles stay single.
    std::vector<int> growable;
    for (size_t i = 0; i < fit.size(); ++i)
        if (fit[i].kind != 1)
            growable.push_back (static_cast<int> (i));
    while (total < d.count)
    {
        if (growable.empty())
        {
            fit.push_back ({ 1, 1 });
            ++total;
            continue;
        }
        const int extra = std::min (d.count - total, rng.range (1, 24));
        fit[static_cast<size_t> (growable[static_cast<size_t> (rng.range (0, static_cast<int> (growable.size()) - 1))])]
            .n += extra;
        total += extra;
    }

    d.track->segmentCount = 0;
    float cutoff = randomCutoff (rng);
    int pos = 0;
    for (const Slice& p : fit)
    {
        if (! rng.chance (0.25))
            cutoff = randomCutoff (rng);
        const float resonance = rng.uni (-0.6f, 1.6f);
        const float scale = rng.chance (0.7) ? 1.0f : rng.uni (0.5f, 1.0f);
        if (p.kind == 2)
            d.filter.coefsDirty = true;
        d.filter.rampTo (cutoff, resonance, scale, p.n);
        d.track->record (d.filter, pos, p.n);
        d.rampedSubChunks += p.kind == 0 && p.n >= 2 ? 1 : 0;
        pos += p.n;
    }
}

// A chunk of a held note: one ramp over the whole chunk, or a few ramps that start together on
// every job of a pass (`cuts`), so the lanes step by plain addition for long runs. `still`: every
// ramp goes to the filter's own cutoff and resonance, so its increments are zero.
void recordSteadyChunk (JobData& d, Rng& rng, const std::vector<int>& cuts, bool still)
{
    d.track->segmentCount = 0;
    int pos = 0;
    for (size_t i = 0; i <= cuts.size() && pos < d.count; ++i)
    {
        const int end = i < cuts.size() ? std::min (cuts[i], d.count) : d.count;
        if (end <= pos)
            continue;
        if (still)
            d.filter.rampTo (d.filter.cutoffHz, d.filter.resonance01, 1.0f, end - pos);
        else
            d.filter.rampTo (randomCutoff (rng), rng.uni (0.0f, 1.2f), 1.0f, end - pos);
        d.track->record (d.filter, pos, end - pos);
        d.rampedSubChunks += end - pos >= 2 ? 1 : 0;
        pos = end;
    }
}

JobData makeJob (int bucket, Rng& rng, int steadyCount = 0, const std::vector<int>& cuts = {}, bool still = false)
{
    JobData d;
    setBucket (d.filter, bucket, rng);
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    d.filter.prepare (rates[rng.range (0, 2)]);

    // History: states, ramps and priming as a running voice leaves them.
    d.filter.rampTo (randomCutoff (rng), rng.uni (0.0f, 1.2f), 1.0f, 1);
    const CQ7Kern::LadderCoefs warm = d.filter.currentCoefs();
    const float level = rng.chance (0.2) ? 6.0f : 1.0f;
    for (int n = rng.range (0, 200); n > 0; --n)
        d.filter.processWith (warm, level * rng.uni (-1.0f, 1.0f));
    if (rng.chance (0.3))
        d.filter.halfBandPrimed = false;

    if (steadyCount > 0)
    {
        d.count = rng.chance (0.85) ? steadyCount : rng.range (1, steadyCount);
        recordSteadyChunk (d, rng, cuts, still);
    }
    else
    {
        d.count = rng.chance (0.1) ? kMaxChunk : rng.range (1, 80);
        recordChunk (d, rng);
    }

    d.in.resize (static_cast<size_t> (d.count));
    for (float& x : d.in)
        x = level * rng.uni (-1.0f, 1.0f);
    d.hasFlags = rng.chance (0.6);
    if (d.hasFlags)
    {
        // Held notes skip or re-prime rarely.
        const double skip = steadyCount > 0 ? 0.01 : 0.15, reprime = steadyCount > 0 ? 0.005 : 0.04;
        d.flags.resize (static_cast<size_t> (d.count));
        for (auto& f : d.flags)
            f = static_cast<std::uint8_t> ((rng.chance (1.0 - skip) ? LadderJob::kProcess : 0) |
                                           (rng.chance (reprime) ? LadderJob::kReprime : 0));
        if (d.count > 10 && rng.chance (0.5))
            d.flags[10] = LadderJob::kProcess | LadderJob::kReprime;
    }
    d.active = rng.chance (steadyCount > 0 ? 0.97 : 0.9) ? 1 : 0;
    d.reset = rng.chance (0.5) ? 1 : 0;
    return d;
}

// Output buffers with room past the chunk, so writes beyond a job's count show.
std::vector<std::vector<float>> canaryBuffers (const std::vector<JobData>& data)
{
    std::vector<std::vector<float>> out;
    for (const JobData& d : data)
        out.emplace_back (static_cast<size_t> (d.count + 8), kCanary);
    return out;
}

std::vector<LadderJob> jobsFor (std::vector<JobData>& data, std::vector<LadderFilter>& filters,
                                std::vector<std::vector<float>>& out)
{
    std::vector<LadderJob> jobs;
    for (size_t i = 0; i < data.size(); ++i)
        jobs.push_back ({ &filters[i], data[i].in.data(), data[i].track.get(), out[i].data(),
                          data[i].hasFlags ? data[i].flags.data() : nullptr, data[i].count, data[i].active,
                          data[i].reset });
    return jobs;
}

// Runs the jobs through the batch and, on copies, one by one; every job must give the same
// samples, states and priming in a lane as alone, whatever shares its pass. The one permitted
// difference (a linear or 1x group clears the priming flag of all its filters) is asserted as
// such. Returns the active jobs per bucket.
std::vector<int> expectLanesMatchAlone (std::vector<JobData>& data, const std::string& label)
{
    std::vector<LadderFilter> lanes, alone;
    for (const JobData& d : data)
    {
        lanes.push_back (d.filter);
        alone.push_back (d.filter);
    }
    auto outLanes = canaryBuffers (data), outAlone = canaryBuffers (data);
    auto jobsLanes = jobsFor (data, lanes, outLanes), jobsAlone = jobsFor (data, alone, outAlone);
    const int n = static_cast<int> (data.size());

    std::vector<int> order (static_cast<size_t> (n), -1);
    LadderBatch::runAll (jobsLanes.data(), n, order.data());
    for (const LadderJob& j : jobsAlone)
    {
        if (j.active != 0)
            LadderBatch::runScalar (j);
        else if (j.reset != 0)
            j.filter->halfBandPrimed = false;
    }

    // Which jobs shared a pass: stable order within a bucket, groups of kGroupJobs.
    std::vector<int> inBucket (CQ7Limits::kFilterBuckets, 0);
    std::vector<int> position (static_cast<size_t> (n), -1), bucketOfJob (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
    {
        bucketOfJob[static_cast<size_t> (i)] = LadderBatch::bucketOf (data[static_cast<size_t> (i)].filter);
        if (data[static_cast<size_t> (i)].active != 0)
            position[static_cast<size_t> (i)] = inBucket[static_cast<size_t> (bucketOfJob[static_cast<size_t> (i)])]++;
    }
    std::vector<int> expectOrder;
    for (int b = 0; b < CQ7Limits::kFilterBuckets; ++b)
        for (int i = 0; i < n; ++i)
            if (data[static_cast<size_t> (i)].active != 0 && bucketOfJob[static_cast<size_t> (i)] == b)
                expectOrder.push_back (i);
    EXPECT_TRUE (std::equal (expectOrder.begin(), expectOrder.end(), order.begin())) << label;

    constexpr int kGroup = LadderBatch::kGroupJobs;
    for (int i = 0; i < n; ++i)
    {
        const size_t k = static_cast<size_t> (i);
        SCOPED_TRACE (label + " job " + std::to_string (i) + " bucket " + std::to_string (bucketOfJob[k]));
        EXPECT_EQ (outLanes[k].size(), outAlone[k].size());
        for (size_t j = 0; j < outLanes[k].size(); ++j)
        {
            if (bitsOf (outLanes[k][j]) != bitsOf (outAlone[k][j]))
            {
                ADD_FAILURE() << "sample " << j << ": " << outLanes[k][j] << " against " << outAlone[k][j];
                break;
            }
        }
        for (size_t j = static_cast<size_t> (data[k].count); j < outLanes[k].size(); ++j)
            EXPECT_EQ (outLanes[k][j], kCanary);
        EXPECT_EQ (stateBits (lanes[k]), stateBits (alone[k]));

        const int b = bucketOfJob[k];
        const int p = position[k];
        const int groupStart = p >= 0 ? p / kGroup * kGroup : 0;
        const bool shared = p >= 0 && std::min (kGroup, inBucket[static_cast<size_t> (b)] - groupStart) >= 2;
        if (shared && (b < 5 || b >= 8))
            EXPECT_FALSE (lanes[k].halfBandPrimed) << "a linear or 1x group clears every filter's priming";
        else
            EXPECT_EQ (lanes[k].halfBandPrimed, alone[k].halfBandPrimed);
    }
    return inBucket;
}

// Pass widths by jobs in a bucket: alone, 4, 8 and 16 lanes, and more than one pass.
int widthClass (int jobs)
{
    return jobs <= 1 ? 0 : jobs <= 4 ? 1 : jobs <= 8 ? 2 : jobs <= LadderBatch::kGroupJobs ? 3 : 4;
}
} // namespace

// Random jobs as voices make them: sub-chunks of one sample, jumps, many ramps, skipped samples,
// re-primed half-band filters, every bucket, in every pass width.
TEST (LadderBatch, LanesEqualScalar)
{
    const int sizes[] = { 1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 20 };
    constexpr int kSizes = static_cast<int> (std::size (sizes));
    const int kCases = CQ7Limits::kFilterBuckets * kSizes * 10;
    int coverage[CQ7Limits::kFilterBuckets][5] = {};
    int rampCoverage[7] = {};

    for (int c = 0; c < kCases; ++c)
    {
        Rng rng (0xC0FFEEu + static_cast<unsigned> (c) * 7919u);
        const int bucket = c % CQ7Limits::kFilterBuckets;
        const int groupSize = sizes[(c / CQ7Limits::kFilterBuckets) % kSizes];

        std::vector<JobData> data;
        for (int i = 0; i < groupSize; ++i)
            data.push_back (makeJob (bucket, rng));
        for (int i = rng.chance (0.3) ? rng.range (1, 3) : 0; i > 0; --i)
            data.push_back (makeJob (rng.range (0, CQ7Limits::kFilterBuckets - 1), rng));
        std::shuffle (data.begin(), data.end(), rng.e);

        const std::vector<int> inBucket = expectLanesMatchAlone (data, "case " + std::to_string (c));
        coverage[bucket][widthClass (inBucket[static_cast<size_t> (bucket)])] += 1;
        for (const JobData& d : data)
            rampCoverage[std::min (d.rampedSubChunks, 6)] += 1;
        if (HasFailure())
            break;
    }

    for (int b = 0; b < CQ7Limits::kFilterBuckets; ++b)
        for (int w = 0; w < 5; ++w)
            EXPECT_GT (coverage[b][w], 0) << "bucket " << b << ", width class " << w;
    for (int r = 0; r <= 6; ++r)
        EXPECT_GT (rampCoverage[r], 0) << r << " ramped sub-chunks";
}

// Held notes: every job of a pass ramps over the same stretches, so the lanes run long plain
// stretches, broken by a shorter job, a skipped or re-primed sample, or a job that sits out.
TEST (LadderBatch, HeldNotesEqualScalar)
{
    const int sizes[] = { 2, 4, 6, 8, 11, 16 };
    int plainJobs = 0;
    for (int c = 0; c < 6 * CQ7Limits::kFilterBuckets * 4; ++c)
    {
        Rng rng (0xBEEFu + static_cast<unsigned> (c) * 104729u);
        const int bucket = c % CQ7Limits::kFilterBuckets;
        const int groupSize = sizes[(c / CQ7Limits::kFilterBuckets) % 6];
        const int count = rng.chance (0.5) ? kMaxChunk : rng.range (2, 120);
        std::vector<int> cuts;
        for (int i = rng.range (0, 2); i > 0; --i)
            cuts.push_back (rng.range (1, count));
        std::sort (cuts.begin(), cuts.end());

        std::vector<JobData> data;
        for (int i = 0; i < groupSize; ++i)
        {
            data.push_back (makeJob (bucket, rng, count, cuts));
            plainJobs += data.back().hasFlags ? 0 : 1;
        }
        expectLanesMatchAlone (data, "held case " + std::to_string (c));
        if (HasFailure())
            break;
    }
    EXPECT_GT (plainJobs, 100);
}

// Held notes whose cutoff and resonance stay put: when no lane's coefficients move, a plain run
// makes the stages' coefficient terms once; one moving lane among them sends the pass the
// stepping way. Every linear type in passes of four, eight and sixteen, whole chunks and ramps
// cut in two.
TEST (LadderBatch, StillRampsEqualScalar)
{
    const int sizes[] = { 2, 4, 7, 8, 12, 16 };
    int stillPasses = 0;
    for (int c = 0; c < 5 * 6 * 6; ++c)
    {
        Rng rng (0x5711u + static_cast<unsigned> (c) * 6151u);
        const int bucket = c % 5;
        const int groupSize = sizes[(c / 5) % 6];
        const int count = rng.chance (0.5) ? 32 : rng.range (2, kMaxChunk);
        std::vector<int> cuts;
        if (rng.chance (0.3))
            cuts.push_back (rng.range (1, count));
        const bool allStill = (c / 30) % 2 == 0;

        std::vector<JobData> data;
        bool still = true;
        for (int i = 0; i < groupSize; ++i)
        {
            const bool s = allStill || rng.chance (0.7);
            data.push_back (makeJob (bucket, rng, count, cuts, s));
            still = still && s;
        }
        stillPasses += still ? 1 : 0;
        expectLanesMatchAlone (data, "still case " + std::to_string (c));
        if (HasFailure())
            break;
    }
    EXPECT_GT (stillPasses, 90);
}

// Passes of two to four "LP24" filters run both stages side by side, a sample apart: every chunk
// length around the staging blocks, with ramps that end on a block's last sample, on its first, or
// on the chunk's end, must still give the one-voice filter's samples and states.
TEST (LadderBatch, TwoStageLowPassPassesEqualScalar)
{
    const int counts[] = { 1, 2, 3, 15, 16, 17, 18, 31, 32, 33, 47, 48, 49, 64, 65, kMaxChunk };
    int plainPasses = 0;
    int c = 0;
    for (const int count : counts)
        for (int groupSize = 2; groupSize <= 4; ++groupSize)
            for (const std::vector<int>& cuts :
                 std::vector<std::vector<int>> { {}, { 1 }, { 16 }, { 17 }, { count - 1 }, { 15, 32 } })
            {
                Rng rng (0x1B24u + static_cast<unsigned> (c++) * 7727u);
                std::vector<JobData> data;
                bool plain = true;
                for (int i = 0; i < groupSize; ++i)
                {
                    data.push_back (makeJob (LadderFilter::LP24, rng, count, cuts));
                    if (c % 2 == 0)
                    {
                        // Every sample processed: the pass runs plain wherever the ramps allow.
                        data.back().hasFlags = false;
                        data.back().active = 1;
                    }
                    plain = plain && ! data.back().hasFlags && data.back().active != 0;
                }
                plainPasses += plain ? 1 : 0;
                expectLanesMatchAlone (data, "count " + std::to_string (count) + " case " + std::to_string (c));
                if (HasFailure())
                    return;
            }
    EXPECT_GT (plainPasses, 100);
}

// A sample with its process bit clear writes nothing and leaves the states alone, while the
// coefficient ramp moves on past it. Checked in a lane pass with an empty fourth lane and alone.
TEST (LadderBatch, SkippedSamplesWriteNothingAndKeepStates)
{
    constexpr int kCount = 48;
    for (const int jobsInPass : { 1, 3 })
    {
        for (const auto mode : { LadderFilter::LP24, LadderFilter::Diode, LadderFilter::Ladder })
        {
            for (const int factor : { 1, 2 })
            {
                SCOPED_TRACE (std::to_string (jobsInPass) + " jobs, type " + std::to_string (mode) + ", " +
                              std::to_string (factor) + "x");
                std::vector<LadderFilter> filters (static_cast<size_t> (jobsInPass));
                std::vector<CQ7Kern::CoefTrack> tracks (static_cast<size_t> (jobsInPass));
                std::vector<std::vector<float>> in, out;
                std::vector<std::vector<std::uint8_t>> flags;
                std::vector<LadderFilter> reference;
                std::vector<std::vector<CQ7Kern::LadderCoefs>> coefs;
                for (int k = 0; k < jobsInPass; ++k)
                {
                    LadderFilter& f = filters[static_cast<size_t> (k)];
                    f.setMode (mode);
                    f.setOversample (factor);
                    f.prepare (48000.0);
                    f.rampTo (400.0f + 100.0f * k, 0.5f, 1.0f, 1);
                    f.rampTo (6000.0f, 0.9f, 1.0f, kCount);
                    reference.push_back (f);
                    // The filter's own ramp, sample by sample.
                    LadderFilter ramp = f;
                    std::vector<CQ7Kern::LadderCoefs> c;
                    for (int j = 0; j < kCount; ++j)
                    {
                        ramp.stepRamp();
                        c.push_back (ramp.currentCoefs());
                    }
                    coefs.push_back (c);
                    tracks[static_cast<size_t> (k)].record (f, 0, kCount);
                    ASSERT_EQ (tracks[static_cast<size_t> (k)].segmentCount, 1);

                    std::vector<float> x (kCount);
                    for (int j = 0; j < kCount; ++j)
                        x[static_cast<size_t> (j)] = 0.8f * std::sin (0.3f * j + k);
                    in.push_back (x);
                    out.emplace_back (kCount, kCanary);
                    std::vector<std::uint8_t> fl (kCount, LadderJob::kProcess);
                    for (int j = 5 + k; j < 12 + k; ++j)
                        fl[static_cast<size_t> (j)] = 0;
                    flags.push_back (fl);
                }
                std::vector<LadderJob> jobs;
                for (int k = 0; k < jobsInPass; ++k)
                    jobs.push_back ({ &filters[static_cast<size_t> (k)], in[static_cast<size_t> (k)].data(),
                                      &tracks[static_cast<size_t> (k)], out[static_cast<size_t> (k)].data(),
                                      flags[static_cast<size_t> (k)].data(), kCount, 1, 0 });
                int order[4];
                LadderBatch::runAll (jobs.data(), jobsInPass, order);

                for (int k = 0; k < jobsInPass; ++k)
                {
                    LadderFilter& ref = reference[static_cast<size_t> (k)];
                    for (int j = 0; j < kCount; ++j)
                    {
                        const float got = out[static_cast<size_t> (k)][static_cast<size_t> (j)];
                        if (flags[static_cast<size_t> (k)][static_cast<size_t> (j)] == 0)
                        {
                            EXPECT_EQ (got, kCanary) << "sample " << j;
                            continue;
                        }
                        const float want = ref.processWith (coefs[static_cast<size_t> (k)][static_cast<size_t> (j)],
                                                            in[static_cast<size_t> (k)][static_cast<size_t> (j)]);
                        EXPECT_EQ (bitsOf (got), bitsOf (want)) << "lane " << k << " sample " << j;
                    }
                    EXPECT_EQ (filters[static_cast<size_t> (k)].svfS3, ref.svfS3);
                    EXPECT_EQ (filters[static_cast<size_t> (k)].diodeY4, ref.diodeY4);
                    EXPECT_EQ (filters[static_cast<size_t> (k)].moogS2, ref.moogS2);
                    EXPECT_EQ (filters[static_cast<size_t> (k)].downDelay, ref.downDelay);
                }
            }
        }
    }
}

// Groups of sixteen in a bucket, a lone remainder alone: seventeen 1x ladder jobs run as one
// lane pass and one scalar job; 2x jobs of the same type form a bucket of their own.
TEST (LadderBatch, GroupsOfSixteenAndLoneJobs)
{
    static_assert (LadderBatch::kGroupJobs == 16);
    struct Row
    {
        int ladders1x, ladders2x, diodes1x;
        long kernelJobs, scalarJobs;
    };
    const Row rows[] = {
        { 5, 0, 0, 5, 0 },  { 4, 0, 0, 4, 0 },   { 1, 1, 1, 0, 3 },   { 3, 2, 0, 5, 0 },
        { 9, 0, 3, 12, 0 }, { 17, 0, 0, 16, 1 }, { 16, 1, 0, 16, 1 }, { 33, 0, 2, 34, 1 },
    };
    for (const Row& row : rows)
    {
        std::vector<LadderFilter> filters;
        auto add = [&filters] (LadderFilter::Mode m, int factor, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                LadderFilter f;
                f.setMode (m);
                f.setOversample (factor);
                f.prepare (48000.0);
                f.rampTo (1000.0f, 0.3f, 1.0f, 1);
                filters.push_back (f);
            }
        };
        add (LadderFilter::Ladder, 1, row.ladders1x);
        add (LadderFilter::Ladder, 2, row.ladders2x);
        add (LadderFilter::Diode, 1, row.diodes1x);
        // Linear jobs are not counted.
        add (LadderFilter::LP12, 1, 3);

        CQ7Kern::CoefTrack track;
        float in[16] = { 1.0f }, out[64][16];
        ASSERT_LE (row.ladders1x + row.ladders2x + row.diodes1x + 3, 64);
        std::vector<LadderJob> jobs;
        for (size_t i = 0; i < filters.size(); ++i)
        {
            track.record (filters[i], 0, 16);
            jobs.push_back ({ &filters[i], in, &track, out[i], nullptr, 16, 1, 0 });
        }
        LadderBatch::statsForTests.kernelJobs = 0;
        LadderBatch::statsForTests.scalarJobs = 0;
        LadderBatch::statsForTests.enabled = true;
        std::vector<int> order (jobs.size());
        LadderBatch::runAll (jobs.data(), static_cast<int> (jobs.size()), order.data());
        LadderBatch::statsForTests.enabled = false;
        EXPECT_EQ (LadderBatch::statsForTests.kernelJobs.load(), row.kernelJobs);
        EXPECT_EQ (LadderBatch::statsForTests.scalarJobs.load(), row.scalarJobs);
        LadderBatch::statsForTests.kernelJobs = 0;
        LadderBatch::statsForTests.scalarJobs = 0;
    }
}
