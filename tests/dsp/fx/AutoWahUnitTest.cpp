/*
 * Drives the auto-wah unit sample by sample with sines, noise and silence, and compares its
 * output, envelope, cutoff and coefficients with values worked out by hand. Parameters are given
 * in plain units through wahValues and reach the unit by FxTest::start or, for later changes,
 * FxTest::handOver; only then is process called. Several tests read the unit's fields directly,
 * and some set the envelope to skip the wait for the follower. That ties them to the field names
 * and to exact float results, so a change in the order of the arithmetic can fail them.
 */
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/AutoWahFxUnit.h"

#include <cmath>

namespace
{
using FxTest::Values;

constexpr FxKind kAutoWah = FxKind::AutoWah;
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
// The order gives each parameter the number that withPlain and setPlain receive along with the
// kind, so moving a name here would set a different parameter.
enum Frame
{
    sens = 0,
    mix,
    minHz,
    rangeHz,
    reso,
    attack,
    release
};

Values wahValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kAutoWah, plain);
}

// Peak of the left output over the last 0.1 s of a sine at `hz` played for `seconds`.
float settledGain (AutoWahFxUnit& unit, double hz, float level = 0.01f, double seconds = 1.0, double rate = kRate)
{
    // At the defaults the peak is taken over the last 4800 of 48000 samples. At 1 kHz and Q 20 the
    // ring has a time constant of about 6.4 ms, so the start-up has long died out by then.
    const int n = (int) (seconds * rate), tail = (int) (0.1 * rate);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = level * (float) std::sin (kTwoPi * hz * i / rate);
        const auto out = unit.process (x, x);
        if (i >= n - tail)
            peak = std::max (peak, std::abs (out.left));
    }
    return peak / level;
}

TEST (AutoWahUnit, BandPassGainAtTheCentreIsOneOverK)
{
    struct Row
    {
        float reso, gain;
    };
    // The gain is 1 / k, and k follows 1 - 0.95 x reso in these rows: 1, 0.525 and 0.05.
    for (const auto& row : { Row { 0.0f, 1.0f }, Row { 0.5f, 1.0f / 0.525f }, Row { 1.0f, 20.0f } })
    {
        SCOPED_TRACE (row.reso);
        AutoWahFxUnit unit;
        FxTest::start (unit, wahValues ({ { mix, 1.0f }, { rangeHz, 0.0f }, { minHz, 1000.0f }, { reso, row.reso } }));
        EXPECT_NEAR (settledGain (unit, unit.minHz), row.gain, 0.002f * row.gain);
        EXPECT_EQ (unit.currentCutoff, unit.minHz) << "range 0 holds the centre at the minimum";
    }
}

// A new resonance while the centre does not move is heard at once (once its glide is over), not
// only when the centre moves again.
TEST (AutoWahUnit, AResonanceChangeActsWhileTheCentreStandsStill)
{
    AutoWahFxUnit unit;
    auto v = wahValues ({ { mix, 1.0f }, { rangeHz, 0.0f }, { minHz, 1000.0f }, { reso, 0.5f } });
    FxTest::start (unit, v);
    EXPECT_NEAR (settledGain (unit, unit.minHz, 0.01f, 0.5), 1.905f, 0.01f);
    const float centre = unit.currentCutoff;

    FxTest::setPlain (v, kAutoWah, reso, 1.0f);
    FxTest::handOver (unit, v);
    EXPECT_NEAR (settledGain (unit, unit.minHz, 0.01f, 1.0), 20.0f, 0.05f);
    EXPECT_EQ (unit.currentCutoff, centre);

    // The coefficients are rebuilt in double and rounded to float once, and the unit has to match
    // them exactly. At 1 kHz g is about 0.0655, so k = 0.05 gives a1 near 0.992; coefficients left
    // over from k = 0.525 would give 0.963.
    const double g = std::tan (3.141592653589793 * (double) centre / kRate);
    const double d = 1.0 + g * (g + (double) unit.k);
    EXPECT_FLOAT_EQ (unit.k, 0.05f);
    EXPECT_EQ (unit.a1, (float) (1.0 / d));
    EXPECT_EQ (unit.a2, (float) (g / d));
    EXPECT_EQ (unit.a3, (float) (g * g / d));
}

TEST (AutoWahUnit, SilenceReleasesTheEnvelopeThenTheReadingThenTheUnit)
{
    AutoWahFxUnit unit;
    FxTest::start (unit, wahValues ({ { release, 80.0f } }));
    for (int i = 0; i < 4800; ++i)
        unit.process (0.5f, 0.5f);
    ASSERT_GT (unit.envelope, 0.4f);
    EXPECT_GT (unit.liveReading(), 0.0f);
    EXPECT_FALSE (unit.restingForSleep());

    int readingEnds = -1, restsAt = -1;
    // Ten seconds is only a bound, so that a unit that never rests fails instead of looping on.
    // The values before and after each step pin both thresholds to the exact sample: the reading
    // ends as the envelope drops below 0.001, the rest begins below 0.00001.
    for (int i = 0; i < 10 * (int) kRate && restsAt < 0; ++i)
    {
        const float before = unit.envelope;
        unit.process (0.0f, 0.0f);
        ASSERT_NEAR (unit.envelope, before * (1.0f - unit.releaseCoef), 1e-6f * before) << i;
        if (readingEnds < 0 && unit.liveReading() == FxUnit::kNothingToShow)
        {
            readingEnds = i;
            EXPECT_LT (unit.envelope, 0.001f);
            EXPECT_GE (before, 0.001f);
        }
        if (unit.restingForSleep())
        {
            restsAt = i;
            EXPECT_LT (unit.envelope, 0.00001f);
            EXPECT_GE (before, 0.00001f);
        }
    }
    EXPECT_GT (readingEnds, 0);
    EXPECT_GT (restsAt, readingEnds);

    // A level set by hand, so that a reset to zero on entering sleep would show.
    unit.envelope = 0.3f;
    unit.enterSleep();
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow);
    EXPECT_EQ (unit.envelope, 0.3f) << "sleep keeps the envelope";
}

TEST (AutoWahUnit, TheSweepReachesItsTopFromTheSensitivity)
{
    struct Row
    {
        float sens, envelope, amount;
    };
    // The amount is the envelope times 0.5 + 4 x sens. With sens 1 an envelope of 0.2 gives 0.9,
    // so the centre reads 300 + 4000 x 0.9 = 3900 Hz; with sens 0 even a full envelope gets only
    // halfway, to 2300 Hz.
    const Row rows[] = {
        { 1.0f, 2.0f / 9.0f, 1.0f }, // 2/9 x 4.5
        { 1.0f, 0.2f, 0.9f },
        { 0.0f, 2.0f / 9.0f, 1.0f / 9.0f }, // 2/9 x 0.5
        { 0.0f, 1.0f, 0.5f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.sens << " " << row.envelope);
        AutoWahFxUnit unit;
        FxTest::start (unit, wahValues ({ { sens, row.sens }, { minHz, 300.0f }, { rangeHz, 4000.0f } }));
        unit.envelope = row.envelope;
        unit.process (row.envelope, row.envelope); // the level equals the envelope: it stays
        EXPECT_EQ (unit.envelope, row.envelope);
        EXPECT_NEAR (unit.liveReading(), unit.minHz + unit.rangeHz * row.amount, 0.01f);
    }
}

TEST (AutoWahUnit, BelowTheSmallestMixTheInputPassesUntouched)
{
    AutoWahFxUnit unit;
    FxTest::start (unit, wahValues ({ { mix, 0.6f } }));
    // Fills the envelope and the filter states first, so that finding them unchanged later means
    // more than zeros staying zero.
    for (int i = 0; i < 1000; ++i)
        unit.process (0.4f * (float) std::sin (0.05 * i), 0.3f);
    FxTest::handOver (unit, wahValues ({ { mix, 0.00005f } }), kRate, true);
    ASSERT_LT (unit.mix, 0.0001f);

    const float envelope = unit.envelope, cutoff = unit.currentCutoff;
    const float states[] { unit.ic1eq[0], unit.ic1eq[1], unit.ic2eq[0], unit.ic2eq[1] };
    FxTest::Noise noise;
    std::vector<float> left (2048), right (2048);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = noise.next();
    auto l = left, r = right;
    FxTest::runSteady (unit, l, r);
    EXPECT_TRUE (FxTest::sameBits (l, left));
    EXPECT_TRUE (FxTest::sameBits (r, right));
    EXPECT_EQ (unit.envelope, envelope);
    EXPECT_EQ (unit.currentCutoff, cutoff);
    EXPECT_EQ (unit.ic1eq[0], states[0]);
    EXPECT_EQ (unit.ic1eq[1], states[1]);
    EXPECT_EQ (unit.ic2eq[0], states[2]);
    EXPECT_EQ (unit.ic2eq[1], states[3]);
    // The unit may sleep here although its envelope is still where the sine left it: a mix this
    // small is reason enough.
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow);
    EXPECT_TRUE (unit.restingForSleep());
}

TEST (AutoWahUnit, TimeChangesOfAThousandthOfAMillisecondOrLessChangeNothing)
{
    AutoWahFxUnit unit;
    unit.prepare (kRate, 512);
    const float attackCoef = unit.attackCoef, releaseCoef = unit.releaseCoef;

    // The defaults read back within a hair of 5 and 80 ms: the factors made in prepare stay.
    FxTest::handOver (unit, FxTest::defaults (kAutoWah));
    EXPECT_EQ (unit.attackMs, 5.0f);
    EXPECT_EQ (unit.releaseMs, 80.0f);
    EXPECT_EQ (unit.attackCoef, attackCoef);

    FxTest::handOver (unit, wahValues ({ { attack, 5.0009f }, { release, 79.9991f } }), kRate, true);
    EXPECT_EQ (unit.attackMs, 5.0f);
    EXPECT_EQ (unit.releaseMs, 80.0f);
    EXPECT_EQ (unit.attackCoef, attackCoef);
    EXPECT_EQ (unit.releaseCoef, releaseCoef);

    // A step of 0.002 ms is over the limit. A longer attack makes a smaller factor, and one
    // changed time has both factors made again.
    FxTest::handOver (unit, wahValues ({ { attack, 5.002f } }), kRate, true);
    EXPECT_NEAR (unit.attackMs, 5.002f, 1e-4f);
    EXPECT_LT (unit.attackCoef, attackCoef);
    EXPECT_NEAR (unit.releaseCoef, releaseCoef, 1e-7f) << "the release factor is made again for the same time";
}

// The sweep's top is 10 kHz; at low rates it would pass Nyquist, where the filter's tangent
// turns negative and the output runs away.
TEST (AutoWahUnit, TheCentreStaysBelowNyquistAtLowRates)
{
    // The sweep asks for 2000 + 8000 = 10000 Hz, above the cap of 0.45 x rate at each of these
    // rates: 3600, 7200 and 9922.5 Hz.
    for (const double rate : { 8000.0, 16000.0, 22050.0 })
    {
        SCOPED_TRACE (rate);
        AutoWahFxUnit unit;
        FxTest::start (unit,
                       wahValues ({ { sens, 1.0f },
                                    { mix, 1.0f },
                                    { minHz, 2000.0f },
                                    { rangeHz, 8000.0f },
                                    { reso, 1.0f },
                                    { attack, 0.5f } }),
                       rate);
        float peak = 0.0f, topReading = 0.0f;
        bool finite = true;
        for (int i = 0; i < (int) rate; ++i)
        {
            const float x = 0.8f * (float) std::sin (kTwoPi * 1500.0 * i / rate);
            const auto out = unit.process (x, -x);
            // Tracked apart from the peak, because std::max keeps its first argument when the
            // second is NaN and would hide it.
            finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
            peak = std::max (peak, std::abs (out.left));
            topReading = std::max (topReading, unit.liveReading());
        }
        EXPECT_TRUE (finite);
        EXPECT_LT (peak, 20.0f);
        EXPECT_LE (topReading, (float) (0.45 * rate));
        // a2 takes the sign of the tangent. Uncapped, 10 kHz at a rate of 16 kHz would give tan
        // (112.5 degrees), about -2.41; at the cap the tangent is about 6.3.
        EXPECT_GT (unit.a2, 0.0f);
    }
}

// Full resonance over the whole sweep, the follower as fast as it goes: the band rings but never
// runs away, and it dies away once the input stops.
TEST (AutoWahUnit, FullResonanceOverTheWholeSweepStaysBoundedAndDiesAway)
{
    AutoWahFxUnit unit;
    FxTest::start (unit, wahValues ({ { sens, 1.0f },
                                      { mix, 1.0f },
                                      { minHz, 80.0f },
                                      { rangeHz, 8000.0f },
                                      { reso, 1.0f },
                                      { attack, 0.5f },
                                      { release, 5.0f } }));
    FxTest::Noise noise;
    float peak = 0.0f;
    for (int i = 0; i < 2 * (int) kRate; ++i)
    {
        const float gate = (i / 2400) % 2 == 0 ? 0.9f : 0.05f; // 50 ms bursts: the centre keeps moving
        const float x = gate * noise.next();
        const auto out = unit.process (x, x);
        peak = std::max (peak, std::abs (out.left));
    }
    EXPECT_TRUE (std::isfinite (peak));
    EXPECT_LT (peak, 0.9f * 20.0f) << "within the resonance's own gain";
    // At 80 Hz and Q 20 the ring decays with a time constant of 80 ms.
    float late = 0.0f;
    // The first two seconds let the ring die: 25 time constants shrink it by about 1e-11, far
    // below the limit checked over the last second.
    for (int i = 0; i < 3 * (int) kRate; ++i)
    {
        const auto out = unit.process (0.0f, 0.0f);
        if (i > 2 * (int) kRate)
            late = std::max (late, std::abs (out.left));
    }
    EXPECT_LT (late, 1e-6f);
}
} // namespace
