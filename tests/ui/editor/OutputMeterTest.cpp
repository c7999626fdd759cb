// The output meter: segments lit by level, the peak hold and fall, when it repaints, its hidden pace and
// its two forms.

#include "ui/editor/OutputMeter.h"

#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The meter with its level, its visibility and its repaints in the test's hands.
struct ProbedMeter : OutputMeter
{
    ProbedMeter()
    {
        levelSource = [this] { return source; };
    }

    bool meterShowing() const override { return showing; }
    void repaintMeter() override { ++repaints; }

    // One tick at level a; true when it repainted.
    bool tick (float a)
    {
        source = a;
        const int before = repaints;
        timerCallback();
        return repaints != before;
    }

    float source = 0.0f;
    bool showing = true;
    int repaints = 0;
};

// Segment i of the header meter (132 x 24): area (5, 4, 94, 16), 12 segments with 1.6 px gaps.
juce::Point<float> headerSegmentCentre (int i)
{
    const float s = (94.0f - 17.6f) / 12.0f;
    return { 5.0f + static_cast<float> (i) * (s + 1.6f) + s / 2.0f, 12.0f };
}

PaintProbe::Canvas paintMeter (OutputMeter& meter, int w, int h, float scale = 1.0f)
{
    meter.setSize (w, h);
    PaintProbe::Canvas canvas (w, h, scale);
    meter.paint (canvas.g);
    return canvas;
}

bool isLitGreen (juce::Colour c)
{
    return c.getGreen() > 0xa0 && c.getRed() < 0x80;
}
bool isLitAmber (juce::Colour c)
{
    return c.getRed() > 0xb0 && c.getGreen() > 0x70 && c.getGreen() < 0xc0 && c.getBlue() < 0x70;
}
bool isLitRed (juce::Colour c)
{
    return c.getRed() > 0xc0 && c.getGreen() < 0x70;
}
} // namespace

TEST (OutputMeter, SegmentsLitByLevel)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        float level;
        int lit;
    };
    const Case cases[] = {
        { 1.0f, 12 },  { 2.0f, 12 },    { 0.5f, 11 },   { 0.09f, 8 }, { 0.1f, 8 },  { 0.101f, 9 },
        { 0.001f, 0 }, { 0.00099f, 0 }, { 0.0011f, 1 }, { 0.0f, 0 },  { -1.0f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (OutputMeter::litSegments (c.level), c.lit) << c.level;
}

TEST (OutputMeter, FullScaleLightsAllTwelveTheLastRedAndMinusTwentyOneTheGreenOnes)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    meter.tick (1.0f);
    {
        const auto canvas = paintMeter (meter, 132, 24);
        for (int i = 0; i < 8; ++i)
        {
            const auto c = headerSegmentCentre (i);
            EXPECT_TRUE (isLitGreen (canvas.at (c.x, c.y))) << i;
        }
        for (int i = 8; i < 11; ++i)
        {
            const auto c = headerSegmentCentre (i);
            EXPECT_TRUE (isLitAmber (canvas.at (c.x, c.y))) << i;
        }
        const auto last = headerSegmentCentre (11);
        EXPECT_TRUE (isLitRed (canvas.at (last.x, last.y)));
    }

    ProbedMeter quiet;
    quiet.tick (0.09f);
    const auto canvas = paintMeter (quiet, 132, 24);
    const auto seventh = headerSegmentCentre (7);
    EXPECT_TRUE (isLitGreen (canvas.at (seventh.x, seventh.y)));
    for (int i = 8; i < 12; ++i)
    {
        const auto c = headerSegmentCentre (i);
        EXPECT_TRUE (PaintProbe::isDark (canvas.at (c.x, c.y))) << i;
    }

    ProbedMeter silent;
    silent.tick (0.00099f);
    const auto dark = paintMeter (silent, 132, 24);
    for (int i = 0; i < 12; ++i)
    {
        const auto c = headerSegmentCentre (i);
        EXPECT_TRUE (PaintProbe::isDark (dark.at (c.x, c.y))) << i;
    }
}

TEST (OutputMeter, PeakHoldsSixTicksThenFallsByPointEightPerTick)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    EXPECT_TRUE (meter.tick (1.0f));
    EXPECT_EQ (meter.getHoldTicks(), 6);
    EXPECT_FLOAT_EQ (meter.getPeak(), 1.0f);

    // Quieter but moving: the peak stays for the hold.
    for (int t = 0; t < 6; ++t)
    {
        meter.tick (0.1f + 0.001f * static_cast<float> (t));
        EXPECT_FLOAT_EQ (meter.getPeak(), 1.0f) << t;
    }
    EXPECT_EQ (meter.getHoldTicks(), 0);

    float expected = 1.0f;
    for (int t = 0; t < 5; ++t)
    {
        meter.tick (0.1f + 0.001f * static_cast<float> (t));
        expected *= 0.8f;
        EXPECT_FLOAT_EQ (meter.getPeak(), expected) << t;
    }

    // The fall stops at the level.
    for (int t = 0; t < 40; ++t)
        meter.tick (0.2f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.2f);

    // The held mark is drawn on the segment of the burst while the level is lower.
    ProbedMeter marked;
    marked.tick (1.0f);
    marked.tick (0.0011f);
    const auto canvas = paintMeter (marked, 132, 24);
    const auto last = headerSegmentCentre (11);
    const auto mark = canvas.at (last.x, last.y);
    EXPECT_FALSE (PaintProbe::isDark (mark));
    EXPECT_LT (mark.getRed(), 0xc0); // alpha 0x8c over the dark segment, not the lit gradient
    const auto tenth = headerSegmentCentre (10);
    EXPECT_TRUE (PaintProbe::isDark (canvas.at (tenth.x, tenth.y)));
}

TEST (OutputMeter, RepaintsOnANewPeakOnHoldTicksButTheLastAndOnLevelMovesOnly)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    EXPECT_TRUE (meter.tick (1.0f)); // new peak
    EXPECT_TRUE (meter.tick (0.5f)); // hold 6 -> 5, level moved
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE (meter.tick (0.5f)) << "hold tick " << t; // 5 -> 1, level still
    EXPECT_FALSE (meter.tick (0.5f));                         // the last hold tick
    EXPECT_FALSE (meter.tick (0.5f));                         // falling peak alone
    EXPECT_FALSE (meter.tick (0.50005f));                     // a move within 0.0001
    EXPECT_TRUE (meter.tick (0.45f));                         // a real move
    EXPECT_TRUE (meter.tick (0.9f));                          // above the falling peak: a new peak

    // A burst, then exact silence: once the hold is over nothing repaints, so the last drawn mark stays.
    ProbedMeter burst;
    burst.tick (1.0f);
    EXPECT_TRUE (burst.tick (0.0f));
    for (int t = 0; t < 4; ++t)
        EXPECT_TRUE (burst.tick (0.0f));
    EXPECT_FALSE (burst.tick (0.0f));
    const int before = burst.repaints;
    for (int t = 0; t < 30; ++t)
        burst.tick (0.0f);
    EXPECT_EQ (burst.repaints, before);
    EXPECT_GT (burst.getPeak(), 0.0f);
}

TEST (OutputMeter, AHiddenMeterReadsItsSourceOnceInThirtyTicks)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    meter.showing = false;
    meter.source = 1.0f;
    int reads = 0;
    meter.levelSource = [&meter, &reads]
    {
        ++reads;
        return meter.source;
    };
    for (int t = 1; t <= 90; ++t)
    {
        meter.timerCallback();
        EXPECT_EQ (reads, t / 30) << t;
    }
    EXPECT_FLOAT_EQ (meter.getLevel(), 1.0f);
    EXPECT_EQ (meter.repaints, 3);

    // Shown again: every tick reads.
    meter.showing = true;
    meter.timerCallback();
    meter.timerCallback();
    EXPECT_EQ (reads, 5);
}

TEST (OutputMeter, UnsetOrBrokenSourcesReadAsSilence)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    meter.tick (0.5f);
    meter.tick (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.getLevel(), 0.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.5f);
    meter.tick (std::numeric_limits<float>::infinity());
    EXPECT_EQ (meter.getLevel(), 0.0f);
    EXPECT_FLOAT_EQ (meter.getPeak(), 0.5f);
    EXPECT_FALSE (std::isnan (meter.getPeak()));

    // Once the hold is over a NaN does not poison the fall either.
    for (int t = 0; t < 20; ++t)
        meter.tick (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (meter.getPeak()));
    EXPECT_LT (meter.getPeak(), 0.5f);

    ProbedMeter unset;
    unset.levelSource = nullptr;
    unset.timerCallback();
    EXPECT_EQ (unset.getLevel(), 0.0f);
}

TEST (OutputMeter, NarrowMetersShowTheCaptionAndNoSegments)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // "OUT" in 0xffaeb6c1 at the right end of a horizontal meter, at 1x and 2x.
    const auto isCaption = [] (juce::Colour c)
    { return c.getRed() > 0x70 && c.getBlue() > 0x80 && c.getGreen() > 0x70; };
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        ProbedMeter meter;
        meter.tick (1.0f);
        const auto header = paintMeter (meter, 132, 24, scale);
        EXPECT_TRUE (header.anyIn ({ 102.0f, 2.0f, 28.0f, 20.0f }, isCaption));
        EXPECT_FALSE (header.anyIn ({ 0.0f, 0.0f, 101.0f, 24.0f }, isCaption));

        // 69 px: segment length (29 - 17.6) / 12 < 1, so no segment; the caption stays.
        const auto narrow = paintMeter (meter, 69, 24, scale);
        EXPECT_TRUE (narrow.anyIn ({ 39.0f, 2.0f, 28.0f, 20.0f }, isCaption));
        EXPECT_FALSE (
            narrow.anyIn ({ 3.0f, 4.0f, 34.0f, 16.0f }, [] (juce::Colour c) { return ! PaintProbe::isDark (c); }));

        // 70 px: segments of 1.03 px appear where the 69-px meter shows only its well.
        const auto wider = paintMeter (meter, 70, 24, scale);
        bool differs = false;
        for (int y = 6; y < 18; ++y)
            differs = differs || wider.at (5.5f, static_cast<float> (y)) != narrow.at (5.5f, static_cast<float> (y));
        EXPECT_TRUE (differs);
    }
}

TEST (OutputMeter, AVerticalMeterStacksFromTheBottomWithTheCaptionBelow)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ProbedMeter meter;
    meter.tick (0.09f); // 8 segments
    const auto canvas = paintMeter (meter, 24, 200);
    // Segment area (6, 5, 12, 200 - 4 - 14 - 6 = 176); s = (176 - 17.6) / 12 = 13.2.
    const float s = (176.0f - 17.6f) / 12.0f;
    const float bottom = 5.0f + 176.0f;
    const auto centreOf = [&] (int i) { return bottom - static_cast<float> (i) * (s + 1.6f) - s / 2.0f; };
    EXPECT_TRUE (isLitGreen (canvas.at (12.0f, centreOf (0))));
    EXPECT_TRUE (isLitGreen (canvas.at (12.0f, centreOf (7))));
    EXPECT_TRUE (PaintProbe::isDark (canvas.at (12.0f, centreOf (8))));
    const auto isCaption = [] (juce::Colour c) { return c.getRed() > 0x70 && c.getBlue() > 0x80; };
    EXPECT_TRUE (canvas.anyIn ({ 2.0f, 182.0f, 20.0f, 14.0f }, isCaption));
}
