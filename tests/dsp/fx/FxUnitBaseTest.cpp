/*
 * Drives the FxUnit base class through a recording probe and pins down how it takes new slot
 * values: at once, by a glide, or by a fade to dry and back. A hand-over sets the targets and
 * starts the glides and fades; process then moves them one sample at a time and applies the
 * parameters on the way. Whether a change is eased depends on the unit having processed since its
 * last hand-over, so many tests settle a probe first. At 48 kHz an EQ glide lasts 2400 samples and
 * a fade 480 each way. The last test checks the factory of the real units.
 */
#include "support/FxUnitRig.h"

#include "dsp/fx/CQ7FxUnits.h"

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace
{
using FxTest::handOver;
using FxTest::Values;

// A unit that records what the base hands it: the plain values of every applyParams and the
// resetUnit calls. Its processed signal is the inverted input, so fades show in the output.
struct ProbeUnit final : FxUnit
{
    // The kind decides which frames exist and how each one moves: a Reverb probe has 8 frames, and
    // its frame 1 glides four times as long as an EQ frame.
    explicit ProbeUnit (FxKind k = FxKind::EQ) : fixedKind ((int) k) {}

    int kind() const override { return fixedKind; }
    void prepare (double, int) override {}
    bool isActive() const override { return active; }
    bool dropsTailOnDiscreteChange() const override { return drops; }
    void resetUnit() override { ++resets; }
    // Reads all kFrames frames and not just those the kind has, so a test can see what the reader
    // gives past the kind's count. Tempo and rate are ignored.
    void applyParams (const CQ7Fx::SlotReader& params, double, double) override
    {
        ++applies;
        for (int k = 0; k < kFrames; ++k)
            applied[(size_t) k] = params[k];
    }
    // With a share s of processed signal, an input x comes out as x * (1 - 2s): -x when fully
    // processed, 0 at the halfway point, x when dry.
    Stereo processSample (float left, float right) override { return { -left, -right }; }
    // The same inversion over a block in place, so both ways of processing give the same signal.
    void processSteady (float* left, float* right, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = -left[i];
            right[i] = -right[i];
        }
    }

    int fixedKind;
    bool active = true;
    bool drops = false;
    int resets = 0;
    int applies = 0;
    // Starts at zero, which is also what frames the reader doesn't have are expected to show.
    std::array<float, kFrames> applied {};
};

// EQ frames: 0 and 5 are switches, the others glide over 50 ms.
constexpr int kHpLpOn = 0, kHighPassHz = 1, kMidOn = 5, kMid1Gain = 7;

Values eqValues()
{
    return FxTest::defaults (FxKind::EQ);
}

// A probe that took `v` at its first hand-over and has processed one block since.
void settle (ProbeUnit& unit, const Values& v, double rate = 48000.0)
{
    // A fresh unit takes its first values at once. The sample after it marks the unit as having
    // run; without it the next change would be taken at once too, and no glide or fade would
    // start.
    handOver (unit, v, rate);
    unit.process (0.0f, 0.0f);
}

// 50 ms at 48 kHz are 2400 steps. Up to step 2399 the value has to rise strictly and stay below
// the target.
TEST (FxUnitBase, AGlideFromRestEndsExactlyOnItsLastStep)
{
    ProbeUnit unit;
    auto v = eqValues();
    v[kHighPassHz] = 0.1f;
    settle (unit, v);

    v[kHighPassHz] = 0.7f;
    handOver (unit, v);
    // The hand-over only arms the glide: current stays at 0.1 until the first sample is processed.
    EXPECT_EQ (unit.activeGlides, 1);
    EXPECT_EQ (unit.current[kHighPassHz], 0.1f);

    const int appliesBefore = unit.applies;
    float previous = unit.current[kHighPassHz];
    for (int i = 1; i <= 2400; ++i)
    {
        unit.process (0.5f, 0.5f);
        if (i < 2400)
        {
            ASSERT_EQ (unit.activeGlides, 1) << "sample " << i;
            ASSERT_LT (unit.current[kHighPassHz], 0.7f) << "sample " << i;
            ASSERT_GT (unit.current[kHighPassHz], previous) << "sample " << i;
        }
        previous = unit.current[kHighPassHz];
    }
    EXPECT_EQ (unit.activeGlides, 0);
    // Exact, with no tolerance, although 2400 float steps of 1/2400 need not add up to exactly 1.
    EXPECT_EQ (unit.current[kHighPassHz], 0.7f);
    EXPECT_EQ (unit.applies - appliesBefore, 2400) << "the parameters follow every step";
    // current holds normalised values while the probe records plain ones, so the target is
    // converted before the comparison.
    EXPECT_EQ (unit.applied[kHighPassHz], CQ7Fx::plainValue (FxTest::framesOf (FxKind::EQ)[kHighPassHz], 0.7f));

    // At rest nothing is recomputed.
    unit.process (0.5f, 0.5f);
    EXPECT_EQ (unit.applies - appliesBefore, 2400);
}

// Compares the first step of two glides as a share of the distance each has to cover, since the
// distances differ.
TEST (FxUnitBase, ARetargetLastsOneStepMoreAndStartsFaster)
{
    // From rest: the first step's share of the distance.
    ProbeUnit rest;
    auto v = eqValues();
    v[kHighPassHz] = 0.0f;
    settle (rest, v);
    v[kHighPassHz] = 1.0f;
    handOver (rest, v);
    rest.process (0.0f, 0.0f);
    // This glide runs from 0 to 1, so the value after one step is already its share.
    const float restShare = rest.current[kHighPassHz];

    // Retargeted halfway through a glide.
    ProbeUnit unit;
    v[kHighPassHz] = 0.0f;
    settle (unit, v);
    v[kHighPassHz] = 1.0f;
    handOver (unit, v);
    // 1200 of 2400 steps, half of the glide.
    for (int i = 0; i < 1200; ++i)
        unit.process (0.0f, 0.0f);
    const float from = unit.current[kHighPassHz];
    v[kHighPassHz] = 0.2f;
    handOver (unit, v);
    // A retarget enters the curve at position 0.3 and not at 0, with the value reached so far as
    // its new start.
    EXPECT_EQ (unit.glidePos[kHighPassHz], 0.3f);
    EXPECT_EQ (unit.glideStart[kHighPassHz], from);

    unit.process (0.0f, 0.0f);
    const float share = (from - unit.current[kHighPassHz]) / (from - 0.2f);
    EXPECT_GT (share, restShare) << "the retarget keeps the curve's slope instead of starting from rest";
    // Counts from 2 because one step has already run above; the glide is still active before step
    // 2401 and over after it.
    for (int i = 2; i <= 2401; ++i)
    {
        ASSERT_EQ (unit.activeGlides, 1) << "sample " << i;
        unit.process (0.0f, 0.0f);
    }
    EXPECT_EQ (unit.activeGlides, 0);
    EXPECT_EQ (unit.current[kHighPassHz], 0.2f);
}

// The fade-out runs for 480 samples on the old setting, the new one is taken on the last of them,
// and 480 samples of fade-in follow.
TEST (FxUnitBase, ADiscreteChangeFadesToDryAndBack)
{
    ProbeUnit unit;
    auto v = eqValues();
    v[kHpLpOn] = 1.0f;
    settle (unit, v);

    v[kHpLpOn] = 0.0f;
    handOver (unit, v);
    EXPECT_EQ (unit.fadeState, FxUnit::FadingOut);
    EXPECT_EQ (unit.current[kHpLpOn], 1.0f) << "never applied while audible";

    // Input 1, processed -1: the output shows the share of the processed signal.
    const float dry = 0.37f;
    // With the input at 0.37 the output climbs from -0.37 (all processed) through 0 (half) to 0.37
    // (dry).
    float last = -dry;
    for (int i = 1; i <= 480; ++i)
    {
        const auto out = unit.process (dry, dry);
        // Equal neighbours are allowed because the fade curve is flat at its ends, where a step
        // can be too small to show in a float.
        ASSERT_GE (out.left, last) << "sample " << i;
        last = out.left;
        if (i < 480)
        {
            ASSERT_EQ (unit.fadeState, FxUnit::FadingOut) << "sample " << i;
            ASSERT_EQ (unit.applied[kHpLpOn], 1.0f) << "sample " << i;
        }
    }
    // Sample 480 does two things: it puts out the last of the old sound, then takes the new value
    // and turns the fade round.
    EXPECT_EQ (unit.fadeState, FxUnit::FadingIn);
    EXPECT_EQ (unit.applied[kHpLpOn], 0.0f) << "taken on the sample that reaches silence";
    EXPECT_EQ (unit.current[kHpLpOn], 0.0f);
    EXPECT_LT (last, dry) << "that sample still carries a little of the old sound";

    // The first sample under the new setting is the input bit for bit, so the switch itself can't
    // be heard.
    const auto silent = unit.process (dry, dry);
    EXPECT_TRUE (FxTest::sameBits (silent.left, dry));
    EXPECT_TRUE (FxTest::sameBits (silent.right, dry));

    // Starts at 2, as the silent sample above was the first of the fade-in.
    for (int i = 2; i <= 480; ++i)
    {
        ASSERT_EQ (unit.fadeState, FxUnit::FadingIn) << "fade-in sample " << i;
        unit.process (dry, dry);
    }
    EXPECT_EQ (unit.fadeState, FxUnit::Idle);
    EXPECT_EQ (unit.fadeLevel, 1.0f);
    EXPECT_EQ (unit.process (dry, dry).left, -dry);
}

TEST (FxUnitBase, SeveralDiscreteChangesMeetAtOneSilentPoint)
{
    ProbeUnit unit;
    auto v = eqValues();
    v[kHpLpOn] = 1.0f;
    v[kMidOn] = 1.0f;
    settle (unit, v);

    v[kHpLpOn] = 0.0f;
    handOver (unit, v);
    // Leaves 380 samples of the fade-out to go when the second change arrives.
    for (int i = 0; i < 100; ++i)
        unit.process (1.0f, 1.0f);
    v[kMidOn] = 0.0f; // a second change arrives while the first is fading out
    handOver (unit, v);
    EXPECT_EQ (unit.fadeState, FxUnit::FadingOut);

    // Stays at -1 if neither change is taken in the loop, which fails the last check.
    int changedOn = -1;
    for (int i = 101; i <= 480 && changedOn < 0; ++i)
    {
        unit.process (1.0f, 1.0f);
        // Both switches start at 1, so a 0 in applied shows that the new value has been taken.
        // They have to flip on the same sample, or one of them would change while still audible.
        const bool first = unit.applied[kHpLpOn] == 0.0f, second = unit.applied[kMidOn] == 0.0f;
        ASSERT_EQ (first, second) << "sample " << i;
        if (first)
            changedOn = i;
    }
    // Counted from the first hand-over. A fade-out restarted by the second change would not be
    // over before sample 580.
    EXPECT_EQ (changedOn, 480) << "the fade-out goes on and is not restarted";
}

TEST (FxUnitBase, AReversalDuringAFadeInHasNoJump)
{
    ProbeUnit unit;
    auto v = eqValues();
    v[kHpLpOn] = 1.0f;
    settle (unit, v);
    v[kHpLpOn] = 0.0f;
    handOver (unit, v);

    // Holds every sample since the first change, so the final loop also compares the two samples
    // on either side of the reversal. Its limit is 2 x 1.5 / 480 = 0.00625 plus a little for
    // rounding.
    std::vector<float> out;
    // 480 samples of fade-out and 120 of fade-in, so the reversal comes a quarter of the way up.
    for (int i = 0; i < 600; ++i)
        out.push_back (unit.process (1.0f, 1.0f).left);
    ASSERT_EQ (unit.fadeState, FxUnit::FadingIn);
    const float level = unit.fadeLevel;

    v[kHpLpOn] = 1.0f;
    handOver (unit, v);
    EXPECT_EQ (unit.fadeState, FxUnit::FadingOut);
    EXPECT_EQ (unit.fadeLevel, level) << "reversed where it stood";
    // Enough for the way back down, a new silent point and a full fade-in of 480 samples.
    for (int i = 0; i < 1200; ++i)
        out.push_back (unit.process (1.0f, 1.0f).left);
    EXPECT_EQ (unit.fadeState, FxUnit::Idle);
    EXPECT_EQ (unit.applied[kHpLpOn], 1.0f);

    // The smoothstep moves at most 1.5 x 1/480 per sample; the output spans 2 (from 1 to -1).
    for (size_t i = 1; i < out.size(); ++i)
        ASSERT_LE (std::abs (out[i] - out[i - 1]), 2.0f * 1.5f / 480.0f + 1e-5f) << "sample " << i;
}

TEST (FxUnitBase, OnlyAUnitThatDropsItsTailIsResetAtTheSilentPoint)
{
    for (const bool drops : { false, true })
    {
        SCOPED_TRACE (drops ? "drops its tail" : "keeps its tail");
        ProbeUnit unit;
        unit.drops = drops;
        auto v = eqValues();
        v[kHpLpOn] = 1.0f;
        settle (unit, v);
        v[kHpLpOn] = 0.0f;
        v[kHighPassHz] = 0.4f; // a glide beside it changes nothing about the reset
        handOver (unit, v);
        // Runs 479 samples, one short of the silent point, where no reset may have happened yet.
        for (int i = 1; i < 480; ++i)
            unit.process (1.0f, 1.0f);
        EXPECT_EQ (unit.resets, 0);
        unit.process (1.0f, 1.0f);
        EXPECT_EQ (unit.resets, drops ? 1 : 0);
        // Long enough for the fade-in and the 2400-sample glide to end, which must not cause a
        // second reset.
        for (int i = 0; i < 3000; ++i)
            unit.process (1.0f, 1.0f);
        EXPECT_EQ (unit.resets, drops ? 1 : 0);
    }
}

// What one hand-over starts, by case.
TEST (FxUnitBase, HandOverCases)
{
    // Every row makes two hand-overs, first with from and then with to, and checks the state right
    // after the second. The fields between them set up what the unit went through in the meantime.
    struct Row
    {
        const char* name;
        double rate = 48000.0;
        FxKind kind = FxKind::EQ;
        bool ran = true;      // the unit processed since the last hand-over
        bool active = true;   // isActive before the hand-over
        bool snap = false;    // a sound switch
        bool fresh = false;   // new or reset
        int frame = 0;        // the frame the hand-over changes
        float from = 0.0f;    // its normalised value before
        float to = 0.0f;      // and after
        int glides = 0;       // activeGlides after the hand-over
        int fade = 0;         // fadeState after it
        float level = 1.0f;   // fadeLevel after it
        bool taken = false;   // current holds the new value at once
        int samplesToEnd = 0; // processed samples until glides and fade are over
    };
    // Only a real change on a unit that ran, with no snap and no reset, is eased: continuous
    // frames glide, discrete ones fade. The exception is a discrete change that wakes an inactive
    // unit, which is taken at once and fades in from 0. The low rates test the shortest lengths:
    // 10 ms at 99 Hz is 0.99 samples and counts as one each way, so 2 in total, and 50 ms at 19 Hz
    // is 0.95 samples and counts as one.
    const Row rows[] = {
        { "equal value", 48000.0, FxKind::EQ, true, true, false, false, kHighPassHz, 0.3f, 0.3f, 0, FxUnit::Idle, 1.0f,
          true, 0 },
        { "equal value, unit did not run", 48000.0, FxKind::EQ, false, true, false, false, kHighPassHz, 0.3f, 0.3f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "equal value, unit inactive", 48000.0, FxKind::EQ, true, false, false, false, kMidOn, 1.0f, 1.0f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "switch moves within its plain value", 48000.0, FxKind::EQ, true, true, false, false, kMidOn, 0.7f, 0.9f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "mode moves within its plain value", 48000.0, FxKind::Reverb, true, true, false, false, 0, 0.34f, 0.35f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "continuous, unit did not run", 48000.0, FxKind::EQ, false, true, false, false, kMid1Gain, 0.5f, 0.8f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "discrete, active unit did not run", 48000.0, FxKind::EQ, false, true, false, false, kMidOn, 1.0f, 0.0f, 0,
          FxUnit::Idle, 1.0f, true, 0 },
        { "discrete, inactive unit did not run", 48000.0, FxKind::EQ, false, false, false, false, kMidOn, 0.0f, 1.0f, 0,
          FxUnit::FadingIn, 0.0f, true, 480 },
        { "continuous, snap", 48000.0, FxKind::EQ, true, true, true, false, kMid1Gain, 0.5f, 0.8f, 0, FxUnit::Idle,
          1.0f, true, 0 },
        { "discrete, snap", 48000.0, FxKind::EQ, true, true, true, false, kMidOn, 1.0f, 0.0f, 0, FxUnit::Idle, 1.0f,
          true, 0 },
        { "continuous, fresh", 48000.0, FxKind::EQ, true, true, false, true, kMid1Gain, 0.5f, 0.8f, 0, FxUnit::Idle,
          1.0f, true, 0 },
        { "discrete, fresh", 48000.0, FxKind::EQ, true, false, false, true, kMidOn, 1.0f, 0.0f, 0, FxUnit::Idle, 1.0f,
          true, 0 },
        { "glide at 48 kHz", 48000.0, FxKind::EQ, true, true, false, false, kMid1Gain, 0.5f, 0.8f, 1, FxUnit::Idle,
          1.0f, false, 2400 },
        { "reverb size glides four times longer", 48000.0, FxKind::Reverb, true, true, false, false, 1, 0.5f, 0.8f, 1,
          FxUnit::Idle, 1.0f, false, 9600 },
        { "fade at 99 Hz", 99.0, FxKind::EQ, true, true, false, false, kMidOn, 1.0f, 0.0f, 0, FxUnit::FadingOut, 1.0f,
          false, 2 },
        { "glide at 19 Hz", 19.0, FxKind::EQ, true, true, false, false, kMid1Gain, 0.5f, 0.8f, 1, FxUnit::Idle, 1.0f,
          false, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProbeUnit unit (row.kind);
        auto v = FxTest::defaults (row.kind);
        v[(size_t) row.frame] = row.from;
        handOver (unit, v, row.rate);
        if (row.ran)
            unit.process (0.0f, 0.0f);
        // Set after the first hand-over and its sample, because the field describes the unit just
        // before the second one.
        unit.active = row.active;
        // This clears the run flag as well, so in these rows ran only means that a sample was
        // processed before the reset.
        if (row.fresh)
            unit.resetRunState();

        v[(size_t) row.frame] = row.to;
        handOver (unit, v, row.rate, row.snap);
        EXPECT_EQ (unit.activeGlides, row.glides);
        EXPECT_EQ (unit.fadeState, row.fade);
        EXPECT_EQ (unit.fadeLevel, row.level);
        // The target takes the new value in every row; only current tells whether the unit has
        // taken it or is still on its way.
        EXPECT_EQ (unit.target[row.frame], row.to);
        EXPECT_EQ (unit.current[row.frame], row.taken ? row.to : row.from);

        int samples = 0;
        // The cap turns a glide or fade that never ends into a failed count and not a hung test.
        while ((unit.activeGlides != 0 || unit.fadeState != FxUnit::Idle) && samples < 100000)
        {
            unit.process (1.0f, 1.0f);
            ++samples;
        }
        EXPECT_EQ (samples, row.samplesToEnd);
        EXPECT_EQ (unit.current[row.frame], row.to);
    }
}

// A value that is not a number never equals itself: each hand-over of it starts its glide again,
// also after the unit rested on every other value.
TEST (FxUnitBase, ANaNValueNeverRests)
{
    ProbeUnit unit;
    auto v = eqValues();
    settle (unit, v);
    v[kMid1Gain] = std::numeric_limits<float>::quiet_NaN();
    // The first block starts from rest, at position 0 with a step of 1 / 2400. The later ones
    // retarget a glide that is still running, so they start at 0.3 with a step of 0.7 / 2400.
    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        handOver (unit, v);
        // Still 1 in the later blocks: starting the same frame again must not count it twice.
        EXPECT_EQ (unit.activeGlides, 1);
        EXPECT_TRUE (unit.gliding[kMid1Gain]);
        EXPECT_EQ (unit.glideStep[kMid1Gain], (float) ((1.0 - (block == 0 ? 0.0 : 0.3)) / 2400.0));
        // Marks the unit as having run; otherwise the next hand-over would take the value at once
        // and start no glide.
        unit.process (0.0f, 0.0f);
    }
}

TEST (FxUnitBase, FramesPastTheKindsCountAreNeverTouched)
{
    ProbeUnit unit (FxKind::Reverb); // 8 frames
    Values v {};
    // Fills the whole array, including the places past the 8 frames, so a loop that ran too far
    // would leave 0.6 or 0.9 behind.
    v.fill (0.6f);
    handOver (unit, v);
    unit.process (0.0f, 0.0f);
    v.fill (0.9f);
    handOver (unit, v);
    // More than twice the 9600 samples of the reverb's long size glide, so everything has come to
    // rest.
    for (int i = 0; i < 20000; ++i)
        unit.process (0.0f, 0.0f);
    for (int k = 8; k < FxUnit::kFrames; ++k)
    {
        SCOPED_TRACE (k);
        EXPECT_EQ (unit.current[k], 0.0f);
        EXPECT_EQ (unit.target[k], 0.0f);
        EXPECT_EQ (unit.glideStart[k], 0.0f);
        EXPECT_EQ (unit.glidePos[k], 0.0f);
        EXPECT_FALSE (unit.gliding[k]);
        EXPECT_EQ (unit.applied[(size_t) k], 0.0f) << "the reader has no frame there";
    }
    // The last real frame did arrive at its target, which shows that the zeros above don't come
    // from a hand-over that did nothing.
    EXPECT_EQ (unit.current[7], 0.9f);
}

TEST (FxUnitBase, ResetRunStateMakesTheNextHandOverSnap)
{
    ProbeUnit unit;
    auto v = eqValues();
    settle (unit, v);
    // One continuous and one discrete change, so the reset meets a running glide and a running
    // fade together.
    v[kMid1Gain] = 0.9f;
    v[kMidOn] = 0.0f;
    handOver (unit, v);
    unit.process (0.0f, 0.0f);
    ASSERT_EQ (unit.activeGlides, 1);

    unit.resetRunState();
    EXPECT_EQ (unit.resets, 1);
    EXPECT_TRUE (unit.fresh);
    EXPECT_FALSE (unit.ran);
    EXPECT_EQ (unit.activeGlides, 0);
    EXPECT_EQ (unit.fadeState, FxUnit::Idle);
    EXPECT_EQ (unit.fadeLevel, 1.0f);

    // A third value, neither the default nor the 0.9 of the dropped glide, so current can only
    // hold it if this hand-over set it at once.
    v[kMid1Gain] = 0.1f;
    handOver (unit, v);
    EXPECT_EQ (unit.current[kMid1Gain], 0.1f);
    // This switch was still waiting for the silent point when the reset came; now it is taken
    // without a fade.
    EXPECT_EQ (unit.current[kMidOn], 0.0f);
    EXPECT_FALSE (unit.gliding[kMid1Gain]);
    EXPECT_FALSE (unit.fresh);
}

// The engine's steady hand-over: restsOn says yes exactly where setTargets and applyIfChanged would
// change nothing but the run flag, and takeRest then leaves the unit as those two leave it.
TEST (FxUnitBase, TheRestTestAgreesWithTheHandOver)
{
    struct Row
    {
        const char* name;
        // Runs once on each of the two probes and may alter the unit itself as well as the values,
        // tempo or rate of the coming hand-over.
        std::function<void (ProbeUnit&, Values&, double& bpm, double& rate)> change; // after settling
        bool rests;
    };
    // As a constexpr it can be used in the lambdas below that capture nothing.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    // One value handed over moved and one sample run: the unit is gliding or fading towards it.
    const auto movedForOneSample = [] (int index, float value)
    {
        // Captures by value, because the returned lambda outlives the arguments of this call.
        return [index, value] (ProbeUnit& u, Values& v, double& bpm, double& rate)
        {
            auto moved = v;
            moved[(size_t) index] = value;
            u.setTargets (moved.data(), bpm, rate, false);
            u.process (0.0f, 0.0f);
            // The coming hand-over then repeats the values the unit is already heading for, so
            // only the running glide or fade, and no changed value, keeps it from resting.
            v = moved;
        };
    };
    // Resting asks for more than an unchanged sound. A switch that moves within its plain value
    // starts no fade, yet it doesn't rest, because its target has to take the new number.
    const Row rows[] = {
        { "same values, unit ran", [] (ProbeUnit&, Values&, double&, double&) {}, true },
        { "same values, unit did not run", [] (ProbeUnit& u, Values&, double&, double&) { u.ran = false; }, true },
        { "a continuous value moves", [] (ProbeUnit&, Values& v, double&, double&) { v[kMid1Gain] = 0.9f; }, false },
        { "a switch moves within its plain value", [] (ProbeUnit&, Values& v, double&, double&) { v[kMidOn] = 0.9f; },
          false },
        { "a NaN", [] (ProbeUnit&, Values& v, double&, double&) { v[kHighPassHz] = nan; }, false },
        { "the tempo moves", [] (ProbeUnit&, Values&, double& bpm, double&) { bpm = 121.0; }, false },
        { "the rate moves", [] (ProbeUnit&, Values&, double&, double& rate) { rate = 44100.0; }, false },
        { "reset", [] (ProbeUnit& u, Values&, double&, double&) { u.resetRunState(); }, false },
        { "parameters not applied", [] (ProbeUnit& u, Values&, double&, double&) { u.appliedValid = false; }, false },
        { "applied from other values", [] (ProbeUnit& u, Values&, double&, double&) { u.appliedValues[3] = 0.25f; },
          false },
        { "gliding", movedForOneSample (kMid1Gain, 0.2f), false },
        { "fading", movedForOneSample (kMidOn, 0.0f), false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProbeUnit handed, rested;
        double bpm = 120.0, rate = 48000.0;
        auto v = eqValues();
        // Settles both probes by way of applyIfChanged, so the record of applied values is valid
        // before a row disturbs it.
        for (auto* unit : { &handed, &rested })
        {
            unit->setTargets (v.data(), bpm, rate, false);
            unit->applyIfChanged();
            unit->process (0.0f, 0.0f);
        }
        auto values = v;
        double bpmNow = bpm, rateNow = rate;
        row.change (handed, values, bpmNow, rateNow);
        // Fresh copies, so the change meets the settled values on the second probe just as it did
        // on the first.
        auto same = v;
        double bpmSame = bpm, rateSame = rate;
        row.change (rested, same, bpmSame, rateSame);

        EXPECT_EQ (rested.restsOn (values.data(), bpmNow, rateNow), row.rests);
        handed.setTargets (values.data(), bpmNow, rateNow, false);
        handed.applyIfChanged();
        // One probe always goes the full way, the other takes the short cut wherever the test
        // allows it; both must end in the same state.
        if (rested.restsOn (values.data(), bpmNow, rateNow))
            rested.takeRest();
        else
        {
            rested.setTargets (values.data(), bpmNow, rateNow, false);
            rested.applyIfChanged();
        }
        // Equal counts show that takeRest skips no applyParams call that the full hand-over would
        // have made.
        EXPECT_EQ (rested.applies, handed.applies);
        EXPECT_EQ (rested.ran, handed.ran);
        EXPECT_EQ (rested.fadeLevel, handed.fadeLevel);
        EXPECT_EQ (rested.fadeState, handed.fadeState);
        EXPECT_EQ (rested.activeGlides, handed.activeGlides);
        // The arrays are compared as bytes, because in the NaN row a comparison by value would
        // fail even for equal contents.
        EXPECT_EQ (std::memcmp (rested.target, handed.target, sizeof (handed.target)), 0);
        EXPECT_EQ (std::memcmp (rested.current, handed.current, sizeof (handed.current)), 0);
        EXPECT_EQ (std::memcmp (rested.appliedValues, handed.appliedValues, sizeof (handed.appliedValues)), 0);
    }
}

TEST (FxUnitBase, TheFactoryMakesAUnitForEveryKindButNone)
{
    // The counter is shared by all units, so the checks work with the difference from its value at
    // the start.
    const int live = FxUnit::liveUnitsForTests.load();
    for (int k = 0; k < CQ7Limits::kFxKinds; ++k)
    {
        const auto kind = (FxKind) k;
        SCOPED_TRACE (k);
        const auto unit = CQ7Fx::makeUnit (kind);
        ASSERT_EQ (unit != nullptr, kind != FxKind::None);
        // The unit dies at the end of each pass, so the count never goes beyond one; a unit that
        // wasn't counted out again would show up on the next pass.
        EXPECT_EQ (FxUnit::liveUnitsForTests.load() - live, unit != nullptr ? 1 : 0);
        if (unit != nullptr)
        {
            EXPECT_EQ (unit->kind(), k);
            // A new unit is fresh, so it takes its first hand-over at once instead of gliding up
            // from zeros.
            EXPECT_TRUE (unit->fresh);
        }
    }
}
} // namespace
