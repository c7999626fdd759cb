#include "ui/controls/CQ7Neu.h"

#include "ui/controls/PaintProbe.h"

using PaintProbe::Canvas;
using PaintProbe::exactly;
using PaintProbe::near;

namespace
{
constexpr float kScales[] = { 1.0f, 2.0f };
}

TEST (Neu, SurfaceAtAmountZeroIsAFlatGroundPlateWithoutSheenOrRim)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas c (60, 40, scale);
        CQ7Neu::fillSurface (c.g, { 10.0f, 10.0f, 40.0f, 20.0f }, 6.0f, 0.0f);

        // The body, away from its rounded corners, is one flat colour right up to the top (no sheen).
        EXPECT_TRUE (c.all ({ 16.0f, 11.0f, 28.0f, 18.0f }, [] (juce::Colour p) { return p.getARGB() == 0xff2b3038; }));
        EXPECT_TRUE (c.all ({ 11.0f, 16.0f, 38.0f, 8.0f }, [] (juce::Colour p) { return p.getARGB() == 0xff2b3038; }));
        // No rim: the outer pixel ring stays clear.
        EXPECT_TRUE (c.transparentIn ({ 16.0f, 10.0f, 28.0f, 1.0f }));
        EXPECT_TRUE (c.transparentIn ({ 16.0f, 29.0f, 28.0f, 1.0f }));
        EXPECT_TRUE (c.transparentIn ({ 10.0f, 16.0f, 1.0f, 8.0f }));
    }

    // Full relief, for contrast: a lit rim on top and a sheen under it.
    Canvas full (60, 40);
    CQ7Neu::fillSurface (full.g, { 10.0f, 10.0f, 40.0f, 20.0f }, 6.0f, 1.0f);
    EXPECT_GT (full.at (30.0f, 10.5f).getAlpha(), 0);
    EXPECT_GT (full.at (30.0f, 11.5f).getRed(), full.at (30.0f, 28.5f).getRed());
}

TEST (Neu, SurfaceUnderFourPixelsDrawsNothing)
{
    const juce::Rectangle<float> areas[] = { { 10.0f, 10.0f, 3.9f, 20.0f }, { 10.0f, 10.0f, 20.0f, 3.9f } };
    for (const auto& area : areas)
    {
        Canvas c (40, 40);
        CQ7Neu::fillSurface (c.g, area, 2.0f, 1.0f);
        EXPECT_TRUE (c.blank());
    }
}

TEST (Neu, WellRunsFromItsTopColourToItsBottomColour)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas c (40, 100, scale);
        CQ7Neu::fillWell (c.g, { 0.0f, 0.0f, 40.0f, 100.0f }, 0.0f, 1.0f);
        EXPECT_TRUE (near (c.at (20.0f, 0.2f), 0xff0d0f12, 2));
        EXPECT_TRUE (near (c.at (20.0f, 99.8f), 0xff191c21, 2));
        EXPECT_TRUE (near (c.at (20.0f, 50.0f), 0xff131619, 2));
    }

    Canvas half (40, 40);
    CQ7Neu::fillWell (half.g, { 0.0f, 0.0f, 40.0f, 40.0f }, 4.0f, 0.5f);
    EXPECT_EQ (half.at (20.0f, 20.0f).getAlpha(), 128);
}

TEST (Neu, GroundEndsInItsDarkestColourAtTheBottomCorners)
{
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas c (200, 100, scale);
        CQ7Neu::fillGround (c.g, { 0.0f, 0.0f, 200.0f, 100.0f });
        EXPECT_TRUE (exactly (c.at (0.2f, 99.8f), 0xff16181c));
        EXPECT_TRUE (exactly (c.at (199.8f, 99.8f), 0xff16181c));
        // Lit from above the top edge: the top centre is lighter than the plate colour.
        const auto top = c.at (100.0f, 0.5f);
        EXPECT_GT (top.getRed(), 0x2b);
        EXPECT_EQ (top.getAlpha(), 0xff);
    }
}

TEST (Neu, GlowFillPaintsOnlyItsTwoHaloLayers)
{
    const juce::Rectangle<float> area (20.0f, 20.0f, 20.0f, 10.0f);
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas c (60, 50, scale);
        CQ7Neu::glowFill (c.g, area, 2.0f, juce::Colour (0xff9ccbf0), 1.0f);

        // Between 1.8 and 3.5 px out: the outer layer alone.
        const auto outer = c.at (17.5f, 25.0f);
        EXPECT_EQ (outer.getAlpha(), 0x1a);
        // Within 1.8 px and inside the area: both layers, never the colour itself.
        const auto innerRing = c.at (19.5f, 25.0f);
        const auto inside = c.at (30.0f, 25.0f);
        EXPECT_NEAR (innerRing.getAlpha(), 0x1a + 0x33 - (0x1a * 0x33) / 255, 2);
        EXPECT_EQ (inside.getAlpha(), innerRing.getAlpha());
        EXPECT_LT (inside.getAlpha(), 0xff);
        EXPECT_TRUE (near (inside.withAlpha (static_cast<juce::uint8> (0xff)), 0xff9ccbf0, 6));
        // Nothing beyond 3.5 px.
        EXPECT_TRUE (c.transparentIn ({ 0.0f, 0.0f, 16.0f, 50.0f }));
        EXPECT_TRUE (c.transparentIn ({ 0.0f, 0.0f, 60.0f, 16.0f }));
    }
}

TEST (Neu, GlowLiftsATouchFaceTowardWhite)
{
    // The face's radial centre sits on a pixel centre: (30.5, 14.5).
    const juce::Rectangle<float> area (10.0f, 9.5f, 41.0f, 52.0f);
    for (const float scale : kScales)
    {
        SCOPED_TRACE (scale);
        Canvas plain (70, 70, scale);
        Canvas lit (70, 70, scale);
        CQ7Neu::fillTouchFace (plain.g, area, 8.0f, false, 0.0f);
        CQ7Neu::fillTouchFace (lit.g, area, 8.0f, false, 1.0f);

        const auto before = plain.at (30.5f, 14.5f);
        const auto after = lit.at (30.5f, 14.5f);
        EXPECT_TRUE (near (before, 0xff636a76, 2));
        // 255 - (255 - c) / 2 for each channel of 0x636a76.
        EXPECT_TRUE (near (after, 0xffb1b4ba, 2));
        for (const float y : { 30.0f, 50.0f })
        {
            const auto a = plain.at (30.5f, y);
            const auto b = lit.at (30.5f, y);
            EXPECT_GT (b.getRed(), a.getRed());
            EXPECT_GT (b.getGreen(), a.getGreen());
            EXPECT_GT (b.getBlue(), a.getBlue());
        }
    }

    // Knob style: a brighter centre and darker edge than the button style.
    Canvas knob (70, 70);
    CQ7Neu::fillTouchFace (knob.g, { 10.0f, 9.5f, 41.0f, 52.0f }, 8.0f, true, 0.0f);
    EXPECT_GT (knob.at (30.5f, 17.0f).getRed(), 0x63);
}

TEST (Neu, TinyTouchFaceDrawsNothing)
{
    Canvas c (20, 20);
    CQ7Neu::fillTouchFace (c.g, { 5.0f, 5.0f, 2.9f, 10.0f }, 1.0f, false, 0.0f);
    EXPECT_TRUE (c.blank());
}
