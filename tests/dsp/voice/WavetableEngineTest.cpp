#include "VoiceTestSupport.h"
#include "support/Signal.h"

#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/ParamIntake.h"
#include "dsp/voice/Wavetable.h"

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

// Table choice values.
constexpr float analogSaw = 0.0f, sineStack = 2.0f, buzz = 16.0f;

// A wavetable engine of its own, prepared and given a patch: its defaults plus `values`.
struct WtRig
{
    explicit WtRig (const Settings& values, double rate = 48000.0)
    {
        engine.prepare (rate);
        set (values);
    }

    void set (const Settings& values)
    {
        for (auto& [id, value] : values)
            patch.set (id, value);
        engine.readParams (ParamIntake { patch.cache() });
    }

    VoiceTest::Patch patch;
    WavetableEngine engine;
};

// Renders `samples` at a steady pitch, chunk by chunk, without position modulation.
std::vector<float> renderRun (WavetableEngine& e, int samples, float hz)
{
    std::vector<float> out ((size_t) samples);
    const float freq[1] = { hz }, zero[1] = { 0.0f };
    for (int at = 0; at < samples; at += kChunk)
        e.renderChunk (std::min (kChunk, samples - at), freq, false, zero, zero, false, out.data() + at);
    return out;
}

// One layer rendered on its own for n samples at a steady pitch and position.
std::vector<float> layer (WavetableEngine& e, int table, float pos, float hz, int layerIndex, float r, int n = kChunk)
{
    std::vector<float> positions ((size_t) n, pos), freqs ((size_t) n, hz), out ((size_t) n);
    e.renderLayerChunk (Wavetable::instance(), table, positions.data(), freqs.data(), n,
                        Access::wtPhases (e, layerIndex), r, out.data());
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// Power in dB of what lies off the harmonics of `hz` (more than three bins away), relative to the
// whole: the folded partials of a periodic signal.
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
        const double nearest = std::round (f / hz) * hz;
        all += p;
        if (std::abs (f - nearest) > 3.0 * rate / (double) size)
            off += p;
    }
    return 10.0 * std::log10 (off / all);
}
} // namespace

// The layers mix at constant power: a lone layer at full level is unscaled, two are divided by
// the square root of their summed levels, and layers at 0.0001 or below are not rendered at all.
TEST (WavetableEngine, LayerLevelsAndTheirNormalisation)
{
    struct Row
    {
        float levelA, levelB;
        bool renders;
    };
    const Row rows[] = { { 1.0f, 0.0f, true },
                         { 1.0f, 1.0f, true },
                         { 0.5f, 0.25f, true },
                         { 0.0001f, 0.0001f, false },
                         { 0.0f, 0.00005f, false } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.levelA << " " << row.levelB);
        WtRig rig ({ { "wtTableA", analogSaw },
                     { "wtTableB", sineStack },
                     { "wtPosA", 0.3f },
                     { "wtPosB", 0.6f },
                     { "wtUnison", 1.0f },
                     { "wtLevelA", row.levelA },
                     { "wtLevelB", row.levelB } });
        auto& e = rig.engine;
        e.noteStart (60, 261.6256f, true);
        const WavetableEngine before = e;
        WavetableEngine ref = e;
        const auto out = renderRun (e, kChunk, 261.6256f);
        for (int l = 0; l < 2; ++l)
            EXPECT_EQ (Access::wtPhases (e, l) == Access::wtPhases (before, l),
                       ! (l == 0 ? row.levelA > 0.0001f : row.levelB > 0.0001f))
                << "layer " << l;
        if (! row.renders)
        {
            EXPECT_TRUE (CQ7Test::allZero (out));
            continue;
        }
        const auto a = layer (ref, (int) analogSaw, 0.3f, 261.6256f, 0, 1.0f);
        const auto b = layer (ref, (int) sineStack, 0.6f, 261.6256f, 1, 1.0f);
        const float norm = std::sqrt (row.levelA + row.levelB);
        const float gain = Access::wtPeakGain (e);
        for (int i = 0; i < kChunk; ++i)
        {
            float mix = row.levelA * a[(size_t) i];
            if (row.levelB > 0.0001f)
                mix += row.levelB * b[(size_t) i];
            ASSERT_EQ (out[(size_t) i], CQ7SoftClip::apply (mix / norm * gain)) << i;
        }
    }
}

// One copy plays at the pitch from its own phase: no spread offset, no detune, no 1/sqrt(N).
// Several copies at one phase add up to sqrt(N) times one.
TEST (WavetableEngine, UnisonCopiesAndTheirScale)
{
    WtRig rig ({ { "wtUnison", 0.0f }, { "wtSpread", 1.0f }, { "wtDetune", 1.0f }, { "wtTableA", analogSaw } });
    auto& e = rig.engine;
    const auto& bank = Wavetable::instance();
    double phase = Access::wtPhases (e, 0)[0];
    const auto one = layer (e, (int) analogSaw, 0.25f, 500.0f, 0, 1.0f);
    const int mip = Wavetable::mipForRoom (24000.0 / 500.0);
    for (int i = 0; i < kChunk; ++i)
    {
        phase += 500.0 / 48000.0;
        if (phase >= 1.0)
            phase -= 1.0;
        ASSERT_EQ (one[(size_t) i], bank.sampleCore ((int) analogSaw, 0.25f, phase, mip, {}, 0.0)) << i;
    }

    for (float choice : { 1.0f, 2.0f, 3.0f })
    {
        const int copies = 2 * (int) choice + 1;
        SCOPED_TRACE (copies);
        rig.set ({ { "wtUnison", choice }, { "wtDetune", 0.0f }, { "wtSpread", 0.0f } });
        auto& phases = Access::wtPhases (e, 0);
        phases.fill (0.125);
        const auto many = layer (e, (int) analogSaw, 0.25f, 500.0f, 0, 1.0f);
        phases.fill (0.125);
        rig.set ({ { "wtUnison", 0.0f } });
        const auto single = layer (e, (int) analogSaw, 0.25f, 500.0f, 0, 1.0f);
        for (int i = 0; i < kChunk; ++i)
        {
            float sum = 0.0f;
            for (int k = 0; k < copies; ++k)
                sum += single[(size_t) i];
            ASSERT_EQ (many[(size_t) i], sum * (1.0f / std::sqrt ((float) copies))) << i;
        }
    }
}

// Formant 0.5 leaves the cycle alone; 1 reads it 1.75 times per pitch cycle (not 2), 0 only its
// first half. The DC stage is engaged exactly while the ratio is not 1.
TEST (WavetableEngine, FormantRatio)
{
    const std::pair<float, float> rows[] = { { 1.0f, 1.75f }, { 0.0f, 0.5f }, { 0.5f, 1.0f } };
    for (auto [formant, ratio] : rows)
    {
        SCOPED_TRACE (formant);
        WtRig rig ({ { "wtFormant", formant }, { "wtTableA", analogSaw }, { "wtUnison", 1.0f } });
        auto& e = rig.engine;
        e.noteStart (57, 220.0f, true);
        WavetableEngine ref = e;
        const auto out = renderRun (e, kChunk, 220.0f);
        const auto a = layer (ref, (int) analogSaw, 0.0f, 220.0f, 0, ratio);
        DcStage dc = Access::wtDc (ref);
        const bool armed = ratio != 1.0f;
        for (int i = 0; i < kChunk; ++i)
            ASSERT_EQ (out[(size_t) i], CQ7SoftClip::apply (dc.process (a[(size_t) i], armed) * Access::wtPeakGain (e)))
                << i;
    }
}

// The restart of a shifted cycle is a step; its band-limited correction touches only the samples
// on either side of the restart and takes the folded partials down. A ratio within 0.000001 of a
// whole number restarts without a step, so it is read plainly.
TEST (WavetableEngine, RestartCorrection)
{
    constexpr double rate = 48000.0;
    constexpr float hz = 1234.5f;
    const auto& bank = Wavetable::instance();

    // The plain read of one copy, from the same start phase.
    auto plainRead = [&] (double phase, float r, int n)
    {
        std::vector<float> out ((size_t) n);
        const int m = Wavetable::mipForRoom (0.5 * rate / (hz * std::max (r, 1.0f)));
        for (int i = 0; i < n; ++i)
        {
            phase += (double) hz / rate;
            if (phase >= 1.0)
                phase -= 1.0;
            const double read = (phase * (double) r) - std::floor (phase * (double) r);
            out[(size_t) i] = bank.sampleCore ((int) analogSaw, 0.0f, read, m, {}, 0.0);
        }
        return out;
    };

    WtRig rig ({ { "wtUnison", 0.0f }, { "wtTableA", analogSaw } });
    auto& e = rig.engine;
    {
        const double start = Access::wtPhases (e, 0)[0];
        const auto nearWhole = layer (e, (int) analogSaw, 0.0f, hz, 0, 1.0000005f);
        EXPECT_TRUE (sameBits (nearWhole, plainRead (start, 1.0000005f, kChunk)));
    }

    constexpr int n = 16384;
    const double start = Access::wtPhases (e, 0)[0];
    std::vector<float> corrected;
    while ((int) corrected.size() < n)
    {
        const auto part = layer (e, (int) analogSaw, 0.0f, hz, 0, 1.3f);
        corrected.insert (corrected.end(), part.begin(), part.end());
    }
    corrected.resize (n);
    const auto plain = plainRead (start, 1.3f, n);
    double phase = start;
    for (int i = 0; i < n; ++i)
    {
        phase += (double) hz / rate;
        if (phase >= 1.0)
            phase -= 1.0;
        const double inc = (double) hz / rate;
        const bool nearRestart = phase < inc || phase > 1.0 - inc;
        if (! nearRestart)
        {
            ASSERT_EQ (corrected[(size_t) i], plain[(size_t) i]) << i;
        }
    }
    const double before = offHarmonicDb (plain, rate, hz);
    const double after = offHarmonicDb (corrected, rate, hz);
    std::printf ("formant restart at %.1f Hz, ratio 1.3: folded partials %.1f dB plain, %.1f dB corrected\n", hz,
                 before, after);
    EXPECT_LT (after, before - 10.0);
}

TEST (WavetableEngine, PitchBelowOneHzPlaysAsOneHz)
{
    WtRig rig ({ { "wtUnison", 2.0f }, { "wtFormant", 0.8f } });
    auto& e = rig.engine;
    e.noteStart (0, 0.3f, true);
    EXPECT_EQ (Access::wtFreq (e), 1.0f);
    WavetableEngine ref = e;
    const auto low = renderRun (e, 4 * kChunk, 0.25f);
    const auto one = renderRun (ref, 4 * kChunk, 1.0f);
    EXPECT_TRUE (sameBits (low, one));
    EXPECT_EQ (Access::wtFreq (e), 1.0f);
}

// "Sine Stack" at frame 0 is a pure sine: the layer's spectrum peaks at the pitch.
TEST (WavetableEngine, SineStackFrameZeroPeaksAtThePitch)
{
    WtRig rig ({ { "wtTableA", sineStack }, { "wtPosA", 0.0f }, { "wtUnison", 0.0f } });
    rig.engine.noteStart (69, 440.0f, true);
    const auto out = renderRun (rig.engine, 16384, 440.0f);
    EXPECT_NEAR (VoiceTest::peakFrequency (out, 48000.0, 16384), 440.0, 0.5);
}

// Every voice slot starts from the same unison phases, so two voices play the same samples.
TEST (WavetableEngine, VoicesStartFromIdenticalPhases)
{
    std::vector<float> outs[2];
    const int indices[2] = { 0, 11 };
    for (int k = 0; k < 2; ++k)
    {
        VoiceTest::Rig rig (48000.0, indices[k]);
        rig.patch.set ("engine", 6.0f);
        rig.patch.set ("wtUnison", 3.0f);
        rig.patch.set ("wtLevelB", 0.7f);
        rig.refresh();
        rig.voice->noteOn (62, 0.8f, false);
        VoiceTest::renderPreFilter (*rig.voice, 4800, 256, outs[k]);
    }
    EXPECT_GT (CQ7Test::peak (outs[0]), 0.01f);
    EXPECT_TRUE (sameBits (outs[0], outs[1]));
}

// A formant shift that reads only half the cycle makes a wave far off centre: the DC stage takes
// the offset out. Back at neutral formant and warp it holds for eight time constants, fades, and
// then passes the signal untouched.
TEST (WavetableEngine, DcStageFollowsFormantAndWarp)
{
    constexpr double rate = 48000.0;
    WtRig rig ({ { "wtTableA", sineStack }, { "wtUnison", 0.0f }, { "wtFormant", 0.0f } }, rate);
    auto& e = rig.engine;
    e.noteStart (57, 220.0f, true);
    const auto shifted = renderRun (e, 48000, 220.0f);
    double sum = 0.0, squares = 0.0;
    for (size_t i = 24000; i < shifted.size(); ++i)
    {
        sum += shifted[i];
        squares += (double) shifted[i] * shifted[i];
    }
    const double mean = sum / 24000.0, rms = std::sqrt (squares / 24000.0);
    EXPECT_LT (std::abs (mean), rms * 0.01) << "the half-cycle read left its offset in";

    for (auto [formant, warp] : { std::pair { 0.5f, 0.3f }, std::pair { 0.5f, 0.5f } })
    {
        SCOPED_TRACE (testing::Message() << "formant " << formant << ", warp " << warp);
        rig.set ({ { "wtFormant", formant }, { "wtWarp", warp } });
        const auto& dc = Access::wtDc (e);
        const int holdAndFade = (int) (8.0f / dc.coefficient()) + (int) (1.0f / (2.25f * dc.coefficient())) + 2;
        renderRun (e, holdAndFade + kChunk, 220.0f);
        EXPECT_EQ (dc.idle(), warp == 0.5f);
    }
    WavetableEngine ref = e;
    const auto out = renderRun (e, kChunk, 220.0f);
    const auto a = layer (ref, (int) sineStack, 0.0f, 220.0f, 0, 1.0f);
    for (int i = 0; i < kChunk; ++i)
        ASSERT_EQ (out[(size_t) i], a[(size_t) i] * Access::wtPeakGain (e)) << i;
}

// More unison copies thicken the sound without making it louder.
TEST (WavetableEngine, UnisonKeepsTheLevel)
{
    double levels[4] {};
    for (int choice = 0; choice < 4; ++choice)
    {
        WtRig rig ({ { "wtUnison", (float) choice }, { "wtDetune", 0.3f }, { "wtSpread", 1.0f } });
        rig.engine.noteStart (48, 130.8f, true);
        const auto out = renderRun (rig.engine, 96000, 130.8f);
        levels[choice] = CQ7Test::power (out, 4800);
        SCOPED_TRACE (choice);
        EXPECT_NEAR (levels[choice], levels[0], 3.0);
    }
}

// The warp bends the read phase, which spreads every harmonic into sidebands: the level is chosen
// for their upper edge, so a flat "Buzz" spectrum does not fold back at high notes.
TEST (WavetableEngine, WarpDoesNotFoldTheTopHarmonics)
{
    constexpr double rate = 48000.0;
    for (int note : { 60, 84, 108 })
        for (float warp : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << "note " << note << ", warp " << warp);
            WtRig rig ({ { "wtTableA", buzz }, { "wtUnison", 0.0f }, { "wtWarp", warp } }, rate);
            const float hz = SynthVoice::noteFrequency (note) * 1.0123f; // harmonics off the FFT's bins
            rig.engine.noteStart (note, hz, true);
            const auto out = renderRun (rig.engine, 16384, hz);
            EXPECT_LT (offHarmonicDb (out, rate, hz), -36.0);
        }
}
