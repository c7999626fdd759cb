/*
 * Checks a reverb network of several delay lines, built by one helper that sets mode, size, decay
 * and damping before preparing it. The first tests compare the derived line lengths, gains and
 * buffer sizes with known numbers, then the decay and the silence after a reset. The last two deal
 * with the modulated reads: their all-pass coefficients must fit the current segment, and
 * processBlock must leave the same bits and state as repeated calls of step. For that, two cores
 * get the same input and the same changes at the same samples.
 */
#include "dsp/fx/FdnCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace
{
// The network set as the reverb sets it for a frame size and damping.
FdnCore network (int mode, float size, float damping, double rate = 48000.0)
{
    FdnCore core;
    core.mode = mode;
    core.size = size;
    // Size 0.55 gives 0.35 + 5.65 x 0.3025 = 2.06 s, and damping 0.5 gives a factor of 0.625. With
    // size and damping between 0 and 1 neither clamp acts.
    core.decaySeconds = std::clamp (0.35f + 5.65f * size * size, 0.05f, 20.0f);
    core.dampFactor = std::clamp (1.0f - 0.75f * damping, 0.05f, 1.0f);
    // prepare comes last because the lengths, gains and coefficients are derived from the fields
    // above; a field changed afterwards takes effect through update.
    core.prepare (rate);
    return core;
}

TEST (FdnCore, LineSettingsByVoicing)
{
    struct Row
    {
        const char* name;
        int mode;
        float size, damping;
        int line;
        double length;
        int tapDelay, outTapDelay; // -1: not checked
        float gain, dampCoeff;     // < 0: not checked
        size_t buffer;
    };
    const Row rows[] = {
        { "Hall line 0", 1, 0.55f, 0.5f, 0, 840.48, 838, 243, 0.943f, 0.182f, 1591 },
        { "Hall line 7", 1, 0.55f, 0.5f, 7, 3239.52, 3238, 2526, 0.797f, 0.408f, 6106 },
        { "Hall, no damping", 1, 0.55f, 0.0f, 0, 840.48, 838, 243, 0.943f, 0.0008f, 1591 },
        { "Room at size 0", 0, 0.0f, 0.5f, 0, 173.04, -1, -1, -1.0f, -1.0f, 1591 },
        { "Shimmer at size 1", 3, 1.0f, 0.5f, 7, 5526.24, -1, -1, -1.0f, -1.0f, 6106 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto core = network (row.mode, row.size, row.damping);
        const int k = row.line;
        EXPECT_NEAR (core.length[k], row.length, 1e-3);
        EXPECT_EQ (core.lines[k].size(), row.buffer);
        if (row.tapDelay >= 0)
        {
            EXPECT_EQ (core.tapDelay[k], row.tapDelay);
            EXPECT_EQ (core.outTapDelay[k], row.outTapDelay);
        }
        if (row.gain >= 0.0f)
        {
            EXPECT_NEAR (core.gain[k], row.gain, 5e-4f);
            // Without damping the expected coefficient is just 0.0008, so the usual tolerance of
            // 5e-4 would accept values more than half off; small coefficients get a tighter one.
            EXPECT_NEAR (core.dampCoeff[k], row.dampCoeff, row.dampCoeff < 0.01f ? 1e-4f : 5e-4f);
        }
    }

    // Room at size 0: T60 = 0.35 s x 0.32; each line loses 60 dB per T60 of recirculation.
    const auto room = network (0, 0.0f, 0.5f);
    const double t60 = 0.112;
    // 60 dB is a factor of 10^-3. T60 is 5376 samples here, so one pass of 173.04 samples keeps
    // 10^-0.0966 = 0.801 of the signal.
    EXPECT_NEAR (room.gain[0], std::pow (10.0, -3.0 * 173.04 / (t60 * 48000.0)), 1e-5);
}

TEST (FdnCore, BufferSizesAtCommonRates)
{
    struct Row
    {
        double rate;
        size_t line0, line7, diffuser0, diffuser7, outAllpass;
    };
    const Row rows[] = {
        { 44100.0, 1462, 5611, 60, 643, 607 },
        { 48000.0, 1591, 6106, 65, 700, 660 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        const auto core = network (1, 0.55f, 0.5f, row.rate);
        EXPECT_EQ (core.lines[0].size(), row.line0);
        EXPECT_EQ (core.lines[7].size(), row.line7);
        EXPECT_EQ (core.diffusers[0].size(), row.diffuser0);
        EXPECT_EQ (core.diffusers[7].size(), row.diffuser7);
        EXPECT_EQ (core.outAllpass.size(), row.outAllpass);
        for (int k = 0; k < FdnCore::kLines; ++k)
            EXPECT_LE (core.length[k], (double) core.lines[k].size() - 4.0);
    }
}

TEST (FdnCore, DecaysAndResetsToExactSilence)
{
    // Size 0.3 sets a decay of 0.86 s. The late window opens at 1.5 s, when about 100 dB should be
    // gone; the test asks for 40 dB.
    auto core = network (1, 0.3f, 0.5f);
    float early = 0.0f, late = 0.0f;
    bool stereo = false;
    for (int i = 0; i < 96000; ++i)
    {
        const auto out = core.step (i < 64 ? 0.5f : 0.0f);
        ASSERT_TRUE (std::isfinite (out.left) && std::isfinite (out.right));
        if (i < 24000)
            early = std::max (early, std::abs (out.left));
        if (i >= 72000)
            late = std::max (late, std::abs (out.left));
        stereo = stereo || out.left != out.right;
    }
    EXPECT_GT (early, 0.01f);
    EXPECT_LT (late, early * 0.01f);
    EXPECT_TRUE (stereo) << "a mono input gives two channels";

    core.reset();
    EXPECT_EQ (core.lfoPhase, 0.0);
    // 20000 samples are more than three times the longest line's buffer, so anything that reset
    // left in a line would come round to the output.
    for (int i = 0; i < 20000; ++i)
    {
        const auto out = core.step (0.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }
}
// The modulated reads' all-pass coefficients of every segment are those of its own ends, however
// the segment began: after a segment, a new size mid-segment, a restart of the modulation, a block.
TEST (FdnCore, EverySegmentsCoefficientsComeFromItsOwnEnds)
{
    auto core = network (1, 0.4f, 0.5f);
    // Coefficient of a first-order all-pass that delays by h samples: 0 at h = 1, 0.6 at h = 0.25.
    // Towards h = 0 it nears 1, where the filter's pole reaches the unit circle; the floor of 0.25
    // used below stays clear of that.
    const auto coefficient = [] (double h) { return (1.0 - h) / (1.0 + h); };
    const auto check = [&] (int i)
    {
        for (int k = 0; k < FdnCore::kLines; ++k)
        {
            const double fraction = core.length[k] - (double) core.tapDelay[k];
            const double from = coefficient (std::max (fraction + (double) core.modValue[k], 0.25));
            const double to = coefficient (std::max (fraction + (double) core.modTarget[k], 0.25));
            ASSERT_EQ (core.allpassFrom[k], (float) from) << "sample " << i << ", line " << k;
            ASSERT_EQ (core.allpassSlope[k], (float) ((to - from) / (double) FdnCore::kModSegment))
                << "sample " << i << ", line " << k;
        }
    };
    float in[64], left[64], right[64];
    for (int i = 0; i < 6000; ++i)
    {
        // 997 is prime, so the six size changes do not keep falling on the same place within a
        // segment.
        if (i % 997 == 500)
        {
            core.size = 0.2f + 0.0001f * (float) i;
            core.update();
        }
        if (i == 3001)
            core.restartModulation();
        if (i % 1000 == 999)
        {
            std::fill (std::begin (in), std::end (in), 0.25f);
            core.processBlock (in, left, right, 45);
        }
        else
        {
            core.step (i < 100 ? 0.5f : 0.0f);
        }
        check (i);
    }
}
// Blocks of any length give the bits and the state that steps give, with a new size or damping
// and restarts of the modulation between blocks, and through silence after the input.
TEST (FdnCore, BlocksGiveWhatStepsGive)
{
    struct Case
    {
        const char* name;
        int mode;
        double rate;
        int largest;     // block lengths 1 to this
        int changeEvery; // samples between new settings (0: none)
        int restartAt;   // -1: none
    };
    const Case cases[] = {
        { "hall, blocks up to 600", 1, 48000.0, 600, 0, -1 },
        { "plate, blocks up to 40, new sizes", 2, 48000.0, 40, 2500, -1 },
        { "room, short blocks, restarts", 0, 44100.0, 9, 0, 7001 },
        { "shimmer voicing at 96 kHz, new sizes and a restart", 3, 96000.0, 300, 3100, 12345 },
        { "room at 8 kHz", 0, 8000.0, 70, 1700, 4000 },
    };
    // Comparing bit patterns tells -0.0 from 0.0 and lets a NaN match an identical NaN, neither of
    // which == would do.
    const auto bits = [] (float x)
    {
        std::uint32_t b = 0;
        std::memcpy (&b, &x, sizeof (b));
        return b;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto stepped = network (c.mode, 0.5f, 0.4f, c.rate);
        auto blocked = network (c.mode, 0.5f, 0.4f, c.rate);
        const int n = 24000;
        std::uint32_t seed = 5u;
        std::vector<float> in ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // Noise from -0.5 to just under 0.5 for the first 12000 samples, then silence. seed >>
            // 8 has 24 bits, which a float holds exactly.
            in[(size_t) i] = i < n / 2 ? 0.5f * ((float) (seed >> 8) / 8388608.0f - 1.0f) : 0.0f;
        }
        int mismatches = 0, settingsChanged = 0;
        std::vector<float> x, left, right;
        for (int i = 0; i < n;)
        {
            seed = seed * 1664525u + 1013904223u;
            int m = std::min (n - i, 1 + (int) ((seed >> 8) % (std::uint32_t) c.largest));
            // True when the block reaches or crosses a multiple of changeEvery. With 2500, i =
            // 2490 and m = 20, the quotients are 0 and 1, so both cores change before the block,
            // at sample 2490; within a block the settings have to stand still.
            if (c.changeEvery > 0 && i / c.changeEvery != (i + m) / c.changeEvery)
            {
                const float size = 0.2f + 0.6f * (float) ((seed >> 4) % 100) / 100.0f;
                for (auto* core : { &stepped, &blocked })
                {
                    core->size = size;
                    core->dampFactor = 0.3f + 0.5f * size;
                    core->update();
                }
                ++settingsChanged;
            }
            // Exactly one block contains restartAt, and both cores restart at its first sample.
            // With -1 the first condition is false for every block.
            if (i <= c.restartAt && c.restartAt < i + m)
            {
                stepped.restartModulation();
                blocked.restartModulation();
            }
            x.assign (in.begin() + i, in.begin() + i + m);
            left.assign ((size_t) m, 0.0f);
            right.assign ((size_t) m, 0.0f);
            blocked.processBlock (x.data(), left.data(), right.data(), m);
            for (int j = 0; j < m; ++j)
            {
                const auto out = stepped.step (in[(size_t) (i + j)]);
                mismatches +=
                    bits (out.left) != bits (left[(size_t) j]) || bits (out.right) != bits (right[(size_t) j]);
            }
            i += m;
        }
        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (stepped.lfoPhase, blocked.lfoPhase);
        EXPECT_EQ (stepped.modCountdown, blocked.modCountdown);
        for (int k = 0; k < FdnCore::kLines; ++k)
        {
            // Equal output so far could still hide a differing state that shows up later, so the
            // positions and filter memories are compared as well.
            EXPECT_EQ (stepped.writePos[k], blocked.writePos[k]);
            EXPECT_EQ (bits (stepped.dampState[k]), bits (blocked.dampState[k]));
            EXPECT_EQ (bits (stepped.outTapState[k]), bits (blocked.outTapState[k]));
        }
        if (c.changeEvery > 0)
        {
            // Guards the case itself: steps of 2500, 3100 and 1700 samples give 9, 7 and 14
            // changes in 24000 samples.
            EXPECT_GT (settingsChanged, 3);
        }
    }
}
} // namespace
