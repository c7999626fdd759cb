/*
 * Checks when a tooltip may appear, where it is placed, how its text wraps and what is painted,
 * and then how a call-out box caches its shadow image. The timing checks feed hand-written polls
 * to a rest tracker, so they need neither a real clock nor a pointer. The tooltip painting checks
 * draw into an off-screen canvas at scales 1 and 2 and read pixels back. The call-out check puts a
 * recording look-and-feel between the framework and the real drawing code, and watches the image
 * that passes through it from paint to paint.
 */
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/DelayedTooltipWindow.h"
#include "ui/controls/TooltipRestTracker.h"

#include "ui/controls/PaintProbe.h"

#include <cmath>

using PaintProbe::Canvas;

namespace
{
// One poll of the tooltip timer.
struct Poll
{
    int component; // 0: none under the pointer
    const char* tip;
    float x, y;
    juce::int64 t;
    // Time of the latest mouse press, in the same milliseconds as t. A value later than the start
    // of the rest moves that start forward.
    juce::int64 lastDown;
    bool shows;
};

// Each call builds its own tracker, and the polls go through it in order, so every row depends on
// the rows before it and t must not run backwards.
void run (const char* name, std::initializer_list<Poll> polls)
{
    SCOPED_TRACE (name);
    TooltipRestTracker tracker;
    // Only the addresses matter, as identities for the tracker. Element 0 is never handed over
    // because component 0 becomes a null pointer.
    const int components[3] = {};
    for (const auto& p : polls)
    {
        const void* comp = p.component == 0 ? nullptr : &components[p.component];
        const auto result = tracker.update (comp, p.tip, { p.x, p.y }, p.t, p.lastDown);
        EXPECT_EQ (result.isNotEmpty(), p.shows) << "at " << p.t << " ms";
        if (p.shows)
        {
            EXPECT_EQ (result, juce::String (p.tip));
        }
    }
}

const juce::String longHelp =
    "Sets the cutoff frequency of the first filter. Lower values darken the sound; with resonance up, the "
    "filter rings at this frequency. Key tracking and the filter envelope move it from here.";
} // namespace

TEST (Tooltip, RestRule)
{
    // The limit is inclusive: 1499 ms is still too short and 1500 ms is enough.
    run ("a rest of 1500 ms", { { 1, "Cutoff", 100, 100, 0, 0, false },
                                { 1, "Cutoff", 100, 100, 1499, 0, false },
                                { 1, "Cutoff", 100, 100, 1500, 0, true } });
    // 5 px per 123 ms poll keeps the rest going.
    run ("slow movement", { { 1, "Cutoff", 100, 100, 0, 0, false },
                            { 1, "Cutoff", 105, 100, 123, 0, false },
                            { 1, "Cutoff", 110, 100, 1476, 0, false },
                            { 1, "Cutoff", 115, 100, 1599, 0, true },
                            { 1, "Cutoff", 118, 104, 1722, 0, true } }); // exactly 5 px again
    // The jump at 1623 hides the tip and starts a new rest there: 3122 - 1623 = 1499 is too short,
    // 3123 - 1623 = 1500 shows it. In the slow movement above, the pointer is 15 px from its start
    // at 1599 and the tip still shows, so distance counts from the previous poll, not from where
    // the rest began.
    run ("a 13 px jump", { { 1, "Cutoff", 100, 100, 0, 0, false },
                           { 1, "Cutoff", 100, 100, 1500, 0, true },
                           { 1, "Cutoff", 113, 100, 1623, 0, false },
                           { 1, "Cutoff", 113, 100, 3122, 0, false },
                           { 1, "Cutoff", 113, 100, 3123, 0, true } });
    run ("12 px is not a jump", { { 1, "Cutoff", 100, 100, 0, 0, false }, { 1, "Cutoff", 112, 100, 1500, 0, true } });
    // The press at 900 restarts the rest from the time of the press, not from the poll at 1000
    // that first sees it: 2400 - 900 = 1500.
    run ("a click", { { 1, "Cutoff", 100, 100, 0, 0, false },
                      { 1, "Cutoff", 100, 100, 1000, 900, false },
                      { 1, "Cutoff", 100, 100, 2399, 900, false },
                      { 1, "Cutoff", 100, 100, 2400, 900, true } });
    // The 4 px move is too small to count as a jump and the text is equal, so only the changed
    // component pointer can restart the rest at 1600.
    run ("another component, same text", { { 1, "Level", 100, 100, 0, 0, false },
                                           { 1, "Level", 100, 100, 1500, 0, true },
                                           { 2, "Level", 104, 100, 1600, 0, false },
                                           { 2, "Level", 104, 100, 3100, 0, true } });
    run ("the tip changes", { { 1, "0.50", 100, 100, 0, 0, false },
                              { 1, "0.50", 100, 100, 1500, 0, true },
                              { 1, "0.51", 100, 100, 1600, 0, false },
                              { 1, "0.51", 100, 100, 3100, 0, true } });
    // The gap at 1000 discards the rest begun at 0, although the same component returns at the
    // same place. Counting starts again at 1100, so the tip is due at 2600.
    run ("no tip forgets the component", { { 1, "Cutoff", 100, 100, 0, 0, false },
                                           { 0, "", 100, 100, 1000, 0, false },
                                           { 1, "Cutoff", 100, 100, 1100, 0, false },
                                           { 1, "Cutoff", 100, 100, 2599, 0, false },
                                           { 1, "Cutoff", 100, 100, 2600, 0, true } });
}

TEST (Tooltip, WindowWaitsFifteenHundredMilliseconds)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    DelayedTooltipWindow window (&parent);
    EXPECT_EQ (window.getRestTracker().restDelayMs, 1500);
    EXPECT_FALSE (window.isOpaque());
    EXPECT_EQ (window.getParentComponent(), &parent);

    // A component with a tip gets nothing at first.
    juce::TextButton button ("Sync");
    button.setTooltip ("Follow the host tempo");
    // The first query can only begin a rest; no 1500 ms have passed since the window was made.
    EXPECT_TRUE (window.getTipFor (button).isEmpty());
}

TEST (Tooltip, SizeWrapAndPlacement)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7LookAndFeel lf;

    const auto word = CQ7LookAndFeel::layoutTooltip ("Cutoff");
    EXPECT_EQ (word.getNumLines(), 1);
    // The window is the text plus 17 px on the left and right and 13 px above and below, rounded
    // up so that a fractional text size is not clipped.
    const int w = static_cast<int> (std::ceil (word.getWidth() + 34.0f));
    const int h = static_cast<int> (std::ceil (word.getHeight() + 26.0f));
    const juce::Rectangle<int> parent (0, 0, 1000, 800);

    // The tip opens towards the centre of the parent. On the right it starts 17 px past the
    // pointer, on the left it ends 5 px before it; below, its top is 1 px above the pointer, and
    // above, its bottom is 1 px below it. For a pointer at (900, 700) the right edge is 895 and
    // the bottom edge 701.
    const struct
    {
        const char* name;
        juce::Point<int> pointer;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "upper left: below right", { 100, 100 }, { 117, 99, w, h } },
        { "lower right: above left", { 900, 700 }, { 900 - w - 5, 701 - h, w, h } },
        { "upper right: below left", { 900, 100 }, { 900 - w - 5, 99, w, h } },
        { "lower left: above right", { 100, 700 }, { 117, 701 - h, w, h } },
        { "the centre counts as upper left", { 500, 400 }, { 517, 399, w, h } },
        { "pushed inside at the edge", { 10, 5 }, { 27, 4, w, h } },
        { "near the bottom right corner", { 990, 795 }, { 990 - w - 5, 796 - h, w, h } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lf.getTooltipBounds ("Cutoff", c.pointer, parent), c.bounds) << c.name;

    // A long help text wraps at 380 px with balanced lines: no word left alone on the last line.
    const auto help = CQ7LookAndFeel::layoutTooltip (longHelp);
    const int n = help.getNumLines();
    ASSERT_GT (n, 1);
    EXPECT_LE (help.getWidth(), 380.0f);
    // Balance is the shorter of the last two lines divided by the longer, so it does not matter
    // which of them is shorter.
    const float last = help.getLine (n - 1).getLineBoundsX().getLength();
    const float previous = help.getLine (n - 2).getLineBoundsX().getLength();
    EXPECT_GT (juce::jmin (last, previous) / juce::jmax (last, previous), 0.6f) << last << " / " << previous;
    for (const auto* tip :
         { "Cutoff: where the filter starts to close. Key tracking and the filter envelope move it from here.",
           "Sets how far the second oscillator is detuned from the first, in cents." })
    {
        const auto layout = CQ7LookAndFeel::layoutTooltip (tip);
        const int lines = layout.getNumLines();
        // A tip that fits on one line has no second line to compare, and asking for line -1 would
        // be out of range.
        if (lines > 1)
        {
            const float a = layout.getLine (lines - 1).getLineBoundsX().getLength();
            const float b = layout.getLine (lines - 2).getLineBoundsX().getLength();
            EXPECT_GT (juce::jmin (a, b) / juce::jmax (a, b), 0.6f) << tip;
        }
    }

    // Larger than its parent: cut to the parent, at its top left.
    const juce::Rectangle<int> small (50, 60, 100, 40);
    // The parent's origin is not zero, so this also checks that the result keeps the parent's
    // offset of (50, 60).
    EXPECT_EQ (lf.getTooltipBounds (longHelp, { 120, 90 }, small), small);
}

TEST (Tooltip, PlateNeedsEighteenPixels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7LookAndFeel lf;
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        Canvas narrow (17, 60, scale);
        // One pixel short of the minimum width, and not even the text is drawn.
        lf.drawTooltip (narrow.g, "Hi", 17, 60);
        EXPECT_TRUE (narrow.blank());

        // Too low: the text still comes (from x 17), the plate (from x 7) does not.
        Canvas low (200, 17, scale);
        lf.drawTooltip (low.g, "Hi", 200, 17);
        EXPECT_TRUE (low.transparentIn ({ 0.0f, 0.0f, 16.0f, 17.0f }));
        EXPECT_FALSE (low.blank());

        Canvas edge (18, 60, scale);
        lf.drawTooltip (edge.g, "Hi", 18, 60);
        // At the minimum width the plate is there: x 9 is the middle of the tip and 2 px inside
        // the plate's left edge.
        EXPECT_EQ (edge.at (9.0f, 30.0f).getAlpha(), 0xff);

        // A full tip: an opaque plate, its text in ink, and a clear margin above the plate.
        const auto bounds = lf.getTooltipBounds ("Cutoff", { 100, 100 }, { 0, 0, 1000, 800 });
        Canvas tip (bounds.getWidth(), bounds.getHeight(), scale);
        lf.drawTooltip (tip.g, "Cutoff", bounds.getWidth(), bounds.getHeight());
        // x 10 lies between the plate's edge at 7 and the text at 17, so this pixel is the plate
        // alone.
        EXPECT_EQ (tip.at (10.0f, static_cast<float> (bounds.getHeight()) * 0.5f).getAlpha(), 0xff);
        EXPECT_TRUE (tip.anyIn ({ 17.0f, 13.0f, static_cast<float> (bounds.getWidth() - 34), 16.0f },
                                [] (juce::Colour p) { return p.getRed() > 0xc0; }));
        EXPECT_TRUE (tip.transparentIn ({ 0.0f, 0.0f, static_cast<float> (bounds.getWidth()), 3.0f }));
    }
}

namespace
{
// Notes, at each paint, whether the framework handed over a shadow image already made.
struct RecordingLookAndFeel : CQ7LookAndFeel
{
    // One entry per paint, in order.
    std::vector<bool> arrivedValid;
    // A juce::Image shares its pixel data when copied, so this refers to the very image the box
    // was left with, not to a duplicate.
    juce::Image last;

    void drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                   juce::Image& cachedImage) override
    {
        // Must be read before the base class draws, because that call may fill in the image.
        arrivedValid.push_back (cachedImage.isValid());
        CQ7LookAndFeel::drawCallOutBoxBackground (box, g, path, cachedImage);
        last = cachedImage;
    }
};
} // namespace

TEST (CallOut, ShadowImageIsBuiltOnceAndReusedUntilTheFrameworkClearsIt)
{
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingLookAndFeel lf;
    juce::Component parent;
    // The box looks up its look-and-feel through its parent, so this has to be in place before the
    // box paints.
    parent.setLookAndFeel (&lf);
    parent.setBounds (0, 0, 400, 300);
    juce::Component content;
    content.setSize (120, 60);

    {
        juce::CallOutBox box (content, { 180, 20, 20, 20 }, &parent);
        const auto paint = [&box]
        {
            Canvas c (box.getWidth(), box.getHeight());
            box.paintEntireComponent (c.g, false);
            return c;
        };

        const auto first = paint();
        ASSERT_EQ (lf.arrivedValid.size(), 1u);
        EXPECT_FALSE (lf.arrivedValid[0]);
        const auto* pixels = lf.last.getPixelData();
        EXPECT_EQ (lf.last.getWidth(), box.getWidth());
        EXPECT_EQ (lf.last.getHeight(), box.getHeight());

        paint();
        paint();
        EXPECT_EQ (lf.arrivedValid, (std::vector<bool> { false, true, true }));
        // The same pixel address means the image was reused; a rebuilt one with equal contents
        // would not pass.
        EXPECT_EQ (lf.last.getPixelData(), pixels);

        // The frame is a raised plate: opaque inside the outline.
        EXPECT_EQ (first.at (static_cast<float> (box.getWidth()) * 0.5f, static_cast<float> (box.getHeight()) * 0.6f)
                       .getAlpha(),
                   0xff);

        // Resizing rebuilds the outline, which clears the image: the next paint makes one of the new size.
        content.setSize (160, 90);
        box.updatePosition ({ 180, 20, 20, 20 }, parent.getLocalBounds());
        paint();
        EXPECT_FALSE (lf.arrivedValid.back());
        EXPECT_EQ (lf.last.getWidth(), box.getWidth());
        EXPECT_EQ (lf.last.getHeight(), box.getHeight());
        paint();
        EXPECT_TRUE (lf.arrivedValid.back());
    }
    // The look-and-feel is detached before it goes out of scope, since JUCE expects no component
    // to refer to one being destroyed. The box is already gone, as its block has ended.
    parent.setLookAndFeel (nullptr);
}
