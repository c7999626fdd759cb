/*
 * Drives the modulation effect one stereo sample at a time and checks its chorus, flanger and
 * phaser against worked numbers, reference signals and their own earlier state. A typical test
 * builds a value array with modValues and gives it to the Modulation rig, which prepares a unit
 * and hands the values over; the test then steps samples and reads the output or the kernels'
 * fields. Later changes go through Modulation::set, so they meet the glides and fades of a running
 * unit. The last test leaves the unit out and compares two bare chorus kernels, block against
 * samples, bit for bit.
 */
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/ModulationFxUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

namespace
{
using FxTest::Values;
using Type = ModulationFxUnit::Type;

constexpr FxKind kModulation = FxKind::Modulation;
// Positions in the value array for kModulation. They go straight to withPlain and setPlain, so
// their order must be that of the effect's own frames.
enum Frame
{
    type = 0,
    rate,
    depth,
    fb,
    mix,
    stereo,
    sync
};
// Plain values of the sync frame. They travel as floats, so the order counts: s16 is 1, s4 is 4
// and s2 is 6.
enum Sync
{
    off = 0,
    s16,
    s8,
    s8d,
    s4,
    s4d,
    s2
};

constexpr double kTwoPi = 6.283185307179586;

Values modValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kModulation, plain);
}

struct Modulation
{
    ModulationFxUnit unit;
    Values values;
    double bpm;

    explicit Modulation (const Values& v, double tempo = 120.0, double rate = 48000.0) : values (v), bpm (tempo)
    {
        unit.prepare (rate, 512);
        handOver (rate);
    }

    // The targets go in before applyCurrent, and the factor of 1 keeps the unit at the base rate.
    // The rate must be the one prepare was given.
    void handOver (double rate = 48000.0)
    {
        unit.setTargets (values.data(), bpm, rate, false);
        unit.applyCurrent();
        unit.setOversample (1);
    }

    // Hands over at the default 48 kHz, so it suits only a rig built at that rate. The value is a
    // new target, not a jump: the unit may need many samples to get there.
    void set (Frame k, float plain)
    {
        FxTest::setPlain (values, kModulation, k, plain);
        handOver();
    }

    FxUnit::Stereo step (float left, float right) { return unit.process (left, right); }

    // The LFO rate in Hz the selected kernel runs at.
    double lfoHz() const
    {
        switch (unit.type)
        {
            case Type::chorusType:
                return unit.chorus.rate;
            case Type::flangerType:
                return unit.flanger.rate;
            default:
                // The phaser keeps its speed as radians per sample, so it is turned back into Hz:
                // a step of 0.0002618 at 48 kHz is 2 Hz.
                return unit.phaser.phaseStep * unit.phaser.sampleRate / kTwoPi;
        }
    }
};

std::vector<float> sine (size_t n, double hz, float level, double rate = 48000.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = level * (float) std::sin (kTwoPi * hz * (double) i / rate);
    return x;
}

// Level over the half-open range from..to, which must hold at least one sample because its length
// is the divisor.
double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (to - from));
}

TEST (ModulationUnit, SyncedRatesFollowTheTempoUnderEachTypesCeiling)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        Type type;
        Sync note;
        double bpm;
        double hz;
    };
    // A quarter note at 120 bpm is 2 Hz and a sixteenth 8 Hz. A rate over the type's ceiling is
    // halved, not clipped, so it stays in time: a sixteenth at 200 bpm is 13.33 Hz, which becomes
    // 6.67 for chorus and phaser and 3.33 for the flanger. Tempos of 1, zero, below zero, NaN or
    // infinity give the same rates as 120 bpm.
    const Case cases[] {
        { Type::chorusType, s4, 120.0, 2.0 },
        { Type::flangerType, s4, 120.0, 2.0 },
        { Type::phaserType, s4, 120.0, 2.0 },
        { Type::chorusType, s16, 120.0, 8.0 },
        { Type::phaserType, s16, 120.0, 8.0 },
        { Type::flangerType, s16, 120.0, 4.0 },
        { Type::chorusType, s16, 200.0, 20.0 / 3.0 },
        { Type::phaserType, s16, 200.0, 20.0 / 3.0 },
        { Type::flangerType, s16, 200.0, 10.0 / 3.0 },
        { Type::chorusType, s2, 90.0, 0.75 },
        { Type::chorusType, s4, 1.0, 2.0 },
        { Type::chorusType, s4, 0.0, 2.0 },
        { Type::flangerType, s4, -40.0, 2.0 },
        { Type::chorusType, s4, nan, 2.0 },
        { Type::phaserType, s4, inf, 2.0 },
        { Type::flangerType, s16, -inf, 4.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "type " << c.type << ", sync " << c.note << ", " << c.bpm << " bpm");
        // The rate frame holds 0.3 Hz in every row, so a kernel that ignored the sync would miss
        // each expected value.
        Modulation m (modValues ({ { type, (float) c.type }, { sync, (float) c.note }, { rate, 0.3f } }), c.bpm);
        EXPECT_NEAR (m.lfoHz(), c.hz, 1e-5);
    }

    // An absurd but finite tempo is halved until it fits under the ceiling.
    Modulation fast (modValues ({ { sync, s4d } }), 1e300);
    // Together the two bounds span one octave: a result of 4 Hz or less would mean one halving too
    // many.
    EXPECT_LE (fast.lfoHz(), 8.0);
    EXPECT_GT (fast.lfoHz(), 4.0);

    // "Off" plays the rate frame.
    Modulation freeRate (modValues ({ { sync, off }, { rate, 0.3f } }), 200.0);
    EXPECT_NEAR (freeRate.lfoHz(), 0.3, 1e-6);
}

TEST (ModulationUnit, TheChorusSweepIsBoundedByDepthAndPitch)
{
    struct Case
    {
        float hz;
        double sweep;
    };
    // The sweep is the smaller of 6 ms and 0.0204 / (2 pi * rate) seconds. At 0.5 Hz the time
    // limit wins, 0.006 * 48000 = 288 samples; at 2 Hz the pitch limit wins, 0.001623 * 48000 =
    // 77.92.
    for (const auto c : { Case { 0.5f, 288.0 }, Case { 2.0f, 77.92 } })
    {
        Modulation m (modValues ({ { type, Type::chorusType }, { depth, 1.0f }, { rate, c.hz } }));
        // One silent sample lets the kernel take in depth and rate before its sweep is read.
        m.step (0.0f, 0.0f);
        EXPECT_NEAR (m.unit.chorus.sweep, c.sweep, 0.005) << c.hz << " Hz";
    }
}

TEST (ModulationUnit, TheFlangerAtDepthZeroIsAPlainDelay)
{
    Modulation m (modValues ({ { type, Type::flangerType }, { depth, 0.0f }, { mix, 1.0f }, { fb, 0.0f } }));
    FxTest::Noise noise;
    std::vector<float> in (4000);
    for (auto& x : in)
        x = noise.next();
    float worst = 0.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // The right side gets the left one inverted, so a mix-up of the two lines would show. The
        // delay is 3 ms, 144 samples at 48 kHz, and the line is silent before that.
        const auto out = m.step (in[i], -in[i]);
        const float expected = i >= 144 ? in[i - 144] : 0.0f;
        worst = std::max ({ worst, std::abs (out.left - expected), std::abs (out.right + expected) });
    }
    EXPECT_LT (worst, 1e-6f);
}

TEST (ModulationUnit, ThePhaserWetIsAllPassAndItsMixHasNotches)
{
    {
        Modulation m (modValues ({ { type, Type::phaserType }, { depth, 0.0f }, { mix, 1.0f }, { fb, 0.0f } }));
        const auto in = sine (48000, 700.0, 0.5f);
        std::vector<float> out (in.size());
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = m.step (in[i], in[i]).left;
        // An all-pass shifts phase but keeps level. Only the second half is measured, after the
        // filters have settled, and it holds 350 whole cycles of 700 Hz.
        EXPECT_NEAR (rms (out, 24000, 48000), rms (in, 24000, 48000), 1e-3 * rms (in, 24000, 48000));
    }

    // With equal dry and wet shares the two cancel wherever the phase shift reaches half a turn,
    // and add up to full level where they agree.
    Modulation m (modValues ({ { type, Type::phaserType }, { depth, 0.0f }, { mix, 0.5f }, { fb, 0.0f } }));
    std::vector<float> h (8192);
    for (size_t i = 0; i < h.size(); ++i)
        h[i] = m.step (i == 0 ? 1.0f : 0.0f, 0.0f).left;
    double deepest = 0.0, highest = -100.0;
    // Steps of one percent are fine enough to land close to a notch without hitting its exact
    // centre, hence a limit of -25 dB and not a deeper one.
    for (double f = 20.0; f < 20000.0; f *= 1.01)
    {
        const double db = FxTest::responseDb (h, f, 48000.0);
        deepest = std::min (deepest, db);
        highest = std::max (highest, db);
    }
    EXPECT_LT (deepest, -25.0);
    EXPECT_NEAR (highest, 0.0, 0.1);
}

TEST (ModulationUnit, FeedbackSwitchedOffLetsTheDcBlockerHoldThenFade)
{
    Modulation m (modValues ({ { type, Type::chorusType }, { fb, 0.6f }, { mix, 0.5f } }));
    FxTest::Noise noise;
    for (int i = 0; i < 5000; ++i)
        m.step (0.3f + 0.2f * noise.next(), 0.3f);
    m.set (fb, 0.0f);
    auto& blocker = m.unit.chorus.dcL;
    int held = 0, fading = 0;
    long i = 0;
    // Runs until gain and state are both exactly zero; the cap of 30000 ends the loop if that
    // never happens.
    for (; i < 30000 && ! (blocker.gain == 0.0f && blocker.state == 0.0f); ++i)
    {
        const float gainBefore = blocker.gain;
        m.step (0.3f + 0.2f * noise.next(), 0.3f);
        // The feedback glides to zero first, and those samples belong to neither count.
        if (m.unit.chorus.feedback > 0.0f)
            continue;
        // The gain is taken before the step, so a held sample is one that began at full gain and
        // left it there.
        if (blocker.gain == gainBefore && gainBefore == 1.0f)
            ++held;
        else
            ++fading;
    }
    // The hold lasts about 182 ms at 48 kHz and the fade about 10 ms. The fade may differ by one
    // sample.
    EXPECT_EQ (held, 8734);
    EXPECT_LE (fading, 486);
    EXPECT_GE (fading, 485);
    EXPECT_EQ (blocker.state, 0.0f);
    const float z = 0.123f;
    EXPECT_EQ (blocker.step (z, m.unit.chorus.dcCoef, 0.0f), z) << "and passes the signal unchanged afterwards";
}

TEST (ModulationUnit, StereoZeroModulatesBothSidesAlike)
{
    FxTest::Noise noise;
    for (const auto t : { Type::chorusType, Type::flangerType, Type::phaserType })
        for (const float s : { 0.0f, 1.0f })
        {
            Modulation m (modValues ({ { type, (float) t }, { stereo, s }, { depth, 1.0f }, { fb, 0.4f } }));
            bool alike = true;
            for (int i = 0; i < 20000; ++i)
            {
                const float x = noise.next();
                const auto out = m.step (x, x);
                alike = alike && FxTest::sameBits (out.left, out.right);
            }
            // At stereo 0 every sample must match bit for bit; at stereo 1 a single difference is
            // enough.
            EXPECT_EQ (alike, s == 0.0f) << "type " << t << ", stereo " << s;
        }
}

TEST (ModulationUnit, ATypeSwitchLeavesTheIdleKernelsAloneAndTheChorusSweepJumps)
{
    Modulation m (modValues ({ { type, Type::chorusType }, { depth, 0.4f }, { fb, 0.3f } }));
    FxTest::Noise noise;
    const auto play = [&] (int n)
    {
        for (int i = 0; i < n; ++i)
            m.step (0.4f * noise.next(), 0.4f * noise.next());
    };
    play (3000);
    // These are copies, so they keep the state from before the switch while the kernels run on.
    const auto chorusLine = m.unit.chorus.lineL;
    const double chorusPhase = m.unit.chorus.lfoPhase;
    const auto phaserStage = m.unit.phaser.stagesL[2].state;
    const auto flangerLine = m.unit.flanger.lineR;

    // The unit swaps kernels between fading out and fading in. The loop stops at the first
    // FadingIn it sees, so an earlier fade must be over before the next switch.
    const auto untilTheSilentPoint = [&]
    {
        while (m.unit.fadeState != FxUnit::FadingIn)
            play (1);
    };
    m.set (type, Type::flangerType);
    untilTheSilentPoint();
    EXPECT_EQ (m.unit.type, Type::flangerType);
    const auto chorusAtSwitch = m.unit.chorus.lineL;
    const double phaseAtSwitch = m.unit.chorus.lfoPhase;
    play (3000);
    EXPECT_TRUE (FxTest::sameBits (m.unit.chorus.lineL, chorusAtSwitch)) << "the idle chorus is left alone";
    EXPECT_EQ (m.unit.chorus.lfoPhase, phaseAtSwitch);
    // The chorus went on playing during the fade-out, so its state at the swap differs from the
    // copy taken before it.
    EXPECT_FALSE (FxTest::sameBits (m.unit.chorus.lineL, chorusLine));
    EXPECT_NE (chorusPhase, phaseAtSwitch);
    EXPECT_EQ (m.unit.phaser.stagesL[2].state, phaserStage);
    EXPECT_FALSE (FxTest::sameBits (m.unit.flanger.lineR, flangerLine)) << "the flanger runs";

    // Back to the chorus with a new depth: its sweep starts at the new target at once.
    m.set (depth, 1.0f);
    play (3000);
    m.set (type, Type::chorusType);
    untilTheSilentPoint();
    play (1);
    // The same limit as in the sweep test. 0.0204f is widened from float so that the result agrees
    // to within 1e-9.
    const double target = std::min ((double) 0.0204f / (kTwoPi * m.unit.chorus.rate), 0.006) * 48000.0;
    EXPECT_EQ (m.unit.chorus.depth, 1.0f);
    EXPECT_NEAR (m.unit.chorus.sweep, target, 1e-9);
}

TEST (ModulationUnit, TheLinesFollowTheRate)
{
    struct Case
    {
        double rate;
        std::size_t bytes;
    };
    // The lines hold 40 ms and 20 ms, at 8 bytes a sample for both channels: (1920 + 960) * 8 =
    // 23040 at 48 kHz and 21168 at 44.1 kHz.
    for (const auto c : { Case { 48000.0, 23040u }, Case { 44100.0, (1764u + 882u) * 8u } })
    {
        ModulationFxUnit unit;
        EXPECT_EQ (unit.heapBytes(), 0u);
        unit.prepare (c.rate, 512);
        EXPECT_EQ (unit.heapBytes(), c.bytes) << c.rate;
    }
}

TEST (ModulationUnit, TheFlangerReportsItsTailAndTheOthersNone)
{
    juce::ScopedNoDenormals noDenormals;
    Modulation m (modValues ({ { type, Type::flangerType }, { fb, 0.8f }, { mix, 0.5f } }));
    for (int i = 0; i < 2000; ++i)
        m.step (0.5f, -0.5f);
    EXPECT_GT (m.unit.hiddenTailLevel(), 0.3f);
    // One second of silence lets the feedback loop run down from above 0.3 to below 1e-6.
    for (int i = 0; i < 48000; ++i)
        m.step (0.0f, 0.0f);
    EXPECT_LT (m.unit.hiddenTailLevel(), 1e-6f);

    Modulation chorus (modValues ({ { type, Type::chorusType }, { fb, 0.6f } }));
    for (int i = 0; i < 2000; ++i)
        chorus.step (0.5f, -0.5f);
    EXPECT_EQ (chorus.unit.hiddenTailLevel(), 0.0f);
}
// The chorus block reads a stretch of its lines before writing it: at every rate, with the widest
// swing (slowest rate, full depth, a sweep still gliding) and feedback, it gives what the samples
// one by one give.
TEST (ModulationUnit, TheChorusBlockMatchesItsSamplesAtEveryRate)
{
    juce::ScopedNoDenormals noDenormals;
    for (const double sampleRate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sampleRate);
        ChorusFx perSample, block;
        for (auto* c : { &perSample, &block })
        {
            c->prepare (sampleRate, 0.001f);
            c->rate = 0.05f;
            c->depth = 0.3f;
            c->feedback = 0.7f;
            c->mix = 0.5f;
            c->stereo = 0.7f;
        }
        FxTest::Noise noise;
        std::vector<float> l (4096), r (4096);
        for (int round = 0; round < 6; ++round)
        {
            if (round == 2)
                perSample.depth = block.depth = 1.0f; // the sweep glides out to its widest
            for (size_t i = 0; i < l.size(); ++i)
            {
                l[i] = 0.5f * noise.next();
                r[i] = 0.5f * noise.next();
            }
            // The sample-by-sample kernel works on copies, because processBlock overwrites l and r
            // in place. Both kernels keep their state from round to round, so an early difference
            // would carry on.
            auto pl = l, pr = r;
            for (size_t i = 0; i < l.size(); ++i)
            {
                const auto out = perSample.process (pl[i], pr[i]);
                pl[i] = out.left;
                pr[i] = out.right;
            }
            for (size_t i = 0; i < l.size(); i += 512)
                block.processBlock (l.data() + i, r.data() + i, 512);
            EXPECT_TRUE (FxTest::sameBits (pl, l) && FxTest::sameBits (pr, r)) << "round " << round;
        }
    }
}

} // namespace
