/*
 * Checks the reverb by feeding it impulses, noise and silence and measuring what comes back: decay
 * time, pre-delay, mix, stereo spread, low cut, memory and long-term level. The Reverb rig starts
 * a unit from a value array and keeps its state between calls, so a test can build up a tail,
 * change one frame with set and listen to what remains. Later tests run two reverbs side by side
 * on the same input and demand identical bits from blocks and single samples, or from clean and
 * spoiled delay lines. The final one steps the bare FdnCore and follows its modulated delay.
 */
#include "support/FxUnitRig.h"

#include "dsp/fx/ReverbFxUnit.h"
#include "support/Signal.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <limits>

namespace
{
using FxTest::handOver;
using FxTest::Values;

constexpr FxKind kReverb = FxKind::Reverb;
// Positions in the value array for kReverb, passed as they are to withPlain and setPlain, so the
// order must be that of the effect's own frames.
enum Frame
{
    mode = 0,
    size,
    mix,
    damping,
    width,
    shimmer,
    preDelay,
    lowCut
};

Values reverbValues (std::initializer_list<std::pair<Frame, float>> plain)
{
    return FxTest::withPlain (kReverb, plain);
}

struct Reverb
{
    ReverbFxUnit unit;
    Values values;

    explicit Reverb (const Values& v, double rate = 48000.0) : values (v) { FxTest::start (unit, v, rate); }

    // Hands the whole array over again with one frame changed. The change may glide or wait for a
    // fade, so tests process some samples before they judge it.
    void set (Frame k, float plain)
    {
        FxTest::setPlain (values, kReverb, k, plain);
        handOver (unit, values);
    }

    // Feeds the same mono signal to both sides and returns the left output; the right one is
    // copied out only if asked for. The unit is not reset, so a second call hears the tail of the
    // first.
    std::vector<float> run (const std::vector<float>& in, std::vector<float>* right = nullptr)
    {
        std::vector<float> left (in);
        std::vector<float> r (in);
        for (size_t i = 0; i < in.size(); ++i)
        {
            const auto out = unit.process (left[i], r[i]);
            left[i] = out.left;
            r[i] = out.right;
        }
        if (right != nullptr)
            *right = r;
        return left;
    }
};

// The length must be at least 1, since the first sample is written without a check.
std::vector<float> impulse (size_t n, float height = 1.0f)
{
    std::vector<float> x (n, 0.0f);
    x[0] = height;
    return x;
}

// The source starts afresh from the seed at each call. A test that needs noise running on without
// repeating keeps its own FxTest::Noise or changes the seed.
std::vector<float> noise (size_t n, float level, std::uint32_t seed = 5u)
{
    FxTest::Noise source { seed };
    std::vector<float> x (n);
    for (auto& v : x)
        v = level * source.next();
    return x;
}

// Fourth-order Butterworth low-pass (two sections) in double, for looking at the low band.
std::vector<double> lowBand (const std::vector<float>& x, double hz, double rate)
{
    std::vector<double> y (x.begin(), x.end());
    // The two Q values are the pole pairs of a fourth-order Butterworth. Each section filters the
    // output of the one before, from cleared state.
    for (const double q : { 0.5411961, 1.3065630 })
    {
        const double w = 2.0 * 3.141592653589793 * hz / rate;
        const double alpha = std::sin (w) / (2.0 * q), c = std::cos (w), a0 = 1.0 + alpha;
        const double b0 = (1.0 - c) * 0.5 / a0, b1 = (1.0 - c) / a0, a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double s1 = 0.0, s2 = 0.0;
        for (auto& v : y)
        {
            // Transposed direct form II. The last coefficient of the numerator equals b0, so b0
            // serves in s2 as well.
            const double out = b0 * v + s1;
            s1 = b1 * v - a1 * out + s2;
            s2 = b0 * v - a2 * out;
            v = out;
        }
    }
    return y;
}

// T60 from the slope of the backward-integrated energy between -5 and -25 dB.
double decayTime (const std::vector<double>& h, double rate)
{
    std::vector<double> energy (h.size());
    double sum = 0.0;
    // Summing from the end makes energy[i] all that is still to come after i, a smooth falling
    // curve. The index is unsigned, so it is tested before it is lowered.
    for (size_t i = h.size(); i-- > 0;)
    {
        sum += h[i] * h[i];
        energy[i] = sum;
    }
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int count = 0;
    for (size_t i = 0; i < h.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / energy[0]);
        // Leaves out the onset above -5 dB and the late part below -25 dB, where the cut-off end
        // of the response bends the curve. Trailing silence gives minus infinity and is skipped
        // too.
        if (db > -5.0 || db < -25.0)
            continue;
        const double t = (double) i / rate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++count;
    }
    // Least-squares slope in dB per second. A slope of -29.1 stretches to a 60 dB fall in 60 /
    // 29.1 = 2.06 s.
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return -60.0 / slope;
}

TEST (ReverbUnit, HallDecayBelowOneKilohertz)
{
    juce::ScopedNoDenormals noDenormals;
    Reverb reverb (reverbValues ({ { mode, 1.0f }, { size, 0.55f }, { mix, 1.0f } }));
    const auto in = impulse (5 * 48000);
    auto out = reverb.run (in);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] -= 0.5f * in[i]; // the wet signal alone
    // The low-pass keeps the band the test is about, as the highs may die away at another pace.
    // The 20 percent margin accepts 1.65 to 2.47 s.
    const double t60 = decayTime (lowBand (out, 1000.0, 48000.0), 48000.0);
    std::cout << "[ T60 ] " << t60 << "\n";
    EXPECT_NEAR (t60, 2.06, 0.2 * 2.06);
}

TEST (ReverbUnit, TheWetSignalWaitsForThePreDelay)
{
    juce::ScopedNoDenormals noDenormals;
    Reverb reverb (reverbValues ({ { mix, 1.0f }, { preDelay, 50.0f } }));
    const auto out = reverb.run (impulse (24000));
    // 50 ms at 48 kHz is 2400 samples. The wet signal must be exactly zero through sample 2400
    // itself, so the first echo comes at 2401 or later.
    const int delay = 2400;
    EXPECT_EQ (out[0], 0.5f) << "the dry half is not delayed";
    for (int i = 1; i <= delay; ++i)
        ASSERT_EQ (out[(size_t) i], 0.0f) << "sample " << i;
    EXPECT_GT (CQ7Test::peak (out, (size_t) delay + 1), 0.0f);
}

TEST (ReverbUnit, MixSetsTheDryAndWetShares)
{
    juce::ScopedNoDenormals noDenormals;
    const auto in = noise (9600, 0.5f);
    Reverb full (reverbValues ({ { mix, 1.0f } }));
    Reverb none (reverbValues ({ { mix, 0.0f } }));
    Reverb half (reverbValues ({ { mix, 0.5f } }));
    const auto outFull = full.run (in);
    const auto outNone = none.run (in);
    const auto outHalf = half.run (in);

    EXPECT_TRUE (FxTest::sameBits (outNone, in)) << "mix 0 is the dry signal";
    EXPECT_GT (none.unit.hiddenTailLevel(), 0.0f) << "mix 0 still runs the network";
    // Equal tail levels show that the mix acts after the network and does not change what it is
    // fed.
    EXPECT_EQ (none.unit.hiddenTailLevel(), full.unit.hiddenTailLevel());
    float wetPeak = 0.0f;
    for (size_t i = 0; i < in.size(); ++i)
    {
        // At full mix the output is half the dry signal plus the whole wet one, so this leaves the
        // wet signal. The dry share is 1 - mix / 2, which at 0.5 gives 0.75 dry and 0.5 wet.
        const float wet = outFull[i] - 0.5f * in[i];
        wetPeak = std::max (wetPeak, std::abs (wet));
        ASSERT_NEAR (outHalf[i], 0.75f * in[i] + 0.5f * wet, 1e-5f) << "sample " << i;
    }
    // Without an audible wet signal the comparison above would pass on the dry part alone.
    EXPECT_GT (wetPeak, 0.01f);
}

TEST (ReverbUnit, AModeChangeClearsTheTailOtherChangesKeepIt)
{
    juce::ScopedNoDenormals noDenormals;
    struct Row
    {
        const char* name;
        Frame frame;
        float value;
        bool clears;
    };
    const Row rows[] = {
        { "mode", mode, 2.0f, true },
        { "damping", damping, 0.1f, false },
        { "width", width, 0.2f, false },
        { "pre-delay", preDelay, 30.0f, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Reverb reverb (reverbValues ({ { mix, 1.0f } }));
        reverb.run (noise (24000, 0.5f));
        reverb.set (row.frame, row.value);
        reverb.run (std::vector<float> (480, 0.0f)); // the silent point of a discrete change
        std::vector<float> right;
        // The input is silent here, so whatever comes out is tail from before the change.
        const auto left = reverb.run (std::vector<float> (4800, 0.0f), &right);
        if (row.clears)
        {
            EXPECT_TRUE (CQ7Test::allZero (left));
            EXPECT_TRUE (CQ7Test::allZero (right));
            EXPECT_EQ (reverb.unit.hiddenTailLevel(), 0.0f);
        }
        else
        {
            EXPECT_GT (CQ7Test::peak (left), 1e-3f);
        }
    }
}

TEST (ReverbUnit, AMonoInputComesOutInStereo)
{
    juce::ScopedNoDenormals noDenormals;
    Reverb reverb (reverbValues ({ { mix, 1.0f } }));
    std::vector<float> right;
    const auto left = reverb.run (noise (9600, 0.5f), &right);
    float difference = 0.0f;
    for (size_t i = 0; i < left.size(); ++i)
        difference = std::max (difference, std::abs (left[i] - right[i]));
    // Both inputs are the same, so any difference between the sides is made by the reverb itself.
    EXPECT_GT (difference, 0.01f);
}

TEST (ReverbUnit, TheLowCutGlidesDownThenFadesOut)
{
    juce::ScopedNoDenormals noDenormals;
    Reverb reverb (reverbValues ({ { lowCut, 500.0f }, { mix, 1.0f } }));
    // A reference into the running unit, so the checks below see its fields change as samples are
    // processed.
    auto& fx = reverb.unit.reverb;
    EXPECT_TRUE (fx.lowCutActive);
    EXPECT_EQ (fx.lowCutHz, (double) fx.lowCutTargetHz) << "the first values take effect at once";
    EXPECT_NEAR (fx.lowCutHz, 500.0, 0.5);
    reverb.run (noise (4800, 0.2f));

    reverb.set (lowCut, 20.0f);
    double previous = fx.lowCutHz;
    int atTarget = -1, off = -1;
    for (int i = 0; i < 48000 && off < 0; ++i)
    {
        reverb.unit.process (0.0f, 0.0f);
        ASSERT_LE (fx.lowCutHz, previous) << "sample " << i;
        previous = fx.lowCutHz;
        // The corner lands on exactly 20.0, so an equality test finds the sample. It comes before
        // the fade check because the fade may already start on that sample.
        if (atTarget < 0 && fx.lowCutHz == 20.0)
            atTarget = i;
        if (atTarget < 0)
        {
            ASSERT_EQ (fx.lowCutFade, 1.0f) << "fully in while it glides, sample " << i;
        }
        if (! fx.lowCutActive)
            off = i;
    }
    ASSERT_GT (atTarget, 2400) << "the corner follows the frame's glide";
    // Both ends count: a corner that arrives at sample 3000 and a filter that goes off at 3479
    // make 480 samples, 10 ms at 48 kHz.
    EXPECT_EQ (off - atTarget + 1, 480) << "then fades out over 10 ms, from the sample that reached 20 Hz";
    EXPECT_EQ (fx.lowCutDesignedHz, 0.0);

    // Right after a reset the same change takes effect at once.
    reverb.set (lowCut, 500.0f);
    reverb.run (noise (9600, 0.2f));
    ASSERT_TRUE (fx.lowCutActive);
    // The reset is what makes the next hand-over jump; the checks after it follow without a single
    // processed sample.
    reverb.unit.resetRunState(); // clears the signal state (resetUnit); the values snap
    reverb.set (lowCut, 20.0f);
    EXPECT_FALSE (fx.lowCutActive) << "the first update after a reset jumps";
    EXPECT_EQ (fx.lowCutFade, 0.0f);
}

TEST (ReverbUnit, HoldTimeAndHeapFollowThePreDelayAndTheRate)
{
    struct Row
    {
        float preDelayMs;
        float hold;
    };
    // The hold is a quarter of a second plus the pre-delay: 200 ms gives 0.25 + 0.2 = 0.45 s.
    for (const auto& row : { Row { 0.0f, 0.25f }, Row { 200.0f, 0.45f }, Row { 100.0f, 0.35f } })
    {
        SCOPED_TRACE (row.preDelayMs);
        Reverb reverb (reverbValues ({ { preDelay, row.preDelayMs } }));
        EXPECT_FLOAT_EQ (reverb.unit.silenceHoldSeconds(), row.hold);
    }

    Reverb at48 (reverbValues ({}), 48000.0);
    // An exact byte count, so any change to the size of a buffer has to be entered here.
    EXPECT_EQ (at48.unit.heapBytes(), (size_t) 295388);
    // Samples for one channel: 180 ms for the shimmer line and 250 ms for the pre-delay, which at
    // 44.1 kHz makes 7938 and 11025. The pre-delay line thus has room beyond the 200 ms used
    // above.
    EXPECT_EQ (at48.unit.reverb.shimmerBuffer[0].size(), (size_t) 8640);
    EXPECT_EQ (at48.unit.reverb.preDelayBuffer[0].size(), (size_t) 12000);
    Reverb at44 (reverbValues ({}), 44100.0);
    EXPECT_EQ (at44.unit.reverb.shimmerBuffer[1].size(), (size_t) 7938);
    EXPECT_EQ (at44.unit.reverb.preDelayBuffer[1].size(), (size_t) 11025);
}

TEST (ReverbUnit, FullShimmerStaysBoundedUnderNoise)
{
    juce::ScopedNoDenormals noDenormals;
    for (const float voicing : { 1.0f, 3.0f })
    {
        SCOPED_TRACE (voicing == 3.0f ? "Shimmer voicing" : "Hall voicing");
        Reverb reverb (reverbValues ({ { mode, voicing }, { shimmer, 1.0f }, { size, 1.0f }, { mix, 1.0f } }));
        reverb.run (impulse (4800));
        const int seconds = 30;
        std::vector<float> peaks;
        // One source for all 30 seconds, so the noise runs on and does not repeat every second.
        FxTest::Noise source { 77u };
        for (int s = 0; s < seconds; ++s)
        {
            std::vector<float> in (48000);
            for (auto& v : in)
                v = 0.5f * source.next();
            std::vector<float> right;
            const auto left = reverb.run (in, &right);
            ASSERT_TRUE (CQ7Test::allFinite (left) && CQ7Test::allFinite (right)) << "second " << s;
            peaks.push_back (std::max (CQ7Test::peak (left), CQ7Test::peak (right)));
        }
        // Compares the loudest second of the first ten with the loudest of the last ten. A loop
        // gaining even slightly per pass would pull them apart, while a level that has settled
        // stays within the factor of two.
        const float first = *std::max_element (peaks.begin(), peaks.begin() + 10);
        const float last = *std::max_element (peaks.end() - 10, peaks.end());
        std::cout << "[ shimmer ] peak over seconds 0-10: " << first << ", over seconds 20-30: " << last << "\n";
        EXPECT_LT (last, 20.0f);
        EXPECT_LT (last, 2.0f * first) << "the level does not keep growing";
    }
}

// Whole blocks of any length give the bits that sample-by-sample processing gives, with and
// without shimmer, pre-delay and low cut, across a reset.
TEST (ReverbUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    juce::ScopedNoDenormals noDenormals;
    struct Row
    {
        const char* name;
        Values values;
        double rate = 48000.0;
    };
    // The low rates give line taps shorter than a modulation segment.
    const Row rows[] = {
        { "Hall defaults", reverbValues ({}) },
        { "Room at size 0 with pre-delay", reverbValues ({ { mode, 0.0f }, { size, 0.0f }, { preDelay, 35.0f } }) },
        { "Plate with low cut", reverbValues ({ { mode, 2.0f }, { lowCut, 300.0f }, { width, 0.4f } }) },
        { "Shimmer voicing with shimmer", reverbValues ({ { mode, 3.0f }, { shimmer, 0.6f }, { mix, 0.5f } }) },
        { "Room at size 0, 8 kHz", reverbValues ({ { mode, 0.0f }, { size, 0.0f } }), 8000.0 },
        { "Room at size 0, 2 kHz", reverbValues ({ { mode, 0.0f }, { size, 0.0f } }), 2000.0 },
        { "Hall at 192 kHz", reverbValues ({ { size, 0.8f } }), 192000.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Reverb perSample (row.values, row.rate), steady (row.values, row.rate);
        std::uint32_t seed = 3u;
        for (int round = 0; round < 2; ++round)
        {
            const auto left = noise (40000, 0.4f, 9u + (std::uint32_t) round);
            auto right = left;
            // The right side is the left one backwards, so the channels differ and a swap between
            // them would show.
            std::reverse (right.begin(), right.end());
            auto la = left, ra = right;
            for (size_t i = 0; i < la.size(); ++i)
            {
                const auto out = perSample.unit.process (la[i], ra[i]);
                la[i] = out.left;
                ra[i] = out.right;
            }
            auto lb = left, rb = right;
            for (int i = 0; i < (int) lb.size();)
            {
                // A small generator with wrapping 32-bit arithmetic picks the block lengths, 1 to
                // 600, the same ones in every run. The last block is cut to what is left.
                seed = seed * 1664525u + 1013904223u;
                const int m = std::min ((int) lb.size() - i, 1 + (int) ((seed >> 8) % 600));
                // processSteady is called directly here, so the test sets this flag itself before
                // each block.
                steady.unit.ran = true;
                steady.unit.processSteady (lb.data() + i, rb.data() + i, m);
                i += m;
            }
            EXPECT_TRUE (FxTest::sameBits (la, lb) && FxTest::sameBits (ra, rb)) << "round " << round;
            // The tail level is no part of the output, so it needs a comparison of its own.
            EXPECT_TRUE (FxTest::sameBits (perSample.unit.reverb.tailLevel, steady.unit.reverb.tailLevel));
            // Both are reset alike, so the second round checks that a reset brings blocks and
            // samples back to the same state.
            perSample.unit.resetUnit();
            steady.unit.resetUnit();
        }
    }
}

// The tail level of a block, worked out eight samples at a time, is the level sample by sample
// after every block of any length: through a burst, through the decay after it (where the level
// carried into the eight outweighs their own peaks) and with NaN in the wet signal, which the
// level passes over.
TEST (ReverbUnit, TheTailLevelOfEveryBlockIsTheLevelSampleBySample)
{
    juce::ScopedNoDenormals noDenormals;
    struct Row
    {
        const char* name;
        int nanAt; // -1: none
    };
    const Row rows[] = { { "burst and decay", -1 }, { "NaN in the burst", 1500 } };
    // Lengths just under, at and just over multiples of eight reach the leftover samples as well
    // as the groups of eight.
    const int sizes[] = { 1, 7, 8, 9, 15, 16, 17, 64, 100, 256 };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ReverbFx::Settings settings;
        settings.mode = 2.0f;
        settings.preDelayMs = 14.0f;
        ReverbFx perSample, blocks;
        for (auto* fx : { &perSample, &blocks })
        {
            fx->prepare (48000.0);
            fx->apply (settings);
        }
        auto left = noise (24000, 0.5f, 21u);
        std::fill (left.begin() + 3000, left.end(), 0.0f);
        if (row.nanAt >= 0)
            left[(size_t) row.nanAt] = std::numeric_limits<float>::quiet_NaN();
        auto right = left;
        // The copy is made after the NaN is placed and only the burst is reversed, so a NaN at
        // 1500 on the left sits at 1499 on the right.
        std::reverse (right.begin(), right.begin() + 3000);
        int mismatches = 0;
        for (int i = 0, k = 0; i < (int) left.size(); ++k)
        {
            const int m = std::min ((int) left.size() - i, sizes[k % (int) std::size (sizes)]);
            // Fresh copies for each block keep the input whole, even where processBlock writes its
            // output over them.
            std::vector<float> l (left.begin() + i, left.begin() + i + m), r (right.begin() + i, right.begin() + i + m);
            for (int j = 0; j < m; ++j)
                perSample.process (l[(size_t) j], r[(size_t) j]);
            blocks.processBlock (l.data(), r.data(), m);
            mismatches += FxTest::sameBits (perSample.tailLevel, blocks.tailLevel) ? 0 : 1;
            i += m;
        }
        EXPECT_EQ (mismatches, 0);
        // Rules out a match of two levels that are both zero or both NaN.
        EXPECT_GT (blocks.tailLevel, 0.0f);
    }
}

// Resting on no pre-delay, the lines are not written; a pre-delay that starts again must read only
// what it heard since. Spoiling every cell of one reverb's lines at rest must change nothing, in
// blocks (steady ones where nothing glides) or sample by sample.
TEST (ReverbUnit, APreDelayLeavingRestReadsOnlyWhatItHeardSince)
{
    juce::ScopedNoDenormals noDenormals;
    // Takes its input by value, works in place and returns left followed by right, so one
    // comparison covers both channels.
    const auto run = [] (Reverb& reverb, std::vector<float> left, int block)
    {
        auto right = left;
        std::reverse (right.begin(), right.end());
        auto& unit = reverb.unit;
        for (int i = 0; i < (int) left.size(); i += block)
        {
            const int m = std::min (block, (int) left.size() - i);
            // Steady blocks are used only while no value glides and no fade runs; otherwise the
            // same stretch goes sample by sample.
            if (block > 1 && unit.activeGlides == 0 && unit.fadeState == FxUnit::Idle)
            {
                unit.ran = true;
                unit.processSteady (left.data() + i, right.data() + i, m);
                continue;
            }
            for (int j = i; j < i + m; ++j)
            {
                const auto out = unit.process (left[(size_t) j], right[(size_t) j]);
                left[(size_t) j] = out.left;
                right[(size_t) j] = out.right;
            }
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };
    for (const int block : { 1, 128 })
    {
        SCOPED_TRACE (block);
        Reverb clean (reverbValues ({ { mix, 1.0f } })), spoiled (reverbValues ({ { mix, 1.0f } }));
        std::uint32_t seed = 21u;
        // Every delay above zero is preceded by zero, so each one starts from rest, from 0.1 ms,
        // under five samples, up to the full 200 ms.
        for (const float ms : { 0.0f, 150.0f, 0.0f, 3.0f, 0.0f, 0.1f, 0.0f, 200.0f })
        {
            SCOPED_TRACE (ms);
            // The lines are spoiled only at rest and before the new value is set. A single stale
            // cell read afterwards would bring 1e6 into the output and break the match.
            if (clean.unit.reverb.preDelayCurrent == 0.0f)
                for (auto& line : spoiled.unit.reverb.preDelayBuffer)
                    std::fill (line.begin(), line.end(), 1.0e6f);
            clean.set (preDelay, ms);
            spoiled.set (preDelay, ms);
            // Long enough for the pre-delay to slew all the way (200 ms at a quarter sample per sample).
            const auto in = noise (48000, 0.3f, seed++);
            ASSERT_TRUE (FxTest::sameBits (run (clean, in, block), run (spoiled, in, block)));
            // 200 ms is 9600 samples and takes 38400 to slew, within the 48000 given. Landing
            // exactly on the target matters, since the next pass tests for rest with an equality
            // against zero.
            EXPECT_EQ (clean.unit.reverb.preDelayCurrent, clean.unit.reverb.preDelayTarget);
        }
    }
}

// The modulated read moves in straight segments between exact points of its sine: the delay it
// reads at stays within a hair of the sine at every sample, so the tail neither zips nor steps.
TEST (ReverbUnit, TheLineModulationFollowsItsSine)
{
    FdnCore core;
    core.prepare (48000.0);
    // The swing in samples of delay. The fixed part of the line's length beyond its whole-sample
    // tap is taken off later, which leaves only the movement.
    const double depth = (double) core.modDepth * core.modScale;
    const double fraction = core.length[2] - (double) core.tapDelay[2];
    double phase = 0.0;
    double worst = 0.0;
    // Seven seconds at 0.17 Hz are 1.19 turns, so the check covers a whole cycle of the sine.
    for (int i = 0; i < 48000 * 7; ++i)
    {
        core.step (0.0f);
        phase += 0.17 / 48000.0;
        // Line 2 moves with the cosine; the step just taken used the segment this many samples along.
        const int along = FdnCore::kModSegment - core.modCountdown - 1;
        const double a = (double) (core.allpassFrom[2] + (float) along * core.allpassSlope[2]);
        // Turns the all-pass coefficient back into the delay it stands for: a coefficient of 1/3
        // is a delay of (2/3) / (4/3) = 0.5 samples.
        const double h = (1.0 - a) / (1.0 + a);
        worst = std::max (worst, std::abs (h - fraction - std::cos (2.0 * 3.141592653589793 * phase) * depth));
    }
    EXPECT_LT (worst, 1e-6) << "in samples of delay";
}
} // namespace
