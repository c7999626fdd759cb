/*
 * Turns one row of the voice's algorithm table into boxes and polylines, then draws them. layout
 * finds each operator's depth above the carriers, groups equal depths into columns, and picks
 * whichever of rows, columns or a two-row chain gives the largest boxes; the links are then
 * derived from the placed boxes. paint only reads the finished Diagram, so it needs the same width
 * and height that layout was given. Levels and feedback affect brightness, never position.
 */
#include "CQ7FmAlgoDiagram.h"

#include "dsp/voice/FMVoice.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

#include <algorithm>
#include <cstdint>

namespace CQ7FmAlgo
{
namespace
{
constexpr int kOps = CQ7Limits::kFmOperators;
constexpr float kMargin = 4.0f; // drawing area inset
constexpr float kOutput = 8.0f; // output line length, kept free on the depth axis
constexpr float kPad = 12.0f;   // box side = cell - kPad
constexpr float kMaxSide = 36.0f;
// Must stay below kPad / 2 = 6, the free strip on each side of a box in its cell, or a bracket
// would reach into the neighbouring cell.
constexpr float kLoopReach = 5.5f; // how far a feedback bracket stands off its box

float clamp01 (float v) noexcept
{
    return juce::jlimit (0.0f, 1.0f, v);
}

// The brightness of a level: 0.28 at 0 (or below), 1 at 1 (or above).
float brightness (float level) noexcept
{
    return level < 0.0f ? 0.28f : 0.28f + 0.72f * std::min (level, 1.0f);
}
} // namespace

bool Box::operator== (const Box& o) const noexcept
{
    // Floats are compared exactly here and in the two operators below, so even a tiny change of a
    // level within 0..1 makes the diagrams differ.
    return rect == o.rect && op == o.op && level == o.level && carrier == o.carrier;
}

bool Link::operator== (const Link& o) const noexcept
{
    return points == o.points && intensity == o.intensity && output == o.output;
}

bool Diagram::operator== (const Diagram& o) const noexcept
{
    return algorithm == o.algorithm && vertical == o.vertical && chain == o.chain && side == o.side &&
           boxes == o.boxes && links == o.links;
}

Diagram layout (int algorithm, const float (&levels)[kOps], float feedback, float w, float h)
{
    Diagram d;
    d.algorithm = juce::jlimit (0, FMVoice::kAlgorithms - 1, algorithm);
    // A row starts with one byte per target operator, whose bit m says that operator m modulates
    // it, followed by one carrier flag per operator. A first-part byte of binary 1001 at index 2
    // means that OP 1 and OP 4 modulate OP 3. The clamp above keeps the pointer inside the table.
    const std::uint8_t* row = FMVoice::algos() + d.algorithm * FMVoice::kRowBytes;
    const auto modulates = [row] (int m, int t) { return ((row[t] >> m) & 1) != 0; };
    const auto carrier = [row] (int op) { return row[kOps + op] != 0; };

    // Depth: the longest modulation chain down to a carrier.
    int depth[kOps];
    // Here -1 marks an operator not yet known to lead to a carrier; the passes below skip it as a
    // target until it gets a depth.
    for (int op = 0; op < kOps; ++op)
        depth[op] = carrier (op) ? 0 : -1;
    // Each pass carries depths at least one link further up, and a chain without loops has at most
    // kOps - 1 links, so kOps passes are enough. Taking the maximum keeps the longest route: if C
    // feeds B, B feeds carrier A and C also feeds A directly, C stays at depth 2. The fixed count
    // also ends the search if the table holds a loop.
    for (int pass = 0; pass < kOps; ++pass)
        for (int t = 0; t < kOps; ++t)
            if (depth[t] >= 0)
                for (int m = 0; m < kOps; ++m)
                    if (modulates (m, t))
                        depth[m] = std::max (depth[m], depth[t] + 1);
    int deepest = 0;
    for (int& dep : depth)
    {
        // Operators that reach no carrier still need a place, so they join the carriers' column,
        // but get no output line.
        dep = std::max (dep, 0);
        deepest = std::max (deepest, dep);
    }

    // Columns from the deepest modulators to the carriers.
    std::vector<std::vector<int>> columns;
    int maxCount = 1;
    for (int level = deepest; level >= 0; --level)
    {
        columns.emplace_back();
        for (int op = 0; op < kOps; ++op)
            if (depth[op] == level)
                columns.back().push_back (op);
        maxCount = std::max (maxCount, (int) columns.back().size());
    }
    const int nCols = deepest + 1;

    const float aw = std::max (w - 2.0f * kMargin, 0.0f), ah = std::max (h - 2.0f * kMargin, 0.0f);

    std::vector<int> chainOps;
    // Two shapes qualify for the chain: a single file of more than three operators, and four or
    // more operators all at depth 0. Both would be squeezed along one axis. The order runs from
    // the deepest modulator down to the carrier.
    if (maxCount == 1 && nCols > 3)
        for (const auto& column : columns)
            chainOps.push_back (column.front());
    else if (maxCount >= 4 && nCols == 1)
        chainOps = columns.front();
    const int n = (int) chainOps.size();
    const int half = (n + 1) / 2;
    // The extra half cell makes room for the second row's shift to the right. Six operators in a
    // 120 x 72 view give half = 3, cells of 112 / 3.5 = 32 by 32 px and boxes of 20 px.
    const float chainCw = n > 0 ? aw / ((float) half + 0.5f) : 0.0f, chainCh = ah / 2.0f;
    const float chainSide = n > 0 ? std::min ({ chainCw - kPad, kMaxSide, chainCh - kPad }) : -1.0f;

    // The output line's length is taken off the depth axis before dividing, by at most what is
    // there, so the space never turns negative. The side itself can, when cells are smaller than
    // kPad; the floor of 1 px is applied later.
    const float rowsSide =
        std::min ({ (ah - std::min (ah, kOutput)) / (float) nCols - kPad, aw / (float) maxCount - kPad, kMaxSide });
    const float colsSide =
        std::min ({ ah / (float) maxCount - kPad, (aw - std::min (aw, kOutput)) / (float) nCols - kPad, kMaxSide });
    d.vertical = rowsSide >= colsSide;
    const float aw2 = d.vertical ? aw : aw - std::min (aw, kOutput);
    const float ah2 = d.vertical ? ah - std::min (ah, kOutput) : ah;
    const float cw = d.vertical ? aw2 / (float) maxCount : aw2 / (float) nCols;
    const float ch = d.vertical ? ah2 / (float) nCols : ah2 / (float) maxCount;
    d.side = std::min ({ cw - kPad, kMaxSide, ch - kPad });

    juce::Rectangle<float> rects[kOps];
    int chainRow[kOps] {};
    float s = 0.0f;
    // Without a chain there is nothing to arrange in two rows, however small the other boxes get.
    if (n > 0 && chainSide > d.side)
    {
        d.chain = true;
        d.vertical = false;
        s = std::max (chainSide, 1.0f);
        for (int i = 0; i < n; ++i)
        {
            const int r = i / half, c = i % half;
            const float xo = r == 0 ? kMargin : kMargin + chainCw / 2.0f;
            rects[chainOps[(size_t) i]] = { xo + ((float) c + 0.5f) * chainCw - s / 2.0f,
                                            kMargin + ((float) r + 0.5f) * chainCh - s / 2.0f, s, s };
            chainRow[chainOps[(size_t) i]] = r;
        }
    }
    else
    {
        s = std::max (d.side, 1.0f);
        for (int c = 0; c < nCols; ++c)
        {
            const auto& column = columns[(size_t) c];
            const float k = (float) column.size();
            for (int j = 0; j < (int) column.size(); ++j)
            {
                // Offset from the middle in cells: three boxes get -1, 0 and 1, two get -0.5 and
                // 0.5, so each column is centred whatever its count.
                const float across = ((float) j - (k - 1.0f) / 2.0f);
                if (d.vertical)
                    rects[column[(size_t) j]] = { kMargin + aw2 / 2.0f + across * cw - s / 2.0f,
                                                  kMargin + ((float) c + 0.5f) * ch - s / 2.0f, s, s };
                else
                    rects[column[(size_t) j]] = { kMargin + ((float) c + 0.5f) * cw - s / 2.0f,
                                                  kMargin + ah2 / 2.0f + across * ch - s / 2.0f, s, s };
            }
        }
    }

    for (int t = 0; t < kOps; ++t)
        for (int m = 0; m < kOps; ++m)
        {
            if (! modulates (m, t))
                continue;
            const auto& a = rects[m];
            const auto& b = rects[t];
            Link link;
            // A link is as bright as the level of its modulator, not of the target it points to.
            link.intensity = clamp01 (levels[m]);
            if (d.vertical)
                link.points = { { a.getCentreX(), a.getBottom() }, { b.getCentreX(), b.getY() } };
            else if (! d.chain || chainRow[m] == chainRow[t])
                link.points = { { a.getRight(), a.getCentreY() }, { b.getX(), b.getCentreY() } };
            else
            {
                // The link from the first row to the second leaves through the gap on the right,
                // runs back along the line between the rows and enters from the left. With 32 px
                // cells and 20 px boxes it goes (94,20), (100,20), (100,36), (20,36), (20,52),
                // (26,52), clear of the boxes.
                const float g = (chainCw - s) / 2.0f, mid = kMargin + chainCh;
                link.points = { { a.getRight(), a.getCentreY() }, { a.getRight() + g, a.getCentreY() },
                                { a.getRight() + g, mid },        { b.getX() - g, mid },
                                { b.getX() - g, b.getCentreY() }, { b.getX(), b.getCentreY() } };
            }
            d.links.push_back (std::move (link));
        }

    // The chain arrangement reserves no space for output lines, so its carriers are recognised by
    // their box colour alone.
    if (! d.chain)
        for (int op = 0; op < kOps; ++op)
        {
            if (! carrier (op))
                continue;
            const auto& r = rects[op];
            Link link;
            link.intensity = 1.0f;
            link.output = true;
            if (d.vertical)
                link.points = { { r.getCentreX(), r.getBottom() }, { r.getCentreX(), r.getBottom() + kOutput } };
            else
                link.points = { { r.getRight(), r.getCentreY() }, { r.getRight() + kOutput, r.getCentreY() } };
            d.links.push_back (std::move (link));
        }

    const float q = s / 4.0f;
    // The first two operators get a feedback bracket in every algorithm, the second at half
    // strength: feedback 0.8 gives 0.8 and 0.4. At 0 the brackets remain, at the lowest
    // brightness. They sit on a side that the straight links do not use: right of the box in rows,
    // above it otherwise.
    for (int op = 0; op < 2; ++op)
    {
        const auto& r = rects[op];
        Link link;
        link.intensity = clamp01 (feedback) * (op == 0 ? 1.0f : 0.5f);
        const float cx = r.getCentreX(), cy = r.getCentreY();
        if (d.vertical)
            link.points = { { r.getRight(), cy - q },
                            { r.getRight() + kLoopReach, cy - q },
                            { r.getRight() + kLoopReach, cy + q },
                            { r.getRight(), cy + q } };
        else
            link.points = { { cx + q, r.getY() },
                            { cx + q, r.getY() - kLoopReach },
                            { cx - q, r.getY() - kLoopReach },
                            { cx - q, r.getY() } };
        d.links.push_back (std::move (link));
    }

    for (int op = 0; op < kOps; ++op)
        d.boxes.push_back ({ rects[op], op, clamp01 (levels[op]), carrier (op) });
    return d;
}

void paint (juce::Graphics& g, const Diagram& d, float w, float h)
{
    const juce::Rectangle<float> bounds (0.0f, 0.0f, w, h);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0f12), w / 2.0f, 0.0f, juce::Colour (0xff191c21),
                                             w / 2.0f, h, false));
    g.fillRoundedRectangle (bounds, 3.0f);
    CQ7Neu::drawInset (g, bounds, 3.0f, 1.5f, 3.4f, juce::Colour (0xbf000000), 1.0f);

    // Links are drawn before the boxes, whose opaque fill then covers anything that runs beneath
    // them.
    for (const auto& link : d.links)
    {
        const auto n = link.points.size();
        if (n < 2)
            continue;
        const auto colour = link.output ? juce::Colour (0xff9ccbf0)
                                        : CQ7Neu::withAlphaClamped (juce::Colours::white, brightness (link.intensity));
        juce::Path path;
        path.startNewSubPath (link.points[0]);
        for (size_t i = 1; i < n; ++i)
            path.lineTo (link.points[i]);
        g.setColour (colour);
        g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        const auto p = link.points[n - 2], q = link.points[n - 1];
        const float len = p.getDistanceFrom (q);
        // Points that coincide give no direction, and dividing by their distance would fail. The
        // head is at most 4 px long and never longer than its last segment, so it cannot reach
        // back past the bend.
        if (len > 0.001f)
        {
            const float hl = std::min (len, 4.0f);
            const auto dir = (q - p) / len;
            const auto base = q - dir * hl;
            const juce::Point<float> normal (-dir.y, dir.x);
            juce::Path head;
            head.addTriangle (q, base + normal * (0.55f * hl), base - normal * (0.55f * hl));
            g.fillPath (head);
        }
    }

    const auto font = CQ7Fonts::body (10.0f);
    g.setFont (font);
    for (const auto& box : d.boxes)
    {
        g.setColour (juce::Colour (0xff1b1e23));
        g.fillRoundedRectangle (box.rect, 3.0f);
        const float lit = brightness (box.level);
        if (box.carrier)
        {
            g.setColour (CQ7Neu::withAlphaClamped (juce::Colour (0xff9ccbf0), 0.3f * lit));
            g.fillRoundedRectangle (box.rect, 3.0f);
        }
        g.setColour (CQ7Neu::withAlphaClamped (juce::Colour (box.carrier ? 0xff9ccbf0 : 0xff77808c), lit));
        g.drawRoundedRectangle (box.rect, 3.0f, box.carrier ? 1.6f : 1.1f);

        const juce::String full = "OP " + juce::String (box.op + 1);
        // The full label needs 1.5 px to spare on each side; narrower boxes show the number alone.
        const auto text =
            box.rect.getWidth() >= font.getStringWidthFloat (full) + 3.0f ? full : juce::String (box.op + 1);
        // The text steps from 0.32 at level 0 to just over 0.55 for the slightest level, so a
        // silent operator stands out from a quiet one.
        g.setColour (
            CQ7Neu::withAlphaClamped (juce::Colour (0xfff3f6f9), box.level > 0.0f ? 0.55f + 0.45f * box.level : 0.32f));
        g.drawText (text, box.rect, juce::Justification::centred, false);
    }
}
} // namespace CQ7FmAlgo
