/*
 * Checks a four-band equalizer, first through EqFxUnit and then through the ParaEQ core it holds.
 * The response tests turn plain settings into frame values, start a fresh unit with them and read
 * its gain in decibels from an impulse response. The core tests look at each band's switch,
 * resting flag and filter state; the left channel's sections are stored first and the right's
 * follow kBands further on. Several tests compare two copies exactly, so settings and noise must
 * reach both in the same order.
 */
#include "support/FxUnitRig.h"

#include "dsp/fx/EqFxUnit.h"

#include <algorithm>
#include <cstdint>

namespace
{
using FxTest::Values;

constexpr FxKind kEq = FxKind::EQ;
// The values index both FxTest::framesOf (kEq) and a Values set, so their order has to be the
// unit's frame order. One inserted in the middle would shift those after it, and the tests would
// set the wrong parameters without a compile error.
enum Frame
{
    hpLpOn = 0,
    b1Freq,
    b1Q,
    b4Freq,
    b4Q,
    midOn,
    b2Freq,
    b2Gain,
    b2Q,
    b3Freq,
    b3Gain,
    b3Q
};

Values eqValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kEq, plain);
}

// The unit's impulse response, left channel.
std::vector<float> impulseResponse (EqFxUnit& unit, size_t n = 1 << 16)
{
    // 65536 samples are 1.37 s at 48 kHz and 2.05 s at 32 kHz, time for the filters here to ring
    // out; a buffer too short would cut the tail and bend the measured response.
    std::vector<float> left (n, 0.0f), right (n, 0.0f);
    left[0] = right[0] = 1.0f;
    FxTest::runSteady (unit, left, right);
    return left;
}

double responseDb (const Values& v, double hz, double rate = 48000.0)
{
    EqFxUnit unit;
    FxTest::start (unit, v, rate);
    return FxTest::responseDb (impulseResponse (unit), hz, rate);
}

TEST (EqUnit, MidBandGainAtItsCentre)
{
    struct Row
    {
        Frame freq, gain, q;
        float hz, db, width;
    };
    const Row rows[] = {
        { b2Freq, b2Gain, b2Q, 1000.0f, 12.0f, 1.0f },
        { b2Freq, b2Gain, b2Q, 300.0f, -18.0f, 4.0f },
        { b3Freq, b3Gain, b3Q, 3000.0f, 12.0f, 0.5f },
        { b3Freq, b3Gain, b3Q, 9000.0f, -18.0f, 2.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.hz << " Hz " << row.db << " dB");
        // Only the mid pair runs, and the row sets just one of its bands. The other keeps its
        // default gain, which has to be 0 dB for the row's gain to come out alone.
        const auto v = eqValues (
            { { hpLpOn, 0.0f }, { midOn, 1.0f }, { row.freq, row.hz }, { row.gain, row.db }, { row.q, row.width } });
        // The stored value is turned back into hertz and the response is read there, at the centre
        // the unit was really given; any rounding in the stored value would otherwise put the
        // measurement beside the peak.
        const float hz = CQ7Fx::plainValue (FxTest::framesOf (kEq)[row.freq], v[row.freq]);
        EXPECT_NEAR (responseDb (v, hz), row.db, 0.05);
    }
}

TEST (EqUnit, MidBandsAtZeroDecibelsAreUnity)
{
    EqFxUnit unit;
    FxTest::start (unit, eqValues ({ { hpLpOn, 0.0f }, { midOn, 1.0f }, { b2Q, 6.0f }, { b3Freq, 700.0f } }));
    FxTest::Noise noise;
    std::vector<float> left (48000), right (48000);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = right[i] = noise.next();
    const auto in = left;
    FxTest::runSteady (unit, left, right);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (left[i], in[i], 1e-6f) << "sample " << i;
}

TEST (EqUnit, CutsAtAndBeyondTheirCorners)
{
    struct Row
    {
        const char* name;
        Frame freq;
        float corner, octave, dbAtOctave;
    };
    // At Q 0.707 the gain at the corner is 20 log10 (0.707) = -3.01 dB. An octave out the analogue
    // curve gives -10 log10 (1 + 2^4) = -12.3 dB, which holds at 100 Hz. At 2 kHz the bilinear
    // transform stretches the octave to tan (pi 4/48) / tan (pi 2/48) = 2.035, and -10 log10 (1 +
    // 2.035^4) = -12.6 dB.
    const Row rows[] = {
        { "100 Hz high-pass", b1Freq, 100.0f, 50.0f, -12.3f },
        { "2 kHz low-pass", b4Freq, 2000.0f, 4000.0f, -12.6f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // hpLpOn switches both cuts, so the one the row does not move runs too, at its default
        // corner. It has to be nearly flat here to fit the 0.02 dB tolerance.
        const auto v = eqValues (
            { { hpLpOn, 1.0f }, { midOn, 0.0f }, { row.freq, row.corner }, { b1Q, 0.707f }, { b4Q, 0.707f } });
        const float corner = CQ7Fx::plainValue (FxTest::framesOf (kEq)[row.freq], v[row.freq]);
        EXPECT_NEAR (responseDb (v, corner), -3.01, 0.02);
        EXPECT_NEAR (responseDb (v, row.octave), row.dbAtOctave, 0.06);
    }
}

TEST (EqUnit, TheHighCutStaysBelowNineTenthsOfNyquist)
{
    // At 32 kHz Nyquist is 16 kHz, below the 18 kHz asked for. Nine tenths of it is 14.4 kHz,
    // where the -3.01 dB point is expected.
    const auto v = eqValues ({ { hpLpOn, 1.0f }, { midOn, 0.0f }, { b4Freq, 18000.0f }, { b4Q, 0.707f } });
    EXPECT_NEAR (responseDb (v, 14400.0, 32000.0), -3.01, 0.02);

    EqFxUnit capped, at14k;
    FxTest::start (capped, v, 32000.0);
    FxTest::start (at14k, eqValues ({ { hpLpOn, 1.0f }, { b4Freq, 14400.0f }, { b4Q, 0.707f } }), 32000.0);
    const auto& a = capped.eq.sections[ParaEQ::lowPass];
    const auto& b = at14k.eq.sections[ParaEQ::lowPass];
    EXPECT_NEAR (a.b0, b.b0, 1e-6);
    EXPECT_NEAR (a.a1, b.a1, 1e-6);
    EXPECT_NEAR (a.a2, b.a2, 1e-6);
    EXPECT_EQ (capped.eq.b4Freq, 18000.0f) << "the band keeps its value; only the design is limited";
}

TEST (EqUnit, DefaultsWithBothSwitchesOnAreNearlyTransparent)
{
    const auto v = eqValues ({ { hpLpOn, 1.0f }, { midOn, 1.0f } });
    EqFxUnit unit;
    FxTest::start (unit, v);
    const auto h = impulseResponse (unit);
    for (double hz = 60.0; hz <= 10000.0; hz *= 1.05)
        ASSERT_NEAR (FxTest::responseDb (h, hz, 48000.0), 0.0, 0.1) << hz << " Hz";
}

TEST (EqUnit, SwitchesDecideWhatRuns)
{
    struct Row
    {
        float hpLp, mid;
        bool active;
        bool sectionOn[ParaEQ::kBands];
    };
    // hpLpOn governs the two outer bands and midOn the two inner ones; the unit is active when
    // either is on. The second mid band's gain is left at its default, so its switch is seen to
    // follow midOn and not the gain.
    const Row rows[] = {
        { 0.0f, 0.0f, false, { false, false, false, false } },
        { 1.0f, 0.0f, true, { true, false, false, true } },
        { 0.0f, 1.0f, true, { false, true, true, false } },
        { 1.0f, 1.0f, true, { true, true, true, true } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.hpLp << " " << row.mid);
        EqFxUnit unit;
        FxTest::start (unit, eqValues ({ { hpLpOn, row.hpLp }, { midOn, row.mid }, { b2Gain, 6.0f } }));
        EXPECT_EQ (unit.isActive(), row.active);
        for (int b = 0; b < ParaEQ::kBands; ++b)
            EXPECT_EQ (unit.eq.sectionOn[b], row.sectionOn[b]) << "band " << b;
    }
}

TEST (EqUnit, ASectionSwitchedOffKeepsItsStateAndResumes)
{
    ParaEQ eq;
    eq.prepare (48000.0);
    eq.setMid (ParaEQ::mid1, 400.0f, 9.0f, 2.0f);
    FxTest::Noise noise;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = noise.next();
        eq.process (x, -x);
    }

    // Off: skipped, its state kept while the others go on.
    eq.sectionOn[ParaEQ::mid1] = eq.sectionOn[ParaEQ::mid2] = false;
    // Copies, not references: they must hold the state as it was when the section was switched
    // off.
    const auto kept = eq.sections[ParaEQ::mid1];
    const auto keptRight = eq.sections[ParaEQ::kBands + ParaEQ::mid1];
    const double hpBefore = eq.sections[ParaEQ::highPass].s1;
    for (int i = 0; i < 1000; ++i)
    {
        const float x = noise.next();
        eq.process (x, -x);
    }
    EXPECT_EQ (eq.sections[ParaEQ::mid1].s1, kept.s1);
    EXPECT_EQ (eq.sections[ParaEQ::mid1].s2, kept.s2);
    EXPECT_EQ (eq.sections[ParaEQ::kBands + ParaEQ::mid1].s1, keptRight.s1);
    EXPECT_NE (eq.sections[ParaEQ::highPass].s1, hpBefore);

    // On again: the next sample runs the section from the kept state.
    eq.sectionOn[ParaEQ::mid1] = true;
    // Running copies predicts the next output without advancing eq. The second mid band is still
    // off, so the chain is high-pass, first mid band, low-pass. The values stay double until the
    // last cast, because an exact match needs the same rounding.
    auto highPass = eq.sections[ParaEQ::highPass];
    auto mid = kept;
    auto lowPass = eq.sections[ParaEQ::lowPass];
    const double expected = lowPass.run (mid.run (highPass.run (0.25)));
    EXPECT_EQ (eq.process (0.25f, 0.0f).left, (float) expected);

    // Only resetUnit (and prepare) clear it.
    EqFxUnit unit;
    FxTest::start (unit, eqValues ({ { midOn, 1.0f }, { b2Gain, 6.0f } }));
    std::vector<float> l (512, 0.3f), r (512, 0.3f);
    FxTest::runSteady (unit, l, r);
    EXPECT_NE (unit.eq.sections[ParaEQ::mid1].s1, 0.0);
    unit.resetUnit();
    for (const auto& s : unit.eq.sections)
    {
        EXPECT_EQ (s.s1, 0.0);
        EXPECT_EQ (s.s2, 0.0);
    }
    EXPECT_TRUE (unit.midOn) << "switches and coefficients stay";
}

// Blocks of any length give the bits of sample-by-sample processing, whichever sections play.
TEST (EqUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    struct Row
    {
        const char* name;
        bool on[ParaEQ::kBands];
        float mid1Gain, mid2Gain;
    };
    const Row rows[] = {
        { "high-pass alone", { true, false, false, false }, 0.0f, 0.0f },
        { "high- and low-pass", { true, false, false, true }, 0.0f, 0.0f },
        { "a mid band and the low-pass", { false, true, false, true }, 5.0f, 0.0f },
        { "three sections", { true, true, false, true }, -4.0f, 0.0f },
        { "all four", { true, true, true, true }, 7.0f, -9.0f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ParaEQ single;
        single.prepare (48000.0);
        single.setHighPass (120.0f, 0.9f);
        single.setMid (ParaEQ::mid1, 700.0f, row.mid1Gain, 1.5f);
        single.setMid (ParaEQ::mid2, 5000.0f, row.mid2Gain, 0.8f);
        single.setLowPass (9000.0f, 1.2f);
        std::copy (std::begin (row.on), std::end (row.on), std::begin (single.sectionOn));
        // Copied after the last setting, so both start from the same coefficients, switches and
        // state.
        ParaEQ block = single;

        FxTest::Noise noise;
        std::vector<float> l (20000), r (20000);
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = noise.next();
            r[i] = 0.5f * noise.next();
        }
        auto lb = l, rb = r;
        std::uint32_t seed = 5u;
        for (int i = 0; i < (int) lb.size();)
        {
            // The fixed seed repeats the same block lengths in every run. Its first step gives
            // 1022226848, which shifted right by 8 is 3993073 and modulo 600 is 73 samples. A
            // length of 0 can also come up, so processBlock has to accept an empty block; the loop
            // still moves on because the seed changes.
            seed = seed * 1664525u + 1013904223u;
            const int m = std::min ((int) lb.size() - i, (int) ((seed >> 8) % 600));
            block.processBlock (lb.data() + i, rb.data() + i, m);
            i += m;
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            const auto out = single.process (l[i], r[i]);
            l[i] = out.left;
            r[i] = out.right;
        }
        EXPECT_TRUE (FxTest::sameBits (l, lb) && FxTest::sameBits (r, rb));
        for (int s = 0; s < 2 * ParaEQ::kBands; ++s)
            EXPECT_TRUE (block.sections[s].s1 == single.sections[s].s1 && block.sections[s].s2 == single.sections[s].s2)
                << "section " << s;
    }
}

// A mid band at 0 dB rests once its state has died away and wakes when its gain moves; resting or
// running at 0 dB, the output is the same to far below the float resolution.
TEST (EqUnit, AZeroDecibelBandRestsAndWakesWithItsGain)
{
    ParaEQ eq;
    eq.prepare (48000.0);
    eq.sectionOn[ParaEQ::highPass] = eq.sectionOn[ParaEQ::lowPass] = false;
    EXPECT_TRUE (eq.resting[ParaEQ::mid1]) << "prepared at 0 dB";

    FxTest::Noise noise;
    eq.setMid (ParaEQ::mid1, 400.0f, 9.0f, 4.0f);
    EXPECT_FALSE (eq.resting[ParaEQ::mid1]);
    for (int i = 0; i < 2000; ++i)
        eq.process (noise.next(), noise.next());
    EXPECT_NE (eq.sections[ParaEQ::mid1].s1, 0.0);

    // Back at 0 dB: the old response rings out through the band, then it rests.
    eq.setMid (ParaEQ::mid1, 400.0f, 0.0f, 4.0f);
    // -1 stands for "not rested yet". If the band does not rest within one second, the value stays
    // -1 and the checks below fail.
    int restedAfter = -1;
    for (int i = 0; i < 48000 && restedAfter < 0; ++i)
    {
        eq.process (0.0f, 0.0f);
        if (eq.resting[ParaEQ::mid1])
            restedAfter = i;
    }
    EXPECT_GT (restedAfter, 10) << "not before the ringing has died away";
    EXPECT_GE (restedAfter, 0);
    EXPECT_EQ (eq.sections[ParaEQ::mid1].s1, 0.0);
    EXPECT_EQ (eq.sections[ParaEQ::kBands + ParaEQ::mid1].s2, 0.0);

    // Resting against running: a copy forced to run the 0 dB band gives the same output.
    ParaEQ running = eq;
    // The band's state is zero here, the condition under which a 0 dB band rests, so unity is
    // cleared along with resting to make the copy filter the noise.
    running.resting[ParaEQ::mid1] = false;
    running.unity[ParaEQ::mid1] = false;
    float worst = 0.0f;
    for (int i = 0; i < 4800; ++i)
    {
        const float l = noise.next(), r = noise.next();
        const auto a = eq.process (l, r);
        const auto b = running.process (l, r);
        worst = std::max ({ worst, std::abs (a.left - b.left), std::abs (a.right - b.right) });
    }
    EXPECT_LE (worst, 1e-7f);

    // Steady blocks take the same decisions as single samples.
    ParaEQ block = eq, single = eq;
    block.setMid (ParaEQ::mid2, 2000.0f, -6.0f, 1.0f);
    single.setMid (ParaEQ::mid2, 2000.0f, -6.0f, 1.0f);
    std::vector<float> l (3000), r (3000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = noise.next();
        r[i] = noise.next();
    }
    auto lb = l, rb = r;
    block.processBlock (lb.data(), rb.data(), 1000);
    // The gain goes to 0 dB between the blocks, at sample 1000, and the loop below makes the same
    // change just before its own sample 1000. The band then rings out inside the second block and
    // may come to rest partway through it.
    block.setMid (ParaEQ::mid2, 2000.0f, 0.0f, 1.0f);
    block.processBlock (lb.data() + 1000, rb.data() + 1000, 2000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        if (i == 1000)
            single.setMid (ParaEQ::mid2, 2000.0f, 0.0f, 1.0f);
        const auto out = single.process (l[i], r[i]);
        l[i] = out.left;
        r[i] = out.right;
    }
    EXPECT_TRUE (FxTest::sameBits (l, lb) && FxTest::sameBits (r, rb));
}
} // namespace
