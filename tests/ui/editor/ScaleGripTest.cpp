// The scale grip: its hit triangle, the percent from a drag, the clamps and what it reports when.

#include "ui/editor/UiScaleGrip.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using CQ7Test::leftButton;
using CQ7Test::mouseEvent;

// A 16 x 16 grip on its own at the origin, so its screen coordinates are its own; every report kept.
struct Grip
{
    Grip()
    {
        grip.setBounds (0, 0, 16, 16);
        grip.onPercentChanged = [this] (int percent, bool persist) { reports.emplace_back (percent, persist); };
    }

    void press() { grip.mouseDown (mouseEvent (grip, { 10.0f, 10.0f }, leftButton)); }
    void dragBy (float dx, float dy) { grip.mouseDrag (mouseEvent (grip, { 10.0f + dx, 10.0f + dy }, leftButton)); }
    void release (float dx, float dy) { grip.mouseUp (mouseEvent (grip, { 10.0f + dx, 10.0f + dy }, {})); }

    juce::ScopedJuceInitialiser_GUI gui;
    UiScaleGrip grip;
    std::vector<std::pair<int, bool>> reports;
};

using Reports = std::vector<std::pair<int, bool>>;
} // namespace

TEST (ScaleGrip, OnlyTheTriangleTowardsTheCornerTakesTheMouse)
{
    Grip g;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ (g.grip.hitTest (x, y), x + y >= 16) << x << "," << y;
}

TEST (ScaleGrip, PercentFromTheDrag)
{
    struct Case
    {
        const char* name;
        int startPercent;
        float dx, dy;
        int expected;
    };
    const Case cases[] = {
        { "128 px right of a 1280-px base", 100, 128.0f, 0.0f, 110 },
        { "72 px down a 720-px base", 100, 0.0f, 72.0f, 110 },
        { "both: a tie, the horizontal candidate", 100, 128.0f, 72.0f, 110 },
        { "down wins when it moves further", 100, 12.8f, 144.0f, 120 },
        { "left shrinks", 150, -320.0f, 0.0f, 125 },
        { "100.6 % rounds up", 100, 7.68f, 0.0f, 101 },
        { "100.4 % rounds down", 100, 5.12f, 0.0f, 100 },
        { "below the floor", 100, -1000.0f, 0.0f, 75 },
        { "above the display's maximum", 100, 2000.0f, 0.0f, 180 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Grip g;
        g.grip.getPercent = [&c] { return c.startPercent; };
        g.grip.getMaxPercent = [] { return 180; };
        g.press();
        g.dragBy (c.dx, c.dy);
        if (c.expected == c.startPercent)
        {
            EXPECT_TRUE (g.reports.empty());
            continue;
        }
        EXPECT_EQ (g.reports, (Reports { { c.expected, false } }));
    }
}

TEST (ScaleGrip, ReportsLiveWhileDraggingAndOnceToKeepOnRelease)
{
    Grip g; // getPercent unset: 100; base unset: 1280 x 720
    g.press();
    g.dragBy (12.8f, 0.0f); // 101
    g.dragBy (13.0f, 0.0f); // still 101: no report
    g.dragBy (25.6f, 0.0f); // 102
    g.release (25.6f, 0.0f);
    EXPECT_EQ (g.reports, (Reports { { 101, false }, { 102, false }, { 102, true } }));

    // The next drag starts from what getPercent says, and a release back at it keeps nothing.
    g.reports.clear();
    g.grip.getPercent = [] { return 102; };
    g.press();
    g.dragBy (64.0f, 0.0f); // 107
    g.dragBy (0.0f, 0.0f);  // back to 102
    g.release (0.0f, 0.0f);
    EXPECT_EQ (g.reports, (Reports { { 107, false }, { 102, false } }));

    // A press and release without a move reports nothing.
    g.reports.clear();
    g.press();
    g.release (0.0f, 0.0f);
    EXPECT_TRUE (g.reports.empty());
}

TEST (ScaleGrip, ClampsAtSeventyFiveAndAtTheDisplaysMaximumReadAtEachPress)
{
    Grip g;
    g.grip.getBaseSize = [] { return juce::Point<int> (1000, 500); };
    int displayMax = 130;
    g.grip.getMaxPercent = [&displayMax] { return displayMax; };

    g.press();
    EXPECT_EQ (g.grip.maxPercent, 130);
    g.dragBy (900.0f, 0.0f);
    g.dragBy (950.0f, 0.0f); // still clamped: no second report
    g.release (950.0f, 0.0f);
    EXPECT_EQ (g.reports, (Reports { { 130, false }, { 130, true } }));

    // A display smaller than the floor allows gives the floor; so does a drag far to the left.
    g.reports.clear();
    displayMax = 60;
    g.press();
    EXPECT_EQ (g.grip.maxPercent, 75);
    g.dragBy (-900.0f, 0.0f);
    g.release (-900.0f, 0.0f);
    EXPECT_EQ (g.reports, (Reports { { 75, false }, { 75, true } }));

    // A base below 2 px counts as 1 px: any move is a large step, still clamped.
    g.reports.clear();
    displayMax = 200;
    g.grip.getBaseSize = [] { return juce::Point<int> (0, 0); };
    g.grip.getPercent = [] { return 100; };
    g.press();
    g.dragBy (1.0f, 0.0f);
    EXPECT_EQ (g.reports, (Reports { { 200, false } }));
}
