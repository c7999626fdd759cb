/*
 * Renders FM voices side by side through FMBatch and the same voices one by one through
 * FMVoice::renderQueued, and demands the same bits from both. The comparing tests share one
 * pattern: build voices and inputs from a seeded generator, copy them, hand the originals to the
 * batch as jobs that point into them, render the copies alone, then compare output and running
 * state. Whatever later happens to an original, such as a release, must happen to its copy too.
 * Other tests read the batch's counters to see which groups form. The lane width cap outlasts a
 * call, so tests that set it end by putting it back to 0.
 */
#include "dsp/voice/FMBatch.h"

#include "CQ7Limits.h"
#include "dsp/voice/FMVoice.h"
#include "dsp/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
using VoiceTest::Access;
constexpr int kMaxChunk = CQ7Limits::kMaxChunkSamples;
constexpr int kOps = CQ7Limits::kFmOperators;

// Wraps one seeded generator. The distributions are built anew for each draw, so nothing but the
// engine's state carries over, and a case that seeds its own Rng can be replayed without the cases
// before it. The order of draws is part of a case: an extra draw shifts the numbers after it. The
// standard fixes the engine's sequence but not the distributions' results, so the values can
// differ between libraries.
struct Rng
{
    std::mt19937 e;
    explicit Rng (unsigned seed) : e (seed) {}
    float uni (float a, float b) { return std::uniform_real_distribution<float> (a, b) (e); }
    double unid (double a, double b) { return std::uniform_real_distribution<double> (a, b) (e); }
    int range (int a, int b) { return std::uniform_int_distribution<int> (a, b) (e); }
    bool chance (double p) { return std::bernoulli_distribution (p) (e); }
};

// Lets floats be compared as bits: 0 and -0 differ, while a NaN equals a NaN of the same bits,
// which == would never grant. The result is widened to 64 bits to fit in one list with the
// operator phases.
std::uint64_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

// Everything rendering may change, as bits; the history as seen from the write index.
std::vector<std::uint64_t> stateBits (FMVoice& fm)
{
    std::vector<std::uint64_t> b;
    for (const auto& op : fm.ops)
    {
        b.push_back (op.phase);
        // (writeIndex + k) & 7 walks the eight-entry ring from the write index on, so from 6 it
        // reads 6, 7, 0, 1 and so on up to 5. Two voices with the same history turned by some
        // places give the same entries, and the index itself is left out for that reason.
        for (int k = 0; k < 8; ++k)
            b.push_back (bitsOf (op.history[(op.writeIndex + k) & 7]));
        b.push_back ((std::uint64_t) op.env.stage);
        b.push_back (bitsOf (op.env.level));
        b.push_back (bitsOf (op.baseFreq));
        b.push_back (bitsOf (op.feedback));
    }
    for (float x : Access::fmOpOut (fm))
        b.push_back (bitsOf (x));
    b.push_back (bitsOf (Access::fmFeedbackMod (fm)));
    for (float x : Access::fmStage2State (fm))
        b.push_back (bitsOf (x));
    b.push_back (bitsOf (Access::fmStage2Delay (fm)));
    for (float x : Access::fmStage4State (fm))
        b.push_back (bitsOf (x));
    b.push_back (bitsOf (Access::fmStage4Delay (fm)));
    b.push_back (Access::fmStage2Primed (fm));
    b.push_back (Access::fmStage4Primed (fm));
    b.push_back (bitsOf (Access::fmLastOut (fm)));
    return b;
}

// One job's inputs, owned by the test.
struct Inputs
{
    std::vector<float> freq, fbMod, out;
    std::vector<std::uint8_t> changed;
};

float pitch (Rng& rng)
{
    // Mostly audible pitches; now and then one whose partials pass the rate many times over.
    return rng.chance (0.1) ? rng.uni (20000.0f, 1.0e6f) : rng.uni (20.0f, 5000.0f);
}

float coefficient (Rng& rng)
{
    // Four equally likely bands, so tiny steps come up as often as large ones; a single uniform
    // draw up to 1 would fall below 0.001 about once in a thousand times. Exactly 1 is a band of
    // its own because it reaches its target in one sample.
    switch (rng.range (0, 3))
    {
        case 0:
            return rng.uni (1e-6f, 1e-3f);
        case 1:
            return rng.uni (1e-3f, 0.1f);
        case 2:
            return 1.0f;
        default:
            return rng.uni (0.1f, 1.0f);
    }
}

// A voice in an arbitrary running state at the given factor.
void randomVoice (FMVoice& fm, Rng& rng, int factor)
{
    // The voice is prepared and given its factor first, then its fields are written directly, so
    // the state needn't be one that playing would reach. The batch thus meets combinations such as
    // a level above 1 or a history that fits no phase.
    fm.prepare (rng.chance (0.5) ? 48000.0 : rng.unid (22050.0, 96000.0));
    fm.setOversampleFactor (factor);
    Access::fmAlgorithm (fm) = rng.range (0, FMVoice::kAlgorithms - 1);
    Access::fmFeedbackBase (fm) = rng.chance (0.3) ? 0.0f : rng.uni (-0.2f, 1.0f);
    Access::fmApplyFeedbackMod (fm, rng.chance (0.5) ? 0.0f : rng.uni (-0.5f, 0.5f));
    for (int k = 0; k < kOps; ++k)
    {
        FMOperator& op = fm.ops[k];
        op.fixed = rng.chance (0.25) ? 1 : 0;
        op.ratio = rng.uni (0.01f, 32.0f);
        op.fixedHz = rng.uni (0.5f, 12000.0f);
        op.baseFreq = pitch (rng);
        op.opLevel = rng.chance (0.2) ? 0.0f : rng.uni (0.0f, 1.0f);
        // Operators 0 and 1 keep the feedback they have at this point. From operator 2 on it is
        // mostly 0 but now and then not, so the batch is also tested where those operators feed
        // back.
        if (k >= 2)
            op.feedback = rng.chance (0.9) ? 0.0f : rng.uni (0.0f, 1.0f);
        op.setPhaseInCycles (rng.unid (0.0, 1.0));
        for (float& h : op.history)
            h = rng.uni (-1.0f, 1.0f);
        op.writeIndex = rng.range (0, 7);
        op.env.stage = rng.range (0, 4);
        op.env.sustain = rng.chance (0.2) ? 0.0f : rng.uni (0.0f, 1.0f);
        // One level in five starts within 0.0002 of the sustain, on either side, so decays close
        // to their end come up often. With a sustain of 0 the level can start slightly below 0.
        op.env.level = rng.chance (0.2) ? op.env.sustain + rng.uni (-2e-4f, 2e-4f) : rng.uni (0.0f, 1.1f);
        op.env.attackCoef = coefficient (rng);
        op.env.decayCoef = coefficient (rng);
        op.env.releaseCoef = coefficient (rng);
        Access::fmOpOut (fm)[k] = rng.uni (-1.0f, 1.0f);
    }
    for (float& s : Access::fmStage2State (fm))
        s = rng.uni (-1.0f, 1.0f);
    for (float& s : Access::fmStage4State (fm))
        s = rng.uni (-1.0f, 1.0f);
    Access::fmStage2Delay (fm) = rng.uni (-1.0f, 1.0f);
    Access::fmStage4Delay (fm) = rng.uni (-1.0f, 1.0f);
    Access::fmStage2Primed (fm) = rng.chance (0.5) ? 1 : 0;
    Access::fmStage4Primed (fm) = rng.chance (0.5) ? 1 : 0;
    Access::fmLastOut (fm) = rng.uni (-1.0f, 1.0f);
}

void randomInputs (Inputs& in, const FMVoice& fm, Rng& rng, int n)
{
    in.freq.assign ((size_t) n, 0.0f);
    in.fbMod.assign ((size_t) n, 0.0f);
    in.changed.assign ((size_t) n, 0);
    // -12345 lies far outside what these voices put out, so a sample the batch did not write
    // stands out.
    in.out.assign ((size_t) n, -12345.0f);

    const int changes = rng.range (0, 3); // none, all, the first, random
    const float from = pitch (rng), to = pitch (rng);
    for (int i = 0; i < n; ++i)
    {
        in.changed[(size_t) i] = changes == 1 || (changes == 2 && i == 0) || (changes == 3 && rng.chance (0.3)) ? 1 : 0;
        // The pitch ramps even where the changed flag is 0, so batch and voice must also agree on
        // how they treat unflagged entries. The last entry stops one step short of the end: from
        // 100 to 200 over 4 samples gives 100, 125, 150, 175.
        in.freq[(size_t) i] = from + (to - from) * (float) i / (float) n;
    }

    const int mods = rng.range (0, 3); // held, ramped, random, with NaNs
    // Mode 0 repeats the voice's current value and so asks for no change. The ramp of mode 1 uses
    // i + 1 and lands on its target: from 0 to 0.4 over 4 samples gives 0.1, 0.2, 0.3, 0.4. In
    // mode 3 a NaN compares unequal to everything, itself included, and batch and voice still have
    // to treat it alike.
    const float held = Access::fmFeedbackMod (fm);
    const float target = rng.uni (-0.5f, 1.0f);
    for (int i = 0; i < n; ++i)
    {
        float m = held;
        if (mods == 1)
            m = held + (target - held) * (float) (i + 1) / (float) n;
        else if (mods == 2)
            m = rng.chance (0.7) ? m : rng.uni (-1.0f, 1.0f);
        else if (mods == 3)
            m = rng.chance (0.2) ? std::numeric_limits<float>::quiet_NaN() : rng.uni (-1.0f, 1.0f);
        in.fbMod[(size_t) i] = m;
    }
}

// Fills a job with pointers, not copies: the voice and its inputs must stay where they are until
// the batch has run, so the vectors holding them may not grow or be shuffled after this. The count
// comes from freq alone, and the other three arrays must be as long.
FMJob jobOf (FMVoice& fm, Inputs& in)
{
    FMJob job;
    job.voice = &fm;
    job.freq = in.freq.data();
    job.fbMod = in.fbMod.data();
    job.freqChanged = in.changed.data();
    job.out = in.out.data();
    job.count = (int) in.freq.size();
    return job;
}

// Four voices of one length and factor share a group; up to three more jobs of other lengths or
// factors join the same call. Every voice must end as its twin rendered one by one.
TEST (FMBatch, LanesEqualScalar)
{
    constexpr int kCases = 1200;
    const int factors[] = { 1, 2, 4 };
    int checkedVoices = 0;
    for (int c = 0; c < kCases; ++c)
    {
        Rng rng (7001u + (unsigned) c);
        const int factor = factors[c % 3];
        // The first 12 cases pair each factor with each length from 1 to 4, since c % 3 and c % 4
        // together run through all 12 combinations. Later cases draw their length.
        const int n = c < 12 ? 1 + c % 4 : rng.range (1, kMaxChunk);
        const int extra = rng.range (0, 3);
        const int jobs = 4 + extra;

        std::vector<FMVoice> batched ((size_t) jobs), alone;
        std::vector<Inputs> in ((size_t) jobs), reference;
        for (int j = 0; j < jobs; ++j)
        {
            const bool inGroup = j < 4;
            // Group members take the common factor without a draw. The extra jobs may match it or
            // not and have lengths of their own, so some miss the group by length, some by factor,
            // and now and then one fits it.
            const int f = inGroup || rng.chance (0.5) ? factor : factors[rng.range (0, 2)];
            const int len = inGroup ? n : rng.range (1, kMaxChunk);
            randomVoice (batched[(size_t) j], rng, f);
            randomInputs (in[(size_t) j], batched[(size_t) j], rng, len);
        }
        // Shuffle the group's members among the others.
        for (int j = jobs - 1; j > 0; --j)
        {
            // A Fisher-Yates shuffle that swaps voice and inputs as a pair. It has to come before
            // the copies and the job list, because both go by the final index j.
            const int k = rng.range (0, j);
            std::swap (batched[(size_t) j], batched[(size_t) k]);
            std::swap (in[(size_t) j], in[(size_t) k]);
        }
        alone = batched;
        reference = in;

        std::vector<FMJob> list;
        for (int j = 0; j < jobs; ++j)
            list.push_back (jobOf (batched[(size_t) j], in[(size_t) j]));
        std::vector<int> order ((size_t) jobs);
        FMBatch::runAll (list.data(), jobs, order.data());

        for (int j = 0; j < jobs; ++j)
        {
            SCOPED_TRACE (testing::Message() << "case " << c << " job " << j);
            Inputs& r = reference[(size_t) j];
            alone[(size_t) j].renderQueued (r.freq.data(), r.fbMod.data(), r.changed.data(), r.out.data(),
                                            (int) r.out.size());
            const auto& got = in[(size_t) j].out;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ (bitsOf (got[i]), bitsOf (r.out[i]))
                    << "sample " << i << ": " << got[i] << " vs " << r.out[i];
            // Equal output isn't enough: a wrong phase or filter state may not show until a later
            // chunk, so the state left behind is compared too.
            const auto a = stateBits (batched[(size_t) j]);
            const auto b = stateBits (alone[(size_t) j]);
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ (a[i], b[i]) << "state entry " << i;
            ++checkedVoices;
        }
    }
    EXPECT_GE (checkedVoices, 4 * kCases);
}

// A chord as a part plays it: one sound (algorithm, operator settings, envelope states) on
// voices of different pitches, so muted modulators, shared sines and held envelopes all occur;
// the DC stage in a random running state.
void chordVoice (FMVoice& fm, const FMVoice& sound, Rng& rng)
{
    fm = sound;
    const float f = pitch (rng);
    for (auto& op : fm.ops)
        op.baseFreq = f;
    auto& dc = Access::fmDc (fm);
    dc.prepare (48000.0);
    // holdLength is read after prepare. The end values (0 for the first argument, 1 for the fade
    // level, 0 for the hold) are drawn often, so voices at rest there share groups with voices in
    // between.
    dc.restore (rng.chance (0.3) ? 0.0f : rng.uni (-0.5f, 0.5f), rng.chance (0.5) ? 1.0f : rng.uni (0.0f, 1.0f),
                rng.chance (0.5) ? 0 : rng.range (0, dc.holdLength()));
}

FMVoice chordSound (Rng& rng, int factor)
{
    FMVoice sound;
    randomVoice (sound, rng, factor);
    for (int k = 0; k < kOps; ++k)
    {
        FMOperator& op = sound.ops[k];
        op.setPhaseInCycles (rng.chance (0.5) ? 0.0 : rng.unid (0.0, 1.0));
        if (rng.chance (0.4))
            op.opLevel = 0.0f;
        if (rng.chance (0.3))
            op.ratio = 1.0f;
        op.feedback = k >= 2 && rng.chance (0.8) ? 0.0f : op.feedback;
        switch (rng.range (0, 3))
        {
            case 0: // held at its sustain
                op.env.stage = EnvelopeADSR::sustainStage;
                break;
            case 1: // a slow decay that has stopped moving in single precision
                // The step is (0.252 - 0.25) * 3e-6 = 6e-9, while floats near 0.252 lie 2^-25,
                // about 3e-8, apart. The step is less than half of that, so the new level rounds
                // back to the old one: the stage is still decay, yet the level stands still above
                // its sustain.
                op.env.stage = EnvelopeADSR::decay;
                op.env.sustain = 0.25f;
                op.env.level = 0.252f;
                op.env.decayCoef = 3.0e-6f;
                break;
            default:
                break;
        }
    }
    return sound;
}

// Groups of 16, 8 and 4 (as far as the machine runs them) and voices left over, with and
// without the finishing stage: every voice ends as its twin rendered one by one and, where
// asked, finished by FMVoice::finishSample.
TEST (FMBatch, EveryWidthEqualsScalar)
{
    const int factors[] = { 1, 2, 4 };
    int checkedVoices = 0;
    for (int width : { 16, 8, 4 })
    {
        FMBatch::limitWidthForTests (width);
        for (int c = 0; c < 150; ++c)
        {
            Rng rng (9100u + (unsigned) (c + 1000 * width));
            const int factor = factors[c % 3];
            const int n = rng.range (1, kMaxChunk);
            // From a single voice up to two full groups with three left over: for width 4, 1 to 11
            // jobs.
            const int jobs = rng.range (1, 2 * width + 3);
            const bool chord = c % 2 == 0;
            const int finishing = rng.range (0, 2); // none, all, some
            const FMVoice sound = chordSound (rng, factor);

            std::vector<FMVoice> batched ((size_t) jobs), alone;
            std::vector<Inputs> in ((size_t) jobs), reference;
            std::vector<FMJob> list;
            for (int j = 0; j < jobs; ++j)
            {
                FMVoice& v = batched[(size_t) j];
                if (chord)
                    chordVoice (v, sound, rng);
                else
                    randomVoice (v, rng, factor);
                randomInputs (in[(size_t) j], v, rng, n);
            }
            alone = batched;
            reference = in;
            for (int j = 0; j < jobs; ++j)
            {
                list.push_back (jobOf (batched[(size_t) j], in[(size_t) j]));
                list.back().finish = finishing == 1 || (finishing == 2 && rng.chance (0.5));
            }
            std::vector<int> order ((size_t) jobs);
            FMBatch::runAll (list.data(), jobs, order.data());

            for (int j = 0; j < jobs; ++j)
            {
                SCOPED_TRACE (testing::Message() << "width " << width << " case " << c << " job " << j);
                FMVoice& a = alone[(size_t) j];
                FMVoice& b = batched[(size_t) j];
                Inputs& r = reference[(size_t) j];
                a.renderQueued (r.freq.data(), r.fbMod.data(), r.changed.data(), r.out.data(), n);
                // The twin is finished after its whole chunk is rendered, one sample at a time,
                // with the feedback modulation entry that belongs to the same sample.
                if (list[(size_t) j].finish)
                    for (int i = 0; i < n; ++i)
                        r.out[(size_t) i] = a.finishSample (r.out[(size_t) i], r.fbMod[(size_t) i]);
                // A voice reports as finished just when its job asked for it, so a caller can tell
                // whether finishSample is still due.
                EXPECT_EQ (b.takeFinished(), list[(size_t) j].finish);
                const auto& got = in[(size_t) j].out;
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (bitsOf (got[(size_t) i]), bitsOf (r.out[(size_t) i]))
                        << "sample " << i << ": " << got[(size_t) i] << " vs " << r.out[(size_t) i];
                const auto sa = stateBits (b), sb = stateBits (a);
                for (size_t i = 0; i < sa.size(); ++i)
                    ASSERT_EQ (sa[i], sb[i]) << "state entry " << i;
                const auto& da = Access::fmDc (b);
                const auto& db = Access::fmDc (a);
                ASSERT_EQ (bitsOf (da.tracked()), bitsOf (db.tracked()));
                ASSERT_EQ (bitsOf (da.fadeLevel()), bitsOf (db.fadeLevel()));
                ASSERT_EQ (da.holdLeft(), db.holdLeft());
                ++checkedVoices;
            }
        }
    }
    FMBatch::limitWidthForTests (0);
    EXPECT_GE (checkedVoices, 3 * 150);
}

// The widths that form: full groups of the widest the machine runs, then the rest in one group of
// the narrowest width that holds it, its spare lanes discarded.
TEST (FMBatch, WideGroupsFormFirst)
{
    auto& stats = FMBatch::statsForTests();
    const int widest = FMBatch::laneWidth();
    for (int jobs : { 1, 3, 4, 5, 7, 8, 9, 12, 16, 23 })
    {
        SCOPED_TRACE (jobs);
        std::vector<FMVoice> voices ((size_t) jobs);
        std::vector<Inputs> in ((size_t) jobs);
        std::vector<FMJob> list;
        Rng rng (5u);
        for (int j = 0; j < jobs; ++j)
        {
            randomVoice (voices[(size_t) j], rng, 2);
            randomInputs (in[(size_t) j], voices[(size_t) j], rng, 24);
            list.push_back (jobOf (voices[(size_t) j], in[(size_t) j]));
        }
        std::vector<int> order ((size_t) jobs);
        // The counters are cleared before the call and enabled just around it, so they hold the
        // groups of this one call.
        stats.laneVoices = 0;
        stats.spareLanes = 0;
        stats.enabled = 1;
        FMBatch::runAll (list.data(), jobs, order.data());
        stats.enabled = 0;
        // Full groups of the widest width come first, and the rest go into the smallest of 4, 8 or
        // 16 that holds them. With widest = 8 and 9 jobs, left is 1, width stays 4 and 3 lanes are
        // spare; with 23 jobs, left is 7, width becomes 8 and 1 lane is spare. With left = 0 no
        // second group forms, hence the separate case in the last check.
        const int left = jobs % widest;
        int width = 4;
        while (width < left)
            width *= 2;
        EXPECT_EQ (stats.laneVoices.load(), jobs);
        EXPECT_EQ (stats.spareLanes.load(), left == 0 ? 0 : width - left);
    }
}

// How a call's jobs are ordered and grouped: counted through the batch's stats, the order seen in
// the caller's scratch.
TEST (FMBatch, GroupsFormOnlyFromEqualLengthAndFactor)
{
    // counts and factors run parallel, one entry per job. lanes is the number of voices rendered
    // in lanes, spare the number of lanes left over, and order the job indices as the batch should
    // leave them in the scratch.
    struct Row
    {
        const char* what;
        std::vector<int> counts, factors;
        int lanes, spare;
        std::vector<int> order;
    };
    // The order sorts by length, then by factor, and keeps the list's order among equals. "by
    // length" has one job of 8, two of 16 and two of 32, so three groups of 4 with 3 + 2 + 2 = 7
    // spare lanes. The spare counts hold for a widest width of 4, 8 or 16: six equal jobs make 4 +
    // 2 or one group of 8, with 2 spare either way.
    const Row rows[] = {
        { "three alike", { 64, 64, 64 }, { 1, 1, 1 }, 3, 1, { 0, 1, 2 } },
        { "a fourth fills the group", { 64, 64, 64, 64 }, { 1, 1, 1, 1 }, 4, 0, { 0, 1, 2, 3 } },
        { "factors 2, 2, 4, 4, 4", { 64, 64, 64, 64, 64 }, { 2, 2, 4, 4, 4 }, 5, 3, { 0, 1, 2, 3, 4 } },
        { "by length", { 32, 16, 32, 16, 8 }, { 1, 1, 1, 1, 1 }, 5, 7, { 4, 1, 3, 0, 2 } },
        { "by factor within a length", { 40, 40, 40, 40, 40 }, { 4, 1, 2, 1, 4 }, 5, 7, { 1, 3, 2, 0, 4 } },
        { "all equal keep their order", { 7, 7, 7, 7, 7, 7 }, { 2, 2, 2, 2, 2, 2 }, 6, 2, { 0, 1, 2, 3, 4, 5 } },
        { "groups after sorting", { 9, 30, 9, 30, 30, 9, 30 }, { 1, 1, 1, 1, 1, 1, 1 }, 7, 1, { 0, 2, 5, 1, 3, 4, 6 } },
    };
    auto& stats = FMBatch::statsForTests();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const int jobs = (int) row.counts.size();
        std::vector<FMVoice> voices ((size_t) jobs);
        std::vector<Inputs> in ((size_t) jobs);
        std::vector<FMJob> list;
        Rng rng (3u);
        for (int j = 0; j < jobs; ++j)
        {
            randomVoice (voices[(size_t) j], rng, row.factors[(size_t) j]);
            randomInputs (in[(size_t) j], voices[(size_t) j], rng, row.counts[(size_t) j]);
            list.push_back (jobOf (voices[(size_t) j], in[(size_t) j]));
        }
        // -1 is no job index, so an entry the batch left out would show in the comparison with the
        // expected order.
        std::vector<int> order ((size_t) jobs, -1);
        stats.laneVoices = 0;
        stats.spareLanes = 0;
        stats.enabled = 1;
        FMBatch::runAll (list.data(), jobs, order.data());
        stats.enabled = 0;
        EXPECT_EQ (stats.laneVoices.load(), row.lanes);
        EXPECT_EQ (stats.spareLanes.load(), row.spare);
        EXPECT_EQ (order, row.order);
        for (const auto& job : in)
            EXPECT_NE (job.out.back(), -12345.0f);
    }

    // Nothing counts while the byte is off.
    std::vector<FMVoice> voices (4);
    std::vector<Inputs> in (4);
    std::vector<FMJob> list;
    Rng rng (4u);
    for (int j = 0; j < 4; ++j)
    {
        randomVoice (voices[(size_t) j], rng, 1);
        randomInputs (in[(size_t) j], voices[(size_t) j], rng, 32);
        list.push_back (jobOf (voices[(size_t) j], in[(size_t) j]));
    }
    int order[4];
    // enabled is already 0 after the last row, so a count here could only come from a call that
    // ignores the flag.
    stats.laneVoices = 0;
    FMBatch::runAll (list.data(), 4, order);
    EXPECT_EQ (stats.laneVoices.load(), 0);
}
} // namespace

// Decays and releases that end within a few thousand operator samples, rendered chunk after chunk
// (some voices released on the way): the batch skips the end test only where no lane can end, so
// every stage ends on the sample the voice alone ends it, at every width and factor.
TEST (FMBatch, EnvelopeStagesEndWhereTheVoiceAloneEndsThem)
{
    const int factors[] = { 1, 2, 4 };
    int endedStages = 0;
    for (int width : { 16, 8, 4 })
    {
        FMBatch::limitWidthForTests (width);
        for (int c = 0; c < 6; ++c)
        {
            Rng rng (5300u + (unsigned) (c + 100 * width));
            const int factor = factors[c % 3];
            const int jobs = width;
            std::vector<FMVoice> batched ((size_t) jobs), alone;
            for (auto& v : batched)
            {
                randomVoice (v, rng, factor);
                Access::fmAlgorithm (v) = c % FMVoice::kAlgorithms;
                for (auto& op : v.ops)
                {
                    op.env.stage = rng.chance (0.7) ? EnvelopeADSR::decay : EnvelopeADSR::releaseStage;
                    op.env.sustain = rng.chance (0.2) ? 0.0f : rng.uni (0.0f, 1.0f);
                    // Near an end, or far from it.
                    const float gap = rng.chance (0.3) ? rng.uni (5e-5f, 3e-4f) : rng.uni (0.0f, 1.0f);
                    // gap is the distance to the end of the stage: above the sustain for a decay,
                    // above 0 for a release.
                    op.env.level = op.env.stage == EnvelopeADSR::decay ? op.env.sustain + gap : gap;
                    op.env.decayCoef = rng.chance (0.5) ? rng.uni (1e-4f, 5e-3f) : rng.uni (5e-3f, 0.2f);
                    op.env.releaseCoef = rng.chance (0.5) ? rng.uni (1e-4f, 5e-3f) : rng.uni (5e-3f, 0.2f);
                }
            }
            alone = batched;
            std::vector<Inputs> in ((size_t) jobs), reference ((size_t) jobs);
            // 160 chunks of 32 samples are 5120 samples, or 20480 operator samples at factor 4,
            // which gives stages time to end at many different places within a chunk.
            for (int chunk = 0; chunk < 160; ++chunk)
            {
                const int n = 32;
                std::vector<FMJob> list;
                for (int j = 0; j < jobs; ++j)
                {
                    FMVoice& v = batched[(size_t) j];
                    // Voice j gets its chance in chunk 40 + j, so lanes of one group turn to
                    // release in different chunks. The draw is made once and applied to both
                    // copies. The count of ended stages reads its starting stages after this, so
                    // the release itself doesn't count as an end.
                    if (chunk == 40 + j && rng.chance (0.5))
                    {
                        v.release (CQ7Engine::Stop::release);
                        alone[(size_t) j].release (CQ7Engine::Stop::release);
                    }
                    Inputs& r = in[(size_t) j];
                    r.freq.assign (n, v.ops[0].baseFreq);
                    r.fbMod.assign (n, Access::fmFeedbackMod (v));
                    r.changed.assign (n, 0);
                    r.changed[0] = 1;
                    r.out.assign (n, -12345.0f);
                    reference[(size_t) j] = r;
                    list.push_back (jobOf (v, r));
                }
                std::vector<int> order ((size_t) jobs);
                FMBatch::runAll (list.data(), jobs, order.data());
                for (int j = 0; j < jobs; ++j)
                {
                    SCOPED_TRACE (testing::Message()
                                  << "width " << width << " case " << c << " chunk " << chunk << " job " << j);
                    FMVoice& a = alone[(size_t) j];
                    Inputs& r = reference[(size_t) j];
                    int before[kOps];
                    for (int k = 0; k < kOps; ++k)
                        before[k] = a.ops[k].env.stage;
                    a.renderQueued (r.freq.data(), r.fbMod.data(), r.changed.data(), r.out.data(), n);
                    for (int k = 0; k < kOps; ++k)
                        endedStages += a.ops[k].env.stage != before[k] ? 1 : 0;
                    for (int i = 0; i < n; ++i)
                        ASSERT_EQ (bitsOf (in[(size_t) j].out[(size_t) i]), bitsOf (r.out[(size_t) i]))
                            << "sample " << i;
                    const auto sa = stateBits (batched[(size_t) j]), sb = stateBits (a);
                    for (size_t i = 0; i < sa.size(); ++i)
                        ASSERT_EQ (sa[i], sb[i]) << "state entry " << i;
                }
            }
        }
    }
    FMBatch::limitWidthForTests (0);
    EXPECT_GE (endedStages, 1000);
}

// A part's own batch keeps its groups in their lanes from chunk to chunk. Chunk after chunk, with
// voices joining and leaving, released, re-rated or replaced on the way and chunks whose operator
// samples leave the history ring turned, every output equals the voice rendered alone, the
// carriers' silence reads as the voice's own, and every voice settles to the state of its twin.
TEST (FMBatch, KeptGroupsEqualScalar)
{
    const int factors[] = { 1, 2, 4 };
    int keptChunks = 0, checked = 0;
    for (int width : { 16, 8, 4 })
    {
        FMBatch::limitWidthForTests (width);
        for (int c = 0; c < 12; ++c)
        {
            Rng rng (6100u + (unsigned) (c + 100 * width));
            const int factor = factors[c % 3];
            const int voices = rng.range (1, 16);
            const FMVoice sound = chordSound (rng, factor);
            std::vector<FMVoice> batched ((size_t) voices), alone;
            for (auto& v : batched)
                if (c % 2 == 0)
                    chordVoice (v, sound, rng);
                else
                    randomVoice (v, rng, factor);
            alone = batched;
            // One batch lives through the chunks of a case, since its lanes are what is kept from
            // chunk to chunk. It is declared after the voices and so destroyed before them.
            auto batch = std::make_unique<FMBatch>();
            std::vector<Inputs> in ((size_t) voices), reference ((size_t) voices);
            for (int chunk = 0; chunk < 40; ++chunk)
            {
                SCOPED_TRACE (testing::Message() << "width " << width << " case " << c << " chunk " << chunk);
                // Mostly whole chunks of one length; now and then one of another length.
                const int n = rng.chance (0.8) ? 32 : rng.range (1, 40);
                std::vector<FMJob> list;
                std::vector<int> index;
                for (int j = 0; j < voices; ++j)
                {
                    FMVoice& v = batched[(size_t) j];
                    FMVoice& a = alone[(size_t) j];
                    // Four of the 200 values trigger an event, so a voice meets one in about 50
                    // chunks, and groups stay together long enough in between for keeping to
                    // matter.
                    const int event = rng.range (0, 199);
                    if (event == 0)
                    {
                        v.release (CQ7Engine::Stop::release);
                        a.release (CQ7Engine::Stop::release);
                    }
                    else if (event == 1)
                    {
                        v.setOversampleFactor (factors[rng.range (0, 2)]);
                        a.setOversampleFactor (v.oversampleFactor());
                    }
                    else if (event == 2)
                    {
                        // Replaced whole: the batch must drop the lane, not write it back.
                        randomVoice (a, rng, factor);
                        v = a;
                    }
                    else if (event == 3)
                    {
                        // A direct write to an operator, after settling, as tests and tools make it.
                        const int k = rng.range (0, kOps - 1);
                        // While a voice is kept, the batch holds its running state. settle brings
                        // that back and ends the keeping, so the write lands on current fields and
                        // the next chunk has to load them anew. The twin is rendered alone and
                        // takes the write directly.
                        v.settle();
                        v.ops[k].opLevel = 0.0f;
                        a.ops[k].opLevel = 0.0f;
                    }
                    // A voice that sits out is rendered on neither side, so the pair stays equal
                    // while its group goes on without it.
                    if (rng.chance (0.1))
                        continue; // sits this chunk out
                    Inputs& r = in[(size_t) j];
                    // randomInputs reads the current feedback modulation from the voice it is
                    // given. It gets the twin, because settling v to read it would end the keeping
                    // that is under test.
                    a.settle();
                    randomInputs (r, a, rng, n);
                    if (rng.chance (0.7))
                    {
                        // A held pitch, as a held note gives it.
                        std::fill (r.freq.begin(), r.freq.end(), r.freq[0]);
                        std::fill (r.changed.begin(), r.changed.end(), (std::uint8_t) 0);
                        r.changed[0] = 1;
                    }
                    reference[(size_t) j] = r;
                    list.push_back (jobOf (v, r));
                    list.back().finish = true;
                    // List positions and voice numbers part as soon as a voice sits out: with
                    // voice 2 of 0 to 3 missing, index is 0, 1, 3.
                    index.push_back (j);
                }
                std::vector<int> order (list.size());
                batch->run (list.data(), (int) list.size(), order.data());
                for (size_t i = 0; i < list.size(); ++i)
                {
                    const int j = index[i];
                    SCOPED_TRACE (testing::Message() << "voice " << j);
                    FMVoice& a = alone[(size_t) j];
                    FMVoice& b = batched[(size_t) j];
                    Inputs& r = reference[(size_t) j];
                    a.renderQueued (r.freq.data(), r.fbMod.data(), r.changed.data(), r.out.data(), n);
                    for (int s = 0; s < n; ++s)
                        r.out[(size_t) s] = a.finishSample (r.out[(size_t) s], r.fbMod[(size_t) s]);
                    EXPECT_TRUE (b.takeFinished());
                    // Counts voices still kept in a lane after their chunk. Without the floor at
                    // the end, the test could pass with a batch that keeps nothing.
                    keptChunks += b.isKept() ? 1 : 0;
                    EXPECT_EQ (b.carriersDead(), a.carriersDead());
                    for (int s = 0; s < n; ++s)
                        ASSERT_EQ (bitsOf (in[(size_t) j].out[(size_t) s]), bitsOf (r.out[(size_t) s]))
                            << "sample " << s << ": " << in[(size_t) j].out[(size_t) s] << " vs " << r.out[(size_t) s];
                }
                // Now and then every voice settles mid-way and is compared whole.
                if (rng.chance (0.15) || chunk == 39)
                    for (int j = 0; j < voices; ++j)
                    {
                        FMVoice& b = batched[(size_t) j];
                        // Voices that sat out this chunk are settled and compared as well. After
                        // settle a voice no longer counts as kept, so the next chunk has to take
                        // it into a lane again.
                        b.settle();
                        EXPECT_FALSE (b.isKept());
                        const auto sa = stateBits (b), sb = stateBits (alone[(size_t) j]);
                        for (size_t i = 0; i < sa.size(); ++i)
                            ASSERT_EQ (sa[i], sb[i]) << "voice " << j << " state entry " << i;
                        const auto& da = Access::fmDc (b);
                        const auto& db = Access::fmDc (alone[(size_t) j]);
                        ASSERT_EQ (bitsOf (da.tracked()), bitsOf (db.tracked()));
                        ASSERT_EQ (bitsOf (da.fadeLevel()), bitsOf (db.fadeLevel()));
                        ASSERT_EQ (da.holdLeft(), db.holdLeft());
                        ++checked;
                    }
            }
        }
    }
    FMBatch::limitWidthForTests (0);
    EXPECT_GT (keptChunks, 1000);
    EXPECT_GT (checked, 100);
}

// Held-pitch chunks at 4x run operator by operator in whole-chunk blocks: envelopes free of end
// tests for a whole block or ending their stage inside one, muted modulators stepping on, loud
// carriers that reach the soft clip, the finishing stage armed, off or not asked for, and groups
// with spare lanes. Chunk after chunk every output equals the voice rendered alone, and every
// voice settles to its twin's state.
TEST (FMBatch, BlockRunsEqualScalar)
{
    struct Case
    {
        const char* what;
        int algorithm;      // row
        float feedbackBase; // above 0: the finishing stage armed all chunk
        float carrierLevel; // operator level of every carrier
        int stage;          // every operator's envelope stage
        float gap;          // level - sustain (decay) or level (release) at the start
        float coefficient;  // decay and release coefficient
        bool finish;        // the jobs ask for the finishing stage
        int chunk;          // samples per chunk
        // Every operator at one phase and ratio, the modulators silent and the odd operators held
        // at their sustain: plain carriers share sines and run in their source's loop.
        bool shared = false;
        bool silentModulators = false; // every modulator at level 0 (muted), decaying with the rest
    };
    // At factor 4 a chunk of 32 samples is 128 operator samples, 13 gives 52 and 100 gives 400.
    // Gap and coefficient decide whether stages end: with 2e-5 the gap of operator 0 shrinks by
    // about 6 percent over 24 chunks of 32, while 2e-3 shrinks it a hundredfold in some 2300
    // steps.
    const Case cases[] = {
        { "slow decays free for whole blocks, armed", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 0.5f, 2e-5f, true, 32 },
        { "decays ending inside blocks", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 1.3e-4f, 2e-3f, true, 32 },
        { "releases free and ending, armed", 0, 0.3f, 1.0f, EnvelopeADSR::releaseStage, 0.8f, 3e-4f, true, 32 },
        { "loud parallel carriers clip", 6, 0.5f, 1.0f, EnvelopeADSR::sustainStage, 0.0f, 0.0f, true, 32 },
        { "feedback off: finished per sample", 4, 0.0f, 1.0f, EnvelopeADSR::decay, 0.4f, 1e-4f, true, 32 },
        { "raw output", 7, 0.2f, 0.8f, EnvelopeADSR::decay, 0.4f, 1e-4f, false, 32 },
        { "chunks that end mid-row", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 0.3f, 5e-4f, true, 13 },
        { "long chunks over several blocks", 3, 0.2f, 1.0f, EnvelopeADSR::decay, 0.3f, 5e-5f, true, 100 },
        { "shared sines, slow decays", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 0.5f, 2e-5f, true, 32, true },
        { "shared sines, decays ending inside blocks", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 1.3e-4f, 2e-3f, true, 32,
          true },
        { "shared sines, releases", 6, 0.3f, 0.5f, EnvelopeADSR::releaseStage, 0.8f, 3e-4f, true, 32, true },
        { "shared sines, held and decaying", 6, 0.2f, 0.4f, EnvelopeADSR::decay, 0.4f, 1e-4f, true, 100, true },
        { "three muted decays", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 0.5f, 2e-5f, true, 32, false, true },
        { "three muted decays, some ending", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 2e-3f, 2e-3f, true, 32, false, true },
        // Operator 0 alone with its feedback and a plain carrier pair that shares a sine: one loop
        // for the three, the muted modulators riding in it, over whole and partial blocks.
        { "operator 0 with a shared pair, muted decays riding", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 0.5f, 2e-5f, true,
          100, true, true },
        { "operator 0 with a shared pair, releases", 2, 0.3f, 0.9f, EnvelopeADSR::releaseStage, 0.8f, 3e-5f, true, 32,
          true, true },
        { "operator 0 with a shared pair, held", 2, 0.12f, 0.7f, EnvelopeADSR::sustainStage, 0.0f, 0.0f, true, 13, true,
          true },
        { "operator 0 with a shared pair, some decays ending", 2, 0.12f, 0.9f, EnvelopeADSR::decay, 3e-4f, 4e-4f, true,
          32, true, true },
    };
    int compared = 0, clipped = 0, ended = 0;
    for (int width : { 16, 8, 4 })
    {
        FMBatch::limitWidthForTests (width);
        for (const auto& tc : cases)
            for (const int voices : { width, width - 1, 3 })
            {
                SCOPED_TRACE (testing::Message() << tc.what << ", width " << width << ", voices " << voices);
                Rng rng (8800u + (unsigned) (width + voices));
                FMVoice sound;
                randomVoice (sound, rng, 4);
                Access::fmAlgorithm (sound) = tc.algorithm;
                Access::fmFeedbackBase (sound) = tc.feedbackBase;
                Access::fmApplyFeedbackMod (sound, 0.0f);
                // The algorithm table is flat, with kRowBytes per row. The bytes from kOps on tell
                // the carriers: a non-zero row[kOps + k] makes operator k one, and operator 0
                // counts as one whatever its byte says.
                const std::uint8_t* row = FMVoice::algos() + tc.algorithm * FMVoice::kRowBytes;
                for (int k = 0; k < kOps; ++k)
                {
                    FMOperator& op = sound.ops[k];
                    const bool carrier = k == 0 || row[kOps + k] != 0;
                    // Modulators with even numbers are silent in each case, and those with odd
                    // numbers play at 0.3 unless the case shares sines or asks for silent
                    // modulators. A plain case can thus mix muted and sounding modulators in one
                    // voice.
                    op.opLevel =
                        carrier ? tc.carrierLevel : (k % 2 == 0 || tc.shared || tc.silentModulators ? 0.0f : 0.3f);
                    op.feedback = k >= 2 ? 0.0f : op.feedback;
                    // Shared sines hold the odd operators at their sustain, unless they are muted
                    // modulators that move with the rest.
                    op.env.stage =
                        tc.shared && ! tc.silentModulators && k % 2 == 1 ? EnvelopeADSR::sustainStage : tc.stage;
                    if (tc.shared)
                    {
                        // With fixed off, one ratio, one phase and the single pitch chordVoice
                        // gives a voice, the operators run at the same frequency from the same
                        // point, so their sines are equal unless something modulates them.
                        op.fixed = 0;
                        op.ratio = 2.0f;
                        op.setPhaseInCycles (0.375);
                    }
                    // Held sustains at full level make the parallel carriers loud enough to clip.
                    op.env.sustain = tc.stage == EnvelopeADSR::sustainStage ? 1.0f : 0.25f;
                    // In a decay the distance to the sustain grows with k: a gap of 0.5 puts
                    // operator 0 at about 0.333 and operator 2 at 0.5. The coefficients below grow
                    // with k + 1 as well, so the operators end their stages at different samples.
                    op.env.level = tc.stage == EnvelopeADSR::decay          ? 0.25f + tc.gap * (float) (k + 1) / 6.0f
                                   : tc.stage == EnvelopeADSR::releaseStage ? tc.gap
                                                                            : 1.0f;
                    op.env.decayCoef = tc.coefficient * (float) (k + 1);
                    op.env.releaseCoef = tc.coefficient * (float) (k + 1);
                }
                std::vector<FMVoice> batched ((size_t) voices), alone;
                for (auto& v : batched)
                    chordVoice (v, sound, rng);
                alone = batched;
                auto batch = std::make_unique<FMBatch>();
                for (int chunk = 0; chunk < 24; ++chunk)
                {
                    std::vector<Inputs> in ((size_t) voices), reference;
                    std::vector<FMJob> list;
                    for (int j = 0; j < voices; ++j)
                    {
                        FMVoice& v = batched[(size_t) j];
                        Inputs& r = in[(size_t) j];
                        // The pitch is read from the twin, since the batch may still hold the
                        // running state of v. The modulation of 0 matches the one applied to the
                        // sound above, so the feedback stays at its base for the whole chunk.
                        r.freq.assign ((size_t) tc.chunk, alone[(size_t) j].ops[0].baseFreq);
                        r.fbMod.assign ((size_t) tc.chunk, 0.0f);
                        r.changed.assign ((size_t) tc.chunk, 0);
                        r.changed[0] = 1;
                        r.out.assign ((size_t) tc.chunk, -12345.0f);
                        list.push_back (jobOf (v, r));
                        list.back().finish = tc.finish;
                    }
                    reference = in;
                    std::vector<int> order ((size_t) voices);
                    batch->run (list.data(), voices, order.data());
                    for (int j = 0; j < voices; ++j)
                    {
                        FMVoice& a = alone[(size_t) j];
                        Inputs& r = reference[(size_t) j];
                        int before[kOps];
                        for (int k = 0; k < kOps; ++k)
                            before[k] = a.ops[k].env.stage;
                        a.renderQueued (r.freq.data(), r.fbMod.data(), r.changed.data(), r.out.data(), tc.chunk);
                        for (int k = 0; k < kOps; ++k)
                            ended += a.ops[k].env.stage != before[k] ? 1 : 0;
                        if (tc.finish)
                            for (auto& x : r.out)
                                x = a.finishSample (x, 0.0f);
                        for (int s = 0; s < tc.chunk; ++s)
                        {
                            ASSERT_EQ (bitsOf (in[(size_t) j].out[(size_t) s]), bitsOf (r.out[(size_t) s]))
                                << "chunk " << chunk << " voice " << j << " sample " << s;
                            // Counts finished samples beyond the soft clip's knee, so the floor at
                            // the end proves that loud output was compared. It reads the voice
                            // rendered alone, whose bits the line before has just matched with the
                            // batch's.
                            clipped += tc.finish && std::abs (r.out[(size_t) s]) > CQ7SoftClip::kKnee ? 1 : 0;
                        }
                        ++compared;
                    }
                }
                for (int j = 0; j < voices; ++j)
                {
                    FMVoice& b = batched[(size_t) j];
                    // Settled once, after the last chunk: settling in between would end the
                    // keeping, and each chunk would start from newly loaded lanes.
                    b.settle();
                    const auto sa = stateBits (b), sb = stateBits (alone[(size_t) j]);
                    for (size_t i = 0; i < sa.size(); ++i)
                        ASSERT_EQ (sa[i], sb[i]) << "voice " << j << " state entry " << i;
                    ASSERT_EQ (bitsOf (Access::fmDc (b).tracked()),
                               bitsOf (Access::fmDc (alone[(size_t) j]).tracked()));
                }
            }
    }
    FMBatch::limitWidthForTests (0);
    // These floors show that voices were compared, that samples passed the knee and that stages
    // ended; without them the bit comparisons could pass while saying little about those paths.
    EXPECT_GE (compared, 24 * 8 * 3);
    EXPECT_GT (clipped, 100);
    EXPECT_GT (ended, 100);
}
