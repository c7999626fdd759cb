/*
 * Checks a resonant low-, high- and band-pass filter unit whose cutoff an LFO can sweep. Tests
 * start a unit from plain settings, feed it samples one at a time and look at its output, at
 * liveReading, which reports the effective cutoff while there is signal, or at the filter's own
 * state. New settings reach a running unit through handOver, and a changed cutoff is taken up by
 * the next processed sample. Expected numbers are mostly scaled to the cutoff the unit holds,
 * since that can differ slightly from the one asked for.
 */
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/FilterFxUnit.h"

#include <cmath>

namespace
{
using FxTest::Values;

constexpr FxKind kFilter = FxKind::Filter;
constexpr double kRate = 48000.0;
constexpr double kTwoPi = 6.283185307179586;
enum Frame
{
    // The order is the unit's frame order, as the values index its frames. The type frame itself
    // takes 0 for low-pass, 1 for high-pass and 2 for band-pass.
    type = 0,
    mix,
    cutoff,
    reso,
    lfoRate,
    lfoDepth
};

Values filterValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kFilter, plain);
}

// Gain of a settled sine at `hz`: the output's peak over the last 0.1 s of one second.
float settledGain (FilterFxUnit& unit, double hz, float level = 0.01f, double rate = kRate)
{
    // The first 0.9 s are left out so that the start-up ringing, or whatever an earlier call left
    // in the same unit, has died away. The tail of 4800 samples at 48 kHz spans five periods even
    // at 50 Hz, so it contains full peaks.
    const int n = (int) rate, tail = (int) (0.1 * rate);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float x = level * (float) std::sin (kTwoPi * hz * i / rate);
        const auto out = unit.process (x, x);
        if (i >= n - tail)
            peak = std::max (peak, std::abs (out.right));
    }
    return peak / level;
}

TEST (FilterUnit, ASineAtTheCutoffComesOutWithGainOneOverK)
{
    const char* const types[] { "LP", "HP", "BP" };
    for (int t = 0; t < 3; ++t)
        for (const float r : { 0.0f, 0.2f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << types[t] << " reso " << r);
            FilterFxUnit unit;
            FxTest::start (unit, filterValues ({ { type, (float) t }, { reso, r }, { cutoff, 1000.0f } }));
            // k is the damping: 1 at resonance 0, 0.81 at 0.2 and 0.05 at 1, so the expected gains
            // are 1, 1.235 and 20. The tolerance is divided by k as well, which keeps it at 0.2 %
            // of the gain.
            const float k = 1.0f - 0.95f * r;
            EXPECT_NEAR (settledGain (unit, unit.filter.cutoff), 1.0f / k, 0.002f / k);
        }
    FilterFxUnit unit;
    FxTest::start (unit, FxTest::defaults (kFilter));
    EXPECT_NEAR (settledGain (unit, unit.filter.cutoff), 1.235f, 0.003f) << "the default resonance";
}

TEST (FilterUnit, SlopesAndDc)
{
    FilterFxUnit lowPass;
    FxTest::start (lowPass, filterValues ({ { type, 0.0f }, { cutoff, 1000.0f } }));
    // A second-order low-pass falls by 40 dB per decade, and the bilinear transform makes it
    // slightly steeper near Nyquist, so ten times the cutoff lies just below -40 dB.
    EXPECT_LT (20.0f * std::log10 (settledGain (lowPass, 10000.0)), -40.0f);
    EXPECT_NEAR (settledGain (lowPass, 50.0), 1.0f, 0.01f);

    FilterFxUnit highPass;
    FxTest::start (highPass, filterValues ({ { type, 1.0f }, { cutoff, 1000.0f }, { reso, 1.0f } }));
    // Declared outside the loop because the last sample is checked after it: a step into a
    // high-pass must first come through and then vanish.
    FxUnit::Stereo out;
    float early = 0.0f;
    for (int i = 0; i < (int) kRate; ++i)
    {
        out = highPass.process (0.5f, 0.5f);
        if (i < 100)
            early = std::max (early, std::abs (out.left));
    }
    EXPECT_GT (early, 0.1f);
    EXPECT_LT (std::abs (out.left), 1e-5f) << "a constant input decays to nothing (-100 dB)";
    EXPECT_LT (20.0f * std::log10 (settledGain (highPass, 50.0)), -40.0f);
}

TEST (FilterUnit, BelowTheSmallestMixNothingMoves)
{
    FilterFxUnit unit;
    FxTest::start (unit, filterValues ({ { lfoRate, 3.0f }, { lfoDepth, 0.5f }, { reso, 0.7f } }));
    // Fills the integrators, the follower and the LFO phase with values other than the start
    // values, so that a reset would be noticed as well as a movement.
    for (int i = 0; i < 1000; ++i)
        unit.process (0.4f * (float) std::sin (0.05 * i), 0.2f);
    FxTest::handOver (unit, filterValues ({ { lfoRate, 3.0f }, { lfoDepth, 0.5f }, { reso, 0.7f }, { mix, 0.00005f } }),
                      kRate, true);
    ASSERT_LT (unit.filter.mix, 0.0001f);

    struct Snapshot
    {
        float lfoPhase, follower, currentCutoff, ic1eq[2], ic2eq[2];
    };
    const auto& f = unit.filter;
    // Copied by value, because f refers to the live filter and would show later changes on both
    // sides of the comparison.
    const Snapshot before {
        f.lfoPhase, f.follower, f.currentCutoff, { f.ic1eq[0], f.ic1eq[1] }, { f.ic2eq[0], f.ic2eq[1] }
    };
    FxTest::Noise noise;
    std::vector<float> left (2048), right (2048);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = noise.next();
    auto l = left, r = right;
    FxTest::runSteady (unit, l, r);
    EXPECT_TRUE (FxTest::sameBits (l, left));
    EXPECT_TRUE (FxTest::sameBits (r, right));
    const auto& after = unit.filter;
    EXPECT_EQ (after.lfoPhase, before.lfoPhase);
    EXPECT_EQ (after.follower, before.follower);
    EXPECT_EQ (after.currentCutoff, before.currentCutoff);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (after.ic1eq[c], before.ic1eq[c]);
        EXPECT_EQ (after.ic2eq[c], before.ic2eq[c]);
    }
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow);
}

TEST (FilterUnit, TheCutoffStaysBetweenTwentyHertzAndNineTenthsOfNyquist)
{
    struct Row
    {
        double rate;
        float cutoffHz, depth;
        float lowest, highest; // effective cutoffs seen over a full LFO cycle
    };
    // Full depth moves the cutoff two octaves either way: 1000 Hz runs from 250 to 4000 Hz. The
    // upper limit is 0.45 times the rate, which is 19845 Hz at 44.1 kHz.
    const Row rows[] = {
        { 44100.0, 20000.0f, 0.0f, 19845.0f, 19845.0f },
        { 48000.0, 20.0f, 1.0f, 20.0f, 80.0f },      // two octaves up, never below 20 Hz
        { 48000.0, 1000.0f, 1.0f, 250.0f, 4000.0f }, // two octaves either way
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " " << row.cutoffHz);
        FilterFxUnit unit;
        FxTest::start (unit, filterValues ({ { cutoff, row.cutoffHz }, { lfoRate, 2.0f }, { lfoDepth, row.depth } }),
                       row.rate);
        float lowest = 1e9f, highest = 0.0f;
        for (int i = 0; i < (int) row.rate; ++i)
        {
            unit.process (0.5f, 0.5f);
            lowest = std::min (lowest, unit.liveReading());
            highest = std::max (highest, unit.liveReading());
        }
        const float base = unit.filter.cutoff;
        // The row's figure is scaled to the cutoff the unit really holds and then limited, in that
        // order, so the limits themselves stay fixed at 20 Hz and 0.45 times the rate.
        EXPECT_NEAR (lowest, std::max (20.0f, row.lowest * base / row.cutoffHz), 0.01f * row.lowest);
        EXPECT_NEAR (highest, std::min ((float) (0.45 * row.rate), row.highest * base / row.cutoffHz),
                     0.01f * row.highest);
    }

    FilterFxUnit unit;
    FxTest::start (unit, filterValues ({ { cutoff, 20000.0f } }), 44100.0);
    unit.process (0.5f, 0.5f);
    EXPECT_EQ (unit.filter.currentCutoff, 19845.0f);
    EXPECT_EQ (unit.liveReading(), 19845.0f);
}

TEST (FilterUnit, TheReadingOutlastsTheInputByAboutSevenTenthsOfASecond)
{
    FilterFxUnit unit;
    FxTest::start (unit, FxTest::defaults (kFilter));
    // Alternating between 1 and -1 keeps the magnitude of the left input at 1 on every sample, so
    // the follower gets a steady full-scale level.
    for (int i = 0; i < 4800; ++i)
        unit.process (i % 2 == 0 ? 1.0f : -1.0f, 0.0f);
    ASSERT_NEAR (unit.liveReading(), 1000.0f, 0.01f);

    int samples = 0;
    // The limit of two seconds turns a reading that never ends into a failed check instead of an
    // endless loop.
    while (unit.liveReading() != FxUnit::kNothingToShow && samples < 2 * (int) kRate)
    {
        unit.process (0.0f, 0.0f);
        ++samples;
    }
    // An exponential with a time constant of 0.1 s needs 0.1 x ln (1000) = 0.691 s to fall to a
    // thousandth.
    EXPECT_NEAR (samples / kRate, 0.1 * std::log (1000.0), 0.002); // 0.69 s

    // Brings the follower up again, so that enterSleep has something to clear.
    for (int i = 0; i < 100; ++i)
        unit.process (0.5f, 0.5f);
    unit.enterSleep();
    EXPECT_EQ (unit.liveReading(), FxUnit::kNothingToShow);
    EXPECT_EQ (unit.filter.follower, 0.0f);
}

// The type is a discrete frame: the base fades to dry and back around it, and the filter's state
// runs on through the change (the state update does not depend on the type).
TEST (FilterUnit, ATypeSwitchKeepsTheIntegratorStates)
{
    auto v = filterValues ({ { type, 0.0f }, { reso, 0.6f } });
    FilterFxUnit switched, steady;
    FxTest::start (switched, v);
    FxTest::start (steady, v);
    FxTest::Noise noise;
    auto run = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            const float x = 0.5f * noise.next();
            // Both units get the same sample, so any difference between their integrators could
            // come only from the type change.
            switched.process (x, -x);
            steady.process (x, -x);
        }
    };
    run (2000);
    FxTest::setPlain (v, kFilter, type, 2.0f);
    FxTest::handOver (switched, v); // the reference keeps its type
    ASSERT_EQ (switched.fadeState, FxUnit::FadingOut);
    // 1200 samples are 25 ms, enough for the fade to finish and return to Idle.
    run (1200); // the whole 10 ms fade out and in
    EXPECT_EQ (switched.filter.type, MasterFilterFx::bandPass);
    EXPECT_EQ (switched.fadeState, FxUnit::Idle);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (switched.filter.ic1eq[c], steady.filter.ic1eq[c]);
        EXPECT_EQ (switched.filter.ic2eq[c], steady.filter.ic2eq[c]);
    }
    // Two filters at rest would also compare equal; this shows that the states were really in use.
    EXPECT_NE (switched.filter.ic1eq[0], 0.0f);
}

TEST (FilterUnit, AResonanceChangeRecomputesAtTheCurrentCutoff)
{
    FilterFxUnit unit;
    FxTest::start (unit, filterValues ({ { cutoff, 500.0f }, { reso, 0.2f } }));
    unit.process (0.1f, 0.1f);
    const float at = unit.filter.currentCutoff;
    ASSERT_NEAR (at, 500.0f, 1.0f);

    // A new cutoff and a new resonance in one hand-over: the damping is taken at once for the
    // cutoff the coefficients were made for; the new cutoff waits for the next sample.
    FxTest::handOver (unit, filterValues ({ { cutoff, 2000.0f }, { reso, 0.9f } }), kRate, true);
    EXPECT_EQ (unit.filter.currentCutoff, at);
    // The coefficients are rebuilt from g = tan (pi fc / rate) and the damping. At 500 Hz g is
    // 0.0327 and with k = 0.145 d is 1.0058. k is read back from the unit, because the exact
    // comparison needs its rounded float value.
    const double g = std::tan (3.141592653589793 * (double) at / kRate);
    const double k = (double) unit.filter.k;
    EXPECT_NEAR (k, 1.0 - 0.95 * 0.9, 1e-5);
    const double d = 1.0 + g * (g + k);
    EXPECT_EQ (unit.filter.a1, (float) (1.0 / d));
    EXPECT_EQ (unit.filter.a2, (float) (g / d));
    EXPECT_EQ (unit.filter.a3, (float) (g * g / d));

    // The same damping again recomputes nothing; a cutoff move of under 1 % keeps the coefficients.
    const float a2 = unit.filter.a2;
    // A false cutoff is planted: if the hand-over recomputed, a2 would come out for 600 Hz and no
    // longer match.
    unit.filter.currentCutoff = 600.0f;
    FxTest::handOver (unit, filterValues ({ { cutoff, 2000.0f }, { reso, 0.9f } }), kRate, true);
    EXPECT_EQ (unit.filter.a2, a2);
    unit.filter.currentCutoff = at;
    // 500 Hz becomes about 504.5 Hz, inside the 1 % band. The sample processed next is the point
    // at which a larger move would have been taken up.
    FxTest::handOver (unit, filterValues ({ { cutoff, at * 1.009f }, { reso, 0.9f } }), kRate, true);
    unit.process (0.1f, 0.1f);
    EXPECT_EQ (unit.filter.currentCutoff, at);
    EXPECT_EQ (unit.filter.a2, a2);
}

TEST (FilterUnit, TheLfoStartsAtItsLowestPointAndHoldsWhenOff)
{
    FilterFxUnit unit;
    FxTest::start (unit, filterValues ({ { cutoff, 1000.0f }, { lfoRate, 1.0f }, { lfoDepth, 0.5f } }));
    // 10000 samples at 1 Hz are 0.21 of a cycle, so the phase is well away from 0 before it is
    // reset.
    for (int i = 0; i < 10000; ++i)
        unit.process (0.5f, 0.5f);
    EXPECT_GT (unit.filter.lfoPhase, 0.1f);
    unit.resetModulationPhase();
    unit.process (0.5f, 0.5f);
    // Phase 0 is the triangle's bottom: one octave down at depth one half.
    EXPECT_NEAR (unit.liveReading(), unit.filter.cutoff * 0.5f, 0.5f);

    // Depth 0 switches the LFO off. The phase must stay where it is, neither running on nor
    // returning to 0.
    FxTest::handOver (unit, filterValues ({ { cutoff, 1000.0f }, { lfoRate, 1.0f }, { lfoDepth, 0.0f } }), kRate, true);
    const float phase = unit.filter.lfoPhase;
    for (int i = 0; i < 1000; ++i)
        unit.process (0.5f, 0.5f);
    EXPECT_EQ (unit.filter.lfoPhase, phase);
}

// Full resonance with the cutoff swept as fast and as far as the LFO goes: the filter rings but
// never runs away, and it dies away once the input stops.
TEST (FilterUnit, FullResonanceSweptFastStaysBoundedAndDiesAway)
{
    for (int t = 0; t < 3; ++t)
    {
        SCOPED_TRACE (t);
        FilterFxUnit unit;
        FxTest::start (
            unit,
            filterValues (
                { { type, (float) t }, { reso, 1.0f }, { cutoff, 2000.0f }, { lfoRate, 20.0f }, { lfoDepth, 1.0f } }));
        FxTest::Noise noise;
        float peak = 0.0f;
        // Two seconds hold 40 LFO cycles, each sweeping the cutoff between 500 and 8000 Hz, two
        // octaves either side of 2000 Hz.
        for (int i = 0; i < 2 * (int) kRate; ++i)
        {
            const float x = 0.5f * noise.next();
            const auto out = unit.process (x, -x);
            peak = std::max (peak, std::max (std::abs (out.left), std::abs (out.right)));
        }
        EXPECT_TRUE (std::isfinite (peak));
        // At full resonance k is 0.05 and the gain at the cutoff is 1 / 0.05 = 20; with input up
        // to 0.5 that gives the bound of 10.
        EXPECT_LT (peak, 0.5f * 20.0f) << "within the resonance's own gain";
        float late = 0.0f;
        for (int i = 0; i < (int) kRate; ++i)
        {
            const auto out = unit.process (0.0f, 0.0f);
            // The first half second of silence is left for the ringing, and only the second half
            // has to be quiet.
            if (i > (int) kRate / 2)
                late = std::max (late, std::abs (out.left));
        }
        EXPECT_LT (late, 1e-6f);
    }
}
} // namespace
