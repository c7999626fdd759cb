/*
 * Checks the output stage's pure functions against fixed values: soft clip, decibel gains, pan
 * law, and the factors derived from the sample rate. Each table mixes ordinary inputs with
 * out-of-range ones, and NaN where a gain or pan must fall back to its neutral value.
 */
#include "dsp/CQ7SoftClip.h"
#include "engine/CQ7Output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST (BlockMath, SoftClipAndGains)
{
    struct Clip
    {
        float in, out, tolerance;
    };
    // Up to 0.95 the sample must pass unchanged, hence the zero tolerance. Above that it bends
    // towards 1: 0.95 + 0.05 * tanh (1) is 0.98808.
    const Clip clips[] = {
        { 0.95f, 0.95f, 0.0f },    { -0.95f, -0.95f, 0.0f },    { 0.5f, 0.5f, 0.0f },
        { 1.0f, 0.98808f, 2e-5f }, { -1.0f, -0.98808f, 2e-5f },
    };
    for (auto& c : clips)
        EXPECT_NEAR (CQ7SoftClip::apply (c.in), c.out, c.tolerance) << c.in;
    EXPECT_LT (CQ7SoftClip::apply (10.0f), 1.0f);
    EXPECT_GT (CQ7SoftClip::apply (10.0f), 0.999f);
    EXPECT_GT (CQ7SoftClip::apply (-10.0f), -1.0f);

    EXPECT_EQ (CQ7Output::masterTargetGain (0.0f), 1.0f);
    EXPECT_EQ (CQ7Output::masterTargetGain (-59.5f), 0.0f);
    EXPECT_EQ (CQ7Output::masterTargetGain (-80.0f), 0.0f);
    // 20 dB is held at the 12 dB ceiling, 10^(12/20) = 3.981. At the low end the master gain
    // reaches true zero, while levelGain below stops at -36 dB.
    EXPECT_NEAR (CQ7Output::masterTargetGain (20.0f), 3.981072f, 1e-5f);
    EXPECT_NEAR (CQ7Output::masterTargetGain (-6.0f), 0.501187f, 1e-6f);
    EXPECT_EQ (CQ7Output::masterTargetGain (std::numeric_limits<float>::quiet_NaN()), 1.0f);

    EXPECT_NEAR (CQ7Output::levelGain (-36.0f), 0.0158489f, 1e-7f);
    EXPECT_NEAR (CQ7Output::levelGain (-50.0f), 0.0158489f, 1e-7f);
    EXPECT_NEAR (CQ7Output::levelGain (12.0f), 3.981072f, 1e-5f);
    EXPECT_EQ (CQ7Output::levelGain (0.0f), 1.0f);
}

TEST (BlockMath, PanLaw)
{
    struct Case
    {
        float pan, left, right;
    };
    const float sqrt2 = 1.4142135f;
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0f },
        { -1.0f, sqrt2, 0.0f },
        { 1.0f, 0.0f, sqrt2 },
        { 0.5f, sqrt2 * std::cos (0.375f * 3.14159265f), sqrt2 * std::sin (0.375f * 3.14159265f) },
        { -5.0f, sqrt2, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f },
    };
    for (auto& c : cases)
    {
        auto [l, r] = CQ7Output::panGains (c.pan);
        EXPECT_NEAR (l, c.left, 1e-6f) << c.pan;
        EXPECT_NEAR (r, c.right, 1e-6f) << c.pan;
    }
    EXPECT_EQ (CQ7Output::panGains (0.0f), (std::pair<float, float> { 1.0f, 1.0f }));
}

TEST (BlockMath, RateDependentFactors)
{
    struct Oversampling
    {
        float choice;
        double rate;
        int factor;
    };
    // Choice 2 aims at 192 kHz here, so its factor halves as the rate doubles. Choices outside 0
    // to 2 act as the nearest end.
    const Oversampling oversampling[] = {
        { 2.0f, 48000.0, 4 }, { 2.0f, 96000.0, 2 }, { 2.0f, 192000.0, 1 }, { 1.0f, 192000.0, 1 },
        { 1.0f, 48000.0, 2 }, { 0.0f, 48000.0, 1 }, { -3.0f, 44100.0, 1 }, { 7.0f, 44100.0, 4 },
    };
    for (auto& o : oversampling)
        EXPECT_EQ (CQ7Output::oversampleFactor (o.choice, o.rate), o.factor) << o.choice << " at " << o.rate;

    // From 22050 Hz up these powers of two keep a chunk between 0.5 ms (16 at 32000) and about
    // 0.73 ms (32 at 44100). The lowest rate shows the floor of one sample.
    const std::pair<double, int> chunks[] = {
        { 22050.0, 16 }, { 32000.0, 16 },   { 44100.0, 32 },   { 48000.0, 32 },   { 88200.0, 64 },
        { 96000.0, 64 }, { 176400.0, 128 }, { 192000.0, 128 }, { 384000.0, 256 }, { 1000.0, 1 },
    };
    for (auto& [rate, chunk] : chunks)
        EXPECT_EQ (CQ7Output::maxChunk (rate), chunk) << rate;
}
