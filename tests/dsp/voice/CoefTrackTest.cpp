/*
 * Checks that a recorded track of filter coefficients replays exactly what the filter's own ramp
 * would have produced. For each sub-chunk the filter gets a new target through rampTo, and record
 * then moves that ramp into the track, as a segment or as one row per sample. The track is read
 * back by the four-lane reader and by the scalar runner, and both are held to a copy of the filter
 * stepped sample by sample. Comparisons are exact, since the ways of running a filter must agree
 * to the last bit. The last two tests cover empty sub-chunks and skipped jobs.
 */
#include "dsp/voice/CQ7CoefTrack.h"
#include "dsp/voice/CQ7LadderKernels.h"
#include "dsp/voice/LadderBatch.h"
#include "dsp/voice/LadderFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using CQ7Kern::LadderCoefs;

// Compares bytes, so 0.0 and -0.0 count as different.
bool sameBits (const LadderCoefs& a, const LadderCoefs& b)
{
    return std::memcmp (&a, &b, sizeof (LadderCoefs)) == 0;
}

// One control sub-chunk as the voice issues it.
struct SubChunk
{
    int n;
    float cutoff;
    float resonance;
    bool jump; // a recompute is pending (as after preparing)
};

// The four-lane reader's view of lane 0 of a pass holding `track`: every member at every sample.
std::vector<LadderCoefs> readThroughLanes (const CQ7Kern::CoefTrack& track, int length)
{
    using V = CQ7Simd::F4;
    CQ7Kern::LanePtrs<4> p;
    p.laneCount = 2;
    for (int k = 0; k < 4; ++k)
    {
        // Lanes 1 to 3 have length 0 but still get valid pointers, to the shared zero input and
        // the dummy track, because the four lanes are read together.
        p.length[k] = k == 0 ? length : 0;
        p.in[k] = &LadderBatch::zeroIn;
        p.track[k] = k == 0 ? &track : &LadderBatch::dummyTrack;
    }
    CQ7Kern::LaneIO<V> io;
    io.init (p);
    CQ7Kern::CoefLanes<V, &LadderCoefs::g, &LadderCoefs::svfR, &LadderCoefs::resonance01> l1;
    CQ7Kern::CoefLanes<V, &LadderCoefs::diodeA, &LadderCoefs::diodeB, &LadderCoefs::diodeFb> l2;
    CQ7Kern::CoefLanes<V, &LadderCoefs::steinerFb, &LadderCoefs::moogG, &LadderCoefs::moogG4> l3;
    // Each reader carries three members, so ten members need a fourth reader; g only fills its two
    // spare places and is not read from there.
    CQ7Kern::CoefLanes<V, &LadderCoefs::moogK, &LadderCoefs::g, &LadderCoefs::g> l4;
    l1.init (p, io);
    l2.init (p, io);
    l3.init (p, io);
    l4.init (p, io);
    std::vector<LadderCoefs> out (static_cast<size_t> (length));
    for (int j = 0; j < length; ++j)
    {
        // The rows for sample j are set before the four readers, all initialised with this io, are
        // asked for that sample.
        io.setRows (j);
        const auto a = l1.at (j);
        const auto b = l2.at (j);
        const auto c = l3.at (j);
        const auto d = l4.at (j);
        LadderCoefs& o = out[static_cast<size_t> (j)];
        o.g = a.a[0];
        o.svfR = a.b[0];
        o.resonance01 = a.c[0];
        o.diodeA = b.a[0];
        o.diodeB = b.b[0];
        o.diodeFb = b.c[0];
        o.steinerFb = c.a[0];
        o.moogG = c.b[0];
        o.moogG4 = c.c[0];
        o.moogK = d.a[0];
        // The empty lane reads the default set throughout.
        EXPECT_EQ (a.a[1], LadderCoefs {}.g);
        EXPECT_EQ (b.b[3], LadderCoefs {}.diodeB);
    }
    return out;
}

// The filter's own ramp, sample by sample: what every consumer of a track must reproduce.
std::vector<LadderCoefs> ownProgression (LadderFilter f, const std::vector<SubChunk>& plan)
{
    std::vector<LadderCoefs> out;
    for (const SubChunk& s : plan)
    {
        // Makes the next rampTo take its target at once instead of gliding, as the first one after
        // prepare does.
        if (s.jump)
            f.coefsDirty = true;
        f.rampTo (s.cutoff, s.resonance, 1.0f, s.n);
        for (int i = 0; i < s.n; ++i)
        {
            // The step comes before the read, so the first value has already left the old
            // coefficients and the n-th one is the target itself.
            f.stepRamp();
            out.push_back (f.currentCoefs());
        }
    }
    return out;
}
} // namespace

TEST (CoefTrack, SegmentsAndRowsFollowTheFilterRamp)
{
    struct Case
    {
        const char* what;
        std::vector<SubChunk> plan;
        // Ramps of two or more samples become segments, up to four per track. Single samples,
        // jumps and later ramps become rows: lengths 1, 1, 30 give one segment, and six ramps give
        // four.
        int expectSegments;
    };
    const std::vector<Case> cases = {
        { "one whole-chunk ramp", { { 32, 3000.0f, 0.5f, false } }, 1 },
        { "single samples are rows",
          { { 1, 800.0f, 0.1f, false }, { 1, 900.0f, 0.2f, false }, { 30, 2500.0f, 0.9f, false } },
          1 },
        { "a jump is rows", { { 8, 5000.0f, 0.3f, true }, { 8, 200.0f, 1.4f, false } }, 1 },
        { "fifth and sixth ramps are rows",
          { { 4, 300.0f, 0.0f, false },
            { 5, 600.0f, 0.2f, false },
            { 6, 1200.0f, 0.4f, false },
            { 7, 2400.0f, 0.6f, false },
            { 8, 4800.0f, 0.8f, false },
            { 2, 9600.0f, 1.0f, false } },
          4 },
        { "two-sample ramps and a steady cutoff",
          { { 2, 1000.0f, 0.5f, false }, { 2, 1000.0f, 0.5f, false }, { 3, 1000.0f, -0.4f, false } },
          3 },
        { "clamped cutoffs and resonances",
          { { 10, 5.0f, -3.0f, false }, { 10, 90000.0f, 7.0f, false }, { 1, 20.0f, 0.98f, false } },
          2 },
    };
    for (const auto mode : { LadderFilter::LP24, LadderFilter::Ladder, LadderFilter::Diode })
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE (c.what);
            LadderFilter f;
            f.setMode (mode);
            f.prepare (48000.0);
            f.rampTo (1500.0f, 0.25f, 1.0f, 4); // the jump after preparing
            // Copied after the jump, so the reference and the recorded filter set out from the
            // same coefficients.
            const LadderFilter start = f;
            const std::vector<LadderCoefs> expected = ownProgression (start, c.plan);

            CQ7Kern::CoefTrack track;
            int pos = 0;
            for (const SubChunk& s : c.plan)
            {
                if (s.jump)
                    f.coefsDirty = true;
                f.rampTo (s.cutoff, s.resonance, 1.0f, s.n);
                // Must follow each rampTo before the next one, because it takes the ramp pending
                // in the filter and uses it up. pos is where the sub-chunk starts in the track.
                track.record (f, pos, s.n);
                pos += s.n;
            }
            EXPECT_EQ (track.segmentCount, c.expectSegments);
            // Each sample is covered once: segments where they are, rows for the rest.
            std::vector<int> cover (static_cast<size_t> (pos), 0);
            for (int s = 0; s < track.segmentCount; ++s)
            {
                EXPECT_GE (track.segments[s].length, 2);
                for (int i = 0; i < track.segments[s].length; ++i)
                    ++cover[static_cast<size_t> (track.segments[s].start + i)];
                EXPECT_TRUE (
                    sameBits (track.segments[s].to,
                              expected[static_cast<size_t> (track.segments[s].start + track.segments[s].length - 1)]))
                    << "the last sample of a ramp is exactly its target";
            }
            // 0 marks a sample held as a row and 1 a sample in a segment; 2 would mean that two
            // segments overlap.
            for (int j = 0; j < pos; ++j)
                EXPECT_LE (cover[static_cast<size_t> (j)], 1);

            const std::vector<LadderCoefs> lanes = readThroughLanes (track, pos);
            for (int j = 0; j < pos; ++j)
                EXPECT_TRUE (sameBits (lanes[static_cast<size_t> (j)], expected[static_cast<size_t> (j)]))
                    << "sample " << j;
            // The scalar consumer: processWith fed the filter's own progression gives the same
            // samples, so it read the same coefficients (each type reads its own members).
            for (const auto probe :
                 { LadderFilter::LP24, LadderFilter::Steiner, LadderFilter::Diode, LadderFilter::Ladder })
            {
                LadderFilter viaTrack = start, reference = start;
                // Writing the field directly changes the type alone, so both copies keep the
                // coefficients and state of start.
                viaTrack.mode = reference.mode = probe;
                std::vector<float> in (static_cast<size_t> (pos)), out (static_cast<size_t> (pos));
                // The signal must not be silent: with zero input and cleared state, wrong
                // coefficients could still give matching output.
                for (int j = 0; j < pos; ++j)
                    in[static_cast<size_t> (j)] = 0.6f * std::sin (0.37f * static_cast<float> (j)) + 0.2f;
                // The last three values are the length, the active flag and the reset flag.
                const LadderJob job { &viaTrack, in.data(), &track, out.data(), nullptr, pos, 1, 0 };
                LadderBatch::runScalar (job);
                // The reference carries state from sample to sample, so it has to run once, in
                // order, from sample 0.
                for (int j = 0; j < pos; ++j)
                    EXPECT_EQ (out[static_cast<size_t> (j)],
                               reference.processWith (expected[static_cast<size_t> (j)], in[static_cast<size_t> (j)]))
                        << "type " << probe << " sample " << j;
            }
            // The filter ends where its own progression ends.
            EXPECT_TRUE (sameBits (f.currentCoefs(), expected.back()));
            // Recording runs the ramp to its end, so the next rampTo starts from the target
            // reached here.
            EXPECT_EQ (f.rampLeft, 0);
        }
    }
}

TEST (CoefTrack, NothingRecordedForEmptySubChunks)
{
    LadderFilter f;
    f.prepare (48000.0);
    // Uses up the jump that follows prepare, so that the ramp to 2000 below is a real one with 8
    // samples left.
    f.rampTo (1000.0f, 0.1f, 1.0f, 1);
    CQ7Kern::CoefTrack track;
    // A marker value: it survives only if the empty record writes no row.
    track.perSample[0].g = 7.0f;
    f.rampTo (2000.0f, 0.1f, 1.0f, 8);
    track.record (f, 0, 0);
    EXPECT_EQ (track.segmentCount, 0);
    EXPECT_EQ (track.perSample[0].g, 7.0f);
    EXPECT_EQ (f.rampLeft, 8) << "the ramp is left for a later record";
}

// A skipped job with `reset` only makes its half-band filters prime again; a skipped job
// without it is not touched at all.
TEST (CoefTrack, InactiveJobsTouchOnlyThePriming)
{
    struct Row
    {
        std::uint8_t reset;
        bool primedAfter;
    };
    for (const Row row : { Row { 1, false }, Row { 0, true } })
    {
        LadderFilter f;
        f.setMode (LadderFilter::Diode);
        f.setOversample (2);
        f.prepare (48000.0);
        f.rampTo (1000.0f, 0.5f, 1.0f, 1);
        CQ7Kern::CoefTrack track;
        track.record (f, 0, 16);
        const CQ7Kern::LadderCoefs c = f.currentCoefs();
        // Fills the filter with non-zero state and primes its half-band filters, so that a change
        // made by the skipped job would show.
        for (int n = 0; n < 40; ++n)
            f.processWith (c, 0.25f * static_cast<float> (n % 7) - 0.5f);
        // This ramp is deliberately left unrecorded: its 16 remaining samples must still be
        // pending after the skipped job.
        f.rampTo (3000.0f, 0.7f, 1.0f, 16);
        // Without priming here, the row with reset set would pass even if the job did nothing.
        ASSERT_TRUE (f.halfBandPrimed);
        const LadderFilter before = f;

        float in[16] = {}, out[16];
        for (float& o : out)
            o = 123.0f;
        LadderJob job { &f, in, &track, out, nullptr, 16, 0, row.reset };
        // One entry for the single job passed to runAll.
        int order[1];
        LadderBatch::runAll (&job, 1, order);

        EXPECT_EQ (f.halfBandPrimed, row.primedAfter);
        LadderFilter expected = before;
        // The priming flag is the one difference allowed from the snapshot; the target, the ramp
        // and the sampled filter state must match it.
        expected.halfBandPrimed = row.primedAfter;
        EXPECT_EQ (std::memcmp (&f.target, &expected.target, sizeof (f.target)), 0);
        EXPECT_EQ (f.rampLeft, 16);
        EXPECT_TRUE (sameBits (f.currentCoefs(), expected.currentCoefs()));
        for (const auto& [a, b] : { std::pair { f.diodeY1, expected.diodeY1 },
                                    { f.diodeY4, expected.diodeY4 },
                                    { f.upState[0], expected.upState[0] },
                                    { f.downState[3], expected.downState[3] },
                                    { f.downDelay, expected.downDelay } })
            EXPECT_EQ (a, b);
        for (float o : out)
            EXPECT_EQ (o, 123.0f);
    }
}
