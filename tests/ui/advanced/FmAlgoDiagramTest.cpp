// The FM algorithm picture: the voice's algorithm table against the documented algorithms, and the
// layout of boxes, arrows, output lines and feedback loops in worked examples.

#include "ui/advanced/CQ7FmAlgoDiagram.h"

#include "dsp/voice/FMVoice.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using CQ7FmAlgo::Diagram;
using CQ7FmAlgo::Link;
using Pt = juce::Point<float>;

// Every operator at full level, so tests of positions are not affected by levels and a link that
// carries an operator's level has intensity 1.
const float kFull[6] { 1, 1, 1, 1, 1, 1 };

// The algorithm is 0-based, as in the voice's table, so 2 is the algorithm shown as number 3.
Diagram layoutOf (int algorithm, float w, float h, float feedback = 0.0f)
{
    return CQ7FmAlgo::layout (algorithm, kFull, feedback, w, h);
}

// Returns pointers into d.links in their original order. The diagram must therefore outlive the
// result and stay unchanged, so pass a named diagram and not a temporary.
std::vector<const Link*> linksOf (const Diagram& d, bool output)
{
    std::vector<const Link*> out;
    for (const auto& l : d.links)
        if (l.output == output)
            out.push_back (&l);
    return out;
}

// The voice's table itself is pinned against the documented algorithms by the FMVoice tests; here every
// picture draws exactly that table: one arrow per modulation, from the modulator's box into the target's,
// and the carriers' boxes and output lines.
TEST (AdvFmAlgo, EveryPictureDrawsTheVoiceTable)
{
    // Each algorithm is laid out in a wide, a low and a tall view, since the shape of the view
    // decides between rows, columns and the two-row chain.
    for (int a = 0; a < FMVoice::kAlgorithms; ++a)
        for (auto [w, h] : { std::pair<float, float> { 200, 100 }, { 300, 60 }, { 140, 220 } })
        {
            SCOPED_TRACE (testing::Message() << "algorithm " << a + 1 << " in " << w << " x " << h);
            // A row holds six modulator masks, one per target, followed by six carrier flags. Bit
            // m of row[t] means that operator m + 1 modulates operator t + 1, so a first byte of 2
            // would be the single arrow 2 -> 1.
            const std::uint8_t* row = FMVoice::algos() + a * FMVoice::kRowBytes;
            const auto d = layoutOf (a, w, h);
            // Walks d.links in step with the table. Modulation links must come first, ordered by
            // target and then by modulator, because later tests pick links by index in the same
            // order.
            size_t next = 0;
            for (int t = 0; t < 6; ++t)
                for (int m = 0; m < 6; ++m)
                    if ((row[t] >> m) & 1)
                    {
                        ASSERT_LT (next, d.links.size());
                        const auto& l = d.links[next++];
                        EXPECT_FALSE (l.output);
                        // True when the point lies on the edge of the box, within 0.001. The grown
                        // box must contain it and the shrunk one must not, so an arrow that ends
                        // inside the box fails as well.
                        const auto touches = [] (juce::Rectangle<float> r, Pt p)
                        { return r.expanded (0.001f).contains (p) && ! r.reduced (0.001f).contains (p); };
                        EXPECT_TRUE (touches (d.boxes[(size_t) m].rect, l.points.front())) << m + 1 << "->" << t + 1;
                        EXPECT_TRUE (touches (d.boxes[(size_t) t].rect, l.points.back())) << m + 1 << "->" << t + 1;
                    }
            size_t carriers = 0;
            for (int op = 0; op < 6; ++op)
            {
                EXPECT_EQ (d.boxes[(size_t) op].carrier, row[6 + op] != 0) << op + 1;
                carriers += row[6 + op] != 0 ? 1u : 0u;
            }
            // The two-row chain draws no output lines; its carriers are marked on the boxes alone.
            EXPECT_EQ (linksOf (d, true).size(), d.chain ? 0u : carriers);
            // The loops are counted even though feedback is 0 here: they keep their links and only
            // lose intensity. Three stacks of two give 3 arrows, 3 output lines and 2 loops, 8
            // links in all.
            EXPECT_EQ (d.links.size(), next + (d.chain ? 0u : carriers) + 2u); // and the two loops
        }
}

TEST (AdvFmAlgo, ThreeTwoOpStacksInRows)
{
    const auto d = layoutOf (2, 200, 100, 1.0f);
    EXPECT_EQ (d.algorithm, 2);
    EXPECT_TRUE (d.vertical);
    EXPECT_FALSE (d.chain);
    EXPECT_EQ (d.side, 30.0f);
    // The three columns stand 64 apart and are centred: 21 is free on the left, and the last box
    // ends at 149 + 30 = 179, which leaves 21 on the right of 200.
    const float xs[6] { 21, 21, 85, 85, 149, 149 };
    // Modulators lie on the upper row at y 10 to 40. The carriers follow after a gap of 12, at y
    // 52 to 82.
    const float ys[6] { 52, 10, 52, 10, 52, 10 };
    for (int op = 0; op < 6; ++op)
    {
        EXPECT_EQ (d.boxes[(size_t) op].rect, juce::Rectangle<float> (xs[op], ys[op], 30, 30)) << op + 1;
        EXPECT_EQ (d.boxes[(size_t) op].carrier, op % 2 == 0) << op + 1;
    }
    const auto mods = linksOf (d, false);
    ASSERT_EQ (mods.size(), 5u); // 2->1, 4->3, 6->5, two loops
    EXPECT_EQ (mods[0]->points, (std::vector<Pt> { { 36, 40 }, { 36, 52 } }));
    // Operator 1's loop leaves the right edge at x 51, runs 5.5 outwards and returns. Its ends lie
    // 7.5, a quarter of the side, above and below the box centre at y 67.
    EXPECT_EQ (mods[3]->points, (std::vector<Pt> { { 51, 59.5f }, { 56.5f, 59.5f }, { 56.5f, 74.5f }, { 51, 74.5f } }));
    EXPECT_EQ (mods[3]->intensity, 1.0f);
    // The second loop is drawn at half the strength of the first.
    EXPECT_EQ (mods[4]->intensity, 0.5f);
    const auto outs = linksOf (d, true);
    ASSERT_EQ (outs.size(), 3u);
    // The output line runs 8 down from the bottom of the box at y 82, which ends it 10 above the
    // lower edge of the view.
    EXPECT_EQ (outs[0]->points, (std::vector<Pt> { { 36, 82 }, { 36, 90 } }));
    EXPECT_EQ (outs[0]->intensity, 1.0f);
}

TEST (AdvFmAlgo, AllParallelTakesTheTwoRowChainWhenItsBoxesAreLarger)
{
    const auto d = layoutOf (6, 200, 100);
    EXPECT_TRUE (d.chain);
    EXPECT_FALSE (d.vertical);
    // The side stays at 20 while the chain's boxes are 34 wide, so in a chain the box size has to
    // be taken from the rectangles and not from side.
    EXPECT_EQ (d.side, 20.0f);
    for (int op = 0; op < 6; ++op)
    {
        const auto& r = d.boxes[(size_t) op].rect;
        EXPECT_EQ (r.getWidth(), 34.0f);
        EXPECT_EQ (r.getY(), op < 3 ? 10.0f : 56.0f) << op + 1;
    }
    // The second row is shifted right by about 27.4 against the first, so its boxes do not stand
    // directly below those of the first row.
    for (int op = 3; op < 6; ++op)
        EXPECT_FLOAT_EQ (d.boxes[(size_t) op].rect.getX() - d.boxes[(size_t) op - 3].rect.getX(), 192.0f / 7.0f);
    EXPECT_TRUE (linksOf (d, true).empty());
    EXPECT_EQ (linksOf (d, false).size(), 2u); // the two loops
}

TEST (AdvFmAlgo, StackInAWideLowViewIsOneRowOfColumns)
{
    const auto d = layoutOf (0, 300, 60);
    EXPECT_FALSE (d.chain);
    EXPECT_FALSE (d.vertical);
    // Six columns share 300 - 16 = 284, and each gives up a gap of 12, which leaves a side of
    // about 35.3.
    EXPECT_FLOAT_EQ (d.side, 284.0f / 6.0f - 12.0f);
    EXPECT_FLOAT_EQ (d.boxes[5].rect.getX(), 10.0f);
    // The signal runs from left to right, so operator 6 is leftmost and operator 1, the carrier,
    // is at the right end next to its output line.
    for (int op = 0; op < 5; ++op)
        EXPECT_GT (d.boxes[(size_t) op].rect.getX(), d.boxes[(size_t) op + 1].rect.getX());
    const auto outs = linksOf (d, true);
    ASSERT_EQ (outs.size(), 1u);
    const auto& op1 = d.boxes[0].rect;
    EXPECT_EQ (outs[0]->points.front(), Pt (op1.getRight(), op1.getCentreY()));
    EXPECT_EQ (outs[0]->points.back(), Pt (op1.getRight() + 8, op1.getCentreY()));
    const auto& loop = d.links.back(); // operator 2's loop: a bracket above its box
    EXPECT_EQ (loop.points[1].y, d.boxes[1].rect.getY() - 5.5f);
}

TEST (AdvFmAlgo, StackChainCrossesBetweenRowsThroughTheMiddleLine)
{
    // A higher view than in the previous test: at 160 the same stack breaks into two rows.
    const auto d = layoutOf (0, 300, 160);
    ASSERT_TRUE (d.chain);
    // Operators 6, 5, 4 on the first row and 3, 2, 1 on the second; 4 -> 3 turns down to y 4 + 76.
    const auto& l = d.links[2];
    // Links are ordered by target, so index 2 is 4 -> 3, after 2 -> 1 and 3 -> 2. Its six points
    // lead from operator 4's right edge along the middle of the view to operator 3's left edge.
    ASSERT_EQ (l.points.size(), 6u);
    EXPECT_EQ (l.points[0], Pt (d.boxes[3].rect.getRight(), d.boxes[3].rect.getCentreY()));
    EXPECT_EQ (l.points[2].y, 80.0f);
    EXPECT_EQ (l.points[3].y, 80.0f);
    EXPECT_EQ (l.points[5], Pt (d.boxes[2].rect.getX(), d.boxes[2].rect.getCentreY()));
}

TEST (AdvFmAlgo, ForkClampingAndTinyViews)
{
    for (auto [w, h] : { std::pair<float, float> { 200, 100 }, { 600, 100 }, { 120, 400 } })
    {
        const auto d = layoutOf (5, w, h);
        EXPECT_FALSE (d.chain);
        // Three levels: operator 6, then 2 to 5 side by side, then 1.
        const auto level = [&] (int op)
        { return d.vertical ? d.boxes[(size_t) op].rect.getY() : d.boxes[(size_t) op].rect.getX(); };
        EXPECT_LT (level (5), level (1));
        for (int op = 2; op < 5; ++op)
            EXPECT_EQ (level (op), level (1));
        EXPECT_LT (level (1), level (0));
    }
    // An algorithm outside 0 to 7 is drawn as the nearest valid one. The line after next shows
    // that the diagram also stores the limited number, which is why the pictures compare equal.
    EXPECT_EQ (layoutOf (-1, 200, 100), layoutOf (0, 200, 100));
    EXPECT_EQ (layoutOf (8, 200, 100), layoutOf (7, 200, 100));
    EXPECT_EQ (layoutOf (8, 200, 100).algorithm, 7);
    // A view 7 wide has no room for margins and gaps. The boxes must then stop at an area of 1 and
    // not become empty or negative.
    for (int a = 0; a < 8; ++a)
        for (const auto& b : layoutOf (a, 7, 30).boxes)
            EXPECT_EQ (b.rect.getWidth() * b.rect.getHeight(), 1.0f) << a;
}

TEST (AdvFmAlgo, LevelsAndFeedbackAreClampedIntoIntensities)
{
    const float levels[6] { 2.0f, -1.0f, 0.5f, 0, 0, 0 };
    const auto d = CQ7FmAlgo::layout (2, levels, -0.5f, 200, 100);
    EXPECT_EQ (d.boxes[0].level, 1.0f);
    EXPECT_EQ (d.boxes[1].level, 0.0f);
    EXPECT_EQ (d.boxes[2].level, 0.5f);
    EXPECT_EQ (d.links[0].intensity, 0.0f); // 2 -> 1 carries operator 2's level
    EXPECT_EQ (d.links.back().intensity, 0.0f);
    // Feedback ends up as 0 in both diagrams and the geometry is the same, so the levels alone
    // must make them unequal. The view depends on this to notice a changed level.
    EXPECT_NE (d, CQ7FmAlgo::layout (2, kFull, 0.0f, 200, 100));
}
} // namespace
