/*
 * Checks the oscillator by rendering short buffers and comparing them with a second render, a
 * formula written out here, or pitch measured from the wraps. Settings are plain fields filled in
 * before the first renderChunk() call; phases, detune ratios, pending sync corrections and the
 * drift walk live in the oscillator and carry over from chunk to chunk. For hard sync a master
 * renders first, and its wrap marks and fractions are handed to the synced oscillator for the same
 * samples. The drift tests at the end are statistical: they compare the RMS pitch deviation in
 * cents with that of a reference walk.
 */
#include "dsp/voice/Oscillator.h"
#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/Wavetable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kLength = 256;

// One row of settings. makeOscillator() copies what belongs to the oscillator itself; pw, freq,
// sync and perSample are arguments of the render call, so a test that calls renderChunk() directly
// has to pass them on its own.
struct OscSetup
{
    const char* name;
    int wave;
    int copies;
    float spread;
    float width;
    float pw;
    float freq;
    float drift;
    float warp, symmetry;
    bool sync; // oscillator 2 hard-synced to a master wrapping at sample 31
    bool perSample;
};

// Table and stream are fixed, so two oscillators made from the same setup start out identical and
// their outputs can be compared bit for bit. Frequency and pulse width are not set here.
Oscillator makeOscillator (const OscSetup& s)
{
    Oscillator osc;
    osc.sampleRate = kRate;
    osc.wave = s.wave;
    osc.unisonCount = s.copies;
    osc.spread = s.spread;
    osc.width = s.width;
    osc.driftAmount = s.drift;
    osc.warp = s.warp;
    osc.symmetry = s.symmetry;
    osc.table = 10;
    osc.stream = 0x1234;
    return osc;
}

// Renders kLength samples in chunks of `chunk`, the master first when synced.
void render (const OscSetup& s, int chunk, std::vector<float>& mid, std::vector<float>& side,
             std::vector<unsigned char>* marks = nullptr)
{
    // Both oscillators are built once, outside the loop, so that their state runs on across
    // chunks. The chunk length must divide kLength: the loop has no shorter last chunk, and a
    // remainder would write past the end of mid and side.
    Oscillator osc = makeOscillator (s);
    Oscillator master;
    master.sampleRate = kRate;
    // The phase grows by 1/31.5 per sample: 31 steps reach 0.984 and the 32nd reaches 1.016, which
    // puts the wrap half a sample before the end of sample 31.
    const float masterFreq = (float) (kRate / 31.5); // wraps at the last sample of the first 32
    mid.assign (kLength, 0.0f);
    side.assign (kLength, 0.0f);
    for (int at = 0; at < kLength; at += chunk)
    {
        std::vector<float> freq ((size_t) chunk, s.freq), pw ((size_t) chunk, s.pw), pos ((size_t) chunk, 0.3f);
        // These hold one chunk of marks at a time, so a chunk may not be longer than kLength.
        unsigned char syncMarks[kLength];
        float syncFrac[kLength];
        if (s.sync)
        {
            std::vector<float> mf ((size_t) chunk, masterFreq), mm ((size_t) chunk), ms ((size_t) chunk);
            master.renderChunk (chunk, mf.data(), pw.data(), nullptr, false, nullptr, mm.data(), ms.data(), syncMarks,
                                syncFrac, nullptr);
            if (marks != nullptr)
                marks->insert (marks->end(), syncMarks, syncMarks + chunk);
        }
        osc.renderChunk (chunk, freq.data(), pw.data(), pos.data(), s.perSample, s.sync ? syncMarks : nullptr,
                         mid.data() + at, side.data() + at, nullptr, nullptr, s.sync ? syncFrac : nullptr);
    }
}

// The correction for a step at phase 0, for a phase p in 0 to 1 that advances dt per sample. It is
// nonzero only within one sample of the step: it rises from 0 to 1 just before it, then runs from
// -1 back to 0 just after. With p = 0.002 and dt = 0.009167, t is 0.2182 and the result is about
// -0.611.
float polyBlepReference (double p, double dt)
{
    if (p < dt)
    {
        const double t = p / dt;
        return (float) (2.0 * t - t * t - 1.0);
    }
    if (p > 1.0 - dt)
    {
        const double t = (p - 1.0) / dt;
        return (float) (t * t + 2.0 * t + 1.0);
    }
    return 0.0f;
}
} // namespace

TEST (Oscillator, ChunkSizeDoesNotChangeTheOutput)
{
    const OscSetup setups[] = {
        { "saw", Oscillator::saw, 1, 0.0f, 0.0f, 0.5f, 440.0f, 0.0f, 0.5f, 0.5f, false, false },
        { "pulse unison drift", Oscillator::pulse, 3, 20.0f, 1.0f, 0.3f, 523.0f, 1.0f, 0.5f, 0.5f, false, true },
        { "triangle", Oscillator::triangle, 5, 12.0f, 0.5f, 0.3f, 97.0f, 0.0f, 0.5f, 0.5f, false, false },
        { "wavetable shaped", Oscillator::wavetable, 5, 30.0f, 1.0f, 0.5f, 180.0f, 0.5f, 0.8f, 0.3f, false, true },
        { "saw sync", Oscillator::saw, 3, 10.0f, 1.0f, 0.5f, 3900.0f, 0.0f, 0.5f, 0.5f, true, false },
        { "pulse sync", Oscillator::pulse, 1, 0.0f, 0.0f, 0.4f, 2500.0f, 0.0f, 0.5f, 0.5f, true, true },
        { "triangle sync", Oscillator::triangle, 3, 5.0f, 0.7f, 0.6f, 4100.0f, 0.0f, 0.5f, 0.5f, true, false },
        { "wavetable sync", Oscillator::wavetable, 1, 0.0f, 0.0f, 0.5f, 2900.0f, 0.0f, 0.7f, 0.5f, true, false },
    };
    for (const auto& s : setups)
    {
        std::vector<float> midWhole, sideWhole, mid, side;
        std::vector<unsigned char> marks;
        render (s, 256, midWhole, sideWhole, &marks);
        // Marks are collected only for synced setups, so the vector is empty otherwise and must
        // not be indexed.
        if (s.sync)
        {
            ASSERT_EQ (marks[31], 1) << s.name; // a reset on the last sample of a 32-sample chunk
            ASSERT_EQ (marks[30], 0) << s.name;
        }
        for (int chunk : { 32, 1 })
        {
            render (s, chunk, mid, side);
            // Comparing bytes is stricter than comparing values: it even tells 0 from -0, so the
            // arithmetic has to run in the same order for every split.
            EXPECT_EQ (std::memcmp (mid.data(), midWhole.data(), kLength * sizeof (float)), 0)
                << s.name << " x" << chunk;
            EXPECT_EQ (std::memcmp (side.data(), sideWhole.data(), kLength * sizeof (float)), 0)
                << s.name << " x" << chunk;
        }
    }
}

TEST (Oscillator, SyncRestartsEveryCopyAtItsOffset)
{
    // Three copies take part in the sync, and the remaining slots are there to show that unused
    // copies are left alone.
    const OscSetup s { "sync", Oscillator::saw, 3, 10.0f, 0.0f, 0.5f, 250.0f, 0.0f, 0.5f, 0.5f, true, false };
    Oscillator osc = makeOscillator (s);
    Oscillator master;
    master.sampleRate = kRate;
    const float masterFreq = (float) (kRate / 31.5);
    std::vector<float> mf (32, masterFreq), f (32, s.freq), pw (32, 0.5f), a (32), b (32), mid (32), side (32);
    unsigned char marks[32];
    float frac[32];
    master.renderChunk (32, mf.data(), pw.data(), nullptr, false, nullptr, a.data(), b.data(), marks, frac, nullptr);
    ASSERT_EQ (marks[31], 1);
    osc.renderChunk (32, f.data(), pw.data(), nullptr, false, marks, mid.data(), side.data(), nullptr, nullptr, frac);
    for (int k = 0; k < 3; ++k)
    {
        // The fraction is the part of a sample that has passed since the master wrapped, so each
        // copy has already moved that far at its own detuned rate. For copy 1, with ratio 1 and a
        // fraction of about 0.5, the phase is 0.005208 * 0.5 + 0.01 = 0.0126.
        const double inc = (double) s.freq * osc.ratio[k] / kRate;
        EXPECT_NEAR (osc.phase[k], inc * frac[31] + 0.01 * k, 1e-12) << k;
        EXPECT_TRUE (osc.syncPending[k]); // its second correction term waits for the next chunk
    }
    // Copies that are not sounding keep their starting offsets.
    for (int k = 3; k < Oscillator::kMaxCopies; ++k)
        EXPECT_EQ (osc.phase[k], 0.01 * k);
}

TEST (Oscillator, UnisonCopiesDetuneScaleAndPan)
{
    for (float width : { 1.0f, 0.5f })
    {
        OscSetup s { "three", Oscillator::saw, 3, 30.0f, width, 0.5f, 300.0f, 0.0f, 0.5f, 0.5f, false, false };
        Oscillator osc = makeOscillator (s);
        std::vector<float> f (kLength, s.freq), pw (kLength, 0.5f), mid (kLength), side (kLength);
        osc.renderChunk (kLength, f.data(), pw.data(), nullptr, false, nullptr, mid.data(), side.data(), nullptr,
                         nullptr, nullptr);
        // The spread is in cents to either side: the outer copies sit at -30 and +30, the middle
        // one exactly on pitch. At 300 Hz that is about 294.85, 300 and 305.24 Hz.
        EXPECT_NEAR (osc.ratio[0], std::pow (2.0, -30.0 / 1200.0), 1e-7);
        EXPECT_EQ (osc.ratio[1], 1.0);
        EXPECT_NEAR (osc.ratio[2], std::pow (2.0, 30.0 / 1200.0), 1e-7);

        // The same copies rendered one by one.
        std::vector<float> copy[3];
        for (int k = 0; k < 3; ++k)
        {
            Oscillator single = makeOscillator (
                { "one", Oscillator::saw, 1, 0.0f, 0.0f, 0.5f, 300.0f, 0.0f, 0.5f, 0.5f, false, false });
            // Copy k starts at phase 0.01 * k, so the single oscillator must start there too or
            // the waveforms would not line up.
            single.phase[0] = 0.01 * k;
            // The detuned frequency is rounded to float here, while the ratio is a double, so the
            // phases part slightly and the sums below need a tolerance.
            std::vector<float> fk (kLength, (float) (300.0 * osc.ratio[k])), unused (kLength);
            copy[k].resize (kLength);
            single.renderChunk (kLength, fk.data(), pw.data(), nullptr, false, nullptr, copy[k].data(), unused.data(),
                                nullptr, nullptr, nullptr);
        }
        // Dividing by the square root of the number of copies sets the level. The side signal
        // takes copy 2 with a plus and copy 0 with a minus, scaled by the width; the middle copy
        // adds nothing to it.
        const float g = 1.0f / std::sqrt (3.0f);
        for (int i = 0; i < kLength; ++i)
        {
            EXPECT_NEAR (mid[i], (copy[0][i] + copy[1][i] + copy[2][i]) * g, 2e-4) << i;
            EXPECT_NEAR (side[i], (copy[2][i] - copy[0][i]) * width * g, 2e-4) << i;
        }
    }
}

TEST (Oscillator, OneCopyHasNoSide)
{
    Oscillator osc =
        makeOscillator ({ "one", Oscillator::pulse, 1, 30.0f, 1.0f, 0.3f, 300.0f, 0.2f, 0.5f, 0.5f, false, false });
    // The side buffer starts at 7, so the test also fails if the oscillator leaves it unwritten.
    // Spread and width are both set, yet a single copy must stay in the centre.
    std::vector<float> f (kLength, 300.0f), pw (kLength, 0.3f), mid (kLength), side (kLength, 7.0f);
    osc.renderChunk (kLength, f.data(), pw.data(), nullptr, false, nullptr, mid.data(), side.data(), nullptr, nullptr,
                     nullptr);
    for (float s : side)
        ASSERT_EQ (s, 0.0f);
}

TEST (Oscillator, DriftStaysWithinFifteenCents)
{
    Oscillator osc =
        makeOscillator ({ "drift", Oscillator::saw, 1, 0.0f, 0.0f, 0.5f, 1000.0f, 1.0f, 0.5f, 0.5f, false, false });
    std::vector<float> f (kLength, 1000.0f), pw (kLength, 0.5f), mid (kLength), side (kLength), frac (kLength);
    std::vector<unsigned char> marks (kLength);
    // A negative lastWrap means no wrap has been seen yet; the first one only starts the
    // measurement.
    double lastWrap = -1.0, minCents = 0.0, maxCents = 0.0;
    long position = 0;
    for (int block = 0; block < 4000; ++block) // about 21 s
    {
        osc.renderChunk (kLength, f.data(), pw.data(), nullptr, false, nullptr, mid.data(), side.data(), marks.data(),
                         frac.data(), nullptr);
        for (int i = 0; i < kLength; ++i, ++position)
            if (marks[(size_t) i] != 0)
            {
                // The wrap's time in samples, with its fraction: a wrap on sample 31 with fraction
                // 0.5 happened at 31.5. Whole samples would be far too coarse, as a period of 48
                // samples shortened to 47 is already about 36 cents sharp.
                const double wrap = (double) position + 1.0 - frac[(size_t) i];
                if (lastWrap >= 0.0)
                {
                    // A period of 48 samples gives 0 cents; the limit of +15 cents corresponds to
                    // about 47.59 samples.
                    const double cents = 1200.0 * std::log2 ((kRate / (wrap - lastWrap)) / 1000.0);
                    minCents = std::min (minCents, cents);
                    maxCents = std::max (maxCents, cents);
                }
                lastWrap = wrap;
            }
        ASSERT_LE (std::abs (osc.driftState), 1.0f);
    }
    EXPECT_GE (minCents, -15.0);
    EXPECT_LE (maxCents, 15.0);
    EXPECT_GT (maxCents - minCents, 0.5); // it does drift
}

TEST (Oscillator, WavetableMipFollowsThePitch)
{
    const std::pair<float, int> table[] = { { 20.0f, 0 }, { 5000.0f, 8 } };
    const Wavetable& bank = Wavetable::instance();
    for (auto [hz, mip] : table)
    {
        Oscillator osc =
            makeOscillator ({ "wt", Oscillator::wavetable, 1, 0.0f, 0.0f, 0.5f, hz, 0.0f, 0.5f, 0.5f, false, false });
        osc.table = 0;
        std::vector<float> f (64, hz), pw (64, 0.5f), pos (64, 0.2f), mid (64), side (64);
        osc.renderChunk (64, f.data(), pw.data(), pos.data(), false, nullptr, mid.data(), side.data(), nullptr, nullptr,
                         nullptr);
        // Follows the oscillator's phase with the same double additions, reading before advancing,
        // since the samples are compared for exact equality.
        double phase = 0.0;
        const double inc = (double) hz / kRate;
        int differs = 0;
        for (int i = 0; i < 64; ++i)
        {
            EXPECT_EQ (mid[(size_t) i], bank.sampleCore (0, 0.2f, phase, mip, {}, 0.0)) << hz << " " << i;
            // Counts samples that a neighbouring mip would have changed. Without this the test
            // could pass with the wrong mip if both gave the same values. Mip 0 has none below it,
            // so it is compared with mip 1.
            differs += mid[(size_t) i] != bank.sampleCore (0, 0.2f, phase, mip == 0 ? 1 : mip - 1, {}, 0.0) ? 1 : 0;
            phase += inc;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        EXPECT_GT (differs, 0);
    }
}

TEST (Oscillator, SawAndPulseEdgesCarryThePolyBlep)
{
    const double dt = 440.0 / kRate;
    // One sample rendered from a chosen phase. The expected value is the plain waveform plus the
    // correction at each edge near that phase.
    struct Case
    {
        int wave;
        double start;
        float pw;
        float expected;
    };
    // For the pulse at 0.503 the falling edge lies 0.003 behind, so the plain value -1 is raised
    // by about 0.453 to -0.547. In the last case phase 0.03 lies above a width of 0.02 but below
    // 0.05, so only the clamped width gives +1.
    const Case cases[] = {
        // Just after the wrap (t = 0.2182) and just before it.
        { Oscillator::saw, 0.002, 0.5f, (float) (2.0 * 0.002 - 1.0) - polyBlepReference (0.002, dt) },
        { Oscillator::saw, 0.996, 0.5f, (float) (2.0 * 0.996 - 1.0) - polyBlepReference (0.996, dt) },
        { Oscillator::saw, 0.5, 0.5f, 0.0f },
        // The square's falling edge at phase 0.5 gets its own correction.
        { Oscillator::pulse, 0.503, 0.5f, -1.0f + polyBlepReference (0.503, dt) - polyBlepReference (0.003, dt) },
        { Oscillator::pulse, 0.03, 0.02f, 1.0f }, // widths below 0.05 act as 0.05
    };
    for (const auto& c : cases)
    {
        Oscillator osc;
        osc.sampleRate = kRate;
        osc.wave = c.wave;
        osc.phase[0] = c.start;
        const float f = 440.0f;
        float mid = 0.0f, side = 0.0f;
        osc.renderChunk (1, &f, &c.pw, nullptr, false, nullptr, &mid, &side, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ (mid, c.expected) << c.wave << " " << c.start;
    }
    EXPECT_NEAR (0.002 / dt, 0.2182, 1e-4);
}

TEST (Oscillator, FrequencyIsKeptInRange)
{
    // Zero and negative input both end at 0.01 Hz. The upper limit is 0.45 of the sample rate,
    // 21600 Hz at 48 kHz.
    const std::pair<float, float> table[] = {
        { 0.0f, 0.01f }, { -50.0f, 0.01f }, { 30000.0f, 21600.0f }, { 440.0f, 440.0f }
    };
    for (auto [in, out] : table)
    {
        Oscillator osc;
        osc.sampleRate = kRate;
        const float pw = 0.5f;
        float mid, side;
        osc.renderChunk (1, &in, &pw, nullptr, false, nullptr, &mid, &side, nullptr, nullptr, nullptr);
        EXPECT_EQ (osc.freq, out) << in;
    }
}

TEST (Oscillator, TriangleRemovesThePulseOffsetBeforeIntegrating)
{
    // A long run stays centred whatever the width: the integrator sees no DC.
    for (float pw : { 0.5f, 0.3f, 0.8f })
    {
        Oscillator osc;
        osc.sampleRate = kRate;
        osc.wave = Oscillator::triangle;
        // A pulse of width w averages 2w - 1, for example -0.4 at 0.3. An integrator fed with that
        // offset would settle away from zero.
        std::vector<float> f (kLength, 200.0f), w (kLength, pw), mid (kLength), side (kLength);
        double sum = 0.0;
        const int blocks = 750; // 4 s
        for (int b = 0; b < blocks; ++b)
        {
            osc.renderChunk (kLength, f.data(), w.data(), nullptr, false, nullptr, mid.data(), side.data(), nullptr,
                             nullptr, nullptr);
            // Only the second half counts, after the start has died away. It spans 96000 samples,
            // or 400 whole periods at 200 Hz, so no partial period tilts the mean.
            if (b >= blocks / 2)
                for (float v : mid)
                    sum += v;
        }
        EXPECT_NEAR (sum / (blocks / 2 * kLength), 0.0, 0.02) << pw;
    }
}

TEST (Oscillator, SawAndPulseCopiesFollowTheirEdgeCorrectedFormula)
{
    // Copies and chunk lengths vary together. A chunk of 37 covers 2035 samples and one of 255
    // covers 2040, since the loop drops an incomplete last chunk; hence the floor of 2000 samples
    // checked.
    struct Case
    {
        int wave, copies, chunk;
    };
    const Case cases[] = { { Oscillator::saw, 1, 256 },
                           { Oscillator::saw, 3, 37 },
                           { Oscillator::saw, 7, 1 },
                           { Oscillator::pulse, 2, 255 },
                           { Oscillator::pulse, 5, 64 } };
    for (const auto& c : cases)
    {
        Oscillator osc =
            makeOscillator ({ "copies", c.wave, c.copies, 17.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, false, true });
        // A mirror of the phases, taken before the first render and then advanced by this test
        // alone, so an error in the oscillator's phase adds up and shows.
        double phase[Oscillator::kMaxCopies];
        for (int k = 0; k < Oscillator::kMaxCopies; ++k)
            phase[k] = osc.phase[k];
        int samplesChecked = 0, edgesChecked = 0;
        for (int at = 0; at + c.chunk <= 2048; at += c.chunk)
        {
            std::vector<float> f ((size_t) c.chunk), pw ((size_t) c.chunk), mid ((size_t) c.chunk),
                side ((size_t) c.chunk);
            for (int i = 0; i < c.chunk; ++i)
            {
                f[(size_t) i] = 900.0f + 2.5f * (float) (at + i); // a sweep up to about 6 kHz
                pw[(size_t) i] = 0.2f + 0.0003f * (float) (at + i);
            }
            osc.renderChunk (c.chunk, f.data(), pw.data(), nullptr, true, nullptr, mid.data(), side.data(), nullptr,
                             nullptr, nullptr);
            for (int i = 0; i < c.chunk; ++i)
            {
                const float width = std::clamp (pw[(size_t) i], 0.05f, 0.95f);
                double sum = 0.0;
                for (int k = 0; k < c.copies; ++k)
                {
                    const double p = phase[k];
                    // The ratios are read after the chunk has been rendered.
                    const double dt = (double) f[(size_t) i] * osc.ratio[k] / kRate;
                    // The phase as seen from the falling edge, so the same correction serves both
                    // edges: p = 0.7 with width 0.3 gives 1.4, which wraps to 0.4.
                    double q = p + 1.0 - width;
                    q -= q >= 1.0 ? 1.0 : 0.0;
                    const bool edge = polyBlepReference (p, dt) != 0.0f || polyBlepReference (q, dt) != 0.0f;
                    edgesChecked += edge ? 1 : 0;
                    // The saw falls at the wrap, so its correction is subtracted. The pulse rises
                    // there and falls at its width, so the first correction is added and the
                    // second subtracted.
                    sum += c.wave == Oscillator::saw
                               ? 2.0 * p - 1.0 - polyBlepReference (p, dt)
                               : (width > p ? 1.0 : -1.0) + polyBlepReference (p, dt) - polyBlepReference (q, dt);
                    // One subtraction is enough, because the step stays near 0.13 even at the top
                    // of the sweep.
                    phase[k] = p + dt >= 1.0 ? p + dt - 1.0 : p + dt;
                }
                ASSERT_NEAR (mid[(size_t) i], sum / std::sqrt ((double) c.copies), 1e-4)
                    << c.wave << " x" << c.copies << " at " << at + i;
                ++samplesChecked;
            }
        }
        // These two guard against a run that compares little or stays clear of the edges, where
        // the plain waveform alone would match.
        EXPECT_GT (samplesChecked, 2000);
        EXPECT_GT (edgesChecked, 100);
    }
}

// The walk steps once a segment whatever the chunks: renders split differently sound the same
// and leave the same walk, also while it presses against its limit.
TEST (Oscillator, DriftWalkDoesNotFollowTheChunks)
{
    for (float start : { 0.0f, 1.0f }) // 1: the walk presses against its limit at once
    {
        Oscillator a =
            makeOscillator ({ "drift", Oscillator::saw, 3, 10.0f, 0.5f, 0.5f, 220.0f, 1.0f, 0.5f, 0.5f, false, false });
        a.driftState = start;
        // Copied after the start value is set, so both oscillators begin with the same walk and
        // the same random stream.
        Oscillator b = a;
        std::vector<float> midA, midB;
        for (int pass = 0; pass < 2; ++pass)
        {
            Oscillator& osc = pass == 0 ? a : b;
            std::vector<float>& mid = pass == 0 ? midA : midB;
            // Both lists add up to 513 samples but share no boundary before the end, so a walk
            // that stepped once per call would come out different.
            const std::vector<int> chunks =
                pass == 0 ? std::vector<int> { 256, 19, 1, 200, 37 } : std::vector<int> { 5, 200, 33, 1, 1, 256, 17 };
            for (int chunk : chunks)
            {
                std::vector<float> f ((size_t) chunk, 220.0f), pw ((size_t) chunk, 0.5f), m ((size_t) chunk),
                    side ((size_t) chunk);
                osc.renderChunk (chunk, f.data(), pw.data(), nullptr, false, nullptr, m.data(), side.data(), nullptr,
                                 nullptr, nullptr);
                mid.insert (mid.end(), m.begin(), m.end());
            }
        }
        ASSERT_EQ (midA.size(), midB.size());
        EXPECT_EQ (std::memcmp (midA.data(), midB.data(), midA.size() * sizeof (float)), 0) << start;
        EXPECT_EQ (a.driftState, b.driftState);
        // Equal streams mean that both runs drew equally far along the random sequence.
        EXPECT_EQ (a.stream, b.stream);
        EXPECT_LE (std::abs (a.driftState), 1.0f);
        // The walk has to have moved, otherwise the comparisons above would also hold for one that
        // stands still.
        EXPECT_NE (a.driftState, start);
    }
}

namespace
{
// The drift's pitch wander: the RMS in cents, over 10 s at 48 kHz, of a 1 kHz saw's pitch measured
// period by period from its wraps, as the mean over `walks` independent walks (one 10 s window
// moves by several per cent on its own: the walk forgets within some 40 ms).
double driftWanderCents (float amount, int walks)
{
    constexpr double hz = 1000.0;
    const long samples = (long) (10.0 * kRate);
    double sum = 0.0;
    for (int w = 0; w < walks; ++w)
    {
        Oscillator osc = makeOscillator (
            { "drift", Oscillator::saw, 1, 0.0f, 0.0f, 0.5f, (float) hz, amount, 0.5f, 0.5f, false, false });
        // Each walk gets its own mixed seed, masked to the 48 bits of the random state, so the
        // results are repeatable from run to run.
        osc.stream = CQ7VoiceRandom::mix (0x5eed + (std::uint64_t) w) & CQ7VoiceRandom::kMask48;
        std::vector<float> f (kLength, (float) hz), pw (kLength, 0.5f), mid (kLength), side (kLength), frac (kLength);
        std::vector<unsigned char> marks (kLength);
        double lastWrap = -1.0, squares = 0.0;
        long periods = 0;
        // The inner loop advances the position. The 480000 samples are exactly 1875 blocks, so no
        // walk runs past the 10 s.
        for (long position = 0; position < samples;)
        {
            osc.renderChunk (kLength, f.data(), pw.data(), nullptr, false, nullptr, mid.data(), side.data(),
                             marks.data(), frac.data(), nullptr);
            for (int i = 0; i < kLength; ++i, ++position)
                if (marks[(size_t) i] != 0)
                {
                    const double wrap = (double) position + 1.0 - frac[(size_t) i];
                    if (lastWrap >= 0.0)
                    {
                        const double cents = 1200.0 * std::log2 ((kRate / (wrap - lastWrap)) / hz);
                        squares += cents * cents;
                        ++periods;
                    }
                    lastWrap = wrap;
                }
        }
        // Each walk adds its own RMS, and the function returns the mean of these, not one RMS over
        // all periods. The figures in the test below belong to this way of averaging.
        sum += std::sqrt (squares / (double) periods);
    }
    return sum / walks;
}
} // namespace

// The drift's wander as heard: a change to how the walk runs (its rate, its arithmetic) keeps this
// figure within 10 % of what the per-sample walk gives. No drift gives none.
TEST (Oscillator, DriftWanderKeepsItsSpread)
{
    struct Case
    {
        float amount;
        double cents; // the per-sample walk's figure
    };
    // The wander grows in proportion to the amount: 0.18 * 0.5435 is 0.0978.
    const Case cases[] = { { 1.0f, 0.5435 }, { 0.18f, 0.0978 }, { 0.0f, 0.0 } };
    for (const auto& c : cases)
    {
        const double wander = driftWanderCents (c.amount, 32);
        // A relative band around 0 would have no width, so the case without drift gets a small
        // absolute limit that leaves room for rounding in the float wrap fractions.
        if (c.cents == 0.0)
            EXPECT_LT (wander, 1.0e-3) << "drift " << c.amount;
        else
        {
            EXPECT_GT (wander, c.cents * 0.9) << "drift " << c.amount;
            EXPECT_LT (wander, c.cents * 1.1) << "drift " << c.amount;
        }
    }
}

// The drift wanders as the per-sample walk s = (0.002 b + s) 0.9995 did: its pitch deviation in
// cents over 10 s, as an RMS over several oscillators, within 10 % of that walk's.
TEST (Oscillator, DriftWandersAsThePerSampleWalk)
{
    constexpr float kAmount = 0.18f;
    constexpr int kSamples = 480000; // 10 s
    constexpr int kWalks = 12;
    double sumNew = 0.0, sumOld = 0.0;
    for (int w = 0; w < kWalks; ++w)
    {
        Oscillator osc = makeOscillator (
            { "drift", Oscillator::saw, 1, 0.0f, 0.0f, 0.5f, 1000.0f, kAmount, 0.5f, 0.5f, false, false });
        osc.stream = 0x5151u + 977u * (unsigned) w;
        // The reference walk draws from its own copy of the stream, so its draws do not disturb
        // the oscillator's. The two are compared by spread, not sample by sample.
        std::uint64_t oldStream = osc.stream;
        float oldState = 0.0f;
        std::vector<double> factors (256);
        for (int at = 0; at < kSamples; at += 256)
        {
            osc.driftFactors (256, factors.data());
            for (int i = 0; i < 256; ++i)
            {
                // The factors multiply the pitch, so a factor of 1 is 0 cents.
                const double cents = 1200.0 * std::log2 (factors[(size_t) i]);
                sumNew += cents * cents;
                const float b = CQ7VoiceRandom::nextBipolar (oldStream);
                oldState = std::clamp ((b * 0.002f + oldState) * 0.9995f, -1.0f, 1.0f);
                // At full amount a walk at its limit of 1 means 15 cents.
                const double oldCents = (double) oldState * kAmount * 15.0;
                sumOld += oldCents * oldCents;
            }
        }
    }
    const double rmsNew = std::sqrt (sumNew / (kWalks * (double) kSamples));
    const double rmsOld = std::sqrt (sumOld / (kWalks * (double) kSamples));
    // Uniform draws have a variance of 1/3, which lets this walk settle at an RMS of about 0.0365;
    // times 0.18 * 15 that is about 0.099 cents. The floor of 0.05 makes sure the ratio below is
    // not taken against a walk that barely moves.
    EXPECT_GT (rmsOld, 0.05);
    EXPECT_NEAR (rmsNew / rmsOld, 1.0, 0.1) << rmsNew << " cents vs " << rmsOld;
}
