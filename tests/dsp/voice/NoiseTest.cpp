/*
 * Checks the noise source and the random stream it draws from. The generator tests set its public
 * fields, call process() and look at both the output and the fields it changed. Where exact values
 * matter, a mirror of the 48-bit state repeats the same draws, so the order of draws is part of
 * what is tested. The last test judges colour by spectrum, comparing the power in two octaves.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/NoiseGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr std::uint64_t kMask48 = (std::uint64_t (1) << 48) - 1;

// The state whose next step lands on `target` (the multiplier is odd, so it has an inverse).
std::uint64_t stateBefore (std::uint64_t target)
{
    // For an odd multiplier, 1 is already the inverse in the lowest bit. Six doublings of one
    // correct bit reach 64; five would stop at 32, short of the 48 needed.
    std::uint64_t inverse = 1;
    for (int i = 0; i < 6; ++i) // Newton's iteration doubles the correct low bits each time
        inverse *= 2 - CQ7VoiceRandom::kMultiplier * inverse;
    return ((target - CQ7VoiceRandom::kAddend) * inverse) & kMask48;
}

double octavePower (const std::vector<std::complex<double>>& spectrum, double lowHz, double rate)
{
    // With 131072 points at 48 kHz a bin is about 0.366 Hz wide, so the octave from 150 Hz sums
    // bins 409 to 818; the upper edge is left out.
    const double binHz = rate / (double) spectrum.size();
    double power = 0.0;
    for (auto k = (size_t) (lowHz / binHz); k < (size_t) (2.0 * lowHz / binHz); ++k)
        power += std::norm (spectrum[k]);
    return power;
}
} // namespace

TEST (Noise, GeneratorStepFromStateOne)
{
    std::uint64_t state = 1;
    const float u = CQ7VoiceRandom::next (state);
    // The state is 1 times the multiplier plus the addend. Dropping its low 16 bits leaves
    // 0x5DEEC, the numerator below.
    EXPECT_EQ (state, 0x5DEECE678ULL);
    EXPECT_EQ (u, (float) 0x5DEEC / 4294967296.0f);
    EXPECT_NEAR (u, 8.958e-5, 1e-8);
}

TEST (Noise, DrawsStayBelowOneWhereRoundingWouldReachIt)
{
    // States whose bits 16..47 are all ones or nearly so: as floats they round to 2^32.
    for (std::uint64_t top : { 0xFFFFFFFFULL, 0xFFFFFFF0ULL, 0xFFFFFF81ULL })
    {
        // Floats just below 2^32 lie 256 apart: 0xFFFFFF81 is 127 from 2^32 but 129 from
        // 0xFFFFFF00, so it rounds up, and a plain division would give exactly 1.
        std::uint64_t state = stateBefore ((top << 16) | 0x1234);
        const std::uint64_t copy = state;
        const float u = CQ7VoiceRandom::next (state);
        EXPECT_EQ (state >> 16, top);
        EXPECT_LT (u, 1.0f);
        std::uint64_t again = copy;
        EXPECT_LT (CQ7VoiceRandom::nextBipolar (again), 1.0f);
    }
    std::uint64_t state = 12345;
    for (int i = 0; i < 100000; ++i)
    {
        const float b = CQ7VoiceRandom::nextBipolar (state);
        ASSERT_GE (b, -1.0f);
        ASSERT_LT (b, 1.0f);
    }
}

TEST (Noise, PinkCounterRefreshesItsRow)
{
    // The row is the number of trailing one bits in the counter, at most 6: 5 is binary 101 and
    // gives row 1, while 127 ends in seven ones and still gives row 6.
    const std::pair<int, int> table[] = { { 0, 0 }, { 1, 1 }, { 3, 2 },  { 63, 6 }, { 2, 0 },
                                          { 5, 1 }, { 7, 3 }, { 15, 4 }, { 31, 5 }, { 127, 6 } };
    for (auto [counter, row] : table)
    {
        NoiseGenerator noise;
        noise.colour = NoiseGenerator::pink;
        noise.state = 99;
        noise.counter = counter;
        std::uint64_t mirror = 99;
        // The row's new value is drawn before the white sample; the other order would swap the two
        // numbers.
        const float refreshed = CQ7VoiceRandom::nextBipolar (mirror);
        const float white = CQ7VoiceRandom::nextBipolar (mirror);

        const float out = noise.process();
        for (int r = 0; r < NoiseGenerator::kRows; ++r)
            EXPECT_EQ (noise.rows[r], r == row ? refreshed : 0.0f) << "counter " << counter << " row " << r;
        EXPECT_EQ (noise.sum, refreshed);
        EXPECT_EQ (out, (white + refreshed) * 0.125f);
        EXPECT_EQ (noise.counter, counter + 1);
    }
}

TEST (Noise, PinkCounterWrapsInsteadOfOverflowing)
{
    // After about 12 hours at 48 kHz the counter passes the int range; it wraps and the row
    // schedule carries on.
    NoiseGenerator noise;
    noise.colour = NoiseGenerator::pink;
    noise.state = 5;
    // This value ends in 31 one bits, so row 6 is due. After the wrap the low bits are all zero,
    // so row 0 follows.
    noise.counter = std::numeric_limits<std::int32_t>::max();
    noise.process();
    EXPECT_NE (noise.rows[6], 0.0f);
    EXPECT_EQ (noise.counter, std::numeric_limits<std::int32_t>::min());
    noise.process();
    EXPECT_NE (noise.rows[0], 0.0f);
}

TEST (Noise, SwitchingColourKeepsThePinkRows)
{
    NoiseGenerator noise;
    noise.state = 7;
    noise.colour = NoiseGenerator::pink;
    for (int i = 0; i < 100; ++i)
        noise.process();
    float rows[NoiseGenerator::kRows];
    std::copy (std::begin (noise.rows), std::end (noise.rows), rows);
    const float sum = noise.sum;
    const int counter = noise.counter;

    noise.colour = NoiseGenerator::white;
    for (int i = 0; i < 50; ++i)
        noise.process();
    noise.colour = NoiseGenerator::breath;
    noise.process();
    for (int r = 0; r < NoiseGenerator::kRows; ++r)
        EXPECT_EQ (noise.rows[r], rows[r]);
    EXPECT_EQ (noise.sum, sum);
    EXPECT_EQ (noise.counter, counter);

    // The pink run continues from those rows: counter 100 refreshes row 0 only.
    noise.colour = NoiseGenerator::pink;
    noise.process();
    for (int r = 1; r < NoiseGenerator::kRows; ++r)
        EXPECT_EQ (noise.rows[r], rows[r]);
}

TEST (Noise, PinkHasEqualPowerPerOctaveWhiteDoesNot)
{
    constexpr double rate = 48000.0;
    constexpr size_t n = 1 << 17;
    for (int colour : { NoiseGenerator::pink, NoiseGenerator::white })
    {
        NoiseGenerator noise;
        noise.state = 2024;
        noise.colour = colour;
        std::vector<std::complex<double>> data (n);
        for (auto& x : data)
            x = noise.process();
        VoiceTest::fft (data);
        const double lowDb = 10.0 * std::log10 (octavePower (data, 150.0, rate));
        const double highDb = 10.0 * std::log10 (octavePower (data, 4800.0, rate));
        // The octaves start a factor of 32 apart, so flat noise holds about 32 times the power in
        // the upper one, or 15.05 dB.
        if (colour == NoiseGenerator::pink)
            EXPECT_NEAR (highDb - lowDb, 0.0, 3.0);
        else
            EXPECT_NEAR (highDb - lowDb, 10.0 * std::log10 (32.0), 1.0);
    }
}
