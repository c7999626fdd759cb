/*
 * Tests FM synthesis from a single operator up to a whole synth voice, mostly against values
 * worked out independently. Many tests place the operators straight into their sustain stage, pull
 * samples one at a time through a small helper and compare them with sines computed in double
 * precision. Others run two paths from the same starting state and compare the results bit for
 * bit. Order matters in both kinds: a voice is prepared before its operators are set, a phase is
 * read before the sample it predicts, and copies are taken before either side renders.
 */
#include "dsp/voice/FMVoice.h"

#include "CQ7Limits.h"
#include "dsp/voice/FMBatch.h"
#include "dsp/voice/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
using VoiceTest::Access;
constexpr int kOps = CQ7Limits::kFmOperators;
constexpr double kTwoPi = 6.283185307179586;

// Skips attack and decay by setting the stage by hand, with the level already on its target. The
// operator's amplitude is then the product of the two arguments: 0.7 and 0.6 give a peak of 0.42.
void sustain (FMOperator& op, float level, float sustainLevel)
{
    op.opLevel = level;
    op.env.stage = EnvelopeADSR::sustainStage;
    op.env.sustain = sustainLevel;
    op.env.level = sustainLevel;
}

// One raw voice-rate sample, the pitch and feedback modulation held.
float rawSample (FMVoice& fm)
{
    // The 0 Hz does not take effect, because the change mark below is 0: the operators keep the
    // pitch the test set on them.
    const float freq = 0.0f;
    const std::uint8_t changed = 0;
    // Handing the voice its own current value back keeps the feedback modulation from moving
    // between samples.
    const float mod = Access::fmFeedbackMod (fm);
    float y = 0.0f;
    fm.renderQueued (&freq, &mod, &changed, &y, 1);
    return y;
}

// The modulation and carrier lists of the editor's algorithm diagram, in choice order.
TEST (FMVoice, AlgorithmTableMatchesTheDiagramLists)
{
    struct Row
    {
        std::vector<std::pair<int, int>> modulations; // modulator -> target, operators 1..6
        std::vector<int> carriers;
    };
    // Operators are numbered from 1 here, as in the diagram, while the packed table counts from 0,
    // hence the + 1 in the loops below.
    const Row rows[FMVoice::kAlgorithms] = {
        { { { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 }, { 6, 5 } }, { 1 } },
        { { { 2, 1 }, { 3, 2 }, { 5, 4 }, { 6, 5 } }, { 1, 4 } },
        { { { 2, 1 }, { 4, 3 }, { 6, 5 } }, { 1, 3, 5 } },
        { { { 2, 1 }, { 3, 2 }, { 4, 3 }, { 5, 4 }, { 6, 5 } }, { 1, 2 } },
        { { { 2, 1 }, { 5, 2 }, { 6, 3 }, { 6, 4 } }, { 1, 3, 4 } },
        { { { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 2 }, { 6, 3 }, { 6, 4 }, { 6, 5 } }, { 1 } },
        { {}, { 1, 2, 3, 4, 5, 6 } },
        { { { 3, 2 }, { 5, 4 }, { 6, 5 } }, { 1, 2, 4 } },
    };
    for (int a = 0; a < FMVoice::kAlgorithms; ++a)
    {
        SCOPED_TRACE (testing::Message() << "algorithm " << a + 1);
        // A row holds one modulator mask per target, then one carrier flag per operator. In the
        // sixth algorithm operators 2 to 5 modulate operator 1, so the first mask has bits 1 to 4
        // set, which is 30.
        const std::uint8_t* row = FMVoice::algos() + a * FMVoice::kRowBytes;
        std::vector<std::pair<int, int>> modulations;
        for (int target = 0; target < kOps; ++target)
            for (int m = 0; m < kOps; ++m)
                if ((row[target] >> m) & 1)
                    modulations.push_back ({ m + 1, target + 1 });
        std::vector<int> carriers;
        for (int k = 0; k < kOps; ++k)
            if (row[kOps + k] != 0)
                carriers.push_back (k + 1);
        // Sorting both sides makes the comparison independent of listing order. The carriers need
        // no sort, as the scan finds them in rising order and the lists are written that way.
        auto expected = rows[a].modulations;
        std::sort (expected.begin(), expected.end());
        std::sort (modulations.begin(), modulations.end());
        EXPECT_EQ (modulations, expected);
        EXPECT_EQ (carriers, rows[a].carriers);
        // The scan above takes any nonzero flag as a carrier, so this holds the flags to exactly 0
        // or 1.
        for (int k = 0; k < kOps; ++k)
            EXPECT_LE (row[kOps + k], 1);
    }
}

// The operator's envelope steps exactly as an EnvelopeADSR one sample at a time, through every
// stage and its transitions.
TEST (FMOperator, EnvelopeStepsAsTheEnvelopeDoes)
{
    // The fixed seed gives the same generator sequence on each run, so a failing case can be found
    // again by its number.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int transitions = 0;
    for (int c = 0; c < 4000; ++c)
    {
        FMOperator op;
        EnvelopeADSR& e = op.env;
        // Covers the five stages: 0 idle, 1 attack, 2 decay, 3 sustain and 4 release.
        e.stage = (int) (rng() % 5);
        e.sustain = c % 7 == 0 ? 0.0f : unit (rng);
        // Every third case starts within 0.0002 of the sustain level, on either side of it, to
        // exercise what happens close to the target. The others start anywhere up to 1.1, so also
        // above full level.
        e.level = c % 3 == 0 ? e.sustain + (unit (rng) - 0.5f) * 4e-4f : unit (rng) * 1.1f;
        e.attackCoef = c % 5 == 0 ? 1.0f : unit (rng);
        e.decayCoef = unit (rng);
        // Large and small release coefficients are mixed so that both quick and slow releases are
        // stepped.
        e.releaseCoef = c % 4 == 0 ? 0.9f : unit (rng) * 0.01f;
        // The copy must come after all fields are set, so that both envelopes start from the same
        // state.
        EnvelopeADSR reference = e;
        for (int i = 0; i < 64; ++i)
        {
            const int before = reference.stage;
            float expected = 0.0f;
            reference.processRun (&expected, 1, false);
            const float got = op.stepEnvelope();
            // Comparing bytes is stricter than ==, which would take -0 and +0 as equal.
            ASSERT_EQ (std::memcmp (&got, &expected, sizeof (float)), 0) << c << " " << i;
            ASSERT_EQ (e.stage, reference.stage);
            ASSERT_EQ (std::memcmp (&e.level, &reference.level, sizeof (float)), 0);
            transitions += reference.stage != before ? 1 : 0;
        }
    }
    // Guards against a run that hardly leaves its starting stages: of the 256000 steps, more than
    // 1000 must change stage.
    EXPECT_GT (transitions, 1000);
}

// Sustained carriers whose modulators are silent sum plain sines, scaled by 1 / sqrt(carriers).
TEST (FMVoice, SilentModulatorsLeavePlainSinesScaledByTheCarrierCount)
{
    struct Row
    {
        int algorithm;
        float levels[kOps];
        float sustains[kOps];
        double scale;
    };
    // Only modulators have level 0 here, apart from the unused ones of the first row, which has
    // none. In the last row operators 1, 3 and 5 are carriers, and operator 3 contributes 0.5 *
    // 0.8 = 0.4 before the scale.
    const Row rows[] = {
        { 6, { 1, 1, 1, 1, 1, 1 }, { 1, 1, 1, 1, 1, 1 }, 1.0 / std::sqrt (6.0) }, // 7: All Parallel
        { 0, { 0.7f, 0, 0, 0, 0, 0 }, { 0.6f, 1, 1, 1, 1, 1 }, 1.0 },             // 1: Stack, a pure sine
        { 2, { 1, 0, 0.5f, 0, 0.25f, 0 }, { 1, 1, 0.8f, 1, 1, 1 }, 1.0 / std::sqrt (3.0) },
    };
    // The ratios all differ, so a swapped or missing carrier changes the sum.
    const float ratios[kOps] = { 1.0f, 2.0f, 3.0f, 1.5f, 2.5f, 0.5f };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "algorithm " << row.algorithm + 1);
        FMVoice fm;
        fm.prepare (48000.0);
        Access::fmAlgorithm (fm) = row.algorithm;
        for (int k = 0; k < kOps; ++k)
        {
            fm.ops[k].baseFreq = 220.0f;
            fm.ops[k].ratio = ratios[k];
            sustain (fm.ops[k], row.levels[k], row.sustains[k]);
        }
        // The carrier flags follow the kOps modulator masks of the row.
        const std::uint8_t* carriers = FMVoice::algos() + row.algorithm * FMVoice::kRowBytes + kOps;
        double worst = 0.0, peak = 0.0;
        for (int i = 0; i < 20000; ++i)
        {
            // The expected value has to be built before rawSample is called, because rendering
            // moves the phases on to the next sample.
            double expected = 0.0;
            for (int k = 0; k < kOps; ++k)
                if (carriers[k] != 0)
                    expected +=
                        (double) row.levels[k] * row.sustains[k] * std::sin (kTwoPi * fm.ops[k].phaseInCycles());
            expected *= row.scale;
            const float y = rawSample (fm);
            worst = std::max (worst, std::abs (y - expected));
            peak = std::max (peak, std::abs ((double) y));
        }
        EXPECT_LT (worst, 1e-5);
        // Without this bound phases stuck at 0 would pass, as both sides would then be silent. The
        // quietest row peaks at 0.7 * 0.6 = 0.42.
        EXPECT_GT (peak, 0.3);
    }
}

// The answer depends on the stage as well as the level. A carrier in attack, decay or release
// counts as alive even at 0 or 1e-20, and a sustained one counts as dead only when it holds 0.
// Modulators do not count: in the last row operator 5 is in its attack, but it only feeds carrier
// 4, which holds 0, so the voice is dead.
TEST (FMVoice, CarriersDeadOnlyWhenEveryCarrierIsIdleOrHoldsZero)
{
    struct Op
    {
        int op; // 1..6
        int stage;
        float sustain;
        float level;
    };
    struct Row
    {
        const char* what;
        int algorithm;
        std::vector<Op> ops; // the others idle
        bool dead;
    };
    const Row rows[] = {
        { "all idle", 0, {}, true },
        { "sustain 0 held", 0, { { 1, 3, 0.0f, 0.0f } }, true },
        { "sustain just above 0", 0, { { 1, 3, 1e-6f, 1e-6f } }, false },
        { "release, however quiet", 0, { { 1, 4, 0.5f, 1e-20f } }, false },
        { "attack from 0", 0, { { 1, 1, 0.5f, 0.0f } }, false },
        { "decay towards 0", 0, { { 1, 2, 0.0f, 1e-9f } }, false },
        { "a modulator sounds", 0, { { 2, 3, 1.0f, 1.0f } }, true },
        { "carrier 6 of All Parallel", 6, { { 6, 2, 0.5f, 0.7f } }, false },
        { "carrier 4 of Dual Stack", 1, { { 4, 3, 0.2f, 0.2f } }, false },
        { "carrier 4 of Dual Stack at 0", 1, { { 4, 3, 0.0f, 0.0f }, { 5, 1, 1.0f, 0.5f } }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        FMVoice fm;
        fm.prepare (48000.0);
        Access::fmAlgorithm (fm) = row.algorithm;
        for (const auto& o : row.ops)
        {
            auto& env = fm.ops[o.op - 1].env;
            env.stage = o.stage;
            env.sustain = o.sustain;
            env.level = o.level;
        }
        EXPECT_EQ (fm.carriersDead(), row.dead);
        // In these cases the voice must report itself exhausted exactly when its carriers are
        // dead.
        EXPECT_EQ (fm.isExhausted(), row.dead);
    }
}

// A nearly constant tone (a 0.5 Hz operator at its crest) keeps its level across a factor
// switch: the decimator stages the switch invalidates start from the last output. The feedback
// history keeps the value one voice sample back.
TEST (FMVoice, FactorSwitchContinuesWithoutAStep)
{
    struct Row
    {
        int from, to;
        std::uint8_t stage2Primed, stage4Primed;
    };
    // A flag of 0 marks a stage that has to start afresh from the last output. Going from 2 to 4
    // keeps the first stage primed, since both factors use it, and leaves the second one unprimed.
    // Going to or from factor 1 leaves both unprimed.
    const Row rows[] = { { 2, 4, 1, 0 }, { 4, 2, 1, 0 }, { 1, 2, 0, 0 }, { 1, 4, 0, 0 }, { 2, 1, 0, 0 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.from << " -> " << row.to);
        FMVoice fm;
        fm.prepare (48000.0);
        fm.setOversampleFactor (row.from);
        Access::fmAlgorithm (fm) = 0;
        for (auto& op : fm.ops)
            sustain (op, 0.0f, 1.0f);
        sustain (fm.ops[0], 1.0f, 1.0f);
        fm.ops[0].fixed = 1;
        fm.ops[0].fixedHz = 0.5f;
        // The 4000 samples below advance the phase by 4000 * 0.5 / 48000, about 0.042 cycles, from
        // 0.22 to 0.262. That is just past the crest at 0.25, where the sine is about 0.997 and
        // nearly flat.
        fm.ops[0].setPhaseInCycles (0.22);

        float last = 0.0f;
        for (int i = 0; i < 4000; ++i)
            last = rawSample (fm);
        ASSERT_GT (last, 0.99f);

        // A history of distinct values on an operator that feeds nothing.
        FMOperator& probe = fm.ops[3];
        for (int k = 0; k < 8; ++k)
            probe.history[k] = 0.1f * (float) (k + 1);
        // The history is a ring of eight, so the mask wraps an index that falls below 0. The delay
        // equals the oversampling factor, so one voice sample back is a different number of slots
        // after a switch, and the value has to be found at the new distance.
        const float oneBack = probe.history[(probe.writeIndex - probe.feedbackDelay) & 7];

        fm.setOversampleFactor (row.to);
        EXPECT_EQ (fm.oversampleFactor(), row.to);
        EXPECT_EQ (Access::fmStage2Primed (fm), row.stage2Primed);
        EXPECT_EQ (Access::fmStage4Primed (fm), row.stage4Primed);
        EXPECT_EQ (probe.feedbackDelay, row.to);
        EXPECT_FLOAT_EQ (probe.history[(probe.writeIndex - probe.feedbackDelay) & 7], oneBack);

        // Starting from the last output before the switch makes the first difference measure the
        // switch itself.
        float worst = 0.0f, previous = last;
        for (int i = 0; i < 200; ++i)
        {
            const float y = rawSample (fm);
            worst = std::max (worst, std::abs (y - previous));
            previous = y;
        }
        // The tone itself moves by less than 1e-5 per sample this close to its crest, so a larger
        // jump comes from the switch.
        EXPECT_LT (worst, 1e-4f);
    }
}

// While feedback is on the DC stage tracks; once off, its correction holds for int(8 / dcCoef)
// samples, fades at 2.25 dcCoef per sample, and then the signal passes untouched.
TEST (FMVoice, DcCorrectionHoldsThenFadesAfterFeedbackEnds)
{
    FMVoice fm;
    fm.prepare (48000.0);
    const DcStage& dc = Access::fmDc (fm);
    const float coef = dc.coefficient();
    // A one-pole coefficient for 7 Hz at 48 kHz, about 0.000916.
    ASSERT_NEAR (coef, 1.0 - std::exp (-kTwoPi * 7.0 / 48000.0), 1e-9);

    Access::fmFeedbackBase (fm) = 0.25f;
    float y = 0.0f;
    // 30000 samples are about 27 time constants of that coefficient, ample for the tracker to
    // settle on the 0.5 offset.
    for (int i = 0; i < 30000; ++i)
        y = fm.finishSample (0.5f, 0.0f);
    EXPECT_LT (std::abs (y), 1e-3f) << "the offset is removed while feedback is on";

    Access::fmFeedbackBase (fm) = 0.0f;
    // About 8700 samples at this coefficient. The fade level must stay at exactly 1 through the
    // last of them.
    const int hold = (int) (8.0 / (double) coef);
    for (int i = 0; i < hold; ++i)
    {
        fm.finishSample (0.5f, 0.0f);
        ASSERT_EQ (dc.fadeLevel(), 1.0f) << i;
    }
    // The fade drops about 0.00206 per sample, so it takes about 486 samples to reach 0.
    const int fadeSamples = (int) std::ceil (1.0 / (2.25 * (double) coef));
    float fade = 1.0f;
    int n = 0;
    // The bound on n ends the loop even if the fade never reaches 0; the count check below then
    // fails.
    while (dc.fadeLevel() > 0.0f && n < 2 * fadeSamples)
    {
        y = fm.finishSample (0.5f, 0.0f);
        ++n;
        // The final step is left out because it stops at 0 and may be shorter than the others.
        if (dc.fadeLevel() > 0.0f)
        {
            EXPECT_NEAR (fade - dc.fadeLevel(), 2.25f * coef, 1e-6f) << n;
        }
        fade = dc.fadeLevel();
    }
    EXPECT_NEAR (n, fadeSamples, 1);
    EXPECT_EQ (dc.tracked(), 0.0f);
    // With the correction gone just the gain remains: 0.5 * 0.75 = 0.375, which a float holds
    // exactly.
    EXPECT_EQ (fm.finishSample (0.5f, 0.0f), 0.375f);
}

// Which samples count as feedback for the DC stage: base plus that sample's modulation above 0.
TEST (FMVoice, FeedbackTestOfTheDcStage)
{
    struct Row
    {
        float base, mod;
        bool tracks;
    };
    // The sum decides, not either part: 0.2 with -0.3 is below 0 and does not track. A NaN sum
    // fails the comparison with 0, so it counts as no feedback.
    const Row rows[] = {
        { 0.0f, 0.0f, false },
        { 0.2f, 0.0f, true },
        { 0.0f, 0.1f, true },
        { 0.2f, -0.3f, false },
        { 0.0f, std::numeric_limits<float>::quiet_NaN(), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.base << " + " << row.mod);
        FMVoice fm;
        fm.prepare (48000.0);
        Access::fmFeedbackBase (fm) = row.base;
        const float y = fm.finishSample (0.4f, row.mod);
        // After one nonzero sample a tracking stage has moved off 0, so the tracked value shows
        // which way the test went.
        EXPECT_EQ (Access::fmDc (fm).tracked() != 0.0f, row.tracks);
        if (! row.tracks)
        {
            EXPECT_EQ (y, 0.4f * 0.75f);
        }
    }
}

// The finish is a plain gain of 0.75 up to an output of 0.95. Above that it bends towards 1
// without reaching it, and negative input mirrors positive input exactly.
TEST (FMVoice, GainAndSoftClipOfTheFinish)
{
    FMVoice fm;
    fm.prepare (48000.0);
    // The largest input that lands on the knee after the gain.
    float knee = 0.95f / 0.75f;
    // Rounding can push the product just above 0.95, so the input steps down one float at a time
    // until it lands on or below the knee.
    while (knee * 0.75f > 0.95f)
        knee = std::nextafter (knee, 0.0f);
    for (float x : { 0.0f, 0.3f, -0.9f, 1.2f, knee, -knee })
        EXPECT_EQ (fm.finishSample (x, 0.0f), x * 0.75f) << x;
    float previous = 0.95f;
    // The first input gives 1.27 * 0.75 = 0.9525, just past the knee. Equal neighbours are allowed
    // since large inputs may round to the same float, but even 1e30 must stay below 1.
    for (float x : { 1.27f, 1.3f, 1.5f, 2.0f, 4.0f, 100.0f, 1e30f })
    {
        const float y = fm.finishSample (x, 0.0f);
        EXPECT_GE (y, previous) << x;
        EXPECT_LT (y, 1.0f) << x;
        EXPECT_EQ (fm.finishSample (-x, 0.0f), -y);
        previous = y;
    }
    EXPECT_EQ (Access::fmDc (fm).tracked(), 0.0f);
}

// A voice whose only sound is operator 1 at the given pitch and ratio, sustained at level 1.
void singleOperatorVoice (FMVoice& fm, float baseFreq, float ratio)
{
    fm.prepare (48000.0);
    Access::fmAlgorithm (fm) = 0;
    for (auto& op : fm.ops)
    {
        // The other operators keep running at level 0, so they neither sound nor modulate operator
        // 1.
        sustain (op, 0.0f, 1.0f);
        op.baseFreq = baseFreq;
    }
    sustain (fm.ops[0], 1.0f, 1.0f);
    fm.ops[0].ratio = ratio;
}

// Note 127 at ratio 32 advances about 8.4 cycles per sample: the phase still stays within one
// cycle, and the operator still plays sin(2 pi phase), in lanes as alone.
TEST (FMOperator, PhaseStaysInOneCycleAtIncrementsAboveOne)
{
    const float base = SynthVoice::noteFrequency (127);
    FMVoice scalar;
    singleOperatorVoice (scalar, base, 32.0f);
    ASSERT_GT (scalar.ops[0].cyclesPerSample(), 8.0);

    // The lanes are copied before the scalar voice renders anything; from equal states the two
    // paths can be compared bit for bit.
    std::vector<FMVoice> lanes (4, scalar);
    std::vector<float> freq (256, base), mods (256, 0.0f), out (256), laneOut (4 * 256);
    std::vector<std::uint8_t> changed (256, 0);
    std::vector<FMJob> jobs;
    // The jobs point into the vectors, so none of these may be resized while the jobs are in use.
    // Each lane writes its own block of 256 samples.
    for (int l = 0; l < 4; ++l)
        jobs.push_back (
            { &lanes[(size_t) l], freq.data(), mods.data(), changed.data(), laneOut.data() + 256 * l, 256 });
    int order[4];

    constexpr int kSamples = 10000000;
    double worst = 0.0;
    int outside = 0, differing = 0;
    // Counts in whole blocks, so slightly more than kSamples are rendered.
    for (int done = 0; done < kSamples; done += 256)
    {
        double p = scalar.ops[0].phaseInCycles();
        for (int i = 0; i < 256; ++i)
        {
            const float y = rawSample (scalar);
            worst = std::max (worst, std::abs (y - std::sin (kTwoPi * p)));
            p = scalar.ops[0].phaseInCycles();
            // Written so that a NaN phase also counts as outside, as both comparisons fail for it.
            outside += p >= 0.0 && p < 1.0 ? 0 : 1;
            out[(size_t) i] = y;
        }
        FMBatch::runAll (jobs.data(), 4, order);
        for (int l = 0; l < 4; ++l)
            for (int i = 0; i < 256; ++i)
                differing += std::memcmp (&laneOut[(size_t) (256 * l + i)], &out[(size_t) i], sizeof (float)) != 0;
    }
    EXPECT_EQ (outside, 0);
    EXPECT_EQ (differing, 0);
    // Equal samples could still hide a small phase difference, so the stored phases are compared
    // exactly too.
    EXPECT_EQ (lanes[3].ops[0].phase, scalar.ops[0].phase);
    EXPECT_LT (worst, 1e-6);
}

// The phase is the running sum of the frequency's cycles per sample, whole cycles dropped, and
// stays so over a million samples (a fixed-point sum does not drift).
TEST (FMOperator, PhaseIsTheRunningSumOfItsCyclesPerSample)
{
    // The list goes past the sample rate: 130000 Hz advances about 2.7 cycles per sample, so more
    // than one whole cycle has to be dropped at a time.
    for (float freq : { 27.5f, 1234.5f, 20000.0f, 47999.0f, 130000.0f })
    {
        FMOperator op;
        op.setSampleRate (48000.0, 1);
        op.baseFreq = freq;
        op.env.stage = EnvelopeADSR::sustainStage;
        op.env.sustain = 1.0f;
        const long double inc = (long double) freq / 48000.0L;
        double worst = 0.0;
        int wraps = 0;
        double previous = 0.0;
        for (int i = 1; i <= 1000000; ++i)
        {
            op.process (0.0f);
            // Multiplying by the sample index, rather than adding up, keeps rounding errors from
            // building up in the reference.
            const long double sum = inc * i;
            const double reference = (double) (sum - std::floor (sum));
            const double p = op.phaseInCycles();
            ASSERT_TRUE (p >= 0.0 && p < 1.0) << freq << " at " << i;
            const double d = std::abs (p - reference);
            // Measures distance around the circle: a phase of 0.9999 against a reference of 0.0001
            // is 0.0002 apart, not 0.9998.
            worst = std::max (worst, std::min (d, 1.0 - d));
            wraps += p < previous ? 1 : 0;
            previous = p;
        }
        EXPECT_LT (worst, 1e-9) << freq;
        // Even the lowest pitch has to wrap: 27.5 Hz makes about 572 cycles in a million samples.
        // This catches a phase that hardly moves.
        EXPECT_GT (wraps, 500) << freq;
    }
}

// FM's sub oscillator plays an octave below the operators' pitch at the level every engine's sub
// has, and its phase stays within a cycle at any pitch.
TEST (FMVoice, SubOscillatorAnOctaveBelow)
{
    VoiceTest::Rig rig;
    rig.patch.set ("engine", 1.0f);
    // Silences operator 1 so that the sub is what the peak measurements below find.
    rig.patch.set ("fmOp1Level", 0.0f);
    rig.patch.set ("subLevel", 1.0f);
    rig.patch.set ("subOctave", 0.0f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    v.noteOn (69, 1.0f, false);
    std::vector<float> out;
    for (int w = 0; w < 60; ++w)
    {
        v.renderPhase1 (256);
        // The first phase leaves the FM part pending and its state says how much of the chunk
        // needs it: all of it, a range, or nothing. It has to run before preFilterA is read.
        if (v.fmBatchState == SynthVoice::fmWhole)
            v.fmRunScalar (0, v.chunkLength);
        else if (v.fmBatchState == SynthVoice::fmPartial)
            v.fmRunScalar (v.fmRangeBegin, v.fmRangeEnd);
        out.insert (out.end(), v.preFilterA, v.preFilterA + v.chunkLength);
    }
    // Drops the start of the note so that its onset does not affect the pitch and peak readings.
    const std::vector<float> steady (out.begin() + 4096, out.end());
    // Note 69 is 440 Hz, so an octave below is 220 Hz.
    EXPECT_NEAR (VoiceTest::peakFrequency (steady, 48000.0, 8192), 220.0, 1.0);
    float peak = 0.0f;
    for (float x : steady)
        peak = std::max (peak, std::abs (x));
    EXPECT_NEAR (peak, 0.5f * 0.6938207f, 1e-3f);

    // Asks for an extreme pitch many times in a row: the output must stay finite and within 1, and
    // the phase within one cycle.
    for (int i = 0; i < 1000; ++i)
    {
        const float s = Access::subNoise (v).subSeries (1.0e6f);
        ASSERT_TRUE (std::isfinite (s) && std::abs (s) <= 1.0f);
        const double phase = Access::subPhase (v);
        ASSERT_TRUE (phase >= 0.0 && phase < 1.0) << phase;
    }
}
// A chunk queued without a pitch row ramps the pitch itself: the queue holds the same pitches,
// feedback modulation and change marks as from the row the voice would ramp, bit for bit, at the
// usual length and any other, steady, moving and from -0.
TEST (FMVoice, QueuedChunkWithoutAPitchRowRampsAsTheRow)
{
    struct Case
    {
        int start, n;
        float wasFreq, nowFreq, wasFb, nowFb;
        bool changed;
    };
    // The -0 case matters because the check is on bytes: adding +0 to -0 gives +0, which would
    // show as a difference. The 200 and 56 case ends exactly at entry 256.
    const Case cases[] = {
        { 0, 32, 440.0f, 440.0f, 0.0f, 0.0f, false },   { 0, 32, 440.0f, 466.1638f, 0.1f, -0.3f, true },
        { 32, 32, 261.6256f, 0.0f, 0.0f, 0.25f, true }, { 5, 1, 110.0f, 220.0f, 0.5f, 0.5f, true },
        { 100, 17, -0.0f, -0.0f, -0.0f, 0.0f, false },  { 200, 56, 1.0e4f, 3.0f, 1.0f, 0.0f, true },
        { 0, 256, 55.0f, 55.5f, 0.0f, 0.0f, true },
    };
    for (const Case& k : cases)
    {
        CQ7Engine::ChunkValues was, now;
        was.freq1 = k.wasFreq;
        now.freq1 = k.nowFreq;
        was.fmFeedback = k.wasFb;
        now.fmFeedback = k.nowFb;
        std::vector<float> row ((size_t) k.n);
        CQ7Engine::ramp (row.data(), k.n, was.freq1, now.freq1);

        CQ7Engine::Chunk chunk;
        chunk.n = k.n;
        chunk.start = k.start;
        chunk.was = &was;
        chunk.now = &now;
        chunk.freqChanged = k.changed;
        // Both voices are new for each case, so nothing queued earlier can affect the comparison.
        FMVoice withRow, without;
        chunk.freq = row.data();
        withRow.render (chunk);
        chunk.freq = nullptr;
        without.render (chunk);

        // The queue is indexed from the chunk's start, so just the n entries this chunk wrote are
        // compared.
        const size_t at = (size_t) k.start, n = (size_t) k.n;
        EXPECT_EQ (std::memcmp (withRow.frequencies() + at, without.frequencies() + at, n * sizeof (float)), 0)
            << k.start << " " << k.n;
        EXPECT_EQ (std::memcmp (withRow.feedbackMods() + at, without.feedbackMods() + at, n * sizeof (float)), 0)
            << k.start << " " << k.n;
        EXPECT_EQ (std::memcmp (withRow.frequencyChanges() + at, without.frequencyChanges() + at, n), 0)
            << k.start << " " << k.n;
        // A new voice marks its first queued sample as changed even when the chunk says the pitch
        // did not change, as two of the cases do.
        EXPECT_EQ (without.frequencyChanges()[at], 1);
    }
}
} // namespace
