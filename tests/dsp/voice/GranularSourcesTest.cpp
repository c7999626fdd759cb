#include "VoiceTestSupport.h"

#include "dsp/voice/GranularSources.h"
#include "dsp/voice/Wavetable.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using Lib = GranularSources;

const Lib& library()
{
    return Lib::instance();
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Power of harmonics 1 .. n/2 of one cycle of n samples (index 0 unused).
std::vector<double> harmonicPowers (const float* x, int n)
{
    std::vector<std::complex<double>> data ((size_t) n);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = x[i];
    VoiceTest::fft (data);
    std::vector<double> powers ((size_t) (n / 2 + 1));
    for (int h = 1; h <= n / 2; ++h)
        powers[(size_t) h] = std::norm (data[(size_t) h]) * 4.0 / ((double) n * n); // amplitude^2
    return powers;
}
} // namespace

// 10 sources x 64 positions x 4080 floats; eight levels per block at fixed offsets.
TEST (GranularSources, Layout)
{
    EXPECT_EQ (library().data.size(), 2611200u);
    const int offsets[Lib::kLevels] = { 0, 2048, 3072, 3584, 3840, 3968, 4032, 4064 };
    for (int l = 0; l < Lib::kLevels; ++l)
    {
        EXPECT_EQ (Lib::levelOffset (l), offsets[l]) << l;
        EXPECT_EQ (Lib::levelSize (l), 2048 >> l) << l;
    }
    EXPECT_EQ (Lib::levelOffset (7) + Lib::levelSize (7), Lib::kBlock);
    EXPECT_EQ (library().level (3, 17, 5), library().data.data() + (3 * 64 + 17) * 4080 + 3968);
    for (int i = 0; i < Lib::kCycle; i += 97)
        EXPECT_EQ (library().sine[i], (float) std::sin (2.0 * M_PI * i / 2048.0)) << i;
}

// Each level holds only the harmonics below half its own length, and every level is the same
// cycle: level l's harmonics are level 0's, up to its limit.
TEST (GranularSources, LevelsHoldOnlyTheirHarmonics)
{
    for (int s = 0; s < Lib::kSources; ++s)
        for (int k : { 0, 21, 40, 63 })
        {
            SCOPED_TRACE (testing::Message() << "source " << s << ", position " << k);
            const auto full = harmonicPowers (library().level (s, k, 0), 2048);
            double total = 0.0;
            for (double p : full)
                total += p;
            for (int l = 1; l < Lib::kLevels; ++l)
            {
                const int n = Lib::levelSize (l);
                const auto powers = harmonicPowers (library().level (s, k, l), n);
                for (int h = 1; h < n / 2; ++h)
                    EXPECT_NEAR (powers[(size_t) h], full[(size_t) h], total * 1e-6)
                        << "level " << l << " harmonic " << h;
                EXPECT_LT (powers[(size_t) (n / 2)], total * 1e-12) << "level " << l << " at half its length";
            }
            // Above harmonic 63 level 0 holds nothing.
            for (int h = 64; h < 1024; ++h)
                ASSERT_LT (full[(size_t) h], total * 1e-12) << h;
        }
}

// The recipes' highest harmonics (bumps reach as far as their terms exceed 0.0001), and every
// block at the same K-weighted loudness for a cycle at middle C.
TEST (GranularSources, RecipesAndLoudness)
{
    const int partials[Lib::kSources] = { 6, 17, 47, 19, 27, 5, 39, 12, 36, 35 };
    for (int s = 0; s < Lib::kSources; ++s)
    {
        Lib::Recipe r;
        Lib::recipeFor (s, 10, r);
        EXPECT_EQ (r.partials, partials[s]) << s;
        for (int n = r.partials + 1; n <= Lib::kHarmonics; ++n)
            EXPECT_EQ (r.amp[n], 0.0f) << s << " " << n;
    }

    for (int s = 0; s < Lib::kSources; ++s)
        for (int k = 0; k < Lib::kPositions; k += 9)
        {
            const auto powers = harmonicPowers (library().level (s, k, 0), 2048);
            double weighted = 0.0;
            for (int h = 1; h < 64; ++h)
            {
                const double kw = Wavetable::kWeighting (h * 261.6256);
                weighted += 0.5 * powers[(size_t) h] * kw * kw;
            }
            EXPECT_NEAR (std::sqrt (weighted), 0.3, 0.3 * 1e-4) << s << " " << k;
        }
}

// A second build gives the same floats. Its time is the library's share of start-up; the first
// processor (run this test alone to see it cold) builds both banks while it is constructed.
TEST (GranularSources, RepeatableAndTimed)
{
    double processorMs = 0.0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        const auto start = std::chrono::steady_clock::now();
        auto processor = std::make_unique<CaldrixAudioProcessor>();
        processorMs = millisecondsSince (start);
    }
    auto start = std::chrono::steady_clock::now();
    const Lib fresh;
    const double buildMs = millisecondsSince (start);
    start = std::chrono::steady_clock::now();
    const Wavetable bank;
    const double bankMs = millisecondsSince (start);

    RecordProperty ("granularBuildMs", juce::String (buildMs, 1).toStdString());
    RecordProperty ("firstProcessorMs", juce::String (processorMs, 1).toStdString());
    std::printf ("granular library build %.1f ms, wavetable bank build %.1f ms; first processor construction "
                 "%.1f ms\n",
                 buildMs, bankMs, processorMs);

    const Lib& shared = library();
    ASSERT_EQ (fresh.data.size(), shared.data.size());
    EXPECT_EQ (std::memcmp (fresh.data.data(), shared.data.data(), fresh.data.size() * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (fresh.harmonics.data(), shared.harmonics.data(), fresh.harmonics.size() * sizeof (float)),
               0);
    EXPECT_EQ (fresh.peak, shared.peak);
    EXPECT_GT (shared.peak, 0.3f);
}
