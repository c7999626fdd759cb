#include "VoiceTestSupport.h"
#include "support/Signal.h"

#include "dsp/voice/CQ7VoiceRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using VoiceTest::Access;
using VoiceTest::Rig;

using Settings = std::vector<std::pair<const char*, float>>;

// A string voice: "Noise" exciter, tension 0.5 (no dispersion), the other string controls at
// their defaults unless given, no sub or noise.
std::unique_ptr<Rig> stringRig (double rate, const Settings& values = {})
{
    auto rig = std::make_unique<Rig> (rate);
    rig->patch.set ("engine", 2.0f);
    rig->patch.set ("ksExcite", 0.0f);
    rig->patch.set ("ksTension", 0.5f);
    for (auto& [id, value] : values)
        rig->patch.set (id, value);
    rig->refresh();
    return rig;
}

std::vector<float> render (SynthVoice& v, int samples, int window = 256)
{
    std::vector<float> out;
    VoiceTest::renderPreFilter (v, samples, window, out);
    return out;
}

// The strongest FFT peak within 3 % of `near` (zero-padded to at least 2^18 points).
double peakNear (const std::vector<float>& x, double rate, double near)
{
    return VoiceTest::peakNear (x, rate, near, 0.03, (size_t) 1 << 18);
}

// Level in dB of the Hann-windowed DFT of x[from, from + length) at hz.
double levelDb (const std::vector<float>& x, double rate, double hz, size_t from, size_t length)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (length - 1));
        sum += x[from + i] * w * std::polar (1.0, -2.0 * M_PI * hz * (double) i / rate);
    }
    return 20.0 * std::log10 (std::abs (sum));
}

// The burst length a note start chose: the loop delay's whole samples.
int burstLength (const KarplusStrongEngine& ks)
{
    return (int) Access::ksDelay (ks);
}
} // namespace

TEST (KarplusStrong, FundamentalWithinTwoCentsAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int note : { 45, 69, 93 }) // 110, 440, 1760 Hz
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, note " << note);
            auto rig = stringRig (rate);
            rig->voice->noteOn (note, 1.0f, false);
            const auto out = render (*rig->voice, (int) rate);
            const double hz = SynthVoice::noteFrequency (note);
            EXPECT_NEAR (1200.0 * std::log2 (peakNear (out, rate, hz) / hz), 0.0, 2.0);
        }
}

TEST (KarplusStrong, FundamentalDecaysInTheDecayTime)
{
    struct Case
    {
        const char* name;
        Settings settings;
        bool capped;
    };
    const Case cases[] = {
        { "defaults", {}, false },
        // Long decay in a heavily damped loop: the gain alone cannot reach it, the lowpass opens.
        { "capped", { { "ksDecay", 1.0f }, { "ksDamping", 1.0f }, { "ksBrightness", 0.0f } }, true },
    };
    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rig = stringRig (rate, c.settings);
        rig->voice->noteOn (45, 1.0f, false);
        const auto out = render (*rig->voice, (int) (3.5 * rate));
        const auto& ks = Access::karplus (*rig->voice);
        EXPECT_EQ (Access::ksCapped (ks) != 0, c.capped);

        const double hz = SynthVoice::noteFrequency (45);
        const double dropDb = levelDb (out, rate, hz, 24000, 8192) - levelDb (out, rate, hz, 144000, 8192);
        const double t60 = 60.0 * 2.5 / dropDb;
        const double law = ks.decaySeconds ((float) hz);
        EXPECT_GT (law, 3.0); // a long decay, measured over several seconds
        EXPECT_NEAR (t60 / law, 1.0, 0.15) << "T60 " << t60 << " s, law " << law << " s";
    }
}

TEST (KarplusStrong, CappedLoopReadsThroughTheAllpassAndKeepsItsGain)
{
    const Settings longDecay = { { "ksDecay", 1.0f }, { "ksDamping", 1.0f }, { "ksBrightness", 0.0f } };

    // A sounding note that becomes capped moves to the allpass reader over 64 samples, and back.
    auto rig = stringRig (48000.0);
    SynthVoice& v = *rig->voice;
    auto& ks = Access::karplus (v);
    v.noteOn (45, 1.0f, false);
    render (v, 4800);
    ASSERT_EQ (Access::ksCapped (ks), 0);
    EXPECT_EQ (Access::ksApMix (ks), 0.0f);
    for (auto& [id, value] : longDecay)
        rig->patch.set (id, value);
    rig->refresh();
    render (v, 32, 32);
    ASSERT_EQ (Access::ksCapped (ks), 1);
    EXPECT_FLOAT_EQ (Access::ksApMix (ks), 0.5f);
    render (v, 32, 32);
    EXPECT_EQ (Access::ksApMix (ks), 1.0f);
    rig->patch.set ("ksDecay", 0.5f);
    rig->refresh();
    render (v, 16, 16);
    EXPECT_EQ (Access::ksCapped (ks), 0);
    EXPECT_FLOAT_EQ (Access::ksApMix (ks), 0.75f);

    // A fresh capped note starts on the allpass reader.
    auto capped = stringRig (48000.0, longDecay);
    SynthVoice& c = *capped->voice;
    auto& cks = Access::karplus (c);
    c.noteOn (45, 1.0f, false);
    render (c, 1, 1);
    ASSERT_EQ (Access::ksCapped (cks), 1);
    EXPECT_EQ (Access::ksApMix (cks), 1.0f);

    // A bend while capped retunes the loop and opens the filter differently, but the loop keeps
    // the gain it had.
    render (c, 4800);
    const float gain = Access::ksLoopGain (cks);
    const float delay = Access::ksDelay (cks);
    const float lpUsed = Access::ksLpUsed (cks);
    c.setPitchBend (2.0f);
    render (c, 256);
    EXPECT_EQ (Access::ksCapped (cks), 1);
    EXPECT_LT (Access::ksDelay (cks), delay * 0.95f);
    EXPECT_NE (Access::ksLpUsed (cks), lpUsed);
    EXPECT_EQ (Access::ksLoopGain (cks), gain);
}

TEST (KarplusStrong, BurstHasItsLevelAndFirstHarmonic)
{
    struct Case
    {
        int excite;
        float harmonics;
        int length;
    };
    const Case cases[] = { { 0, 0.0f, 436 },  { 1, 0.0f, 436 }, { 1, 0.8f, 109 },
                           { 2, 0.3f, 2000 }, { 0, 1.0f, 27 },  { 0, 0.0f, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "excite " << c.excite << ", harmonics " << c.harmonics << ", length "
                                         << c.length);
        std::vector<float> burst ((size_t) c.length);
        std::uint64_t stream = 0x1234567ULL;
        Access::ksShapeBurst (burst.data(), c.length, stream, c.excite, c.harmonics);
        double sum = 0.0, squares = 0.0;
        for (float x : burst)
        {
            sum += x;
            squares += (double) x * x;
        }
        EXPECT_NEAR (sum / c.length, 0.0, 1e-6);
        EXPECT_NEAR (std::sqrt (squares / c.length), 0.5773503, 1e-6);

        Access::ksSetFirstHarmonic (burst.data(), c.length);
        std::complex<double> first = 0.0;
        for (int l = 0; l < c.length; ++l)
            first += (double) burst[(size_t) l] * std::polar (2.0 / c.length, -2.0 * M_PI * l / c.length);
        EXPECT_NEAR (first.real(), 1.0233269 / std::sqrt ((double) c.length), 1e-6);
        EXPECT_NEAR (first.imag(), 0.0, 1e-6);
    }
}

TEST (KarplusStrong, NoteStartWritesTheNotesBurstBehindTheWritePosition)
{
    auto rig = stringRig (48000.0, { { "ksExcite", 1.0f } });
    SynthVoice& v = *rig->voice;
    auto& ks = Access::karplus (v);
    v.noteOn (45, 1.0f, false);
    render (v, 1000);
    v.releaseVoice();
    render (v, 3 * 48000); // the 0.1 s release ends: the next note is a fresh start
    ASSERT_TRUE (v.isIdle());

    v.noteOn (45, 1.0f, false);
    const int length = burstLength (ks);
    const auto& loop = Access::karplusLoop (v);
    const auto& burst = Access::karplusBurst (v);
    const int loopLen = Access::karplusLoopLen (v);
    EXPECT_EQ (Access::ksWriteIndex (ks), 0);
    for (int l = 0; l < length; ++l)
        ASSERT_EQ (loop[(size_t) (loopLen - length + l)], burst[(size_t) l]) << l;
    for (int l = 0; l < loopLen - length; ++l)
        ASSERT_EQ (loop[(size_t) l], 0.0f) << l;

    // The same note seeds the same burst wherever the voice has been; another note another one.
    const std::vector<float> first (burst.begin(), burst.begin() + length);
    auto other = stringRig (48000.0, { { "ksExcite", 1.0f } });
    other->voice->noteOn (45, 0.3f, false);
    const auto& again = Access::karplusBurst (*other->voice);
    EXPECT_TRUE (std::equal (first.begin(), first.end(), again.begin()));
    other->voice->noteOn (46, 0.3f, false);
    EXPECT_FALSE (std::equal (first.begin(), first.begin() + 100, again.begin()));
}

TEST (KarplusStrong, RetriggerContinuesTheOldStringAndCrossfades)
{
    struct Case
    {
        double rate;
        int note;
        Settings settings;
    };
    const Case cases[] = {
        { 44100.0, 45, {} },
        { 48000.0, 45, {} },
        { 96000.0, 57, {} },
        { 48000.0, 45, { { "ksDecay", 1.0f }, { "ksDamping", 1.0f }, { "ksBrightness", 0.0f } } }, // capped
        { 96000.0, 117, {} }, // a period shorter than 1 ms
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, note " << c.note);
        auto a = stringRig (c.rate, c.settings);
        auto b = stringRig (c.rate, c.settings);
        for (auto* rig : { a.get(), b.get() })
        {
            rig->voice->noteOn (c.note, 1.0f, false);
            render (*rig->voice, (int) (0.3 * c.rate));
        }

        // The restruck string's first sample is the old string's next one.
        b->voice->noteOn (c.note, 1.0f, false);
        a->voice->renderPhase1 (1);
        b->voice->renderPhase1 (1);
        ASSERT_EQ (b->voice->chunkLength, 1);
        EXPECT_EQ (std::memcmp (&a->voice->preFilterA[0], &b->voice->preFilterA[0], sizeof (float)), 0)
            << a->voice->preFilterA[0] << " " << b->voice->preFilterA[0];

        // It crossfades over 1 ms, at most one period.
        const auto& ks = Access::karplus (*b->voice);
        const int expected = std::min ((int) (c.rate * 0.001), burstLength (ks));
        EXPECT_EQ (Access::ksTailLen (ks), expected);
        render (*b->voice, expected - 2, 1);
        EXPECT_EQ (Access::ksTailCount (ks), 1);
        render (*b->voice, 1, 1);
        EXPECT_EQ (Access::ksTailCount (ks), 0);
    }
}

TEST (KarplusStrong, BowKeepsTheStringSoundingWhileHeld)
{
    struct Case
    {
        float excite;
        bool exhaustedWhileHeld;
    };
    const Case cases[] = { { 0.0f, true }, { 1.0f, true }, { 2.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.excite);
        auto rig = stringRig (48000.0, { { "ksExcite", c.excite }, { "ksDecay", 0.0f } });
        SynthVoice& v = *rig->voice;
        const auto& ks = Access::karplus (v);
        v.noteOn (69, 1.0f, false);
        const auto held = render (v, 3 * 48000);
        EXPECT_EQ (ks.isExhausted(), c.exhaustedWhileHeld);
        const float late = CQ7Test::peak (held, held.size() - 4800);
        if (c.exhaustedWhileHeld)
            EXPECT_LT (late, 1e-6f);
        else
            EXPECT_GT (late, 0.01f); // the bow's noise keeps the loop going

        // Released, the bowed string rings out like the others.
        v.releaseVoice();
        render (v, 4800);
        if (! v.isIdle())
            render (v, 48000);
        EXPECT_TRUE (ks.isExhausted() || v.isIdle());
        const auto& loop = Access::karplusLoop (v);
        EXPECT_LT (CQ7Test::peak (std::vector<float> (loop.begin(), loop.end())), 1.5848933e-5f);
    }
}

TEST (KarplusStrong, LoopDelayStaysWithinItsLimits)
{
    struct Case
    {
        double rate;
        float damping, brightness;
    };
    const Case cases[] = {
        { 44100.0, 1.0f, 0.0f }, { 44100.0, 0.65f, 0.5f }, { 96000.0, 0.0f, 1.0f }, { 48000.0, 1.0f, 1.0f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, damping " << c.damping << ", brightness " << c.brightness);
        auto rig = stringRig (c.rate, { { "ksDamping", c.damping }, { "ksBrightness", c.brightness } });
        const auto& ks = Access::karplus (*rig->voice);
        const float at8000 = ks.solveLoop (8000.0f).delay;
        EXPECT_GE (at8000, 2.0f);
        for (float hz : { 8001.0f, 12000.0f, 40000.0f })
            EXPECT_EQ (ks.solveLoop (hz).delay, at8000) << hz;
        EXPECT_EQ (ks.solveLoop (5.0f).delay, ks.solveLoop (20.0f).delay);
        EXPECT_LE (ks.solveLoop (20.0f).delay, (float) (Access::karplusLoopLen (*rig->voice) - 2));

        // A note above 8 kHz plays the 8 kHz loop.
        rig->voice->noteOn (124, 1.0f, false); // 10548 Hz
        const auto out = render (*rig->voice, 4800);
        EXPECT_EQ (Access::ksDelay (ks), at8000);
        EXPECT_TRUE (CQ7Test::allFinite (out));
    }
    // Heavy damping's phase delay would leave less than 2 samples at 8 kHz, but its loss there
    // is far beyond what the gain can make up: the loop opens the filter and loses its delay.
    auto damped = stringRig (44100.0, { { "ksDamping", 1.0f }, { "ksBrightness", 0.0f } });
    const auto top = Access::karplus (*damped->voice).solveLoop (8000.0f);
    EXPECT_TRUE (top.capped);
    EXPECT_EQ (top.lpUsed, 1.0f);
    EXPECT_FLOAT_EQ (top.delay, 44100.0f / 8000.0f);
}

TEST (KarplusStrong, TensionAwayFromTheMiddleDisperses)
{
    for (float tension : { 0.5f, 0.2f, 0.9f })
    {
        SCOPED_TRACE (tension);
        auto rig = stringRig (48000.0, { { "ksTension", tension } });
        rig->voice->noteOn (57, 1.0f, false);
        const auto out = render (*rig->voice, 4800);
        EXPECT_EQ (Access::ksDispersion (Access::karplus (*rig->voice)) == 0.0f, tension == 0.5f);
        EXPECT_GT (CQ7Test::peak (out), 0.05f);
    }
}

TEST (KarplusStrong, UnpreparedStringIsSilentAndExhausted)
{
    KarplusStrongEngine ks;
    EXPECT_TRUE (ks.isExhausted());
    ks.noteStart (60, 261.6f, true);
    float freq[64], out[64];
    std::fill (std::begin (freq), std::end (freq), 261.6f);
    std::fill (std::begin (out), std::end (out), 1.0f);
    CQ7Engine::Chunk chunk;
    chunk.n = 64;
    chunk.freq = freq;
    ks.render (chunk, out);
    for (float x : out)
        ASSERT_EQ (x, 0.0f);
    EXPECT_TRUE (ks.isExhausted());
}

// The body resonator colours the string; it does not drown it. Its contribution (the full-mix
// render minus the string alone) stays well below the string and a step above nothing, and moves
// with the rate only as much as each rate's own burst draws make the string differ (the mean
// over the notes).
TEST (KarplusStrong, BodyColoursTheStringWithoutSwampingIt)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    double mean[3] = {};
    for (int r = 0; r < 3; ++r)
        for (int note : { 33, 45, 57, 69 })
        {
            const double rate = rates[r];
            SCOPED_TRACE (testing::Message() << rate << " Hz, note " << note);
            const auto play = [&] (float mix)
            {
                auto rig = stringRig (rate, { { "ksExcite", 1.0f }, { "ksBodyMix", mix } });
                rig->voice->noteOn (note, 1.0f, false);
                return render (*rig->voice, (int) (0.5 * rate));
            };
            const auto string = play (0.0f);
            auto full = play (1.0f);
            for (size_t i = 0; i < full.size(); ++i)
                full[i] -= string[i];
            const double body = CQ7Test::power (full) - CQ7Test::power (string);
            EXPECT_LT (body, -6.0) << "body at full mix " << body << " dB against the string";
            EXPECT_GT (body, -30.0) << "body at full mix " << body << " dB against the string";
            mean[r] += body / 4.0;
        }
    EXPECT_NEAR (mean[0], mean[1], 1.0) << "44.1 kHz";
    EXPECT_NEAR (mean[2], mean[1], 1.0) << "96 kHz";
}

// A note sounds as loud at 44.1 and 96 kHz as at 48 kHz: the burst and the bow put their noise
// into one period of the loop, which holds more samples at higher rates. Each rate draws its own
// burst, so single notes scatter by their draws; the mean over a range of notes shows the rate.
TEST (KarplusStrong, LoudnessIsTheSameAtEveryRate)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (float excite : { 0.0f, 1.0f, 2.0f })
    {
        const bool bow = excite == 2.0f;
        double onset[3] = {}, bowed[3] = {};
        for (int r = 0; r < 3; ++r)
        {
            const double rate = rates[r];
            for (int note = 36; note <= 84; note += 4)
            {
                auto rig = stringRig (rate, { { "ksExcite", excite } });
                rig->voice->noteOn (note, 1.0f, false);
                const auto out = render (*rig->voice, (int) ((bow ? 3.0 : 0.5) * rate));
                onset[r] += std::pow (10.0, CQ7Test::power (out, 0, (size_t) (0.5 * rate)) / 10.0);
                if (bow)
                    bowed[r] += std::pow (10.0, CQ7Test::power (out, (size_t) (2.0 * rate)) / 10.0);
            }
        }
        for (int r : { 0, 2 })
        {
            SCOPED_TRACE (testing::Message() << "excite " << excite << ", " << rates[r] << " Hz");
            EXPECT_NEAR (10.0 * std::log10 (onset[r] / onset[1]), 0.0, 1.0) << "first 0.5 s";
            if (bow)
            {
                EXPECT_NEAR (10.0 * std::log10 (bowed[r] / bowed[1]), 0.0, 1.0) << "bowed, 2 s .. 3 s";
            }
        }
    }
}
