#include "VoiceTestSupport.h"
#include "support/Signal.h"

#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/GranularSources.h"
#include "dsp/voice/ParamIntake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
using VoiceTest::Access;

using Settings = std::vector<std::pair<const char*, float>>;
constexpr int kChunk = CQ7Limits::kMaxChunkSamples;

// Source choice values.
constexpr float pad = 0.0f, noiseTone = 2.0f, wind = 6.0f, glass = 9.0f;

// A granular engine of its own: prepared, given its defaults plus `values`, holding a note at `hz`.
struct GrRig
{
    explicit GrRig (const Settings& values, float hz = 440.0f, double rate = 48000.0)
    {
        engine.prepare (rate);
        set (values);
        engine.noteStart (69, hz, true);
    }

    void set (const Settings& values)
    {
        for (auto& [id, value] : values)
            patch.set (id, value);
        engine.readParams (ParamIntake { patch.cache() });
    }

    std::vector<float> render (int samples)
    {
        std::vector<float> out ((size_t) samples);
        for (auto& x : out)
            x = engine.renderSample();
        return out;
    }

    VoiceTest::Patch patch;
    GranularEngine engine;
};

// One grain's sample by the library's formula: the two positions' levels read at the grain's
// phase, interpolated, then crossfaded by the position's fraction.
float grainValue (const GranularEngine::Grain& g)
{
    const float x = g.levelSize * g.readPos / 2048.0f;
    const int i = (int) x & g.levelMask, j = (i + 1) & g.levelMask;
    const float r = x - std::floor (x);
    const float a = g.levelA[i] + (g.levelA[j] - g.levelA[i]) * r;
    const float b = g.levelB[i] + (g.levelB[j] - g.levelB[i]) * r;
    return a + (b - a) * g.posFrac;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Power in dB of what lies off the harmonics of `hz`, relative to the whole.
double offHarmonicDb (const std::vector<float>& x, double rate, double hz)
{
    const size_t size = x.size();
    std::vector<std::complex<double>> data (size);
    for (size_t i = 0; i < size; ++i)
        data[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) size));
    VoiceTest::fft (data);
    double all = 1e-30, off = 1e-30;
    for (size_t k = 1; k < size / 2; ++k)
    {
        const double p = std::norm (data[k]);
        const double f = (double) k * rate / (double) size;
        all += p;
        if (std::abs (f - std::round (f / hz) * hz) > 3.0 * rate / (double) size)
            off += p;
    }
    return 10.0 * std::log10 (off / all);
}
} // namespace

// Grains arrive at the pitch divided by the largest whole number that keeps them at or above the
// density (texture scales the density by up to 2^1.2 either way, within 1..80).
TEST (Granular, SpawnRate)
{
    struct Row
    {
        float freq, density, texture, rate;
    };
    const Row rows[] = {
        { 440.0f, 25.0f, 0.5f, 440.0f / 17.0f }, // 25.88
        { 10.0f, 25.0f, 0.5f, 20.0f },           // the pitch counts as 20 Hz at least
        { 30.0f, 80.0f, 0.5f, 30.0f },           // below the density: the pitch itself
        { 440.0f, 25.0f, 1.0f, 440.0f / 7.0f },  // density 57.43
        { 440.0f, 40.0f, 1.0f, 88.0f },          // density 91.9, held at 80
        { 440.0f, 25.0f, 0.0f, 11.0f },          // density 10.88
        { 440.0f, 1.0f, 0.0f, 1.0f },            // density 0.435, held at 1
        { 440.0f, 25.0f, 0.5005f, 440.0f / 17.0f },
    };
    for (const auto& row : rows)
        EXPECT_NEAR (GranularEngine::spawnRateFor (row.freq, row.density, row.texture), row.rate, 1e-4f)
            << row.freq << " " << row.density << " " << row.texture;

    // Over one second at 440 Hz and density 25 the engine starts 25 or 26 grains.
    GrRig rig ({ { "grDensity", 25.0f }, { "grSize", 5.0f } });
    int grains = 0;
    std::uint64_t live = 0;
    for (int i = 0; i < 48000; ++i)
    {
        rig.engine.renderSample();
        const std::uint64_t now = Access::grLiveMask (rig.engine);
        grains += (now & ~live) != 0 ? 1 : 0;
        live = now;
    }
    EXPECT_NEAR (Access::grSpawnRate (rig.engine), 25.882353f, 1e-4f);
    EXPECT_GE (grains, 25);
    EXPECT_LE (grains, 26);
}

// With all 64 slots live a new grain takes the place of the one furthest through its window;
// of equals, the lowest slot.
TEST (Granular, FullSlotsGiveWayToTheMostAdvancedGrain)
{
    struct Row
    {
        std::vector<std::pair<int, float>> phases; // slot, window phase; every other slot 0.1
        int replaced;
    };
    const Row rows[] = {
        { { { 40, 0.9f } }, 40 },
        { { { 40, 0.9f }, { 12, 0.9f } }, 12 },
        { { { 63, 0.95f }, { 0, 0.2f } }, 63 },
        { {}, 0 },
    };
    for (const auto& row : rows)
    {
        GrRig rig ({});
        auto& grains = Access::grGrains (rig.engine);
        for (int k = 0; k < GranularEngine::kGrains; ++k)
        {
            rig.engine.spawnGrain();
            grains[k].windowPhase = 0.1f;
        }
        ASSERT_EQ (Access::grLiveMask (rig.engine), ~std::uint64_t (0));
        for (auto [slot, phase] : row.phases)
            grains[slot].windowPhase = phase;
        rig.engine.spawnGrain();
        for (int k = 0; k < GranularEngine::kGrains; ++k)
            EXPECT_EQ (grains[k].windowPhase == 0.0f, k == row.replaced) << k;
    }
}

// A grain lasts its size in samples (at least 4); texture shortens grains as it thickens them.
TEST (Granular, GrainLengthAndTexture)
{
    struct Row
    {
        double rate;
        float sizeMs, texture, samples;
    };
    const Row rows[] = {
        { 48000.0, 5.0f, 0.5f, 240.0f },           { 500.0, 5.0f, 0.5f, 4.0f }, // 2.5 samples, raised to 4
        { 48000.0, 80.0f, 1.0f, 48.0f * 34.822f },                              // x 0.4353
        { 48000.0, 80.0f, 0.0f, 48.0f * 183.79f },                              // x 2.2974
        { 48000.0, 6.0f, 1.0f, 240.0f },                                        // 2.6 ms, held at 5
        { 48000.0, 400.0f, 0.0f, 48.0f * 500.0f },                              // held at 500
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.sizeMs << " ms, texture " << row.texture << " at " << row.rate);
        GrRig rig ({ { "grSize", row.sizeMs }, { "grTexture", row.texture } }, 440.0f, row.rate);
        rig.engine.spawnGrain();
        EXPECT_NEAR (1.0f / Access::grGrains (rig.engine)[0].windowInc, row.samples, row.samples * 2e-4f);
    }

    // 5 ms at 48 kHz: the grain sounds for 240 samples (241 where the window's steps add up to
    // just below 1).
    GrRig rig ({ { "grSize", 5.0f } });
    Access::grSpawning (rig.engine) = 0;
    rig.engine.spawnGrain();
    int alive = 0;
    while (Access::grLiveMask (rig.engine) != 0 && alive < 1000)
    {
        rig.engine.renderSample();
        ++alive;
    }
    EXPECT_GE (alive, 240);
    EXPECT_LE (alive, 241);
}

// Reversed grains read backwards and wrap from 0 to just below a whole cycle.
TEST (Granular, ReverseReadsWrapBelowTheCycle)
{
    GrRig rig ({ { "grReverse", 1.0f } });
    Access::grSpawning (rig.engine) = 0;
    Access::grPitchPhase (rig.engine) = 20.0f;
    rig.engine.spawnGrain();
    const auto& g = Access::grGrains (rig.engine)[0];
    ASSERT_LT (g.readInc, 0.0f);
    float last = g.readPos;
    bool wrapped = false;
    for (int i = 0; i < 10; ++i)
    {
        rig.engine.renderSample();
        ASSERT_GE (g.readPos, 0.0f);
        ASSERT_LT (g.readPos, 2048.0f);
        if (g.readPos > last)
        {
            wrapped = true;
            EXPECT_GT (g.readPos, 2048.0f + g.readInc);
        }
        last = g.readPos;
    }
    EXPECT_TRUE (wrapped);
}

// The sum is divided by the summed window weight where that exceeds 1: a lone grain at the peak
// of its window passes unscaled, overlapping grains are averaged.
TEST (Granular, WindowWeightNormalisation)
{
    GrRig rig ({ { "grPositionJitter", 0.0f }, { "grPosition", 0.3f } }, 220.0f);
    auto& e = rig.engine;
    Access::grSpawning (e) = 0;
    const float gain = Access::grPeakGain (e);
    auto& grains = Access::grGrains (e);

    e.spawnGrain();
    grains[0].windowPhase = 0.5f;
    const float peak = GranularEngine::windowValue (0.5f, 0);
    ASSERT_FLOAT_EQ (peak, 1.0f);
    const float lone = grainValue (grains[0]);
    EXPECT_EQ (e.renderSample(), CQ7SoftClip::apply (gain * (lone * peak)));

    Access::grPitchPhase (e) = 700.0f;
    e.spawnGrain();
    grains[0].windowPhase = 0.5f;
    grains[1].windowPhase = 0.3f;
    const float w1 = GranularEngine::windowValue (0.3f, 0);
    const float v0 = grainValue (grains[0]), v1 = grainValue (grains[1]);
    const float sum = v0 * peak + v1 * w1;
    EXPECT_GT (peak + w1, 1.0f);
    EXPECT_EQ (e.renderSample(), CQ7SoftClip::apply (gain * sum / (peak + w1)));

    // The three windows: Hann, Tukey (flat in the middle half) and triangle.
    EXPECT_NEAR (GranularEngine::windowValue (0.25f, 0), 0.5f, 1e-6f);
    EXPECT_EQ (GranularEngine::windowValue (0.3f, 1), 1.0f);
    EXPECT_NEAR (GranularEngine::windowValue (0.125f, 1), 0.5f, 1e-6f);
    EXPECT_EQ (GranularEngine::windowValue (0.25f, 2), 0.5f);
    for (int shape : { 0, 1, 2, 7 })
    {
        EXPECT_EQ (GranularEngine::windowValue (0.0f, shape), 0.0f) << shape;
        EXPECT_NEAR (GranularEngine::windowValue (1.0f, shape), 0.0f, 1e-6f) << shape;
    }
}

// The level of a grain keeps its step within one level sample per output sample.
TEST (Granular, LevelFollowsTheReadStep)
{
    struct Row
    {
        float step;
        int levelSize;
    };
    const Row rows[] = { { 0.9f, 2048 }, { 1.0f, 2048 }, { 1.5f, 1024 }, { 3.0f, 512 }, { 64.0f, 32 }, { 100.0f, 16 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.step);
        GrRig rig ({}, row.step * 48000.0f / 2048.0f);
        rig.engine.spawnGrain();
        const auto& g = Access::grGrains (rig.engine)[0];
        EXPECT_NEAR (g.readInc, row.step, 1e-4f);
        EXPECT_EQ (g.levelSize, (float) row.levelSize);
        EXPECT_EQ (g.levelMask, row.levelSize - 1);
    }
}

// The chunk path renders whole segments between spawn points; it must give the samples and the
// state of the per-sample path exactly, whatever the chunk lengths and wherever grains start.
TEST (Granular, SegmentsEqualSamples)
{
    const Settings sounds[] = {
        { { "grDensity", 80.0f }, { "grSize", 30.0f }, { "grPositionJitter", 0.4f }, { "grPitchSpread", 300.0f } },
        { { "grDensity", 7.0f }, { "grSize", 5.0f }, { "grReverse", 1.0f }, { "grEnvShape", 2.0f } },
        { { "grDensity", 60.0f }, { "grSize", 500.0f }, { "grTexture", 0.9f }, { "grSource", wind } },
    };
    std::uint64_t seed = 99;
    for (const auto& sound : sounds)
        for (float hz : { 55.0f, 440.0f, 3000.0f })
        {
            SCOPED_TRACE (hz);
            GrRig bySample (sound, hz);
            GrRig bySegment (sound, hz);
            const float freq[kChunk] = { hz };
            std::vector<float> a, b;
            for (int chunk = 0; chunk < 400; ++chunk)
            {
                if (chunk == 300)
                {
                    bySample.engine.release (CQ7Engine::Stop::release);
                    bySegment.engine.release (CQ7Engine::Stop::release);
                }
                const int n = 1 + (int) (CQ7VoiceRandom::nextBits (seed) % kChunk);
                for (int i = 0; i < n; ++i)
                    a.push_back (bySample.engine.renderSample());
                CQ7Engine::Chunk c;
                c.n = n;
                c.freq = freq;
                float out[kChunk];
                bySegment.engine.render (c, out);
                b.insert (b.end(), out, out + n);
            }
            EXPECT_GT (CQ7Test::peak (a), 0.01f);
            EXPECT_TRUE (sameBits (a, b));
            EXPECT_EQ (Access::grLiveMask (bySample.engine), Access::grLiveMask (bySegment.engine));
            EXPECT_EQ (Access::grPitchPhase (bySample.engine), Access::grPitchPhase (bySegment.engine));
            EXPECT_EQ (Access::grSpawnAccum (bySample.engine), Access::grSpawnAccum (bySegment.engine));
        }
}

// A held note with coherent grains is periodic at the pitch; what lies off its harmonics has been
// folded back from above half the rate (by the short levels' interpolation, or by steps beyond the
// last level). Where every harmonic of a source lies above half the rate, the grains are silent.
TEST (Granular, HighNotesDoNotFold)
{
    constexpr double rate = 48000.0;
    for (float source : { pad, noiseTone, wind, glass })
        for (int note : { 72, 84, 96, 108, 115, 120 })
        {
            SCOPED_TRACE (testing::Message() << "source " << source << ", note " << note);
            const float hz = SynthVoice::noteFrequency (note);
            GrRig rig ({ { "grSource", source },
                         { "grPositionJitter", 0.0f },
                         { "grPosition", 0.5f },
                         { "grEnvShape", 1.0f },
                         { "grSize", 200.0f },
                         { "grDensity", 80.0f } },
                       hz, rate);
            rig.render (9600);
            const auto out = rig.render (16384);
            if (source == wind && 3.0f * hz > 24000.0f)
            {
                EXPECT_TRUE (CQ7Test::allZero (out)); // harmonics 3 and up only
                continue;
            }
            EXPECT_LT (offHarmonicDb (out, rate, hz), -38.0);
        }
}

// Grains from level 5 up are summed from the harmonics their level holds: at the level's own
// sample points that sum is the level's sample.
TEST (Granular, SineSumMatchesTheLevelItReplaces)
{
    for (float source : { pad, noiseTone, wind, glass })
        for (float step : { 20.0f, 40.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << "source " << source << ", step " << step);
            GrRig rig ({ { "grSource", source }, { "grPosition", 0.37f } }, step * 48000.0f / 2048.0f);
            rig.engine.spawnGrain();
            auto g = Access::grGrains (rig.engine)[0];
            ASSERT_EQ (g.synth, 1);
            const int size = (int) g.levelSize;
            float largest = 0.0f;
            for (int j = 0; j < size; ++j)
                largest = std::max (largest, std::abs (g.levelA[j]));
            for (int j = 0; j < size; ++j)
            {
                g.readPos = (float) j * 2048.0f / (float) size;
                const float level = g.levelA[j] + (g.levelB[j] - g.levelA[j]) * g.posFrac;
                EXPECT_NEAR (Access::grValue (rig.engine, g), level, largest * 2e-5f) << j;
            }
        }
}
