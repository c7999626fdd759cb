// The graph component on its own: hit testing, the order of the handle callbacks through a whole
// gesture, fine drags, resets, teardown in the middle of a drag, and what its painting dims and skips.

#include "ui/advanced/CQ7SectionGraph.h"

#include "support/MouseEvents.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using CQ7Graph::Data;
using CQ7Graph::SectionGraph;
using Kind = SectionGraph::Kind;

// 118 x 118: a plot of 100 x 100 from (9, 9), so a normalised 0.01 is one pixel.
constexpr int kSide = 118;

// Every callback appends one line; drags carry the handle and the position.
struct Recorder
{
    // Tests compare the whole list at once, so an extra, missing or reordered callback fails them
    // just as a wrong number does. Tests with several gestures clear it in between.
    std::vector<std::string> calls;

    // With withDrag false only onDrag stays empty while the other callbacks are set. That is the
    // case in which the graph must offer no handles at all.
    SectionGraph::Interaction interaction (bool withDrag = true)
    {
        SectionGraph::Interaction i;
        i.onBegin = [this] { calls.push_back ("begin"); };
        if (withDrag)
            i.onDrag = [this] (int h, juce::Point<float> p)
            { calls.push_back ("drag " + std::to_string (h) + " " + fmt (p.x) + " " + fmt (p.y)); };
        i.onEnd = [this] { calls.push_back ("end"); };
        i.onReset = [this] (int h) { calls.push_back ("reset " + std::to_string (h)); };
        // The hit test expects this text back as the tooltip, "handle 0" for the first handle.
        i.handleText = [] (int h) { return juce::String ("handle ") + juce::String (h); };
        return i;
    }

    // Four decimals hide float noise: 0.5 + 1/6 becomes "0.6667". Tests that compute an expected
    // position pass it through here too, so both sides round alike.
    static std::string fmt (float v) { return juce::String (v, 4).toStdString(); }
};

// Calls the graph's mouse handlers directly, with no window or message loop. The graph lies at its
// own origin, so the points given are its local pixels.
struct AdvGraph : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Must be declared before the graph: the callbacks hold its address, and the graph's
    // destructor can still call onEnd. Members die in reverse order, so the recorder outlives the
    // graph.
    Recorder rec;
    // The handle at (0.5, 0.5) lies on pixel (59, 59), which is 9 + 0.5 * 100 on both axes; most
    // gestures start there.
    std::unique_ptr<SectionGraph> graph = make (Kind::Filter, { { 0.5f, 0.5f } });

    // Replaces nothing by itself: the caller assigns the result to graph, which destroys the
    // previous one. All graphs made here write to the same recorder.
    std::unique_ptr<SectionGraph> make (Kind kind, std::vector<juce::Point<float>> handles, bool withDrag = true)
    {
        auto g = std::make_unique<SectionGraph> (kind);
        g->setBounds (0, 0, kSide, kSide);
        // Two points are needed for a curve; with a single point the marker and the handles are
        // not drawn either.
        g->data.curve = { { 0.0f, 0.2f }, { 1.0f, 0.2f } };
        g->data.handles = std::move (handles);
        g->setInteraction (rec.interaction (withDrag));
        return g;
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = CQ7Test::leftButton)
    {
        graph->mouseDown (CQ7Test::mouseEvent (*graph, p, mods));
    }
    void drag (juce::Point<float> p, bool shift = false)
    {
        const auto mods =
            shift ? CQ7Test::leftButton.withFlags (juce::ModifierKeys::shiftModifier) : CQ7Test::leftButton;
        graph->mouseDrag (CQ7Test::mouseEvent (*graph, p, mods));
    }
    void release (juce::Point<float> p) { graph->mouseUp (CQ7Test::mouseEvent (*graph, p, {})); }
    // Sends the double-click event alone, without the presses and releases around it, so what is
    // recorded comes from that handler only.
    void doubleClick (juce::Point<float> p)
    {
        graph->mouseDoubleClick (CQ7Test::mouseEvent (*graph, p, CQ7Test::leftButton, 2));
    }
};

using Calls = std::vector<std::string>;

// Painting probes.

// How much of the accent lies over the background at one pixel: 0 none, 1 all (by the blue channel).
float accentShare (juce::Colour c, juce::Colour ground)
{
    // Blending a share s of the accent over the ground gives blue = ground + s * (0xf0 - ground),
    // solved here for s. With a ground of 40 and a pixel of 64 this is 24 / 200 = 0.12. The
    // ground's blue must not be 0xf0 itself.
    return (float) (c.getBlue() - ground.getBlue()) / (float) (0xf0 - ground.getBlue());
}

struct Probe
{
    std::unique_ptr<PaintProbe::Canvas> canvas;
    // The half pixel moves a whole coordinate from the pixel's corner to its middle.
    juce::Colour at (float x, float y) const { return canvas->at (x + 0.5f, y + 0.5f); }
};

// Calls paint directly on a fresh canvas, so no parent takes part and two pictures never share
// pixels.
Probe paintAt (SectionGraph& g, float scale)
{
    Probe p { std::make_unique<PaintProbe::Canvas> (g.getWidth(), g.getHeight(), scale) };
    g.paint (p.canvas->g);
    return p;
}

// Exact, without tolerance. The loops run over the size of a, so both images must come from the
// same component size and scale.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Ten pixels right and ten up are 0.1 each, because y grows upwards in the data and downwards on
// screen: (69, 49) gives (0.6, 0.6).
TEST_F (AdvGraph, AGestureOpensOnTheFirstMoveAndCallsDragOnEveryEventAfter)
{
    press ({ 59.0f, 59.0f });
    release ({ 59.0f, 59.0f });
    EXPECT_TRUE (rec.calls.empty()) << "a click without movement opens no gesture";

    press ({ 59.0f, 59.0f });
    // A drag event at the press point has not moved yet, so it must not open the gesture.
    drag ({ 59.0f, 59.0f });
    EXPECT_TRUE (rec.calls.empty());
    drag ({ 69.0f, 49.0f });
    // The same position once more still calls onDrag: after the gesture is open, events are not
    // filtered for change.
    drag ({ 69.0f, 49.0f });
    drag ({ 79.0f, 49.0f });
    release ({ 79.0f, 49.0f });
    EXPECT_EQ (rec.calls,
               (Calls { "begin", "drag 0 0.6000 0.6000", "drag 0 0.6000 0.6000", "drag 0 0.7000 0.6000", "end" }));
    EXPECT_EQ (graph->dragHandle, -1);
    EXPECT_FALSE (graph->dragMoved);
}

// The speed applies to the movement since the last change of shift, not since the press. Measured
// from the press at full speed, the mouse at x 159 would put the handle at 1.5, limited to 1,
// instead of leaving it at 0.6667.
TEST_F (AdvGraph, ShiftMovesASixthAndTogglingItNeverJumps)
{
    press ({ 59.0f, 59.0f }, CQ7Test::leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    drag ({ 159.0f, 59.0f }, true); // pw pixels with shift: a sixth of the plot
    ASSERT_EQ (rec.calls.size(), 2u);
    EXPECT_EQ (rec.calls[1], "drag 0 " + Recorder::fmt (0.5f + 1.0f / 6.0f) + " 0.5000");

    rec.calls.clear();
    drag ({ 159.0f, 59.0f }, false); // shift released where the mouse is: the handle stays
    drag ({ 169.0f, 59.0f }, false); // then full speed from there
    drag ({ 169.0f, 59.0f }, true);  // and pressed again
    drag ({ 229.0f, 59.0f }, true);
    // After shift is released, ten pixels add 0.1, giving 0.7667. With shift pressed again, sixty
    // pixels count as ten and add another 0.1, giving 0.8667.
    const float afterFull = 0.5f + 1.0f / 6.0f + 0.1f;
    EXPECT_EQ (rec.calls, (Calls { "drag 0 " + Recorder::fmt (0.5f + 1.0f / 6.0f) + " 0.5000",
                                   "drag 0 " + Recorder::fmt (afterFull) + " 0.5000",
                                   "drag 0 " + Recorder::fmt (afterFull) + " 0.5000",
                                   "drag 0 " + Recorder::fmt (afterFull + 0.1f) + " 0.5000" }));
}

// Both axes are limited separately: far up and left gives (0, 1), far down and right gives (1, 0).
TEST_F (AdvGraph, BeyondThePlotTheHandleStaysAtItsEdges)
{
    press ({ 59.0f, 59.0f });
    drag ({ -500.0f, -500.0f });
    drag ({ 900.0f, 900.0f });
    release ({ 900.0f, 900.0f });
    EXPECT_EQ (rec.calls, (Calls { "begin", "drag 0 0.0000 1.0000", "drag 0 1.0000 0.0000", "end" }));
}

// The radius is inclusive: 12 px hits and 12.01 px misses. Hover, tooltip, cursor, press and
// double-click are checked at the same point, so they have to agree on what counts as a hit.
TEST_F (AdvGraph, AHandleIsHitUpToTwelvePixels)
{
    struct Case
    {
        float dx, dy;
        bool hit;
    };
    const Case cases[] { { 12.0f, 0.0f, true },
                         { 0.0f, -12.0f, true },
                         { -12.0f, 0.0f, true },
                         { 12.01f, 0.0f, false },
                         { 0.0f, 12.01f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.dx << ", " << c.dy);
        const juce::Point<float> at { 59.0f + c.dx, 59.0f + c.dy };
        graph->setHoverAt (at);
        EXPECT_EQ (graph->hoverHandle, c.hit ? 0 : -1);
        EXPECT_EQ (graph->getTooltip(), c.hit ? "handle 0" : "");
        EXPECT_EQ (graph->getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), c.hit);
        press (at);
        EXPECT_EQ (graph->dragHandle, c.hit ? 0 : -1);
        release (at);
        doubleClick (at);
        // The three calls are begin, reset and end of the double-click. The press and release
        // before it did not move and add nothing.
        EXPECT_EQ (rec.calls.size(), c.hit ? 3u : 0u);
        rec.calls.clear();
    }
}

// The later handle wins a tie in hover, press and double-click alike, so the handle that lights up
// is also the one that moves.
TEST_F (AdvGraph, OfTwoHandlesAtOneSpotTheHigherIndexWins)
{
    graph->data.handles = { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.9f, 0.9f } };
    graph->setHoverAt ({ 60.0f, 60.0f });
    EXPECT_EQ (graph->hoverHandle, 1);
    press ({ 60.0f, 60.0f });
    EXPECT_EQ (graph->dragHandle, 1);
    // The press was one pixel off the handle's centre, yet ten pixels of travel give 0.6 and not
    // 0.61: the handle moves by the mouse's distance and does not jump to the pointer.
    drag ({ 70.0f, 60.0f });
    release ({ 70.0f, 60.0f });
    doubleClick ({ 58.0f, 58.0f });
    EXPECT_EQ (rec.calls, (Calls { "begin", "drag 1 0.6000 0.5000", "end", "begin", "reset 1", "end" }));

    // Nearer beats higher: the third handle is 4 px away, the pair 5 px.
    rec.calls.clear();
    graph->data.handles = { { 0.5f, 0.5f }, { 0.5f, 0.5f }, { 0.59f, 0.5f } };
    doubleClick ({ 64.0f, 59.0f });
    EXPECT_EQ (rec.calls, (Calls { "begin", "reset 2", "end" }));
}

TEST_F (AdvGraph, ADoubleClickIsOneResetGesture)
{
    doubleClick ({ 60.0f, 58.0f });
    EXPECT_EQ (rec.calls, (Calls { "begin", "reset 0", "end" }));

    // Without onReset a double-click does nothing at all.
    rec.calls.clear();
    auto noReset = rec.interaction();
    noReset.onReset = nullptr;
    // With no reset to perform, begin and end must stay away too, or an empty edit would be
    // recorded.
    graph->setInteraction (std::move (noReset));
    doubleClick ({ 60.0f, 58.0f });
    EXPECT_TRUE (rec.calls.empty());
}

// The owner was told that an edit began, so the destructor has to send the matching end. Eleven
// pixels of travel make the 0.61.
TEST_F (AdvGraph, DestroyedMidDragItClosesTheGestureOnce)
{
    press ({ 59.0f, 59.0f });
    drag ({ 70.0f, 59.0f });
    graph.reset();
    EXPECT_EQ (rec.calls, (Calls { "begin", "drag 0 0.6100 0.5000", "end" }));

    // Pressed but never moved: nothing was opened, nothing is closed.
    rec.calls.clear();
    graph = make (Kind::Envelope, { { 0.5f, 0.5f } });
    press ({ 59.0f, 59.0f });
    graph.reset();
    EXPECT_TRUE (rec.calls.empty());
}

TEST_F (AdvGraph, WithoutOnDragThereAreNoHandles)
{
    // The handle is still in the data; only onDrag is missing.
    graph = make (Kind::Filter, { { 0.5f, 0.5f } }, false);
    graph->setHoverAt ({ 59.0f, 59.0f });
    EXPECT_EQ (graph->hoverHandle, -1);
    EXPECT_EQ (graph->getTooltip(), "");
    press ({ 59.0f, 59.0f });
    EXPECT_EQ (graph->dragHandle, -1);
    drag ({ 80.0f, 59.0f });
    doubleClick ({ 59.0f, 59.0f });
    EXPECT_TRUE (rec.calls.empty());

    // Nothing of the handle is drawn: the picture equals one without handles.
    const auto withHandles = paintAt (*graph, 1.0f);
    graph->data.handles.clear();
    const auto without = paintAt (*graph, 1.0f);
    // An exact comparison, so even a faint halo left around the handle would fail.
    EXPECT_TRUE (samePixels (withHandles.canvas->image, without.canvas->image));

    bool self = false, children = false;
    // A graph without handles lets clicks through to whatever lies behind it. Setting an
    // interaction with onDrag turns its own clicks on again.
    graph->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    graph->setInteraction (rec.interaction());
    graph->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_FALSE (children);
}

TEST_F (AdvGraph, ADisabledCardTakesNoPress)
{
    juce::Component card;
    // Adding a child takes no ownership in JUCE: the fixture still owns the graph, which is taken
    // out again before the local card goes away.
    card.addAndMakeVisible (*graph);
    // Only the parent is disabled. A JUCE component counts as enabled only if its parents are, so
    // the graph has to ask for that state and not for its own flag.
    card.setEnabled (false);
    press ({ 59.0f, 59.0f });
    EXPECT_EQ (graph->dragHandle, -1);
    card.removeChildComponent (graph.get());
}

// The second handle sits at pixel (89, 59). Moving over it or leaving the graph during a press
// must not take the highlight from the handle being held.
TEST_F (AdvGraph, TheHoverWaitsWhileADragRuns)
{
    graph->data.handles = { { 0.5f, 0.5f }, { 0.8f, 0.5f } };
    press ({ 59.0f, 59.0f });
    graph->mouseMove (CQ7Test::mouseEvent (*graph, { 89.0f, 59.0f }, {}));
    graph->mouseExit (CQ7Test::mouseEvent (*graph, { 500.0f, 59.0f }, {}));
    // No move came before the press, so the press itself set the hover to handle 0.
    EXPECT_EQ (graph->hoverHandle, 0);
    release ({ 89.0f, 59.0f });
    EXPECT_EQ (graph->hoverHandle, 1) << "recomputed where the mouse was released";
    graph->mouseExit (CQ7Test::mouseEvent (*graph, { 500.0f, 59.0f }, {}));
    EXPECT_EQ (graph->hoverHandle, -1);
}

// The margins take 9 px on each side, so a side of 18 leaves a plot of zero width or height. One
// such side is enough to drop the plot, hence the three sizes.
TEST_F (AdvGraph, AtEighteenPixelsNothingIsPlottedAndDragsDoNothing)
{
    for (const auto size : { juce::Point<int> (18, 80), juce::Point<int> (80, 18), juce::Point<int> (18, 18) })
    {
        SCOPED_TRACE (testing::Message() << size.x << " x " << size.y);
        graph->setSize (size.x, size.y);
        graph->data.markerX = 0.5f;
        for (const float scale : { 1.0f, 2.0f })
        {
            PaintProbe::Canvas canvas (size.x, size.y, scale);
            graph->paint (canvas.g);
            // The accent is much bluer than it is red, while well and grid are nearly neutral. A
            // difference of at most 12 therefore means that no accent was drawn.
            EXPECT_TRUE (canvas.all (canvas.image.getBounds().toFloat() / scale,
                                     [] (juce::Colour c) { return c.getBlue() - c.getRed() <= 12; }))
                << "no accent anywhere";
        }
        // The handle still maps to a pixel, so the press is aimed right at it; a drag of 30 px
        // must nevertheless call nothing.
        const auto handle = graph->toPixel (graph->data.handles[0]);
        press (handle);
        drag (handle + juce::Point<float> (30.0f, -30.0f));
        release (handle + juce::Point<float> (30.0f, -30.0f));
        EXPECT_TRUE (rec.calls.empty());
    }

    // One pixel more and the plot is there.
    graph->setSize (19, 80);
    PaintProbe::Canvas canvas (19, 80);
    graph->paint (canvas.g);
    EXPECT_TRUE (
        canvas.anyIn ({ 0.0f, 0.0f, 19.0f, 80.0f }, [] (juce::Colour c) { return c.getBlue() - c.getRed() > 40; }));
}

// Inactive multiplies the alpha of each data element by 0.35: the fill goes from 0.12 to 0.042 and
// the marker from 0.35 to 0.1225.
TEST_F (AdvGraph, InactiveDrawsTheDataAtAThirdWhileWellGridAndLabelStay)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // A filter plot: a flat curve low down, the marker at x 0.3, one handle high up on the right.
        graph->data.curve = { { 0.0f, 0.1f }, { 1.0f, 0.1f } };
        graph->data.markerX = 0.3f;
        graph->data.handles = { { 0.7f, 0.8f } };
        // An empty graph of the same kind and size gives the background at each spot, so grid and
        // well do not count as accent.
        const auto ground = [&]
        {
            SectionGraph bare (Kind::Filter);
            bare.setBounds (graph->getBounds());
            return paintAt (bare, scale);
        }();
        graph->data.active = true;
        const auto lit = paintAt (*graph, scale);
        graph->data.active = false;
        const auto dim = paintAt (*graph, scale);

        struct Spot
        {
            const char* what;
            float x, y, lit, dim;
        };
        // At the handle's centre three translucent layers lie on top of each other, with alphas of
        // 9, 18 and 89 out of 255. Together they cover about 0.416, more than the 0.35 of the top
        // layer alone.
        const float handleDim = 1.0f - (1.0f - 9.0f / 255) * (1.0f - 18.0f / 255) * (1.0f - 89.0f / 255);
        // The handle (0.7, 0.8) maps to pixel (79, 29), and the halo is sampled 6 px to its right.
        // The curve at 0.1 runs along y 99, so y 105 is inside the fill.
        const Spot spots[] { { "fill", 50.0f, 105.0f, 0.12f, 0.042f },
                             { "marker", 39.0f, 50.0f, 0.35f, 0.1225f },
                             { "handle centre", 79.0f, 28.0f, 1.0f, handleDim },
                             { "outer halo", 85.0f, 28.0f, 0.1f, 0.035f } };
        for (const auto& s : spots)
        {
            SCOPED_TRACE (s.what);
            const auto g0 = ground.at (s.x, s.y);
            EXPECT_NEAR (accentShare (lit.at (s.x, s.y), g0), s.lit, 0.02f);
            EXPECT_NEAR (accentShare (dim.at (s.x, s.y), g0), s.dim, 0.02f);
        }
        // Well and grid (the 1 kHz line, the 0 dB line) are the same either way.
        for (const auto p : { juce::Point<float> (2.0f, 60.0f), juce::Point<float> (65.0f, 70.0f),
                              juce::Point<float> (20.0f, 49.0f), juce::Point<float> (110.0f, 3.0f) })
            EXPECT_EQ (lit.at (p.x, p.y), dim.at (p.x, p.y)) << p.x << ", " << p.y;
        // Compared with the column beside the line, because equal pixels in both states would also
        // result if no grid were drawn.
        EXPECT_GT (lit.at (65.0f, 70.0f).getRed(), ground.at (66.0f, 70.0f).getRed()) << "the grid line is drawn";
    }
}

TEST_F (AdvGraph, InactiveKeepsTheLabel)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        graph = make (Kind::Curve, {}, false);
        graph->data.curve = { { 0.0f, 0.2f }, { 1.0f, 0.3f } };
        graph->data.label = "Triangle  skew 30%";
        const auto lit = paintAt (*graph, scale);
        graph->data.active = false;
        const auto dim = paintAt (*graph, scale);
        // The top 16 logical pixels hold the label. The curve runs between y 79 and 89, so its
        // dimming cannot reach this strip.
        const juce::Rectangle<int> strip (0, 0, kSide * (int) scale, 16 * (int) scale);
        int bright = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                // ASSERT stops at the first differing pixel instead of reporting up to thousands
                // of them.
                ASSERT_EQ (lit.canvas->image.getPixelAt (x, y), dim.canvas->image.getPixelAt (x, y));
                bright += lit.canvas->image.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
            }
        // Without this count, two pictures that both lack the label would pass.
        EXPECT_GT (bright, 10) << "the label is there";
    }
}

TEST_F (AdvGraph, FiveEnvelopePointsGiveTheCurvedPathOthersAPolyline)
{
    // Peak at (0.2, 1), decay end at (0.5, 0.3): the straight decay passes (0.35, 0.65) = pixel (44, 44),
    // the curved one falls steeply and passes below it, near pixel (44, 71).
    const std::vector<juce::Point<float>> four { { 0.0f, 0.0f }, { 0.2f, 1.0f }, { 0.5f, 0.3f }, { 0.7f, 0.3f } };
    for (const float scale : { 1.0f, 2.0f })
        for (const int n : { 4, 5, 6 })
        {
            SCOPED_TRACE (testing::Message() << n << " points at scale " << scale);
            graph = make (Kind::Envelope, {}, false);
            graph->data.curve = four;
            if (n >= 5)
                graph->data.curve.push_back ({ 0.9f, 0.0f });
            // The first five points stay as they were, so the sixth alone must switch the path
            // back to straight lines.
            if (n == 6)
                graph->data.curve.push_back ({ 1.0f, 0.0f });
            const auto p = paintAt (*graph, scale);
            // Pixel (44, 20) lies above the decay in both shapes and serves as the ground. A share
            // over 0.5 then means the line itself and not a faint tint under it.
            const auto ground = p.at (44.0f, 20.0f);
            EXPECT_EQ (accentShare (p.at (44.0f, 44.0f), ground) > 0.5f, n != 5);
            EXPECT_EQ (accentShare (p.at (44.0f, 71.0f), ground) > 0.5f, n == 5);
        }
}

TEST_F (AdvGraph, AOnePointCurveDrawsOnlyGridReferenceStemsAndLabel)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        // Assigning the figure below replaces all data, so the handle given here is gone before
        // the first picture is painted.
        graph = make (Kind::Curve, { { 0.5f, 0.5f } });
        Data figure;
        figure.reference = { { 0.0f, 0.2f }, { 1.0f, 0.8f } };
        figure.stems = { { 0.25f, 0.9f, false }, { 0.75f, 0.6f, true } };
        figure.gridX = { 0.5f };
        figure.gridY = { 0.5f };
        figure.label = "Room";
        graph->data = figure;
        const auto plain = paintAt (*graph, scale);
        graph->setHoverAt ({ 59.0f, 59.0f });
        graph->data.curve = { { 0.3f, 0.3f } };
        graph->data.markerX = 0.6f;
        graph->data.handles = { { 0.5f, 0.5f } };
        graph->setOverlay (SectionGraph::kLevelPoint, { 0.4f, 0.4f, 0.0f, 0.0f });
        const auto onePoint = paintAt (*graph, scale);
        // Curve point, marker, handle and overlay were all set in between, yet none of them may
        // change a pixel.
        EXPECT_TRUE (samePixels (plain.canvas->image, onePoint.canvas->image));
        // The stem at 0.25 is centred on x 34, which 33.5 plus the half pixel in at() hits. It
        // shows that the two equal pictures are not simply empty.
        EXPECT_GT (accentShare (plain.at (33.5f, 22.0f), plain.at (20.0f, 40.0f)), 0.5f) << "the accent stem";
    }
}

// The return value says whether anything changed, and it is the only thing checked here.
TEST_F (AdvGraph, DataAndOverlayRepaintOnlyWhenTheyChange)
{
    Data d;
    d.curve = { { 0.0f, 0.5f }, { 1.0f, 0.5f } };
    EXPECT_TRUE (graph->setData (d));
    EXPECT_FALSE (graph->setData (d));
    d.label = "x";
    EXPECT_TRUE (graph->setData (d));
    // Comparing floats with NaN is never equal, so data containing one counts as changed on each
    // call, even when the same object is passed twice.
    d.curve[1].y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (graph->setData (d));
    EXPECT_TRUE (graph->setData (d)) << "NaN never equals itself";

    EXPECT_TRUE (graph->setOverlay (SectionGraph::kFrequencyLine, { 0.5f, 0.0f, 0.0f, 0.0f }));
    EXPECT_FALSE (graph->setOverlay (SectionGraph::kFrequencyLine, { 0.5f, 0.0f, 0.0f, 0.0f }));
    // The same four numbers with another mode are a change as well: mode and values are compared
    // together.
    EXPECT_TRUE (graph->setOverlay (SectionGraph::kNoOverlay, { 0.5f, 0.0f, 0.0f, 0.0f }));
}
} // namespace
