#include "dsp/voice/Drive.h"
#include "dsp/CQ7HalfBand.h"
#include "dsp/CQ7Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

Drive preparedDrive (int type, float amount, float tone, int factor)
{
    Drive d;
    d.prepare (48000.0);
    d.type = type;
    d.tone = tone;
    d.setOversampleFactor (factor);
    d.setAmountTarget (amount, 1);
    return d;
}

std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

std::vector<float> sine (double hz, float amplitude, int n, int offset = 0)
{
    std::vector<float> s (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t> (i)] =
            amplitude * static_cast<float> (std::sin (2.0 * kPi * hz * (i + offset) / 48000.0));
    return s;
}

float maxStep (const std::vector<float>& y, size_t from, size_t to)
{
    float m = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        m = std::max (m, std::fabs (y[i] - y[i - 1]));
    return m;
}
} // namespace

// An undriven, neutral drive is a wire at every factor until it has once been driven.
TEST (Drive, NeutralPassesBitForBit)
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (-3.0f, 3.0f);
    for (int factor : { 1, 2, 4 })
    {
        for (int type = 0; type < 5; ++type)
        {
            Drive d = preparedDrive (type, 0.0f, 0.5f, factor);
            for (int i = 0; i < 2000; ++i)
            {
                const float x = i % 97 == 0 ? 1e-30f : u (rng);
                ASSERT_EQ (bitsOf (d.process (x, 0.0f, 0)), bitsOf (x)) << "factor " << factor << " type " << type;
            }
            EXPECT_FALSE (d.active);
        }
    }
}

TEST (Drive, AmountTargetsAndRamp)
{
    struct Row
    {
        float amount;
        float wet;
        double inDb, outDb;
    };
    const Row rows[] = {
        { 0.0f, 0.0f, 0.0, 0.0 },   { 0.05f, 0.5f, 1.2, -0.45 }, { 0.1f, 1.0f, 2.4, -0.9 },
        { 0.5f, 1.0f, 12.0, -4.5 }, { 1.0f, 1.0f, 24.0, -9.0 },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE ("amount " + std::to_string (row.amount));
        Drive d = preparedDrive (0, row.amount, 0.5f, 1);
        EXPECT_FLOAT_EQ (d.wet, row.wet);
        EXPECT_NEAR (d.inGain, std::pow (10.0, row.inDb / 20.0), 2e-6 * d.inGain);
        EXPECT_NEAR (d.outGain, std::pow (10.0, row.outDb / 20.0), 2e-6);
        EXPECT_EQ (d.rampLeft, 0);
    }

    // Over a control chunk the gains move linearly and land exactly.
    Drive d = preparedDrive (0, 0.0f, 0.5f, 1);
    d.setAmountTarget (1.0f, 32);
    EXPECT_EQ (d.rampLeft, 32);
    std::vector<float> in;
    for (int i = 0; i < 32; ++i)
    {
        d.advanceRamp();
        in.push_back (d.inGain);
        EXPECT_NEAR (d.amount, (i + 1) / 32.0, 1e-6);
    }
    EXPECT_EQ (d.amount, 1.0f);
    EXPECT_EQ (d.inGain, d.targetInGain);
    EXPECT_EQ (d.outGain, d.targetOutGain);
    EXPECT_EQ (d.wet, 1.0f);
    EXPECT_NEAR (in[15] - in[14], in[1] - in[0], 1e-4);
    // An idle drive already at the amount is left alone.
    d.stepInGain = 123.0f;
    d.setAmountTarget (1.0f, 32);
    EXPECT_EQ (d.rampLeft, 0);
    EXPECT_EQ (d.stepInGain, 123.0f);
    // A new target mid-ramp restarts the ramp from where it stands.
    d.setAmountTarget (0.0f, 10);
    d.advanceRamp();
    d.setAmountTarget (0.0f, 4);
    EXPECT_EQ (d.rampLeft, 4);
}

// At a small level every curve is its slope at rest, so the stage gain shows the mix: fully wet
// from amount 0.1 (input gain x output gain x slope), a blend with the dry signal below. The Tube
// stage adds its 7 Hz offset tracker, a one-pole high-pass.
TEST (Drive, SmallSignalGainFollowsTheMix)
{
    const double slopes[] = { 1.0, 1.0 - std::tanh (0.3) * std::tanh (0.3), 1.0, 6.0 / kPi };
    const double c = CQ7Math::dcBlockerCoef (48000.0);
    const std::complex<double> z = std::polar (1.0, -2.0 * kPi * 100.0 / 48000.0);
    const double tracker = std::abs (1.0 - c / (1.0 - (1.0 - c) * z));
    for (const float amount : { 0.02f, 0.05f, 0.1f, 0.5f, 1.0f })
    {
        for (int type = 0; type < 4; ++type)
        {
            for (int factor : { 1, 2, 4 })
            {
                Drive d = preparedDrive (type, amount, 0.5f, factor);
                const double wet = amount >= 0.1f ? 1.0 : amount / 0.1;
                const double driven = std::pow (10.0, (24.0 - 9.0) * amount / 20.0) * slopes[type];
                const double mixed = wet >= 1.0 ? driven : 1.0 + wet * (driven - 1.0);
                const double expected = type == Drive::Tube ? mixed * tracker : mixed;
                const std::vector<float> x = sine (100.0, 1e-4f, 48000);
                double re = 0.0, im = 0.0;
                for (size_t i = 0; i < x.size(); ++i)
                {
                    const float y = d.process (x[i], 0.0f, 0);
                    if (i >= 24000)
                    {
                        const double ph = 2.0 * kPi * 100.0 * static_cast<double> (i) / 48000.0;
                        re += y * std::sin (ph);
                        im += y * std::cos (ph);
                    }
                }
                const double gain = 2.0 * std::sqrt (re * re + im * im) / 24000.0 / 1e-4;
                EXPECT_NEAR (gain, expected, 2e-3 * expected)
                    << "amount " << amount << " type " << type << " factor " << factor;
            }
        }
    }
}

// The curves at their edges, at the base rate and oversampled.
TEST (Drive, CurvesAtTheirEdges)
{
    // Oversampled Tape clamps its input at 4.97, where the rational stands 6e-7 below 1 (so the
    // output clamp never acts on a finite input); beyond, the curve is flat.
    Drive tape = preparedDrive (Drive::Tape, 1.0f, 0.5f, 2);
    const float edge = tape.shape<true> (4.97f);
    EXPECT_NEAR (edge, 1.0f, 1e-6f);
    EXPECT_LE (edge, 1.0f);
    for (float u : { 5.0f, 10.0f, 1e9f, std::numeric_limits<float>::infinity() })
    {
        EXPECT_EQ (tape.shape<true> (u), edge) << u;
        EXPECT_EQ (tape.shape<true> (-u), -edge) << u;
    }
    EXPECT_EQ (tape.shape<true> (0.0f), 0.0f);

    // A resting tube is silent: exactly at the base rate, within rounding when oversampled.
    Drive tube = preparedDrive (Drive::Tube, 1.0f, 0.5f, 1);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (tube.process (0.0f, 0.0f, 0), 0.0f);
    EXPECT_NEAR (tube.shape<true> (0.0f), 0.0f, 6e-8f);
    EXPECT_EQ (tube.shape<true> (10.0f), edge - 0.29131263f);
    EXPECT_EQ (tube.shape<true> (-10.0f), -edge - 0.29131263f);

    // Every curve is odd-ish, bounded and close to its analytic form over the range a voice uses.
    struct Row
    {
        int type;
        double (*reference) (double);
        double tolerance;
    };
    const Row rows[] = {
        { Drive::Tape, [] (double u) { return std::tanh (u); }, 2.5e-4 },
        { Drive::Tube, [] (double u) { return std::tanh (u + 0.3) - std::tanh (0.3); }, 2.5e-4 },
        { Drive::Transistor, [] (double u) { return u / std::sqrt (u * u + 1.0); }, 1e-6 },
        { Drive::Fuzz, [] (double u) { return std::atan (3.0 * u) * 2.0 / kPi; }, 2e-5 },
        { 7, [] (double u) { return std::tanh (u); }, 2.5e-4 }, // unknown types play Tape
    };
    for (const Row& row : rows)
    {
        Drive d = preparedDrive (row.type, 1.0f, 0.5f, 2);
        double worst = 0.0;
        for (int i = -3000; i <= 3000; ++i)
        {
            const float u = 0.003f * static_cast<float> (i);
            const float y = d.shape<true> (u);
            ASSERT_LE (std::fabs (y), 1.3f);
            worst = std::max (worst, std::fabs (y - row.reference (u)));
        }
        EXPECT_LT (worst, row.tolerance) << "type " << row.type;
    }
}

TEST (Drive, SharedRationalTanh)
{
    // Clamped, monotone, and within 2.5e-4 of tanh everywhere.
    float previous = -2.0f;
    double worst = 0.0;
    for (int i = -20000; i <= 20000; ++i)
    {
        const float v = 0.0005f * static_cast<float> (i);
        const float t = CQ7HalfBand::tanh7 (v);
        ASSERT_GE (t, previous - 1e-7f) << v; // monotone up to rounding near the clamp
        ASSERT_LE (std::fabs (t), 1.0f);
        previous = t;
        worst = std::max (worst, std::fabs (t - std::tanh (static_cast<double> (v))));
    }
    EXPECT_LT (worst, 2.5e-4);
    EXPECT_EQ (CQ7HalfBand::tanh7 (1e9f), CQ7HalfBand::tanh7 (4.97f));
    EXPECT_EQ (CQ7HalfBand::tanh7 (-1e9f), -CQ7HalfBand::tanh7 (4.97f));
    EXPECT_EQ (CQ7HalfBand::tanh7 (std::numeric_limits<float>::infinity()), CQ7HalfBand::tanh7 (4.97f));
    EXPECT_EQ (CQ7HalfBand::tanh7 (0.0f), 0.0f);
}

// Folding, seen through an undriven neutral drive, which returns the fold as is.
TEST (Drive, Fold)
{
    struct Row
    {
        float x, level;
        int passes;
        float expected;
    };
    const Row rows[] = {
        { 1.2f, 0.5f, 2, 1.0f - 1.2f },             // first pass -0.2, second leaves it
        { -1.2f, 0.5f, 2, -(1.0f - 1.2f) },         // odd symmetry
        { 1.7f, 0.5f, 1, 1.0f - 1.7f },             // one pass: -0.7
        { 1.7f, 0.5f, 2, -(1.0f - (1.7f - 1.0f)) }, // second pass folds -0.7 to -0.3
        { 0.3f, 0.5f, 3, 0.3f },                    // inside the level: untouched
        { 1.2f, 0.0f, 2, 1.2f },                    // no level, no fold
        { 1.2f, 0.5f, 0, 1.2f },                    // no passes, no fold
        { 0.9f, 0.56f, 2, 2.0f * 0.56f - 0.9f },    // fold level of fold 0.5 at amp 0.8
    };
    for (const Row& row : rows)
    {
        Drive d = preparedDrive (0, 0.0f, 0.5f, 1);
        EXPECT_EQ (d.process (row.x, row.level, row.passes), row.expected)
            << row.x << " level " << row.level << " passes " << row.passes;
    }
    EXPECT_NEAR (preparedDrive (0, 0.0f, 0.5f, 1).process (1.2f, 0.5f, 2), -0.2f, 1e-6f);
}

// The tilt: a one-pole split at 700 Hz, lows weighted 1 + 1.5 (0.5 - tone) and highs
// 1 + 1.5 (tone - 0.5): x1.75 and x0.25 at tone 0, the reverse at 1.
TEST (Drive, ToneTilt)
{
    const std::vector<float> tones = { 0.0f, 0.25f, 0.75f, 1.0f };
    for (const float tone : tones)
    {
        for (const double hz : { 20.0, 700.0, 3000.0, 18000.0 })
        {
            Drive d = preparedDrive (0, 0.0f, tone, 1);
            const double c = 1.0 - std::exp (-2.0 * kPi * 700.0 / 48000.0);
            const std::complex<double> z = std::polar (1.0, -2.0 * kPi * hz / 48000.0);
            const std::complex<double> low = c / (1.0 - (1.0 - c) * z);
            const double expected =
                std::abs ((1.0 + 1.5 * (0.5 - tone)) * low + (1.0 + 1.5 * (tone - 0.5)) * (1.0 - low));

            const std::vector<float> x = sine (hz, 0.1f, 48000);
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const float y = d.process (x[i], 0.0f, 0);
                if (i >= 24000)
                {
                    const double ph = 2.0 * kPi * hz * static_cast<double> (i) / 48000.0;
                    re += y * std::sin (ph);
                    im += y * std::cos (ph);
                }
            }
            const double gain = 2.0 * std::sqrt (re * re + im * im) / 24000.0 / 0.1;
            EXPECT_NEAR (gain, expected, 1e-3) << "tone " << tone << " at " << hz << " Hz";
            if (hz == 20.0)
            {
                EXPECT_NEAR (gain, 1.0 + 1.5 * (0.5 - tone), 0.01);
            }
        }
    }
}

// Oversampling switched on while a voice sounds: the half-band filters start from the steady state
// of the current sample, so the output has no step beyond the signal's own.
TEST (Drive, SwitchingOversamplingOnStartsPrimed)
{
    for (int type = 0; type < 4; ++type)
    {
        for (int factor : { 2, 4 })
        {
            Drive d = preparedDrive (type, 0.4f, 0.5f, 1);
            // Switched near a crest of the sine, where a restart from zero would jump furthest.
            const std::vector<float> x = sine (150.0, 0.6f, 8000);
            std::vector<float> y;
            for (size_t i = 0; i < x.size(); ++i)
            {
                if (i == 4000 + 70)
                    d.setOversampleFactor (factor);
                y.push_back (d.process (x[i], 0.0f, 0));
            }
            EXPECT_TRUE (d.active);
            EXPECT_TRUE (d.upPrimed);
            EXPECT_EQ (d.quadPrimed, factor == 4);
            const float steady = std::max (maxStep (y, 100, 4060), maxStep (y, 4200, 8000));
            // The half-band delay shows as a slightly longer step, far from a restart at zero.
            EXPECT_LE (maxStep (y, 4065, 4080), 1.5f * steady) << "type " << type << " factor " << factor;
        }
    }
}

// The oversampling state survives moves between 2x and 4x and is cleared by crossing 1x; once
// used, the oversampled path stays in use even with the drive turned down.
TEST (Drive, OversamplingStateAcrossFactors)
{
    struct Step
    {
        int factor;
        bool keeps;
    };
    const Step steps[] = { { 4, true }, { 2, true }, { 4, true }, { 1, false }, { 2, false }, { 4, true } };
    Drive d = preparedDrive (Drive::Tape, 0.3f, 0.5f, 2);
    d.process (0.5f, 0.0f, 0);
    ASSERT_TRUE (d.active && d.upPrimed);
    for (const Step s : steps)
    {
        d.active = d.upPrimed = d.quadPrimed = true;
        d.setOversampleFactor (s.factor);
        EXPECT_EQ (d.factor, s.factor);
        EXPECT_EQ (d.active, s.keeps) << "to " << s.factor;
        EXPECT_EQ (d.upPrimed, s.keeps) << "to " << s.factor;
        EXPECT_EQ (d.quadPrimed, s.keeps) << "to " << s.factor;
    }
    d.setOversampleFactor (3);
    EXPECT_EQ (d.factor, 2);

    // Sticky: amount back to 0 keeps the oversampled path (no bit-exact bypass), and the 1x path
    // clears the priming.
    Drive s = preparedDrive (Drive::Tape, 0.3f, 0.5f, 2);
    s.process (0.5f, 0.0f, 0);
    s.setAmountTarget (0.0f, 1);
    bool differs = false;
    for (int i = 0; i < 64; ++i)
    {
        const float x = 0.3f * std::sin (0.1f * i);
        differs |= bitsOf (s.process (x, 0.0f, 0)) != bitsOf (x);
    }
    EXPECT_TRUE (s.active);
    EXPECT_TRUE (differs);
    s.setOversampleFactor (1);
    s.process (0.1f, 0.0f, 0);
    EXPECT_FALSE (s.upPrimed);
    EXPECT_FALSE (s.active);
}

// A driven sine keeps its level and pitch at every factor; oversampling only trims aliasing.
TEST (Drive, FactorsAgreeOnAudibleContent)
{
    for (int type = 0; type < 4; ++type)
    {
        double level[3] = {};
        int idx = 0;
        for (int factor : { 1, 2, 4 })
        {
            Drive d = preparedDrive (type, 0.3f, 0.5f, factor);
            const std::vector<float> x = sine (100.0, 0.5f, 48000);
            double re = 0.0, im = 0.0;
            for (size_t i = 0; i < x.size(); ++i)
            {
                const float y = d.process (x[i], 0.0f, 0);
                if (i >= 24000)
                {
                    const double ph = 2.0 * kPi * 100.0 * static_cast<double> (i) / 48000.0;
                    re += y * std::sin (ph);
                    im += y * std::cos (ph);
                }
            }
            level[idx++] = 2.0 * std::sqrt (re * re + im * im) / 24000.0;
        }
        EXPECT_GT (level[0], 0.2) << "type " << type;
        EXPECT_NEAR (level[1] / level[0], 1.0, 0.01) << "type " << type;
        EXPECT_NEAR (level[2] / level[0], 1.0, 0.01) << "type " << type;
    }
}

// The Tube curve's bias leaves an offset that follows the level; the stage takes it out at every
// amount and factor, and only for Tube: the odd curves never touch their offset tracker.
TEST (Drive, TubeOffsetIsTakenOut)
{
    for (int factor : { 1, 2, 4 })
    {
        for (float amount : { 0.05f, 0.3f, 1.0f })
        {
            for (int type = 0; type < 4; ++type)
            {
                Drive d = preparedDrive (type, amount, 0.5f, factor);
                const std::vector<float> x = sine (440.0, 0.5f, 48000);
                double sum = 0.0, squares = 0.0;
                for (size_t i = 0; i < x.size(); ++i)
                {
                    const float y = d.process (x[i], 0.0f, 0);
                    if (i >= 24000) // 220 whole periods
                    {
                        sum += y;
                        squares += static_cast<double> (y) * y;
                    }
                }
                const double offset = std::fabs (sum / 24000.0), rms = std::sqrt (squares / 24000.0);
                SCOPED_TRACE ("factor " + std::to_string (factor) + " amount " + std::to_string (amount) + " type " +
                              std::to_string (type));
                EXPECT_LT (20.0 * std::log10 (offset / rms + 1e-30), -60.0);
                if (type != Drive::Tube)
                {
                    EXPECT_EQ (d.dcState, 0.0f);
                }
            }
        }
    }
}

// Turned down after playing, the Tube stage holds its offset correction for a while, fades it
// out without a step and then returns to the exact bypass.
TEST (Drive, TubeTurnedDownReturnsToTheBypass)
{
    for (int factor : { 1, 2 })
    {
        Drive d = preparedDrive (Drive::Tube, 0.5f, 0.5f, factor);
        const std::vector<float> x = sine (220.0, 0.4f, 48000 * 2);
        std::vector<float> y;
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (i == 24000)
                d.setAmountTarget (0.0f, 32);
            d.advanceRamp();
            y.push_back (d.process (x[i], 0.0f, 0));
        }
        SCOPED_TRACE ("factor " + std::to_string (factor));
        EXPECT_EQ (d.dcState, 0.0f);
        EXPECT_EQ (d.dcFade, 0.0f);
        // No click: from the second half of the ramp on, every step stays near the larger of the
        // driven and the dry signal's own (the tracker's high-pass adds a little; dropping the
        // correction as the ramp ends would step by the whole offset, about 0.1 here).
        const float own = std::max (maxStep (y, 100, 24000), maxStep (x, 100, x.size()));
        EXPECT_LE (maxStep (y, 24016, y.size()), 1.05f * own);
        if (factor == 1)
        {
            // The bypass returns within a quarter of a second (the hold and the fade).
            size_t exact = x.size();
            while (exact > 0 && bitsOf (y[exact - 1]) == bitsOf (x[exact - 1]))
                --exact;
            EXPECT_LT (exact, 24000u + 12000u);
        }
    }
}
