/*
 * Checks the built wavetable bank and the functions that read it. One group of tests takes stored
 * levels through an FFT to judge loudness and harmonic limits; another calls sampleCore and
 * compares shaped or blended reads with plain ones or with the stored samples. The rest hold the
 * maths helpers to known values and rebuild selected samples by direct summation. They all read
 * the one shared instance and leave it unchanged, so they can run in any order.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/Wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr int kT = Wavetable::kTables, kF = Wavetable::kFrames, kM = Wavetable::kMips, kN = Wavetable::kSize;

const Wavetable& bank()
{
    return Wavetable::instance();
}

// Amplitudes of harmonics 0..kN/2 of one level.
std::vector<double> harmonicAmplitudes (const float* level)
{
    std::vector<std::complex<double>> data (level, level + kN);
    VoiceTest::fft (data);
    std::vector<double> amps (kN / 2 + 1);
    // A sine of amplitude 1 shows up in its bin as kN / 2, half of its energy being in the
    // mirrored bin, so 2 / kN scales it back to 1.
    for (int n = 0; n <= kN / 2; ++n)
        amps[(size_t) n] = 2.0 * std::abs (data[(size_t) n]) / kN;
    return amps;
}

// Comparing bits is stricter than comparing floats: 0.0f and -0.0f count as different. The copy
// through memcpy avoids the undefined behaviour of reading a float through an integer pointer.
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

Wavetable::Shaping plain()
{
    return {};
}
} // namespace

TEST (Wavetable, KWeightingFollowsTheStandardCurve)
{
    // Reference points of the BS.1770 K-weighting (dB): high-pass below 100 Hz, +4 dB shelf on top.
    const std::pair<double, double> table[] = { { 20.0, -13.3 }, { 100.0, -1.1 }, { 1000.0, 0.69 }, { 10000.0, 4.0 } };
    // kWeighting returns a linear gain, hence the conversion: 0.69 dB at 1000 Hz is a factor of
    // about 1.083.
    for (auto [hz, db] : table)
        EXPECT_NEAR (20.0 * std::log10 (Wavetable::kWeighting (hz)), db, 0.35) << hz;
}

TEST (Wavetable, EveryFrameHasTheSameKWeightedLoudness)
{
    for (int t = 0; t < kT; ++t)
        for (int f = 0; f < kF; ++f)
        {
            const auto amps = harmonicAmplitudes (bank().level (t, f, 0));
            double power = 0.0;
            // At this pitch the count ends the loop, not the frequency: harmonic 64 lies at about
            // 16744 Hz.
            for (int n = 1; n <= 64 && n * 261.6256 < 20000.0; ++n)
            {
                const double k = Wavetable::kWeighting (n * 261.6256);
                power += 0.5 * amps[(size_t) n] * amps[(size_t) n] * k * k;
            }
            // Each harmonic adds the mean power of a sine, half its squared amplitude, after
            // weighting. The target 0.46 * 0.46 = 0.2116 is therefore a weighted RMS of 0.46.
            EXPECT_NEAR (power, 0.46 * 0.46, 1e-3) << "table " << t << " frame " << f;
        }
}

TEST (Wavetable, MipLevelsHoldNothingAboveTheirHarmonicLimit)
{
    for (int t = 0; t < kT; ++t)
        for (int f = 0; f < kF; ++f)
            for (int m = 0; m < kM; ++m)
            {
                const auto amps = harmonicAmplitudes (bank().level (t, f, m));
                const int limit = Wavetable::kHarmonics >> m;
                double inside = 0.0, outside = 0.0;
                for (int n = 0; n <= kN / 2; ++n)
                {
                    if (n <= limit)
                        inside = std::max (inside, amps[(size_t) n]);
                    else
                        outside = std::max (outside, amps[(size_t) n]);
                }
                // The floor of 1.0 matters for silent levels: with nothing inside or outside, a
                // purely relative bound would ask for 0 < 0 and fail.
                EXPECT_LT (outside, 1e-5 * std::max (inside, 1.0)) << t << "/" << f << "/" << m;
            }
}

TEST (Wavetable, FormantTablesAreSilentAtTheTopLevel)
{
    for (int t = 0; t < kT; ++t)
        for (int f = 0; f < kF; ++f)
        {
            const float* top = bank().level (t, f, kM - 1);
            // These are positions in the bank's table order, so reordering the tables means
            // changing them here. Exact zero is possible because partials below 0.000001 are left
            // out of the sum, as the direct summation further down shows.
            const bool silentTable = t == 5 || t == 8; // "Formant Ah", "Vocal Eh"
            float peak = 0.0f;
            for (int i = 0; i < kN; ++i)
                peak = std::max (peak, std::abs (top[i]));
            if (silentTable)
                EXPECT_EQ (peak, 0.0f) << t << "/" << f;
            else
                EXPECT_GT (peak, 0.0f) << t << "/" << f;
        }
}

TEST (Wavetable, PositionSelectsFrames)
{
    const int t = 0, m = 3, i = 300;
    const double phase = (double) i / kN; // exactly on a sample: no interpolation
    const float frame[4] = { bank().level (t, 0, m)[i], bank().level (t, 1, m)[i], bank().level (t, 2, m)[i],
                             bank().level (t, 3, m)[i] };
    // If these two frames were equal here, the halfway check below would pass without any
    // blending.
    ASSERT_NE (frame[1], frame[2]);
    EXPECT_EQ (bank().sampleCore (t, 0.0f, phase, m, plain(), 0.0), frame[0]);
    EXPECT_EQ (bank().sampleCore (t, -2.0f, phase, m, plain(), 0.0), frame[0]);
    EXPECT_EQ (bank().sampleCore (t, 1.0f, phase, m, plain(), 0.0), frame[3]);
    EXPECT_EQ (bank().sampleCore (t, 1.7f, phase, m, plain(), 0.0), frame[3]);
    // Positions 0 to 1 span the four frames, so 0.5 lands at 0.5 * 3 = 1.5, midway between frames
    // 1 and 2, and 1/3 lands on frame 1. Positions outside the range are held at the end frames.
    EXPECT_FLOAT_EQ (bank().sampleCore (t, 0.5f, phase, m, plain(), 0.0), 0.5f * (frame[1] + frame[2]));
    EXPECT_FLOAT_EQ (bank().sampleCore (t, 1.0f / 3.0f, phase, m, plain(), 0.0), frame[1]);

    // Between samples the frame is read by linear interpolation.
    const float* level = bank().level (t, 0, m);
    EXPECT_FLOAT_EQ (bank().sampleCore (t, 0.0f, (i + 0.25) / kN, m, plain(), 0.0),
                     level[i] + (level[i + 1] - level[i]) * 0.25f);
}

TEST (Wavetable, NeutralShapingLeavesThePhaseAlone)
{
    // Both stages are switched on but set to do nothing, so this covers the shaping path itself:
    // it must return exactly what the unshaped read returns.
    Wavetable::Shaping neutral;
    neutral.symOn = 1;
    neutral.symPoint = 0.5;
    neutral.warpOn = 1;
    neutral.warpAmount = 0.0;
    for (int i = 0; i < 997; ++i)
    {
        const double phase = i / 997.0;
        EXPECT_EQ (bank().sampleCore (11, 0.4f, phase, 2, neutral, 0.0),
                   bank().sampleCore (11, 0.4f, phase, 2, plain(), 0.0));
    }
}

TEST (Wavetable, SymmetryAndWarpMoveThePhaseAsTheyShould)
{
    const int t = 0, m = 4;
    auto plainAt = [&] (double phase) { return bank().sampleCore (t, 0.0f, phase, m, plain(), 0.0); };

    // Symmetry 0.25 puts the first half of the cycle into the first quarter of the phase.
    Wavetable::Shaping sym;
    sym.symOn = 1;
    sym.symPoint = 0.25;
    EXPECT_EQ (bank().sampleCore (t, 0.0f, 0.25, m, sym, 0.0), plainAt (0.5));
    EXPECT_EQ (bank().sampleCore (t, 0.0f, 0.125, m, sym, 0.0), plainAt (0.25));
    // Above the symmetry point the remaining three quarters of the phase cover the second half of
    // the cycle: 0.5 + (0.625 - 0.25) * 0.5 / 0.75 = 0.75.
    EXPECT_EQ (bank().sampleCore (t, 0.0f, 0.625, m, sym, 0.0), plainAt (0.75));

    // Warp adds 0.15 x amount x sin(2 pi phase), never more.
    for (double amount : { -0.4, 0.4, 1.0 })
    {
        Wavetable::Shaping warp;
        warp.warpOn = 1;
        warp.warpAmount = amount;
        for (int i = 0; i < 64; ++i)
        {
            const double phase = (i + 0.5) / 64.0;
            // With amount 1 and phase 0.2578 the read moves to about 0.4076. The steepest bend is
            // 0.15 * 2 pi = 0.94, below 1, so for these amounts the read never runs backwards.
            double moved = phase + 0.15 * amount * std::sin (2.0 * M_PI * phase);
            moved -= std::floor (moved);
            EXPECT_NEAR (bank().sampleCore (t, 0.0f, phase, m, warp, 0.0), plainAt (moved), 2e-5)
                << amount << " " << phase;
        }
    }
}

TEST (Wavetable, TaylorSineMatchesTheLibrary)
{
    for (int i = -100; i <= 100; ++i)
    {
        // The steps cover -pi/2 to pi/2 inclusive; the test vouches for the series only within
        // that range.
        const double w = i * (M_PI / 2.0) / 100.0;
        EXPECT_NEAR (Wavetable::taylorSin (w), std::sin (w), 1e-15);
    }
}

TEST (Wavetable, MipForRoomHalvesPerLevel)
{
    // Room is the number of harmonics that fit below half the sample rate. An exact fit keeps the
    // richer level: 1024 gives level 0, 1023.9 gives level 1. Below 2 the result stays at 10,
    // however small the room gets.
    const std::pair<double, int> table[] = { { 5000.0, 0 }, { 1200.0, 0 }, { 1024.0, 0 }, { 1023.9, 1 }, { 512.0, 1 },
                                             { 4.8, 8 },    { 4.0, 8 },    { 2.0, 9 },    { 1.99, 10 },  { 0.1, 10 } };
    for (auto [room, mip] : table)
        EXPECT_EQ (Wavetable::mipForRoom (room), mip) << room;
}

TEST (Wavetable, FastBuildGivesThePlainSumBitForBit)
{
    auto spectrum = std::make_unique<Wavetable::Spectrum>();
    // A handful of positions stands for each level, since every one costs up to kHarmonics sines
    // for each table, frame and mip.
    const int points[] = { 0, 1, 2, 255, 511, 512, 1023, 1024, 1357, 1800, 2046, 2047 };
    for (int t = 0; t < kT; ++t)
        for (int f = 0; f < kF; ++f)
        {
            Wavetable::spectrumFor (t, f, *spectrum);
            // One gain per frame, taken from the whole spectrum, serves all its mips, so a
            // harmonic keeps its strength from level to level.
            const float gain = Wavetable::loudnessGain (*spectrum);
            for (int m = 0; m < kM; ++m)
                for (int i : points)
                {
                    // Float addition depends on order, so harmonics must be added upwards from 1,
                    // with the products grouped as here; another order could change the last bits
                    // and fail the comparison.
                    float sum = 0.0f;
                    for (int n = 1; n <= (Wavetable::kHarmonics >> m); ++n)
                    {
                        const float a = spectrum->amp[n];
                        if (a >= 0.000001f)
                            sum += a * std::sin ((float) i * ((float) n * 0.0030679617f) + spectrum->phase[n]);
                    }
                    ASSERT_EQ (bitsOf (bank().level (t, f, m)[i]), bitsOf (gain * sum))
                        << "table " << t << " frame " << f << " mip " << m << " sample " << i;
                }
        }
}

TEST (Wavetable, PeakIsTheLargestSample)
{
    float peak = 0.0f;
    for (float v : bank().tables)
        peak = std::max (peak, std::abs (v));
    EXPECT_EQ (bank().peak, peak);
    // Guards against an empty result: a bank of zeros with a peak of zero would satisfy the
    // equality above.
    EXPECT_GT (peak, 0.46f);
}
