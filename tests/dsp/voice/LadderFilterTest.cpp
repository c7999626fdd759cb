#include "dsp/voice/LadderFilter.h"
#include "dsp/CQ7HalfBand.h"
#include "dsp/voice/CQ7LadderCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

LadderFilter preparedFilter (LadderFilter::Mode mode, double rate, int oversample, float cutoff, float resonance)
{
    LadderFilter f;
    f.setMode (mode);
    f.setOversample (oversample);
    f.prepare (rate);
    f.rampTo (cutoff, resonance, 1.0f, 32);
    return f;
}

// Gain of the filter at frequency hz: a steady sine through it, measured by correlation over a
// whole number of periods once the start-up has died away.
double gainAt (LadderFilter f, double rate, double hz, float amplitude = 1.0f)
{
    const CQ7Kern::LadderCoefs c = f.currentCoefs();
    const int settle = static_cast<int> (rate);
    const int periods = static_cast<int> (hz * 0.5);
    const int measure = static_cast<int> (std::lround (periods * rate / hz));
    double re = 0.0, im = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double phase = 2.0 * kPi * hz * n / rate;
        const float y = f.processWith (c, amplitude * static_cast<float> (std::sin (phase)));
        if (n >= settle)
        {
            re += y * std::sin (phase);
            im += y * std::cos (phase);
        }
    }
    return 2.0 * std::sqrt (re * re + im * im) / measure / amplitude;
}

std::string modeName (int m)
{
    static const char* names[] = { "LP12", "LP24", "BP", "HP", "Notch", "Steiner", "Diode", "Ladder" };
    return names[m];
}

// Magnitude of the analogue state-variable prototype with damping k = 2R at the bilinear-warped
// frequency: the digital filter's exact response.
double prototypeGain (LadderFilter::Mode mode, double hz, double cutoff, double rate, double k)
{
    const double w = std::tan (kPi * hz / rate) / std::tan (kPi * cutoff / rate);
    const double re = 1.0 - w * w, im = k * w;
    const double den = std::sqrt (re * re + im * im);
    switch (mode)
    {
        case LadderFilter::LP12:
            return 1.0 / den;
        case LadderFilter::LP24:
            return 1.0 / (den * den);
        case LadderFilter::BP:
            return w / den;
        case LadderFilter::HP:
            return w * w / den;
        default:
            return std::fabs (re) / den;
    }
}
} // namespace

// The bilinear prewarp puts the analogue response exactly at the cutoff, so the linear types have
// closed-form gains there: 1 / (2R) for low- and high-pass, about 1 for the trimmed band-pass, 0
// for the notch, and the square for two stages. Away from the cutoff they follow the prototype.
TEST (LadderFilter, LinearResponsesFollowThePrototype)
{
    const double rate = 48000.0;
    const double r = 0.98; // svfR at resonance 0
    struct Row
    {
        LadderFilter::Mode mode;
        double hz;
        double expected; // < 0: from the prototype
    };
    const Row rows[] = {
        { LadderFilter::LP12, 1000.0, 1.0 / (2.0 * r) },
        { LadderFilter::HP, 1000.0, 0.99943 / (2.0 * r) },
        { LadderFilter::BP, 1000.0, 1.9582 / (2.0 * r) },
        { LadderFilter::Notch, 1000.0, 0.0 },
        { LadderFilter::LP24, 1000.0, 1.0009 / (4.0 * r * r) },
        { LadderFilter::LP12, 50.0, -1.0 },
        { LadderFilter::LP12, 8000.0, -1.0 },
        { LadderFilter::LP24, 50.0, -1.0 },
        { LadderFilter::LP24, 4000.0, -1.0 },
        { LadderFilter::LP24, 8000.0, -1.0 },
        { LadderFilter::LP24, 16000.0, -1.0 },
        { LadderFilter::BP, 300.0, -1.0 },
        { LadderFilter::BP, 5000.0, -1.0 },
        { LadderFilter::HP, 50.0, -1.0 },
        { LadderFilter::HP, 8000.0, -1.0 },
        { LadderFilter::Notch, 200.0, -1.0 },
        { LadderFilter::Notch, 1200.0, -1.0 },
    };
    for (const Row& row : rows)
    {
        const LadderFilter f = preparedFilter (row.mode, rate, 1, 1000.0f, 0.0f);
        ASSERT_FLOAT_EQ (f.svfR, 0.98f);
        const double expected = row.expected >= 0.0 ? row.expected
                                                    : LadderFilter::kTypeTrim[row.mode] *
                                                          prototypeGain (row.mode, row.hz, 1000.0, rate, 2.0 * r);
        EXPECT_NEAR (gainAt (f, rate, row.hz), expected, 1e-4 * expected + 2e-5)
            << modeName (row.mode) << " at " << row.hz << " Hz";
    }

    // Two stages fall about twice as fast as one, well above the cutoff.
    const double lp12 =
        20.0 * std::log10 (gainAt (preparedFilter (LadderFilter::LP12, rate, 1, 1000.0f, 0.0f), rate, 8000.0) /
                           gainAt (preparedFilter (LadderFilter::LP12, rate, 1, 1000.0f, 0.0f), rate, 4000.0));
    const double lp24 =
        20.0 * std::log10 (gainAt (preparedFilter (LadderFilter::LP24, rate, 1, 1000.0f, 0.0f), rate, 8000.0) /
                           gainAt (preparedFilter (LadderFilter::LP24, rate, 1, 1000.0f, 0.0f), rate, 4000.0));
    EXPECT_NEAR (lp24, 2.0 * lp12, 0.1);
    EXPECT_LT (lp24, -22.0);
}

// The saturating types at a small level behave as low-passes; 2x and 1x agree in the pass band,
// which shows the half-band pair is transparent there.
TEST (LadderFilter, SaturatingTypesPassLowsAlikeAtBothRates)
{
    const double rate = 48000.0;
    for (const auto mode : { LadderFilter::Steiner, LadderFilter::Diode, LadderFilter::Ladder })
    {
        const LadderFilter one = preparedFilter (mode, rate, 1, 6000.0f, 0.0f);
        const LadderFilter two = preparedFilter (mode, rate, 2, 6000.0f, 0.0f);
        const double g1 = gainAt (one, rate, 200.0, 0.05f);
        const double g2 = gainAt (two, rate, 200.0, 0.05f);
        EXPECT_GT (g1, 0.5) << modeName (mode);
        EXPECT_NEAR (g2 / g1, 1.0, 0.01) << modeName (mode);
        // And block far above the cutoff at 2x too.
        EXPECT_LT (gainAt (two, rate, 20000.0, 0.05f), 0.25 * g2) << modeName (mode);
    }
}

TEST (LadderFilter, CutoffAndResonanceEdges)
{
    struct Row
    {
        const char* what;
        LadderFilter::Mode mode;
        double rate;
        int oversample;
        float cutoff, resonance, scale;
        float expectCutoff;
        float expectRes01, expectSvfR, expectDiodeFb, expectSteinerFb;
    };
    const Row rows[] = {
        { "cutoff below 20 Hz", LadderFilter::LP24, 48000.0, 1, 5.0f, 0.0f, 1.0f, 20.0f, 0.0f, 0.98f, 0.0f, 0.0f },
        { "cutoff above 0.45 x rate", LadderFilter::LP24, 48000.0, 1, 30000.0f, 0.0f, 1.0f, 21600.0f, 0.0f, 0.98f, 0.0f,
          0.0f },
        { "upper bound at 2x uses the voice rate", LadderFilter::Diode, 48000.0, 2, 30000.0f, 0.0f, 1.0f, 21600.0f,
          0.0f, 0.98f, 0.0f, 0.0f },
        { "resonance product 1.2", LadderFilter::Ladder, 48000.0, 1, 1000.0f, 1.5f, 0.8f, 1000.0f, 0.98f, 0.02f, 4.116f,
          3.724f },
        { "negative resonance product", LadderFilter::Ladder, 48000.0, 1, 1000.0f, 0.5f, -1.0f, 1000.0f, 0.0f, 0.98f,
          0.0f, 0.0f },
        { "mid resonance", LadderFilter::Steiner, 44100.0, 1, 440.0f, 0.5f, 0.5f, 440.0f, 0.25f, 0.73f, 1.05f, 0.95f },
    };
    for (const Row& row : rows)
    {
        LadderFilter f;
        f.setMode (row.mode);
        f.setOversample (row.oversample);
        f.prepare (row.rate);
        f.rampTo (row.cutoff, row.resonance, row.scale, 16);
        SCOPED_TRACE (row.what);
        EXPECT_EQ (f.cutoffHz, row.expectCutoff);
        EXPECT_FLOAT_EQ (f.resonance01, row.expectRes01);
        EXPECT_FLOAT_EQ (f.svfR, row.expectSvfR);
        EXPECT_FLOAT_EQ (f.diodeFb, row.expectDiodeFb);
        EXPECT_FLOAT_EQ (f.moogK, row.expectDiodeFb);
        EXPECT_FLOAT_EQ (f.steinerFb, row.expectSteinerFb);

        const double fs = row.rate * (row.oversample == 2 && row.mode >= LadderFilter::Steiner ? 2 : 1);
        EXPECT_NEAR (f.g, std::tan (kPi * row.expectCutoff / fs), 2e-6 * (1.0 + f.g));
        EXPECT_NEAR (f.diodeB, std::exp (-2.0 * kPi * row.expectCutoff / fs), 2e-6);
        EXPECT_FLOAT_EQ (f.diodeA + f.diodeB, 1.0f);
        if (row.mode == LadderFilter::Ladder)
        {
            EXPECT_FLOAT_EQ (f.moogG, f.g / (1.0f + f.g));
            EXPECT_FLOAT_EQ (f.moogG4, std::pow (f.moogG, 4.0f));
        }
    }
}

// A jump acts from the next sample; a ramp spreads the change so the last sample lands exactly.
TEST (LadderFilter, RampOrJump)
{
    struct Row
    {
        const char* what;
        bool afterPrepare;
        int samples;
        bool jumps;
    };
    const Row rows[] = {
        { "one sample", false, 1, true },
        { "right after prepare", true, 32, true },
        { "two samples", false, 2, false },
        { "a chunk", false, 32, false },
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE (row.what);
        LadderFilter f = preparedFilter (LadderFilter::Ladder, 48000.0, 1, 500.0f, 0.1f);
        if (row.afterPrepare)
            f.prepare (48000.0);
        const CQ7Kern::LadderCoefs before = f.currentCoefs();
        f.rampTo (3000.0f, 0.7f, 1.0f, row.samples);
        if (row.jumps)
        {
            EXPECT_EQ (f.rampLeft, 0);
            EXPECT_EQ (f.g, f.target.g);
            EXPECT_EQ (f.moogK, f.target.moogK);
            EXPECT_EQ (f.moogG4, f.target.moogG4);
            continue;
        }
        EXPECT_EQ (f.rampLeft, row.samples);
        EXPECT_EQ (f.g, before.g);
        for (int i = 0; i < row.samples; ++i)
        {
            const float previous = f.g;
            f.stepRamp();
            EXPECT_GT (f.g, previous) << "sample " << i;
        }
        EXPECT_EQ (f.rampLeft, 0);
        EXPECT_EQ (f.g, f.target.g);
        EXPECT_EQ (f.moogG, f.target.moogG);
        EXPECT_EQ (f.resonance01, f.target.resonance01);
    }
}

// tan and exp run only on a bit-level cutoff change: a steady cutoff keeps even a disturbed g.
TEST (LadderFilter, CutoffCoefficientsOnlyOnBitLevelChange)
{
    LadderFilter f = preparedFilter (LadderFilter::Diode, 48000.0, 1, 1000.0f, 0.2f);
    f.snapToTarget();
    f.g = 0.123f;
    f.diodeB = 0.5f;
    f.rampTo (1000.0f, 0.4f, 1.0f, 8);
    EXPECT_EQ (f.target.g, 0.123f);
    EXPECT_EQ (f.target.diodeB, 0.5f);
    EXPECT_EQ (f.rampLeft, 8) << "a ramp starts even with zero increments";
    EXPECT_FLOAT_EQ (f.target.diodeFb, 4.2f * 0.4f);

    f.snapToTarget();
    f.rampTo (std::nextafter (1000.0f, 2000.0f), 0.4f, 1.0f, 8);
    EXPECT_NE (f.target.g, 0.123f);
    EXPECT_NEAR (f.target.diodeB, std::exp (-2.0 * kPi * 1000.0 / 48000.0), 1e-6);
}

TEST (LadderFilter, ModeAndOversampleChangesKeepStates)
{
    LadderFilter f = preparedFilter (LadderFilter::LP12, 48000.0, 1, 800.0f, 0.3f);
    f.snapToTarget();
    const CQ7Kern::LadderCoefs c = f.currentCoefs();
    for (int n = 0; n < 100; ++n)
        f.processWith (c, std::sin (0.05f * n));
    const float s1 = f.svfS1, s2 = f.svfS2;
    ASSERT_NE (s1, 0.0f);

    // Same mode: nothing changes, a running ramp included.
    f.rampTo (2000.0f, 0.3f, 1.0f, 16);
    f.stepRamp();
    const float gMid = f.g;
    f.setMode (LadderFilter::LP12);
    EXPECT_EQ (f.rampLeft, 15);
    EXPECT_EQ (f.g, gMid);

    // Another mode: ramp ends where it stands (cutoff members recomputed), states stay.
    f.halfBandPrimed = true;
    f.setMode (LadderFilter::Steiner);
    EXPECT_EQ (f.rampLeft, 0);
    EXPECT_FALSE (f.halfBandPrimed);
    EXPECT_EQ (f.resonance01, f.target.resonance01);
    EXPECT_EQ (f.g, f.target.g);
    EXPECT_NEAR (f.g, std::tan (kPi * 2000.0 / 48000.0), 1e-6);
    const CQ7Kern::LadderCoefs cs = f.currentCoefs();
    for (int n = 0; n < 50; ++n)
        f.processWith (cs, 0.3f);
    EXPECT_NE (f.steinerS1, 0.0f);
    EXPECT_EQ (f.svfS1, s1);
    EXPECT_EQ (f.svfS2, s2);
    f.setMode (LadderFilter::LP12);
    EXPECT_EQ (f.svfS1, s1);
    EXPECT_EQ (f.svfS2, s2);

    // Out-of-range modes are held to the last type.
    f.setMode (static_cast<LadderFilter::Mode> (42));
    EXPECT_EQ (f.mode, LadderFilter::Ladder);
}

TEST (LadderFilter, OversampleFactorAndLadderGains)
{
    // 4 means the same as 2.
    LadderFilter a = preparedFilter (LadderFilter::Diode, 48000.0, 1, 3000.0f, 0.5f);
    LadderFilter b = a;
    a.setOversample (2);
    b.setOversample (4);
    EXPECT_EQ (a.oversample, 2);
    EXPECT_EQ (b.oversample, 2);
    EXPECT_EQ (a.g, b.g);
    EXPECT_EQ (a.diodeB, b.diodeB);
    EXPECT_NEAR (a.g, std::tan (kPi * 3000.0 / 96000.0), 1e-6);
    // Back to 1x recomputes for the voice rate.
    a.setOversample (1);
    EXPECT_NEAR (a.g, std::tan (kPi * 3000.0 / 48000.0), 1e-6);
    EXPECT_NEAR (a.diodeB, std::exp (-2.0 * kPi * 3000.0 / 48000.0), 1e-6);

    // The linear types ignore the factor.
    LadderFilter lin = preparedFilter (LadderFilter::BP, 48000.0, 1, 3000.0f, 0.5f);
    const float g1 = lin.g;
    lin.setOversample (2);
    EXPECT_EQ (lin.g, g1);

    // Outside the ladder type the ladder gains stay; selecting it refreshes them from the cutoff.
    LadderFilter m = preparedFilter (LadderFilter::LP24, 48000.0, 1, 2000.0f, 0.0f);
    EXPECT_EQ (m.moogG, 0.09f);
    EXPECT_EQ (m.moogG4, 0.0f);
    m.setMode (LadderFilter::Ladder);
    EXPECT_FLOAT_EQ (m.moogG, m.g / (m.g + 1.0f));
    EXPECT_GT (m.moogG4, 0.0f);
    // And within the ladder type a cutoff change updates them.
    const float before = m.moogG;
    m.rampTo (4000.0f, 0.0f, 1.0f, 1);
    EXPECT_GT (m.moogG, before);
}

TEST (LadderFilter, HalfBandPrimingIsSteadyState)
{
    // A constant 1 through primed sections comes out as exactly 1 and 1, states untouched.
    float state[4];
    CQ7LadderCore::primePair (1.0f, state);
    const float primed[4] = { state[0], state[1], state[2], state[3] };
    EXPECT_EQ (primed[0], 0.910078f);
    EXPECT_EQ (primed[1], 0.42195034f);
    EXPECT_EQ (primed[2], 0.6884748f);
    EXPECT_EQ (primed[3], 0.14898336f);
    float e1 = 0.0f, e2 = 0.0f;
    CQ7LadderCore::upsamplePair (1.0f, state, e1, e2);
    EXPECT_EQ (e1, 1.0f);
    EXPECT_EQ (e2, 1.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (state[i], primed[i]);
    EXPECT_EQ (CQ7HalfBand::kPrimeQuadA, 0.8729897f);
    EXPECT_EQ (CQ7HalfBand::kPrimeQuadB, 0.43354088f);

    // A 2x filter switched on under a steady input starts without a transient.
    for (const auto mode : { LadderFilter::Steiner, LadderFilter::Diode, LadderFilter::Ladder })
    {
        LadderFilter f = preparedFilter (mode, 48000.0, 1, 2000.0f, 0.2f);
        f.snapToTarget();
        const CQ7Kern::LadderCoefs c = f.currentCoefs();
        float settled = 0.0f;
        for (int n = 0; n < 20000; ++n)
            settled = f.processWith (c, 0.4f);
        f.setOversample (2);
        const CQ7Kern::LadderCoefs c2 = f.currentCoefs();
        const float first = f.processWith (c2, 0.4f);
        EXPECT_TRUE (f.halfBandPrimed);
        EXPECT_NEAR (first, settled, 0.02f * std::fabs (settled)) << modeName (mode);
        f.processWith (c2, 0.4f);
        EXPECT_TRUE (f.halfBandPrimed);
        f.reset();
        EXPECT_FALSE (f.halfBandPrimed);
        // Any 1x sample leaves the half-band history stale.
        f.processWith (c2, 0.4f);
        f.oversample = 1;
        f.processWith (c2, 0.4f);
        EXPECT_FALSE (f.halfBandPrimed);
    }
}

// The 2x pair: unity in the pass band, images of the upsampler and aliases of the downsampler
// at least 60 dB down across the audio band.
TEST (LadderFilter, HalfBandPairRejectsImages)
{
    auto level = [] (const std::vector<float>& y, double hz, double rate)
    {
        double re = 0.0, im = 0.0;
        const size_t from = y.size() / 2;
        for (size_t i = from; i < y.size(); ++i)
        {
            const double ph = 2.0 * kPi * hz * static_cast<double> (i) / rate;
            re += y[i] * std::sin (ph);
            im += y[i] * std::cos (ph);
        }
        return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (y.size() - from);
    };
    for (const double hz : { 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 })
    {
        float up[4] = {}, down[4] = {}, alias[4] = {};
        float delay = 0.0f, aliasDelay = 0.0f;
        std::vector<float> twice, once, folded;
        const double image = 48000.0 - hz;
        for (int n = 0; n < 48000; ++n)
        {
            float e1, e2;
            CQ7LadderCore::upsamplePair (static_cast<float> (std::sin (2.0 * kPi * hz * n / 48000.0)), up, e1, e2);
            twice.push_back (e1);
            twice.push_back (e2);
            const auto at2x = [] (double f, int k)
            { return static_cast<float> (std::sin (2.0 * kPi * f * k / 96000.0)); };
            once.push_back (CQ7LadderCore::downsamplePair (at2x (hz, 2 * n), at2x (hz, 2 * n + 1), down, delay));
            folded.push_back (
                CQ7LadderCore::downsamplePair (at2x (image, 2 * n), at2x (image, 2 * n + 1), alias, aliasDelay));
        }
        EXPECT_NEAR (level (twice, hz, 96000.0), 1.0, 1e-3) << hz;
        EXPECT_LT (level (twice, image, 96000.0), 1e-3) << hz;
        EXPECT_NEAR (level (once, hz, 48000.0), 1.0, 1e-3) << hz;
        EXPECT_LT (level (folded, hz, 48000.0), 1e-3) << hz;
    }
}

// At a small level the saturators are transparent and the feedback loops are linear, so the
// low-frequency gain follows from the structure: the ladder's solved loop 1 / (1 + k), the diode
// chain's 1.02 stage gains against 1.1 x its feedback, the Steiner input stage's 1.1.
TEST (LadderFilter, SaturatingTypesSmallSignalGain)
{
    struct Row
    {
        LadderFilter::Mode mode;
        float resonance;
    };
    const Row rows[] = {
        { LadderFilter::Ladder, 0.0f },  { LadderFilter::Ladder, 0.5f },  { LadderFilter::Ladder, 0.9f },
        { LadderFilter::Diode, 0.0f },   { LadderFilter::Diode, 0.5f },   { LadderFilter::Diode, 0.9f },
        { LadderFilter::Steiner, 0.0f }, { LadderFilter::Steiner, 0.9f },
    };
    for (const Row& row : rows)
    {
        double expected = 0.0;
        const double k = 4.2 * row.resonance;
        const double chain = 1.02 * 1.02 * 1.02;
        switch (row.mode)
        {
            case LadderFilter::Ladder:
                expected = 1.6924 / (1.0 + k);
                break;
            case LadderFilter::Diode:
                expected = 1.6259 * chain / (1.0 + 1.1 * k * chain);
                break;
            default:
                expected = 1.151 * 1.1;
                break;
        }
        for (int oversample : { 1, 2 })
        {
            const LadderFilter f = preparedFilter (row.mode, 48000.0, oversample, 2000.0f, row.resonance);
            EXPECT_NEAR (gainAt (f, 48000.0, 10.0, 1e-3f), expected, 0.01 * expected)
                << modeName (row.mode) << " resonance " << row.resonance << " at " << oversample << "x";
        }
    }
}

// Silence in, from cleared states, gives exact silence out at every resonance, the Steiner type
// included: its input offset is taken out again at rest.
TEST (LadderFilter, SilentInputSettles)
{
    for (int oversample : { 1, 2 })
    {
        for (int m = 0; m < LadderFilter::kModeCount; ++m)
        {
            for (float resonance : { 0.0f, 1.0f })
            {
                const auto mode = static_cast<LadderFilter::Mode> (m);
                LadderFilter f = preparedFilter (mode, 48000.0, oversample, 1000.0f, resonance);
                f.snapToTarget();
                const CQ7Kern::LadderCoefs c = f.currentCoefs();
                float worst = 0.0f;
                for (int n = 0; n < 48000; ++n)
                    worst = std::max (worst, std::fabs (f.processWith (c, 0.0f)));
                EXPECT_EQ (worst, 0.0f) << modeName (m) << " at " << oversample << "x, resonance " << resonance;
            }
        }
    }
}

TEST (LadderFilter, PrepareAndResetClearStatesButKeepSettings)
{
    LadderFilter f = preparedFilter (LadderFilter::Ladder, 48000.0, 2, 1500.0f, 0.6f);
    f.snapToTarget();
    const CQ7Kern::LadderCoefs c = f.currentCoefs();
    for (int n = 0; n < 64; ++n)
        f.processWith (c, 0.7f);
    f.svfS1 = f.steinerS2 = f.diodeY3 = 0.5f;
    f.rampTo (900.0f, 0.6f, 1.0f, 10);

    LadderFilter r = f;
    r.reset();
    for (float s : { r.svfS1, r.svfS2, r.svfS3, r.svfS4, r.steinerS1, r.steinerS2, r.diodeY1, r.diodeY2, r.diodeY3,
                     r.diodeY4, r.moogS1, r.moogS2, r.moogS3, r.moogS4 })
        EXPECT_EQ (s, 0.0f);
    EXPECT_FALSE (r.halfBandPrimed);
    EXPECT_EQ (r.rampLeft, 10);
    EXPECT_FALSE (r.coefsDirty);
    EXPECT_EQ (r.g, f.g);

    LadderFilter p = f;
    p.prepare (96000.0);
    EXPECT_EQ (p.moogS1, 0.0f);
    EXPECT_EQ (p.diodeY3, 0.0f);
    EXPECT_EQ (p.rampLeft, 0);
    EXPECT_TRUE (p.coefsDirty);
    EXPECT_EQ (p.mode, LadderFilter::Ladder);
    EXPECT_EQ (p.oversample, 2);
    EXPECT_EQ (p.g, f.g);
    p.rampTo (900.0f, 0.6f, 1.0f, 10);
    EXPECT_EQ (p.rampLeft, 0) << "the first ramp after preparing jumps";
    EXPECT_NEAR (p.g, std::tan (kPi * 900.0 / 192000.0), 1e-6);
}

// "Steiner" at a small level: resonance lowers the damping from Butterworth (-3 dB at the cutoff)
// towards a Q of about 8, so the gain at the cutoff, 1 / (2 x damping) over the pass band, grows
// with resonance; the bilinear prewarp puts it exactly at the cutoff at both rates.
TEST (LadderFilter, SteinerResonancePeaksAtTheCutoff)
{
    for (int oversample : { 1, 2 })
    {
        for (float cutoff : { 250.0f, 1000.0f, 4000.0f })
        {
            double previous = 0.0;
            for (float resonance : { 0.0f, 0.5f, 0.9f, 0.98f })
            {
                const LadderFilter f = preparedFilter (LadderFilter::Steiner, 48000.0, oversample, cutoff, resonance);
                const double pass = gainAt (f, 48000.0, 10.0, 1e-3f);
                const double atCutoff = gainAt (f, 48000.0, cutoff, 1e-3f) / pass;
                const double damping = 0.7071 - 0.66 * resonance;
                SCOPED_TRACE (std::to_string (cutoff) + " Hz at " + std::to_string (oversample) + "x, resonance " +
                              std::to_string (resonance));
                EXPECT_NEAR (pass, 1.151 * 1.1, 0.01);
                EXPECT_NEAR (atCutoff, 1.0 / (2.0 * damping), 0.02 / (2.0 * damping));
                EXPECT_GT (atCutoff, previous);
                previous = atCutoff;
            }
            EXPECT_GT (20.0 * std::log10 (previous), 15.0);
        }
    }
}

// Loud, the "Steiner" type keeps its character: the input stage saturates (odd harmonics), its
// offset makes that asymmetric (even harmonics), and the resonance compresses instead of growing
// with the level.
TEST (LadderFilter, SteinerKeepsItsSaturation)
{
    auto harmonics = [] (float amplitude)
    {
        LadderFilter f = preparedFilter (LadderFilter::Steiner, 48000.0, 1, 8000.0f, 0.0f);
        f.snapToTarget();
        const CQ7Kern::LadderCoefs c = f.currentCoefs();
        std::vector<float> y;
        for (int n = 0; n < 96000; ++n)
            y.push_back (
                f.processWith (c, amplitude * static_cast<float> (std::sin (2.0 * kPi * 100.0 * n / 48000.0))));
        double level[4] = {};
        for (int h = 1; h <= 3; ++h)
        {
            double re = 0.0, im = 0.0;
            for (size_t n = 48000; n < y.size(); ++n)
            {
                const double phase = 2.0 * kPi * 100.0 * h * static_cast<double> (n) / 48000.0;
                re += y[n] * std::sin (phase);
                im += y[n] * std::cos (phase);
            }
            level[h] = 2.0 * std::sqrt (re * re + im * im) / 48000.0;
        }
        return std::vector<double> { 20.0 * std::log10 (level[2] / level[1]), 20.0 * std::log10 (level[3] / level[1]) };
    };
    const auto loud = harmonics (1.0f);
    EXPECT_GT (loud[1], -25.0) << "third harmonic";
    EXPECT_GT (loud[0], -55.0) << "second harmonic";
    EXPECT_LT (loud[0], -30.0) << "second harmonic";
    const auto quiet = harmonics (0.01f);
    EXPECT_LT (quiet[1], -60.0) << "third harmonic when quiet";

    for (float resonance : { 0.5f, 0.9f, 0.98f })
    {
        const LadderFilter f = preparedFilter (LadderFilter::Steiner, 48000.0, 2, 500.0f, resonance);
        const double small = gainAt (f, 48000.0, 500.0, 1e-3f) / gainAt (f, 48000.0, 10.0, 1e-3f);
        const double big = gainAt (f, 48000.0, 500.0, 1.0f) / gainAt (f, 48000.0, 10.0, 1.0f);
        EXPECT_LT (big, small) << resonance;
        EXPECT_GT (big, 1.0) << resonance;
    }
}

// With its feedback a sample late, the diode loop is in phase with the input at the Nyquist
// frequency; at high cutoffs its one-poles pass enough there to ring on their own. The feedback is
// held below that, at both rates, while lower cutoffs keep the full feedback (and self-oscillate
// near the cutoff at full resonance).
TEST (LadderFilter, DiodeNeverRingsAtTheNyquistFrequency)
{
    for (int oversample : { 1, 2 })
    {
        for (float cutoff : { 10000.0f, 12000.0f, 14000.0f, 15000.0f, 18000.0f, 20000.0f, 30000.0f })
        {
            for (float resonance : { 0.5f, 0.9f, 1.0f })
            {
                LadderFilter f = preparedFilter (LadderFilter::Diode, 48000.0, oversample, cutoff, resonance);
                f.snapToTarget();
                const CQ7Kern::LadderCoefs c = f.currentCoefs();
                std::uint32_t seed = 1;
                for (int n = 0; n < 4800; ++n)
                {
                    seed = seed * 1664525u + 1013904223u;
                    f.processWith (c, static_cast<float> (seed >> 8) / 16777216.0f - 0.5f);
                }
                float tail = 0.0f;
                for (int n = 0; n < 9600; ++n)
                {
                    const float y = f.processWith (c, 0.0f);
                    if (n >= 4800)
                        tail = std::max (tail, std::fabs (y));
                }
                EXPECT_LT (tail, 1e-6f) << cutoff << " Hz at " << oversample << "x, resonance " << resonance;
            }
        }
    }
    for (float resonance : { 0.3f, 0.98f })
    {
        const LadderFilter f = preparedFilter (LadderFilter::Diode, 48000.0, 1, 2000.0f, resonance);
        EXPECT_FLOAT_EQ (f.diodeFb, 4.2f * resonance);
    }
    // A factor change moves the limit with the rate.
    LadderFilter f = preparedFilter (LadderFilter::Diode, 48000.0, 2, 18000.0f, 0.98f);
    const float atTwice = f.diodeFb;
    f.setOversample (1);
    EXPECT_LT (f.diodeFb, atTwice);
    EXPECT_EQ (f.target.diodeFb, f.diodeFb);
}
