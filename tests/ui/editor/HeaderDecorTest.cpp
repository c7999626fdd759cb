// The header's shadow strip, the rack's column plate, the curved undo and redo arrows and the banner's
// dismissal.

#include "ui/editor/ColumnPlate.h"
#include "ui/editor/CurvedArrowButton.h"
#include "ui/editor/ElevationShadow.h"
#include "ui/editor/HeaderShadow.h"
#include "ui/editor/StatusBanner.h"

#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using CQ7HeaderInternal::CurvedArrowButton;

// Flattens a path into its points in drawing order, control points included, so two paths can be
// compared index by index. A line or move gives one point, a quadratic two and a cubic three. The
// end point of a segment comes last, which lets a caller read the end of an open path from back().
std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        points.push_back ({ it.x1, it.y1 });
        if (it.elementType == juce::Path::Iterator::quadraticTo || it.elementType == juce::Path::Iterator::cubicTo)
            points.push_back ({ it.x2, it.y2 });
        if (it.elementType == juce::Path::Iterator::cubicTo)
            points.push_back ({ it.x3, it.y3 });
    }
    return points;
}
} // namespace

TEST (HeaderDecor, DepthFactorsOfStripAndPlate)
{
    const struct
    {
        float scale, base, expected;
    } rows[] = {
        { 1.0f, HeaderShadow::kDepthBase, 8.5f / 43.0f },   { 1.0f, ColumnPlate::kDepthBase, 10.5f / 43.0f },
        { 2.0f, HeaderShadow::kDepthBase, 9.25f / 43.0f },  { 2.0f, ColumnPlate::kDepthBase, 11.25f / 43.0f },
        { 0.0f, HeaderShadow::kDepthBase, 8.5f / 43.0f },   { 0.0f, ColumnPlate::kDepthBase, 10.5f / 43.0f },
        { 0.005f, ColumnPlate::kDepthBase, 10.5f / 43.0f }, { 0.1f, HeaderShadow::kDepthBase, 0.5f / 43.0f },
    };
    for (auto& row : rows)
    {
        EXPECT_FLOAT_EQ (CQ7Elevation::depthFactor (row.scale, row.base), row.expected)
            << "scale " << row.scale << " base " << row.base;
    }
}

TEST (HeaderDecor, RedoIsTheMirroredUndoPointForPoint)
{
    // A square, a wide and a tall box, so that width and height each get to be the shorter side.
    for (auto [w, h] : { std::pair<float, float> { 28.0f, 28.0f }, { 40.0f, 24.0f }, { 22.0f, 36.0f } })
    {
        const auto undo = CurvedArrowButton::arrowPaths (w, h, CurvedArrowButton::kUndo);
        const auto redo = CurvedArrowButton::arrowPaths (w, h, CurvedArrowButton::kRedo);
        for (auto [u, r] : { std::pair { &undo.shaft, &redo.shaft }, std::pair { &undo.head, &redo.head } })
        {
            const auto a = pointsOf (*u);
            const auto b = pointsOf (*r);
            // Equal sizes must be certain before the loop indexes both lists, and the next check
            // keeps two empty paths from passing as mirrored.
            ASSERT_EQ (a.size(), b.size());
            ASSERT_GT (a.size(), 2u);
            for (size_t i = 0; i < a.size(); ++i)
            {
                // Mirrored about the vertical centre line: at width 28 the undo shaft ends at x =
                // 14 + 8.4 = 22.4 and the redo shaft at 5.6.
                EXPECT_NEAR (b[i].x, w - a[i].x, 1.0e-4f) << w << "x" << h << " point " << i;
                EXPECT_NEAR (b[i].y, a[i].y, 1.0e-4f) << w << "x" << h << " point " << i;
            }
        }
        // Sized by the shorter side and centred: the shaft ends 0.3 s right of and 0.2 s below the centre.
        const float s = juce::jmin (w, h);
        const auto shaft = pointsOf (undo.shaft);
        // For the 40 x 24 box s is 24, so the shaft ends at (20 + 7.2, 12 + 4.8) = (27.2, 16.8).
        EXPECT_NEAR (shaft.back().x, w / 2 + 0.3f * s, 1.0e-4f);
        EXPECT_NEAR (shaft.back().y, h / 2 + 0.2f * s, 1.0e-4f);
    }
}

TEST (HeaderDecor, ADisabledArrowIsDimmedWhite)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Alpha 0x61 is 97 of 255, about 38 percent; the colour itself stays white.
    EXPECT_EQ (CurvedArrowButton::arrowColour (false).getARGB(), 0x61ffffffu);
    EXPECT_EQ (CurvedArrowButton::arrowColour (true).getARGB(), 0xffffffffu);

    // The centre of the arrow head, painted over a transparent button face.
    for (bool enabled : { false, true })
    {
        CurvedArrowButton button (CurvedArrowButton::kUndo);
        // Face and outline are made transparent so that the alpha read below comes from the arrow
        // alone.
        button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
        button.setBounds (0, 0, 40, 40);
        button.setEnabled (enabled);
        PaintProbe::Canvas canvas (40, 40);
        button.paintButton (canvas.g, false, false);
        // Inside the head, clear of the shaft's rounded start: P1 moved back 0.03 s along the arrow.
        const juce::Point<float> p0 (20.0f - 0.08f * 40.0f, 20.0f - 0.24f * 40.0f);
        // With s = 40 the arrow line runs from p0 = (16.8, 10.4) to p1 = (10, 21.6).
        const juce::Point<float> p1 (20.0f - 0.25f * 40.0f, 20.0f + 0.04f * 40.0f);
        const auto u = (p1 - p0) / p1.getDistanceFrom (p0);
        // Steps 1.2 px back from p1 towards p0, to about (10.6, 20.6).
        const auto probe = p1 - u * (0.03f * 40.0f);
        const auto pixel = canvas.at (probe.x, probe.y);
        // Two levels of slack for rounding when the colour is blended into the canvas.
        EXPECT_NEAR (pixel.getAlpha(), enabled ? 0xff : 0x61, 2) << enabled;
    }
}

TEST (HeaderDecor, APlateUnderTwelvePixelsDrawsNothing)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // The plate leaves 12 px free at its right and bottom, so a width of 12 leaves nothing and a
    // height of 11 less than nothing. One side that is too short is enough to suppress the
    // drawing.
    for (auto [w, h] : { std::pair { 12, 200 }, std::pair { 200, 11 }, std::pair { 5, 5 } })
    {
        ColumnPlate plate;
        plate.setBounds (0, 0, w, h);
        EXPECT_TRUE (plate.plateArea().isEmpty());
        PaintProbe::Canvas canvas (w, h);
        plate.paint (canvas.g);
        EXPECT_TRUE (
            canvas.all ({ 0.0f, 0.0f, (float) w, (float) h }, [] (juce::Colour c) { return c.getAlpha() == 0; }))
            << w << "x" << h;
    }

    ColumnPlate plate;
    plate.setBounds (0, 0, 200, 300);
    // 200 - 12 = 188 and 300 - 12 = 288, with the top left corner unmoved.
    EXPECT_EQ (plate.plateArea(), juce::Rectangle<float> (0.0f, 0.0f, 188.0f, 288.0f));
}

TEST (HeaderDecor, TheStripShadowsTheHeaderAboveIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    HeaderShadow strip;
    parent.addAndMakeVisible (strip);
    strip.setBounds (0, 32, 400, HeaderShadow::kHeight);
    // Given in the strip's own coordinates: the strip sits at y 32 of its parent, so the header
    // above it runs from -32 to 0.
    EXPECT_EQ (strip.shadowedArea(), juce::Rectangle<float> (0.0f, -32.0f, 400.0f, 32.0f));

    PaintProbe::Canvas canvas (400, HeaderShadow::kHeight);
    strip.paint (canvas.g);
    // Dark right under the header, fading with distance.
    EXPECT_GT (canvas.at (200.0f, 0.5f).getAlpha(), canvas.at (200.0f, 12.5f).getAlpha());
    // The comparison above would also pass for a barely visible shadow, so this asks for more than
    // 64 of 255 near the top edge.
    EXPECT_GT (canvas.at (200.0f, 0.5f).getAlpha(), 0x40);
}

TEST (HeaderDecor, DismissingTheBannerFreesBothActionsAtOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;
    StatusBanner banner;
    // The shared pointers mark the lifetime of the callbacks: each lambda captures a copy, and the
    // weak pointer expires once the last copy of that lambda is gone.
    auto first = std::make_shared<int> (1);
    auto second = std::make_shared<int> (2);
    std::weak_ptr<int> firstWeak = first, secondWeak = second;
    banner.show (
        StatusBanner::Warning, "Something", "Retry", [first] {}, 5000, "Help", [second] {});
    // After the local owners let go, the banner's stored callbacks alone keep the two values
    // alive, which the next checks confirm.
    first.reset();
    second.reset();
    ASSERT_FALSE (firstWeak.expired());
    ASSERT_FALSE (secondWeak.expired());

    // The close button "×" dismisses.
    juce::Button* close = nullptr;
    // Looked up by its caption, because the banner also offers "Retry" and "Help" and the type
    // alone would not tell the buttons apart.
    for (auto* child : banner.getChildren())
        if (auto* b = dynamic_cast<juce::Button*> (child);
            b != nullptr && b->getButtonText() == juce::CharPointer_UTF8 ("\xc3\x97"))
            close = b;
    ASSERT_NE (close, nullptr);
    // Called directly, with no messages pumped afterwards, so both callbacks must be released
    // before the handler returns and not by a later timer or message.
    close->onClick();
    EXPECT_TRUE (firstWeak.expired());
    EXPECT_TRUE (secondWeak.expired());
    EXPECT_FALSE (banner.isVisible());
}
