/*
 * Checks the 16-tap table that reads a circular line at fractional positions. The first tests pin
 * the stored rows: the whole-sample ends, the halfway row and the unit sums. The read tests then
 * compare results with a constant, with the formula worked in double and with the true sine, at
 * positions that wrap as well as inside the line. The last test has threads ask for the shared
 * table together and expects a single build.
 */
#include "dsp/fx/SincInterp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace
{
using CQ7DSP::SincInterp;

constexpr double kTwoPi = 6.283185307179586;

// The same read written out with explicit modular indices.
double referenceRead (const SincInterp& s, const std::vector<float>& line, double position)
{
    const int size = (int) line.size();
    const int i = (int) position;
    const double q = (position - i) * SincInterp::kPhases;
    // Position 3.5 gives i = 3 and q at half of kPhases. The cap keeps row k + 1 inside the table.
    const int k = std::min ((int) q, SincInterp::kPhases - 1);
    const double t = q - k;
    double sum = 0.0;
    for (int j = 0; j < SincInterp::kTaps; ++j)
    {
        const double c = s.rows[k][j] + t * (s.rows[k + 1][j] - s.rows[k][j]);
        // C++ keeps the sign of a negative remainder, so size is added before the second one: i =
        // 3, j = 0, size = 480 gives -4, then 476.
        sum += c * line[(size_t) (((i - 7 + j) % size + size) % size)];
    }
    return sum;
}

TEST (SincInterp, TheEndRowsAreImpulsesAndTheMiddleRowIsSymmetric)
{
    const auto& s = SincInterp::table();
    for (int j = 0; j < SincInterp::kTaps; ++j)
    {
        SCOPED_TRACE (j);
        // Tap 7 is the sample at the integer position and tap 8 the next one, so the last row
        // hands over to the following position.
        EXPECT_NEAR (s.rows[0][j], j == 7 ? 1.0f : 0.0f, j == 7 ? 1e-7f : 1e-16f);
        EXPECT_NEAR (s.rows[SincInterp::kPhases][j], j == 8 ? 1.0f : 0.0f, j == 8 ? 1e-7f : 1e-16f);
        EXPECT_NEAR (s.rows[256][j], s.rows[256][15 - j], 1e-7f);
    }
    EXPECT_EQ (s.rows[0][15], 0.0f);
    EXPECT_EQ (s.rows[SincInterp::kPhases][0], 0.0f);

    const auto& half = s.rows[256];
    EXPECT_NEAR (half[7], 0.628667f, 1e-6f);
    EXPECT_NEAR (half[8], 0.628667f, 1e-6f);
    EXPECT_NEAR (half[6], -0.189206f, 1e-6f);
    EXPECT_NEAR (half[9], -0.189206f, 1e-6f);
    EXPECT_NEAR (half[0], -0.000788795f, 1e-9f);
    EXPECT_NEAR (half[15], -0.000788795f, 1e-9f);
}

TEST (SincInterp, EveryRowSumsToOneSoAConstantReadsAsItself)
{
    const auto& s = SincInterp::table();
    for (int p = 0; p < SincInterp::kRows; ++p)
    {
        double sum = 0.0;
        for (float c : s.rows[p])
            sum += c;
        ASSERT_NEAR (sum, 1.0, 1e-6) << "row " << p;
    }

    const std::vector<float> line (300, -0.37f);
    std::mt19937 random (3);
    std::uniform_real_distribution<double> where (0.0, 300.0);
    for (int n = 0; n < 2000; ++n)
    {
        // The distribution can round up to its upper bound, and 300 would already lie one past the
        // last sample's interval.
        const double p = std::min (where (random), std::nextafter (300.0, 0.0));
        ASSERT_NEAR (s.read (line.data(), 300, p), -0.37f, 2e-6f) << "at " << p;
    }
}

TEST (SincInterp, ReadsWrapAtBothEndsOfTheLine)
{
    // A line holding whole cycles is one period of an endless sine, so a read that wraps must give
    // the sine's value as well as one that does not.
    const auto& s = SincInterp::table();
    const int size = 480;
    std::vector<float> line ((size_t) size);
    for (int i = 0; i < size; ++i)
        line[(size_t) i] = (float) std::sin (kTwoPi * 20.0 * i / size);
    // Taps run from i - 7 to i + 8. Up to 6.999 the first taps wrap to the end, 7.0 to 471.5 stay
    // inside (471 + 8 = 479), and from 472.0 the last taps wrap to the start.
    for (const double p : { 0.0, 0.25, 3.5, 6.999, 7.0, 7.5, 471.5, 472.0, 475.25, 479.0, 479.875 })
    {
        SCOPED_TRACE (p);
        const float got = s.read (line.data(), size, p);
        EXPECT_NEAR (got, referenceRead (s, line, p), 1e-6);
        EXPECT_NEAR (got, std::sin (kTwoPi * 20.0 * p / size), 5e-4);
    }
    EXPECT_EQ (s.read (line.data(), size, 3.0), line[3]) << "an integer position is that sample";
}

TEST (SincInterp, SinesReadAtRandomFractionalPositionsStayClose)
{
    const auto& s = SincInterp::table();
    const int size = 4096;
    std::vector<float> line ((size_t) size);
    std::mt19937 random (17);
    // Keeps the taps within indices 9 to 4088. At f = 0.05 the line holds 204.8 cycles, so a
    // wrapped read would cross a jump in the sine.
    std::uniform_real_distribution<double> where (16.0, size - 16.0);
    for (const double f : { 0.05, 0.1, 0.15, 0.2, 0.25, 0.3 })
    {
        for (int i = 0; i < size; ++i)
            line[(size_t) i] = (float) std::sin (kTwoPi * f * i + 0.3);
        double worst = 0.0;
        for (int n = 0; n < 5000; ++n)
        {
            const double p = where (random);
            worst = std::max (worst, std::abs (s.read (line.data(), size, p) - std::sin (kTwoPi * f * p + 0.3)));
        }
        EXPECT_LT (worst, 5e-4) << f << " fs";
    }
}

TEST (SincInterp, ThreadsAskingFirstAtOnceShareOneTable)
{
    constexpr int kThreads = 8;
    std::atomic<bool> go { false };
    std::atomic<int> ready { 0 };
    const SincInterp* seen[kThreads] {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back (
            [&, t]
            {
                ready.fetch_add (1);
                while (! go.load())
                    std::this_thread::yield();
                seen[t] = &SincInterp::table();
            });
    // The release waits until all eight threads are running, so their calls to table() fall close
    // together.
    while (ready.load() < kThreads)
        std::this_thread::yield();
    go.store (true);
    for (auto& thread : threads)
        thread.join();

    for (const auto* table : seen)
        EXPECT_EQ (table, seen[0]);
    EXPECT_EQ (&SincInterp::table(), seen[0]);
    EXPECT_EQ (SincInterp::buildCountForTests(), 1);
}
} // namespace
