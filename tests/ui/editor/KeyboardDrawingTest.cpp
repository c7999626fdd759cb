// The on-screen keyboard's own drawing, rendered into images: key colours by state, the C labels, the
// black keys' cast shadows and the shadow under the strip's top edge.

#include "ui/editor/CQ7Keyboard.h"

#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

namespace
{
constexpr float kW = 24.0f, kH = 100.0f;

struct KeyboardDrawing : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::MidiKeyboardState state;
    CQ7Keyboard keyboard { state, juce::MidiKeyboardComponent::horizontalKeyboard };

    KeyboardDrawing() { keyboard.setOctaveForMiddleC (4); }

    // One white key at (0, 0, 24, 100) on a transparent canvas.
    std::unique_ptr<PaintProbe::Canvas> white (int note, bool down, bool over)
    {
        auto canvas = std::make_unique<PaintProbe::Canvas> ((int) kW, (int) kH);
        keyboard.drawWhiteNote (note, canvas->g, { 0.0f, 0.0f, kW, kH }, down, over, {}, {});
        return canvas;
    }

    // One black key at (10, 0, 14, 60) on a canvas with room for its shadows.
    std::unique_ptr<PaintProbe::Canvas> black (bool down, bool over)
    {
        auto canvas = std::make_unique<PaintProbe::Canvas> (40, 80);
        keyboard.drawBlackNote (61, canvas->g, { 10.0f, 0.0f, 14.0f, 60.0f }, down, over, {});
        return canvas;
    }
};

void expectNear (juce::Colour actual, juce::Colour expected, int tolerance, const char* what)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << what;
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << what;
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << what;
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << what;
}

bool sameImage (const PaintProbe::Canvas& a, const PaintProbe::Canvas& b)
{
    for (int y = 0; y < a.image.getHeight(); ++y)
        for (int x = 0; x < a.image.getWidth(); ++x)
            if (a.image.getPixelAt (x, y) != b.image.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST_F (KeyboardDrawing, WhiteKeyColours)
{
    const juce::Colour top (0xffedebe6), bottom (0xffd9d6cf);
    // Released: the body runs top to bottom over h - 4, then the lip.
    auto released = white (62, false, false);
    expectNear (released->at (12.0f, 48.0f), top.interpolatedWith (bottom, 48.5f / 96.0f), 3, "released body");
    expectNear (released->at (12.0f, 97.5f),
                juce::Colour (0xfff4f2ee).interpolatedWith (juce::Colour (0xffe3e0da), 0.375f), 4, "released lip");
    EXPECT_LT (released->at (12.0f, 96.5f).getBrightness(), released->at (12.0f, 97.5f).getBrightness());

    // Pressed: darker, toward the accent, no lip, an inner top shadow and the accent bar.
    auto pressed = white (62, true, false);
    const auto [pTop, pBottom] = CQ7Keyboard::whiteBody (true, false);
    expectNear (pressed->at (12.0f, 50.0f), pTop.interpolatedWith (pBottom, 50.5f / 100.0f), 3, "pressed body");
    EXPECT_EQ (
        pTop.getRed(),
        (int) ((float) juce::Colour (0xffedebe6).interpolatedWith (juce::Colour (0xff9ccbf0), 0.38f).getRed() / 1.1f));
    EXPECT_LT (pressed->at (12.0f, 1.5f).getBrightness(), pressed->at (12.0f, 20.0f).getBrightness());
    expectNear (pressed->at (12.0f, 99.0f), pBottom.interpolatedWith (juce::Colour (0xff9ccbf0), (float) 0x8c / 255.0f),
                4, "accent bar");

    // Edges: a light left line and a dark right one.
    EXPECT_GT (released->at (0.5f, 50.0f).getBrightness(), released->at (23.5f, 50.0f).getBrightness());

    // Pressed and hovered draws as pressed; hovered alone moves toward the accent.
    EXPECT_TRUE (sameImage (*white (62, true, true), *pressed));
    auto hovered = white (62, false, true);
    EXPECT_GT (hovered->at (12.0f, 48.0f).getBlue(), released->at (12.0f, 48.0f).getBlue());
}

TEST_F (KeyboardDrawing, BlackKeyColoursAndShadows)
{
    auto released = black (false, false);
    auto pressed = black (true, false);
    const auto [capTop, capBottom] = CQ7Keyboard::blackCap (false, false);
    const auto [pCapTop, pCapBottom] = CQ7Keyboard::blackCap (true, false);
    // The cap's middle column, halfway down the cap (released cap 50.4 px, pressed 57.6 px), away from
    // the highlight stripe.
    expectNear (released->at (20.5f, 25.0f), capTop.interpolatedWith (capBottom, 25.5f / 50.4f), 4, "released cap");
    expectNear (pressed->at (20.5f, 25.0f), pCapTop.interpolatedWith (pCapBottom, 25.5f / 57.6f), 4, "pressed cap");
    EXPECT_GT (pressed->at (20.5f, 25.0f).getBlue(), released->at (20.5f, 25.0f).getBlue());

    // Bottom shadow: 5 px when released, 2 px and lighter when pressed; the side shadow stays 5 px.
    EXPECT_GT (released->at (17.0f, 62.5f).getAlpha(), 0);
    EXPECT_EQ (pressed->at (17.0f, 62.5f).getAlpha(), 0);
    EXPECT_GT (released->at (17.0f, 59.5f).getAlpha(), 0);
    EXPECT_GT (released->at (24.5f, 30.0f).getAlpha(), pressed->at (24.5f, 30.0f).getAlpha());
    EXPECT_GT (pressed->at (25.5f, 30.0f).getAlpha(), 0);
    EXPECT_EQ (pressed->at (28.5f, 30.0f).getAlpha(), 0);

    EXPECT_TRUE (sameImage (*black (true, true), *pressed));
}

TEST_F (KeyboardDrawing, LabelsOnCKeysOnly)
{
    EXPECT_EQ (keyboard.getWhiteNoteText (60), "C4");
    EXPECT_EQ (keyboard.getWhiteNoteText (48), "C3");
    for (int note : { 62, 64, 65, 67, 69, 71 })
    {
        EXPECT_TRUE (keyboard.getWhiteNoteText (note).isEmpty()) << note;
    }

    // The label is what a C key has over a D key drawn in the same state: above the lip on a released
    // key, lower on a pressed one, in a grey ink when released and a blue one when pressed.
    struct Ink
    {
        int lowest = -1, count = 0;
        juce::Colour darkest { 0xffffffff };
    };
    const auto inkOf = [] (const PaintProbe::Canvas& c, const PaintProbe::Canvas& plain)
    {
        Ink ink;
        for (int y = 0; y < c.image.getHeight(); ++y)
            for (int x = 0; x < c.image.getWidth(); ++x)
            {
                const auto p = c.image.getPixelAt (x, y);
                if (p == plain.image.getPixelAt (x, y))
                    continue;
                ink.lowest = y;
                ++ink.count;
                if (p.getBrightness() < ink.darkest.getBrightness())
                    ink.darkest = p;
            }
        return ink;
    };
    const auto released = inkOf (*white (60, false, false), *white (62, false, false));
    const auto pressed = inkOf (*white (60, true, false), *white (62, true, false));
    EXPECT_GT (released.count, 3);
    EXPECT_GT (pressed.count, 3);
    EXPECT_LE (released.lowest, (int) kH - 5);
    EXPECT_GT (pressed.lowest, released.lowest);
    EXPECT_LE (pressed.lowest, (int) kH - 2);
    EXPECT_GE (released.darkest.getRed(), released.darkest.getBlue());
    EXPECT_GT (pressed.darkest.getBlue(), pressed.darkest.getRed());
    EXPECT_EQ (inkOf (*white (64, false, false), *white (62, false, false)).count, 0);
}

TEST_F (KeyboardDrawing, TopShadowIsSevenPixels)
{
    keyboard.setSize (200, 80);
    PaintProbe::Canvas canvas (200, 80);
    keyboard.paintOverChildren (canvas.g);
    EXPECT_NEAR (canvas.at (100.0f, 0.0f).getAlpha(), 0x9e, 12);
    EXPECT_GT (canvas.at (100.0f, 6.0f).getAlpha(), 0);
    EXPECT_LT (canvas.at (100.0f, 6.0f).getAlpha(), 0x20);
    EXPECT_EQ (canvas.at (100.0f, 7.0f).getAlpha(), 0);
    EXPECT_EQ (canvas.at (100.0f, 40.0f).getAlpha(), 0);
}
