/*
 * Drives the compressor sample by sample and checks its output together with the detector level,
 * coefficients and filter state read straight from the unit. Settings are given as plain values,
 * which compValues turns into normalised ones and FxTest::start hands to a fresh unit. For the
 * static curve, settle then holds a constant input until the detector stops moving. The detector
 * carries over from call to call, so tests that go through several phases, such as a release after
 * an attack, depend on the order of their steps.
 */
#include "support/FxUnitRig.h"

#include "dsp/fx/CompressorFxUnit.h"

#include <cmath>

namespace
{
using FxTest::Values;

constexpr FxKind kCompressor = FxKind::Compressor;
constexpr double kRate = 48000.0;
// These values index both Values and the list from FxTest::framesOf, as in v[ratio], so their
// order must stay that of the compressor's frames.
enum Frame
{
    threshold = 0,
    sidechainHpf,
    ratio,
    attack,
    release,
    makeup
};

Values compValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kCompressor, plain);
}

// Coefficient of a one-pole follower that leaves 1/e of a step after ms: 10 ms at 48 kHz are 480
// samples, which gives 1 - exp (-1/480) = 0.00208. The subtraction runs in double because exp is
// so close to 1 here that a float would lose digits.
float stepFactor (double ms, double rate = kRate)
{
    return (float) (1.0 - std::exp (-1.0 / (ms * rate * 0.001)));
}

// A constant input for `seconds`: the detector settles, so the last sample shows the static curve.
FxUnit::Stereo settle (CompressorFxUnit& unit, float left, float right, double seconds = 2.0)
{
    FxUnit::Stereo out;
    for (int i = 0; i < (int) (seconds * kRate); ++i)
        out = unit.process (left, right);
    return out;
}

TEST (CompressorUnit, StaticCurveWithADcInput)
{
    struct Row
    {
        const char* name;
        Values values;
        float input, output;
        float tolerance;
    };
    // Ratio 21 selects the limiter, so 0.5 comes down to the threshold itself, 10^(-20/20) = 0.1.
    // An input of 0.05 is -26 dB and passes unchanged, and 6 dB of makeup is a factor of 10^(6/20)
    // = 1.9952623.
    const Row rows[] = {
        // -6.02 dB in, 13.98 dB over, three quarters of it removed: 10.48 dB of reduction.
        { "threshold -20 dB, ratio 4", compValues ({ { threshold, -20.0f }, { ratio, 4.0f } }), 0.5f, 0.1495f, 2e-4f },
        { "limiter at -20 dB", compValues ({ { threshold, -20.0f }, { ratio, 21.0f } }), 0.5f, 0.1f, 1e-4f },
        { "below the threshold", compValues ({ { threshold, -20.0f }, { ratio, 4.0f } }), 0.05f, 0.05f, 1e-6f },
        { "makeup +6 dB without reduction", compValues ({ { threshold, 0.0f }, { makeup, 6.0f } }), 0.1f,
          0.1f * 1.9952623f, 1e-5f },
        { "ratio 1 leaves the level", compValues ({ { threshold, -40.0f }, { ratio, 1.0f } }), 0.5f, 0.5f, 1e-5f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        CompressorFxUnit unit;
        FxTest::start (unit, row.values);
        const auto out = settle (unit, row.input, row.input);
        EXPECT_NEAR (out.left, row.output, row.tolerance);
        // One gain serves both channels, so equal inputs must give exactly equal outputs.
        EXPECT_EQ (out.left, out.right);
    }

    CompressorFxUnit unit;
    FxTest::start (unit, compValues ({ { threshold, -20.0f }, { ratio, 4.0f } }));
    const auto out = settle (unit, 0.5f, 0.5f);
    EXPECT_NEAR (20.0 * std::log10 (0.5 / out.left), 10.485, 0.01) << "dB of reduction";
}

TEST (CompressorUnit, TheLimiterRemovesEveryDecibelAndSilencesAHundred)
{
    CompressorFxUnit unit;
    FxTest::start (unit, compValues ({ { threshold, -60.0f }, { ratio, 21.0f } }));
    ASSERT_TRUE (unit.limit);

    // A detector 100 dB over the threshold takes everything away.
    unit.detectorDb = 40.0f;
    // An input of 100 is +40 dB, the level just written into the detector, so the detector has no
    // step to make and the overshoot is exactly 40 - (-60) = 100 dB.
    const auto silenced = unit.process (100.0f, 100.0f);
    EXPECT_EQ (unit.detectorDb, 40.0f);
    EXPECT_EQ (silenced.left, 0.0f);
    EXPECT_EQ (silenced.right, 0.0f);

    // Just under it, the output is the threshold level.
    unit.detectorDb = 39.0f;
    const auto limited = unit.process (89.125094f, 89.125094f); // +39 dB
    EXPECT_GT (limited.left, 0.0f);
    // 99 dB of reduction on a +39 dB input leaves -60 dB, which is 0.001.
    EXPECT_NEAR (limited.left, 0.001f, 1e-5f);
}

TEST (CompressorUnit, TheRatioFrameSwitchesToTheLimiterAtTwentyAndAHalf)
{
    struct Row
    {
        float ratioPlain;
        bool limit;
        float ratio;
        float attackMs; // the time the attack factor is made for
    };
    // The switch lies at 20.5: 20.4 still compresses at 20, while 20.5 and 21 limit with the
    // stored ratio left at 20. The limiter replaces the requested 10 ms attack by 0.1 ms, which
    // raises the coefficient from 0.0021 to 0.188.
    const Row rows[] = {
        { 20.0f, false, 20.0f, 10.0f },
        { 20.4f, false, 20.0f, 10.0f },
        { 20.5f, true, 20.0f, 0.1f },
        { 21.0f, true, 20.0f, 0.1f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.ratioPlain);
        CompressorFxUnit unit;
        const auto v = compValues ({ { ratio, row.ratioPlain }, { attack, 10.0f } });
        FxTest::start (unit, v);
        // Confirms that the ratio survives the trip through its normalised form; a row that
        // drifted across 20.5 would test the other mode.
        EXPECT_NEAR (CQ7Fx::plainValue (FxTest::framesOf (kCompressor)[ratio], v[ratio]), row.ratioPlain, 1e-4f);
        EXPECT_EQ (unit.limit, row.limit);
        EXPECT_FLOAT_EQ (unit.ratio, row.ratio);
        EXPECT_NEAR (unit.attackCoef, stepFactor (row.attackMs), 1e-6f);
        EXPECT_NEAR (unit.releaseCoef, stepFactor (unit.releaseMs), 1e-7f);
    }
}

TEST (CompressorUnit, ABurstOnOneChannelReducesBothEqually)
{
    CompressorFxUnit unit;
    FxTest::start (unit, compValues ({ { threshold, -30.0f }, { ratio, 8.0f }, { attack, 1.0f } }));
    // The right channel sits at -40 dB, 10 dB under the threshold, so a reduction seen on it later
    // can only come from the left.
    settle (unit, 0.0f, 0.01f, 0.1);
    FxUnit::Stereo out;
    for (int i = 0; i < 4800; ++i)
    {
        const float burst = 0.9f * (float) std::sin (6.283185307179586 * 440.0 * i / kRate);
        out = unit.process (burst, 0.01f);
    }
    // The right input is constant, so output over input is the shared gain at the last sample.
    const float gain = out.right / 0.01f;
    EXPECT_LT (gain, 0.2f) << "the quiet channel is pulled down by the loud one";
    // Rebuilds the left input of that last sample, i = 4799. The gain moves from sample to sample,
    // so it only fits this index.
    const float burst = 0.9f * (float) std::sin (6.283185307179586 * 440.0 * 4799 / kRate);
    EXPECT_NEAR (out.left, burst * gain, 1e-6f);
}

TEST (CompressorUnit, TheDetectorCoversSixtyThreePercentOfAStepInTheAttackTime)
{
    struct Row
    {
        float attackMs, releaseMs;
    };
    for (const auto& row : { Row { 10.0f, 100.0f }, Row { 50.0f, 400.0f } })
    {
        SCOPED_TRACE (row.attackMs);
        CompressorFxUnit unit;
        FxTest::start (unit, compValues ({ { attack, row.attackMs }, { release, row.releaseMs } }));
        ASSERT_EQ (unit.detectorDb, -80.0f);

        // Up: -80 dB to -20 dB.
        const int attackSamples = (int) std::lround (unit.attackMs * 0.001 * kRate);
        // An input of 0.1 is -20 dB, a step of 60 dB. One time constant covers 1 - 1/e = 0.632 of
        // it, which puts the detector near -42 dB.
        for (int i = 0; i < attackSamples; ++i)
            unit.process (0.1f, 0.1f);
        EXPECT_NEAR ((unit.detectorDb + 80.0f) / 60.0f, 0.632f, 0.002f);

        // Down: from -20 dB back towards -80 dB in the release time.
        settle (unit, 0.1f, 0.1f, 1.0);
        // The second just played is 20 times the longer attack, so the fall starts from -20 dB.
        const int releaseSamples = (int) std::lround (unit.releaseMs * 0.001 * kRate);
        for (int i = 0; i < releaseSamples; ++i)
            unit.process (0.0f, 0.0f);
        EXPECT_NEAR ((-20.0f - unit.detectorDb) / 60.0f, 0.632f, 0.002f);
    }
}

TEST (CompressorUnit, SidechainHighPassKeepsLowNotesFromPumping)
{
    struct Row
    {
        float hz;
        float output; // of a 0.5 DC input
    };
    // At its 20 Hz minimum the filter is off and the detector hears the DC; at 200 Hz it hears nothing.
    for (const auto& row : { Row { 20.0f, 0.1495f }, Row { 200.0f, 0.5f } })
    {
        SCOPED_TRACE (row.hz);
        CompressorFxUnit unit;
        FxTest::start (unit, compValues ({ { threshold, -20.0f }, { ratio, 4.0f }, { sidechainHpf, row.hz } }));
        const auto out = settle (unit, 0.5f, 0.5f);
        EXPECT_NEAR (out.left, row.output, 2e-4f);
        // Selects the 20 Hz row, where the filter state must keep its initial zero even after 2 s
        // of DC.
        if (row.hz < 20.5f)
        {
            EXPECT_EQ (unit.sidechain[1], 0.0f) << "the side-chain state is not touched";
        }
    }
}

TEST (CompressorUnit, SilenceRestsAndSleepClearsOnlyTheReading)
{
    CompressorFxUnit unit;
    FxTest::start (unit, FxTest::defaults (kCompressor));

    // A fresh detector sits on -80 dB: silence leaves it there and rests at once.
    unit.process (0.0f, 0.0f);
    EXPECT_TRUE (unit.restingForSleep());
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow) << "-80 dB is below what is shown";

    settle (unit, 0.3f, 0.3f, 0.2);
    EXPECT_FALSE (unit.restingForSleep());
    EXPECT_NEAR (unit.liveReading(), 20.0f * std::log10 (0.3f), 0.01f);

    const float detector = unit.detectorDb;
    // Sleep withdraws the shown reading but keeps the detector, so the unit still has its release
    // ahead of it and does not count as resting.
    unit.enterSleep();
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow);
    EXPECT_EQ (unit.detectorDb, detector);
    EXPECT_FALSE (unit.restingForSleep());

    // Release towards -80 dB until a step no longer changes the float.
    int samples = 0;
    // The 60 s bound ends the loop if the detector never settles. It stops short of -80 dB because
    // floats near 80 lie 2^-17, about 7.6e-6, apart, and a step under half of that rounds away.
    while (! unit.restingForSleep() && samples < 60 * (int) kRate)
    {
        unit.process (0.0f, 0.0f);
        ++samples;
    }
    EXPECT_TRUE (unit.restingForSleep());
    EXPECT_GT (unit.detectorDb, -80.0f);
    EXPECT_LT (unit.detectorDb, -79.9f) << "a small fraction of a decibel above the floor";
    EXPECT_LT (samples, 10 * (int) kRate);

    // Peaks at or below 0.0001 all read as -80 dB: the rest holds.
    unit.process (0.0001f, -0.0001f);
    EXPECT_TRUE (unit.restingForSleep());
}
} // namespace
