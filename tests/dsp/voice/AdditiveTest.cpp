#include "VoiceTestSupport.h"
#include "support/Signal.h"

#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/ParamIntake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
using VoiceTest::Access;

using Settings = std::vector<std::pair<const char*, float>>;
constexpr int kN = AdditiveEngine::kPartials;

// Preset choice values.
constexpr float saw = 0.0f, sineStack = 10.0f;

// An additive engine of its own: prepared, given its defaults plus `values` with brightness 0,
// no drift and no morph, and playing `hz`.
struct AddRig
{
    explicit AddRig (const Settings& values, float hz = 220.0f, double rate = 48000.0)
    {
        patch.set ("addBrightness", 0.0f);
        patch.set ("addDriftAmount", 0.0f);
        engine.prepare (rate);
        set (values);
        engine.noteStart (57, hz, true);
        Access::addSnap (engine) = false;
    }

    void set (const Settings& values)
    {
        for (auto& [id, value] : values)
            patch.set (id, value);
        engine.readParams (ParamIntake { patch.cache() });
    }

    // The morph inputs, taken at once as at a note start on an idle voice.
    void morph (float formant, float stretch)
    {
        Access::addMorphTarget (engine)[0] = Access::addMorphCurrent (engine)[0] = formant;
        Access::addMorphTarget (engine)[1] = Access::addMorphCurrent (engine)[1] = stretch;
    }

    std::vector<float> render (int samples)
    {
        std::vector<float> out ((size_t) samples);
        for (auto& x : out)
            x = engine.renderSample();
        return out;
    }

    VoiceTest::Patch patch;
    AdditiveEngine engine;
};

// The laws the stored templates follow, in double.
double templateLaw (int preset, int n)
{
    const double inv = 1.0 / n;
    const bool octave = n == 1 || n == 2 || n == 4 || n == 8;
    auto bump = [n] (double c, double w)
    {
        const double d = (n - c) / w;
        return std::exp (-d * d);
    };
    switch (preset)
    {
        case 0:
            return inv;
        case 1:
            return n % 2 == 1 ? inv : 0.0;
        case 2:
            return n == 1 ? 1.0 : 0.3 / std::sqrt ((double) n);
        case 3:
            return octave ? inv : 0.2 * inv;
        case 4:
            return std::exp (-(n - 7.0) * (n - 7.0) / 9.0) * inv;
        case 5:
            return n == 1 ? 1.0 : (n % 3 == 0 ? 0.6 : 0.1) * inv;
        case 6:
            return (n <= 4 ? 1.5 : 1.0) * inv;
        case 7:
            return inv / 1.3 + (n % 5 == 0 ? 0.3 : 0.0);
        case 8:
            return (n <= 5 ? 1.4 : 1.0) / std::pow ((double) n, 1.5);
        case 9:
            return (bump (6.0, 2.8) + 0.7 * bump (17.0, 3.5) + 0.4 * bump (27.0, 4.0)) * inv;
        case 10:
            return n == 1 ? 1.0 : n == 3 ? 0.5 : n == 5 ? 0.25 : n == 7 ? 0.125 : 0.0;
        case 11:
            return octave ? inv : (n == 3 || n == 5 ? 0.4 : 0.08) * inv;
        default:
            return 0.0;
    }
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Every stored template value against its law: a slip in a digit shows up here.
TEST (Additive, TemplatesFollowTheirLaws)
{
    for (int preset = 0; preset < AdditiveEngine::kPresets; ++preset)
        for (int n = 1; n <= kN; ++n)
        {
            SCOPED_TRACE (testing::Message() << "preset " << preset << ", partial " << n);
            const double law = templateLaw (preset, n);
            const double stored = AdditiveEngine::templateFor (preset)[n - 1];
            if (law == 0.0)
                EXPECT_EQ (stored, 0.0);
            else
                EXPECT_LE (std::abs (stored - law) / law, 2e-7);
        }
    for (int outside : { -1, 12, 40 })
        for (int n = 0; n < kN; ++n)
            EXPECT_EQ (AdditiveEngine::templateFor (outside)[n], 0.0f);
}

// Brightness tilts the template by (1/n)^(1 - 1.6 x brightness), the even/odd balance moves odd
// against even partials, and the low cut rolls off partials below 8 x its value.
TEST (Additive, PartialGains)
{
    struct Row
    {
        const char* name;
        Settings settings;
        std::function<double (int n, double t)> gain; // partial n with template value t
    };
    const Row rows[] = {
        { "saw, brightness 0", { { "addPreset", saw } }, [] (int n, double t) { return t / n; } },
        { "brightness 0.625: the template itself", { { "addBrightness", 0.625f } }, [] (int, double t) { return t; } },
        { "low cut 0.25 halves partial 1 only",
          { { "addLowCut", 0.25f } },
          [] (int n, double t) { return (n == 1 ? 0.5 : 1.0) * t / n; } },
        { "all odd", { { "addEvenOddMix", -1.0f } }, [] (int n, double t) { return (n % 2 ? 1.6 : 0.4) * t / n; } },
        { "bright glass, clamped at 2",
          { { "addPreset", 7.0f }, { "addBrightness", 1.0f } },
          [] (int n, double t) { return std::min (2.0, std::pow (n, 0.6) * t); } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AddRig rig (row.settings);
        rig.engine.renderSample();
        const float* t = AdditiveEngine::templateFor ((int) rig.patch.get ("addPreset"));
        for (int n = 1; n <= kN; ++n)
        {
            const double expected = row.gain (n, t[n - 1]);
            EXPECT_NEAR (Access::addGains (rig.engine)[n - 1], expected, 1e-6 * expected) << n;
        }
    }

    // Brightness 0.625 passes the template through untouched.
    AddRig rig ({ { "addBrightness", 0.625f }, { "addPreset", 6.0f } });
    rig.engine.renderSample();
    for (int n = 0; n < kN; ++n)
        EXPECT_EQ (Access::addGains (rig.engine)[n], AdditiveEngine::templateFor (6)[n]) << n;
}

// Partials fade out between 0.4 and 0.5 cycles per sample: a 5 kHz note at 48 kHz keeps about
// 0.926 of partial 4 (0.417 cycles) and nothing from partial 5 on.
TEST (Additive, PartialsFadeBeforeHalfTheRate)
{
    AddRig rig ({}, 5000.0f);
    rig.engine.renderSample();
    const float* gains = Access::addGains (rig.engine);
    const float* amps = Access::addAmps (rig.engine);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ (amps[n - 1], gains[n - 1]) << n;
    EXPECT_NEAR (amps[3] / gains[3], 0.926, 0.0005);
    for (int n = 5; n <= kN; ++n)
        EXPECT_EQ (amps[n - 1], 0.0f) << n;

    // Inharmonicity stretches the series: its partials fade by their own frequencies.
    rig.set ({ { "addInharmonicity", 1.0f } });
    rig.engine.renderSample();
    EXPECT_NEAR (Access::addRatios (rig.engine)[2], 3.18f, 1e-5f);
    EXPECT_LT (Access::addAmps (rig.engine)[3], 0.926f * Access::addGains (rig.engine)[3]); // 4.32 x 5 kHz
    EXPECT_EQ (Access::addAmps (rig.engine)[4], 0.0f);                                      // 5.5 x 5 kHz
}

// Stretch 1 on "Sine Stack": partials 1 and 2 take template partial 1, partial 3 the mean of
// template partials 1 and 2, partial 4 template partial 2, ...; then the whole is scaled back to
// the template's weighted energy. The formant peak likewise keeps the energy.
TEST (Additive, MorphStretchAndFormantKeepTheWeightedEnergy)
{
    AddRig rig ({ { "addPreset", sineStack } });
    rig.morph (0.0f, 1.0f);
    rig.engine.renderSample();
    const float* shaped = Access::addShaped (rig.engine);
    const float* w = Access::addWeights (rig.engine);
    const float* t = AdditiveEngine::templateFor ((int) sineStack);
    const double before[kN] = { 1, 1, 0.5, 0, 0.25, 0.5, 0.25, 0, 0.125, 0.25, 0.125, 0, 0.0625, 0.125, 0.0625, 0 };
    double e0 = 0.0, e1 = 0.0;
    for (int i = 0; i < kN; ++i)
    {
        e0 += (double) t[i] * w[i] * t[i] * w[i];
        e1 += before[i] * w[i] * before[i] * w[i];
    }
    const double scale = std::sqrt (e0 / e1);
    for (int i = 0; i < kN; ++i)
        EXPECT_NEAR (shaped[i], before[i] * scale, 2e-5 * scale) << i + 1;

    for (float formant : { 0.1f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (formant);
        AddRig peak ({ { "addPreset", saw }, { "addBrightness", 0.3f } });
        peak.morph (formant, 0.0f);
        peak.engine.renderSample();
        double energy = 0.0, reference = 0.0;
        const float* s = Access::addShaped (peak.engine);
        const float* weights = Access::addWeights (peak.engine);
        for (int i = 0; i < kN; ++i)
        {
            energy += (double) s[i] * weights[i] * s[i] * weights[i];
            reference += (double) AdditiveEngine::templateFor (0)[i] * weights[i] * AdditiveEngine::templateFor (0)[i] *
                         weights[i];
        }
        EXPECT_NEAR (energy, reference, reference * 1e-5);
        const int centre = (int) std::lround (15.0f * formant); // partial 1 + 15 F, zero-based
        EXPECT_GT (s[centre], AdditiveEngine::templateFor (0)[centre] * 1.5f) << "no peak at the formant";
    }
}

// Below 10 Hz the engine is silent and stands still: phases, drift and morph keep their values.
TEST (Additive, SilentAndStillBelowTenHz)
{
    AddRig rig ({ { "addDriftAmount", 1.0f }, { "addShimmer", 1.0f } }, 440.0f);
    rig.render (100);
    Access::addMorphTarget (rig.engine)[0] = 0.7f;
    const AdditiveEngine before = rig.engine;
    Access::addFrequency (rig.engine) = 9.99f;
    const auto quiet = rig.render (500);
    EXPECT_TRUE (CQ7Test::allZero (quiet));
    for (int i = 0; i < kN; ++i)
    {
        EXPECT_EQ (Access::addPhases (rig.engine)[i], Access::addPhases (before)[i]);
        EXPECT_EQ (Access::addDriftSaws (rig.engine)[i], Access::addDriftSaws (before)[i]);
    }
    EXPECT_EQ (Access::addMorphCurrent (rig.engine)[0], Access::addMorphCurrent (before)[0]);
    EXPECT_EQ (Access::addShimmerPhase (rig.engine), Access::addShimmerPhase (before));

    Access::addFrequency (rig.engine) = 10.0f;
    EXPECT_GT (CQ7Test::peak (rig.render (500)), 0.01f);
}

// The shimmer swings the phases of partials 9-16 only: a sound without them is untouched by it.
// Its oscillator runs on across notes started on an idle voice, which restart phases and drift,
// and only a reset brings it back to 0.
TEST (Additive, ShimmerMovesOnlyTheUpperPartialsAndRunsOnAcrossNotes)
{
    for (auto [preset, moves] : { std::pair { sineStack, false }, std::pair { saw, true } })
    {
        SCOPED_TRACE (preset);
        AddRig still ({ { "addPreset", preset }, { "addBrightness", 1.0f } });
        AddRig shimmering ({ { "addPreset", preset }, { "addBrightness", 1.0f }, { "addShimmer", 1.0f } });
        const auto a = still.render (24000);
        const auto b = shimmering.render (24000);
        bool same = true;
        for (size_t i = 0; i < a.size(); ++i)
            same = same && sameBits (a[i], b[i]);
        EXPECT_EQ (same, ! moves);
    }

    VoiceTest::Rig rig;
    rig.patch.set ("engine", 4.0f);
    rig.patch.set ("addShimmer", 1.0f);
    rig.patch.set ("addDriftAmount", 1.0f);
    rig.patch.set ("aEnvR", 0.01f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    std::vector<float> out;
    v.noteOn (60, 1.0f, false);
    VoiceTest::renderPreFilter (v, 4800, 256, out);
    v.noteOff (60);
    VoiceTest::renderPreFilter (v, 9600, 256, out);
    ASSERT_TRUE (v.isIdle());
    const float shimmer = Access::addShimmerPhase (Access::additive (v));
    ASSERT_GT (shimmer, 0.0f);

    v.noteOn (64, 1.0f, false);
    const auto& engine = Access::additive (v);
    EXPECT_EQ (Access::addShimmerPhase (engine), shimmer);
    EXPECT_TRUE (Access::addSnap (engine));
    for (int i = 0; i < kN; ++i)
    {
        EXPECT_EQ (Access::addPhases (engine)[i], 0.0f) << i;
        EXPECT_EQ (Access::addDriftSaws (engine)[i], 0.0f) << i;
    }
    v.reset();
    EXPECT_EQ (Access::addShimmerPhase (engine), 0.0f);
}

// The partials run four at a time; every sample and every state equals a one-partial reference
// of the same formulas, summed in partial order.
TEST (Additive, FourLanePartialsEqualTheOnePartialReference)
{
    AddRig rig ({ { "addDriftAmount", 1.0f },
                  { "addShimmer", 0.8f },
                  { "addInharmonicity", 0.3f },
                  { "addPartialSpread", 1.0f },
                  { "addBrightness", 0.9f } },
                3100.0f);
    auto& e = rig.engine;
    std::uint64_t seed = 12345;
    for (int i = 0; i < kN; ++i)
    {
        Access::addPhases (e)[i] = CQ7VoiceRandom::next (seed);
        Access::addDriftSaws (e)[i] = 1.0f - 0.00005f * (float) i; // several wrap within a few samples
    }
    Access::addShimmerPhase (e) = 6.28f;
    e.renderSample(); // caches settle

    const float rate = 48000.0f, r = 3100.0f * (1.0f / rate);
    const float k = 1.0f * 0.002f;
    for (int s = 0; s < 4000; ++s)
    {
        float phases[kN], saws[kN];
        std::memcpy (phases, Access::addPhases (e), sizeof (phases));
        std::memcpy (saws, Access::addDriftSaws (e), sizeof (saws));
        float shimmerPhase = Access::addShimmerPhase (e) + 3.7699115f * (1.0f / rate);
        if (shimmerPhase > 6.2831855f)
            shimmerPhase -= 6.2831855f;
        const float u = 0.8f * CQ7PolySine::sinCycles (shimmerPhase * 0.15915494f) * 0.05570423f;
        float sum = 0.0f;
        for (int i = 0; i < kN; ++i)
        {
            const float x = phases[i] + (1.0f + k * saws[i]) * Access::addRatios (e)[i] * r;
            phases[i] = x - std::floor (x);
            saws[i] += (float) (i + 1) * 0.0001f;
            if (saws[i] > 1.0f)
                saws[i] -= 2.0f;
            sum += CQ7PolySine::sinCycles (phases[i] + AdditiveEngine::kShimmerMask[i] * u) * Access::addAmps (e)[i];
        }
        const float expected = CQ7SoftClip::apply (sum * 0.3f);
        const float got = e.renderSample();
        ASSERT_TRUE (sameBits (got, expected)) << "sample " << s;
        for (int i = 0; i < kN; ++i)
        {
            ASSERT_TRUE (sameBits (Access::addPhases (e)[i], phases[i])) << s << " " << i;
            ASSERT_TRUE (sameBits (Access::addDriftSaws (e)[i], saws[i])) << s << " " << i;
        }
    }
}
