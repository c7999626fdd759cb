/*
 * Checks the tempo-synced stereo delay through its output and through its read positions, peak
 * counter and buffer sizes. The Delay helper owns a unit with its settings, prepares it once and
 * hands the settings over again after each change, so a change in mid-signal takes the same path
 * as the first set. The dry input passes in full beside the repeats even at a mix of 1. Searches
 * for a repeat therefore start at sample 1, and the wet signal is found by subtracting the input.
 */
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/DelayFxUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>

namespace
{
using FxTest::Values;

constexpr FxKind kDelay = FxKind::Delay;
// Indices into the delay's values; the order must stay that of its frames.
enum Frame
{
    time = 0,
    width,
    fb,
    mix,
    lowCut,
    highCut,
    pingPong,
    wow,
    flutter
};
// Plain values of the time frame. In quarter-note beats n16 is 0.25, n8 0.5, n8d 0.75, n4 1, n4d
// 1.5 and n2 2.
enum Note
{
    n16 = 0,
    n8,
    n8d,
    n4,
    n4d,
    n2
};

constexpr double kTwoPi = 6.283185307179586;

Values delayValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kDelay, plain);
}

// Keeps the unit together with the settings and tempo it was last given. To change the tempo while
// it plays, write bpm and call handOver.
struct Delay
{
    DelayFxUnit unit;
    Values values;
    double bpm;
    double rate;

    explicit Delay (const Values& v, double tempo = 120.0, double sampleRate = 48000.0)
        : values (v), bpm (tempo), rate (sampleRate)
    {
        unit.prepare (rate, 512);
        handOver();
    }

    // Used at the start and after each change. It does not reset the unit, so new settings meet
    // the repeats already in the lines.
    void handOver()
    {
        unit.setTargets (values.data(), bpm, rate, false);
        unit.applyCurrent();
        unit.setOversample (1);
    }

    void set (Frame k, float plain)
    {
        FxTest::setPlain (values, kDelay, k, plain);
        handOver();
    }

    FxUnit::Stereo step (float left, float right) { return unit.process (left, right); }

    // Runs the inputs; the outputs replace them.
    void run (std::vector<float>& left, std::vector<float>& right)
    {
        // The size of left sets the count, so right must be at least as long.
        for (size_t i = 0; i < left.size(); ++i)
        {
            const auto out = step (left[i], right[i]);
            left[i] = out.left;
            right[i] = out.right;
        }
    }
};

std::vector<float> impulse (size_t n)
{
    std::vector<float> x (n, 0.0f);
    // Written without a check, so n must be at least 1.
    x[0] = 1.0f;
    return x;
}

std::vector<float> sine (size_t n, double hz, float level, double rate = 48000.0)
{
    std::vector<float> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = level * (float) std::sin (kTwoPi * hz * (double) i / rate);
    return x;
}

// Sum of squares over from up to but not including to, which must lie within x.
float energy (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return (float) sum;
}

TEST (DelayUnit, AQuarterNoteAt120LandsOnItsSamples)
{
    Delay delay (delayValues ({ { time, n4 }, { mix, 1.0f } }));
    // A quarter at 120 BPM lasts 0.5 s, 24000 samples at 48 kHz; three quarters of that are 18000.
    auto left = impulse (60000), right = impulse (60000);
    delay.run (left, right);

    EXPECT_EQ (left[24000], 1.0f) << "the first repeat is the unfiltered input";
    EXPECT_EQ (right[18000], 1.0f) << "the right side repeats after three quarters of the time";
    // Sample 0 holds the dry impulse and is skipped. With a limit of 0, even a faint positive
    // sample ahead of the repeat would be found.
    EXPECT_EQ (CQ7Test::firstAbove (left, 0.0f, 1), 24000);
    EXPECT_EQ (CQ7Test::firstAbove (right, 0.0f, 1), 18000);
    EXPECT_EQ (delay.unit.delay.delaySamples, 24000.0);
    EXPECT_EQ (delay.unit.delay.peakPeriod, 25264);
    // The hold is half as long again as the 0.5 s between repeats, so it outlasts the gap from one
    // to the next.
    EXPECT_FLOAT_EQ (delay.unit.silenceHoldSeconds(), 0.75f);
}

TEST (DelayUnit, PingPongRepeatsAlternateSides)
{
    juce::ScopedNoDenormals noDenormals;
    Delay delay (delayValues ({ { time, n8 }, { mix, 1.0f }, { fb, 0.5f }, { pingPong, 1.0f } }));
    const size_t d = 12000;
    auto left = impulse (4 * d), right = impulse (4 * d);
    // Replaces the full impulses, so that the mono sum is 0.5 + 0.5, scaled by 0.7071 in the first
    // repeat.
    left[0] = right[0] = 0.5f;
    delay.run (left, right);

    // A window instead of one sample, since a repeat that has been round the feedback path need
    // not fall on a single sample. The callers keep at 200 or more away from both ends.
    const auto around = [&] (const std::vector<float>& x, size_t at) { return energy (x, at - 200, at + 200); };
    EXPECT_NEAR (left[d], 0.5f * 2.0f * 0.70710677f, 1e-6f) << "the mono sum, on the left only";
    EXPECT_EQ (around (right, d), 0.0f);
    EXPECT_GT (around (right, 2 * d), 0.01f);
    EXPECT_EQ (around (left, 2 * d), 0.0f);
    EXPECT_GT (around (left, 3 * d), 0.001f);
    EXPECT_EQ (around (right, 3 * d), 0.0f);
}

TEST (DelayUnit, TempoAndTimeGiveTheDelay)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        Note note;
        double bpm;
        double samples;
    };
    // A tempo of 20, zero, a negative one or one that is not finite counts as 120 BPM. At 20 BPM a
    // quarter would last 3 s and be cut to 120000 samples, so 24000 shows the fallback and not the
    // length limit. For a valid tempo, n8d at 90 BPM is 0.75 beats of 0.667 s, or 0.5 s.
    const Case cases[] {
        { n4, 120.0, 24000.0 }, { n4, 20.0, 24000.0 },  { n4, 0.0, 24000.0 },   { n4, -90.0, 24000.0 },
        { n4, nan, 24000.0 },   { n4, inf, 24000.0 },   { n4, -inf, 24000.0 },  { n4, 60.0, 48000.0 },
        { n16, 120.0, 6000.0 }, { n8d, 90.0, 24000.0 }, { n2, 40.0, 120000.0 }, { n4d, 150.0, 28800.0 }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "note " << c.note << " at " << c.bpm);
        Delay delay (delayValues ({ { time, (float) c.note } }), c.bpm);
        EXPECT_NEAR (delay.unit.delay.delaySamples, c.samples, 0.01);
    }

    // Three seconds do not fit: 2.5 s, read 9 samples short of the line's end.
    Delay longest (delayValues ({ { time, n2 }, { mix, 1.0f }, { fb, 0.0f } }), 40.0);
    EXPECT_EQ (longest.unit.delay.lineL.size(), 120000u);
    // Longer than the line, so a repeat at the full 120000 samples would also be seen, as a wrong
    // position.
    auto left = impulse (121000), right = impulse (121000);
    longest.run (left, right);
    EXPECT_EQ (CQ7Test::firstAbove (left, 0.0f, 1), 119991);
}

TEST (DelayUnit, ANewTimeGlidesAQuarterSamplePerSample)
{
    Delay delay (delayValues ({ { time, n4 } }));
    // This step gives the read delay its first value, 24000, without a glide. Until then it is
    // unset and there is no old position to glide from.
    delay.step (0.0f, 0.0f);
    delay.set (time, n8);
    int moving = 0;
    double previous = delay.unit.delay.readDelay[0];
    for (int i = 0; i < 60000; ++i)
    {
        delay.step (0.0f, 0.0f);
        const double now = delay.unit.delay.readDelay[0];
        if (now != previous)
        {
            ++moving;
            ASSERT_NEAR (previous - now, 0.25, 1e-9);
        }
        previous = now;
    }
    EXPECT_EQ (previous, 12000.0);
    // From 24000 to 12000 at 0.25 per sample takes 48000 steps; the remaining 12000 passes of the
    // loop show that the position then stays put.
    EXPECT_EQ (moving, 48000);
}

TEST (DelayUnit, WidthZeroMakesBothSidesAlike)
{
    FxTest::Noise noise;
    // Width 1 is the counter-check: the same input on both sides must then come out different,
    // which proves that the comparison can fail.
    for (const float w : { 0.0f, 1.0f })
    {
        Delay delay (delayValues ({ { width, w }, { mix, 0.7f }, { fb, 0.5f } }));
        bool alike = true;
        for (int i = 0; i < 40000; ++i)
        {
            const float x = i < 4000 ? 0.5f * noise.next() : 0.0f;
            const auto out = delay.step (x, x);
            alike = alike && FxTest::sameBits (out.left, out.right);
        }
        EXPECT_EQ (alike, w == 0.0f) << "width " << w;
    }
}

TEST (DelayUnit, MixZeroPassesTheInputWhileTheTailIsReported)
{
    juce::ScopedNoDenormals noDenormals;
    for (const float feedback : { 0.5f, 0.0f })
    {
        SCOPED_TRACE (testing::Message() << "feedback " << feedback);
        Delay delay (delayValues ({ { mix, 0.0f }, { fb, feedback } }));
        FxTest::Noise noise;
        for (int i = 0; i < 12000; ++i)
        {
            const float l = i < 256 ? 0.5f * noise.next() : 0.0f;
            const float r = i < 256 ? 0.5f * noise.next() : 0.0f;
            const auto out = delay.step (l, r);
            ASSERT_TRUE (FxTest::sameBits (out.left, l) && FxTest::sameBits (out.right, r)) << "sample " << i;
        }

        // After the input stops the reported level falls period by period (each period holds one
        // repeat, half as loud as the one before) until a whole period has read only zeros. With
        // feedback that is where the repeats sink below single precision; checked here down to
        // far below any level a chain parks at. Checked at the end of each period.
        while (delay.unit.delay.peakCount != 0)
            delay.step (0.0f, 0.0f);
        // The loop above stopped with peakCount at 0, the start of a period, so each run of
        // peakPeriod steps below covers exactly one period.
        const int period = delay.unit.delay.peakPeriod;
        float previous = delay.unit.hiddenTailLevel();
        EXPECT_GT (previous, 0.1f);
        int periods = 0;
        // Halving once per period, a level of 0.5 needs about 99 periods to reach 1e-30, hence the
        // range of 50 to 150 checked below. The limit of 400 ends the loop if the level stops
        // falling.
        while (delay.unit.hiddenTailLevel() > (feedback > 0.0f ? 1e-30f : 0.0f) && periods < 400)
        {
            for (int i = 0; i < period; ++i)
            {
                const auto out = delay.step (0.0f, 0.0f);
                ASSERT_EQ (out.left, 0.0f);
            }
            const float now = delay.unit.hiddenTailLevel();
            ASSERT_LE (now, previous) << "period " << periods;
            // The first period only has to be no louder than the reading before it. From the
            // second on the level must fall, and 0.75 leaves room around the expected half.
            if (feedback > 0.0f && periods >= 1)
            {
                ASSERT_LT (now, 0.75f * previous) << "period " << periods;
            }
            previous = now;
            ++periods;
        }
        if (feedback > 0.0f)
        {
            EXPECT_GT (periods, 50);
            EXPECT_LT (periods, 150);
        }
        else
        {
            EXPECT_EQ (delay.unit.hiddenTailLevel(), 0.0f);
            EXPECT_EQ (periods, 1) << "the period after the one with the repeat reads only zeros";
        }
    }
}

TEST (DelayUnit, TheLinesHoldTwoAndAHalfSeconds)
{
    struct Case
    {
        double rate;
        std::size_t bytes;
    };
    // Two lines of 2.5 s in 4-byte floats: at 48 kHz 120000 samples * 4 * 2 = 960000 bytes.
    // Nothing is allocated before prepare.
    for (const auto c : { Case { 48000.0, 960000u }, Case { 44100.0, 882000u }, Case { 96000.0, 1920000u } })
    {
        DelayFxUnit unit;
        EXPECT_EQ (unit.heapBytes(), 0u);
        unit.prepare (c.rate, 512);
        EXPECT_EQ (unit.heapBytes(), c.bytes) << c.rate;
    }
}

// The largest sample-to-sample step of the wet signal over a range: a jump in the read position
// shows as a step far above what the modulated sine has anyway.
float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    return CQ7Test::largestStep (x, from, to);
}

TEST (DelayUnit, SwitchingWowOffOrChangingTempoNeverJumpsTheReadPosition)
{
    juce::ScopedNoDenormals noDenormals;
    struct Case
    {
        const char* what;
        bool wowOff;
    };
    for (const auto c : { Case { "wow to 0 with flutter up", true }, Case { "tempo 120 to 60", false } })
    {
        SCOPED_TRACE (c.what);
        // Without feedback there is a single repeat, so the wet signal is one modulated sine and
        // its steps are easy to bound.
        Delay delay (delayValues ({ { mix, 1.0f }, { fb, 0.0f }, { wow, 1.3f }, { flutter, 0.6f } }));
        const size_t n = 4 * 48000;
        const auto in = sine (n, 440.0, 0.5f);
        std::vector<float> wet (n);
        for (size_t i = 0; i < n; ++i)
        {
            if (i == 2 * 48000 + 3917)
            {
                if (c.wowOff)
                {
                    delay.set (wow, 0.0f);
                }
                else
                {
                    // The tempo is not a frame, so set cannot carry it.
                    delay.bpm = 60.0;
                    delay.handOver();
                }
            }
            wet[i] = delay.step (in[i], in[i]).left - in[i];
        }
        const float before = largestStep (wet, 30000, 2 * 48000);
        // The range starts ahead of the switch at sample 99917, so a jump at the switch itself
        // falls inside it.
        const float after = largestStep (wet, 2 * 48000, n);
        // A 440 Hz sine of level 0.5 steps by at most 0.5 * 2 pi * 440 / 48000 = 0.0288, so a
        // value under 0.025 would mean that the wet signal is missing.
        EXPECT_GT (before, 0.025f);
        EXPECT_LT (after, 1.5f * before);
    }

    // Once the wobble has faded out, the oscillators stand still.
    Delay delay (delayValues ({ { wow, 2.0f }, { flutter, 0.5f } }));
    for (int i = 0; i < 1000; ++i)
        delay.step (0.1f, 0.1f);
    // Flutter alone goes to 0 while wow stays at 2, and that is enough to bring modAmount to 0.
    // The 6000 steps, 125 ms, leave time for the fade.
    delay.set (flutter, 0.0f);
    for (int i = 0; i < 6000; ++i)
        delay.step (0.1f, 0.1f);
    const double phase = delay.unit.delay.modPhase[0];
    for (int i = 0; i < 1000; ++i)
        delay.step (0.1f, 0.1f);
    EXPECT_EQ (delay.unit.delay.modPhase[0], phase);
    EXPECT_EQ (delay.unit.delay.modAmount, 0.0f);
    // Stopped oscillators keep the phase they stopped at; it takes this call to bring both back to
    // 0.
    delay.unit.resetModulationPhase();
    EXPECT_EQ (delay.unit.delay.modPhase[0], 0.0);
    EXPECT_EQ (delay.unit.delay.modPhase[1], 0.0);
}

TEST (DelayUnit, ResetSilencesTheRepeatsAndUnsetsTheReadDelays)
{
    Delay delay (delayValues ({ { time, n16 }, { mix, 1.0f }, { fb, 0.8f } }));
    // 10000 samples exceed the 6000 of a sixteenth at 120 BPM, so repeats are already sounding
    // when the reset comes.
    for (int i = 0; i < 10000; ++i)
        delay.step (0.3f, -0.3f);
    delay.unit.resetUnit();
    // A value of -1 marks the read delay and the ping-pong blend as unset.
    EXPECT_EQ (delay.unit.delay.readDelay[0], -1.0);
    EXPECT_EQ (delay.unit.delay.pingPongBlend, -1.0f);
    EXPECT_EQ (delay.unit.hiddenTailLevel(), 0.0f);
    // Runs through more than three delay times, so samples left behind in the lines would come out
    // here.
    for (int i = 0; i < 20000; ++i)
    {
        const auto out = delay.step (0.0f, 0.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }
}
} // namespace
