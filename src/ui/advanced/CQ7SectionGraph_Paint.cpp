/*
 * Draws the plot from back to front: well, grid, reference line with stems and label, curve,
 * marker, live overlay and handles. The paint method decides which layers apply to the graph's
 * kind and data, and passes down one dimming factor that fades the layers of an inactive graph.
 * Normalised points go through toPixel, while grid lines and the marker are also cut to whole
 * pixels. The helpers change no state, so a repaint depends only on the data, overlay, callbacks
 * and gesture fields set elsewhere.
 */
#include "ui/advanced/CQ7SectionGraph.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

namespace CQ7Graph
{
namespace
{
juce::Colour tinted (juce::uint32 colour, float alpha)
{
    return CQ7Neu::withAlphaClamped (juce::Colour (colour), alpha);
}

// A 1-px grid line or marker, on whole pixels.
void fillLine (juce::Graphics& g, float x, float y, float w, float h)
{
    g.fillRect (juce::Rectangle<float> (x, y, w, h));
}

// Frequency grid of the filter and EQ plots: 100 Hz, 1 kHz and 10 kHz of the 20 Hz .. 20 kHz axis.
constexpr float kDecades[] { 0.23299f, 0.56632334f, 0.89965665f };

// An orange point with its halo, where the live reading sits.
void markedPoint (juce::Graphics& g, juce::Point<float> c, float dim)
{
    g.setColour (tinted (SectionGraph::kOverlayColour, juce::jmin (0.1f * dim, 1.0f)));
    // A corner radius of half the side makes each square a disc; the two faint discs overlap into
    // a halo that is denser near the dot.
    g.fillRoundedRectangle (juce::Rectangle<float> (16.0f, 16.0f).withCentre (c), 8.0f);
    g.setColour (tinted (SectionGraph::kOverlayColour, juce::jmin (0.2f * dim, 1.0f)));
    g.fillRoundedRectangle (juce::Rectangle<float> (12.6f, 12.6f).withCentre (c), 6.3f);
    const auto dot = juce::Rectangle<float> (9.0f, 9.0f).withCentre (c);
    g.setColour (tinted (SectionGraph::kOverlayColour, dim));
    g.fillEllipse (dot);
    g.setColour (tinted (SectionGraph::kHandleOutline, 0.7f * dim));
    g.drawEllipse (dot, 1.0f);
}

juce::Rectangle<float> circle (juce::Point<float> c, float radius)
{
    return { c.x - radius, c.y - radius, 2.0f * radius, 2.0f * radius };
}
} // namespace

void SectionGraph::paint (juce::Graphics& g)
{
    paintWell (g);
    paintGrid (g);
    // A plot without area shows only its well and grid: nothing of the data would be readable.
    if (plotWidth() < 1.0f || plotHeight() < 1.0f)
        return;
    const float dim = data.active ? 1.0f : kInactiveAlpha;
    // Drawn before the curve, so the reference line and stems lie beneath it.
    if (kind == Kind::Curve)
        paintFigure (g, dim);
    // Without a line to draw, the marker, overlay and handles are left out too; a Curve graph
    // still has its stems and label from the step above.
    if (data.curve.size() < 2)
        return;
    paintCurve (g, dim);
    if (data.markerX >= 0.0f)
    {
        g.setColour (tinted (kAccent, kInactiveAlpha * dim));
        // At a fractional x the 1-pixel line would be smeared over two columns.
        fillLine (g, (float) CQ7Round::truncate (kMargin + data.markerX * plotWidth()), kMargin, 1.0f, plotHeight());
    }
    if (kind == Kind::Curve && overlayKind != kNoOverlay)
        paintOverlay (g, dim);
    if (! hasHandles())
        return;
    // Last, so that no curve or overlay covers a handle.
    paintHandles (g, dim);
}

void SectionGraph::paintWell (juce::Graphics& g) const
{
    const auto bounds = getLocalBounds().toFloat();
    const float midX = bounds.getWidth() * 0.5f;
    // Both ends share the same x, which makes the gradient run straight down.
    g.setGradientFill (juce::ColourGradient (juce::Colour (kWellTop), midX, 0.0f, juce::Colour (kWellBottom), midX,
                                             bounds.getHeight(), false));
    g.fillRoundedRectangle (bounds, 6.0f);
    CQ7Neu::drawInset (g, bounds, 6.0f, 2.0f, 4.4f, juce::Colour (0xbf000000), 1.0f);
}

void SectionGraph::paintGrid (juce::Graphics& g) const
{
    const float pw = plotWidth(), ph = plotHeight();
    const auto column = [&] (float f) { return (float) CQ7Round::truncate (kMargin + f * pw); };
    // The same flip of y as in toPixel: row 0 is the bottom edge of the plot and row 1 the top.
    const auto row = [&] (float f) { return (float) CQ7Round::truncate (kMargin + ph - f * ph); };
    g.setColour (juce::Colour (kGridColour));
    switch (kind)
    {
        case Kind::Envelope:
            // The grid is painted before the check for a plot area, so each direction guards
            // itself against an empty size.
            if (pw > 0.0f)
            {
                fillLine (g, kMargin, kMargin, pw, 1.0f);
                fillLine (g, kMargin, (float) CQ7Round::truncate (kMargin + ph), pw, 1.0f);
            }
            break;
        case Kind::Filter:
        case Kind::Eq:
            if (ph > 0.0f)
                for (const float f : kDecades)
                    fillLine (g, column (f), kMargin, 1.0f, ph);
            // On the filter axis of -36 to +24 dB, 0 dB lies at 36 / 60 = 0.6 of the height; the
            // EQ has it in the middle.
            if (pw > 0.0f)
                fillLine (g, kMargin, row (kind == Kind::Filter ? 0.6f : 0.5f), pw, 1.0f); // 0 dB
            break;
        case Kind::Curve:
            if (ph > 0.0f)
                for (const float f : data.gridX)
                    fillLine (g, column (f), kMargin, 1.0f, ph);
            if (pw > 0.0f)
                for (const float f : data.gridY)
                    fillLine (g, kMargin, row (f), pw, 1.0f);
            break;
    }
}

void SectionGraph::paintFigure (juce::Graphics& g, float dim) const
{
    if (data.reference.size() >= 2)
    {
        juce::Path line;
        line.startNewSubPath (toPixel (data.reference.front()));
        for (std::size_t i = 1; i < data.reference.size(); ++i)
            line.lineTo (toPixel (data.reference[i]));
        g.setColour (juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.45f * dim)));
        g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    for (const auto& stem : data.stems)
    {
        const auto top = toPixel ({ stem.x, stem.y });
        // Stems grow from the baseline, so one whose y is below it hangs downward.
        const auto foot = toPixel ({ stem.x, data.baseline });
        g.setColour (stem.alternate ? juce::Colours::white.withAlpha (juce::jlimit (0.0f, 1.0f, 0.55f * dim))
                                    : tinted (kAccent, dim));
        g.drawLine ({ foot, top }, 1.6f);
        g.fillEllipse (circle (top, 2.0f));
    }
    if (data.label.isNotEmpty())
    {
        const int w = getWidth();
        g.setColour (juce::Colour (kLabelColour));
        g.setFont (CQ7Fonts::body (9.0f));
        // Seven pixels stay free on each side: a width of 200 gives a box from 7 to 193. The inner
        // and outer limits keep a very narrow graph from asking for a negative width. The label is
        // not dimmed.
        g.drawText (data.label, juce::Rectangle<int> (7, 3, juce::jmax (juce::jmax (w - 7, 0) - 7, 0), 13),
                    juce::Justification::centredRight, false);
    }
}

void SectionGraph::paintCurve (juce::Graphics& g, float dim) const
{
    // The caller has made sure of at least two points, so the first and last can be read without a
    // check.
    const auto& pts = data.curve;
    juce::Path path;
    path.startNewSubPath (toPixel (pts[0]));
    // The five points are start, attack peak, end of decay, end of sustain and end of release. An
    // envelope with another count is drawn with straight lines.
    if (kind == Kind::Envelope && pts.size() == 5)
    {
        // Attack straight up; decay and release fall steeply and flatten out.
        const auto fall = [&] (std::size_t from)
        {
            const auto a = pts[from], b = pts[from + 1];
            // The control point lies at 15 % of the width and already at the end level, so the
            // curve arrives flat. From (0.2, 1.0) to (0.6, 0.4) it is (0.26, 0.4), and three
            // quarters of the drop is done after about a third of the width.
            path.quadraticTo (toPixel ({ a.x + 0.15f * (b.x - a.x), b.y }), toPixel (b));
        };
        path.lineTo (toPixel (pts[1]));
        fall (1);
        // Sustain is a straight line between the two falls.
        path.lineTo (toPixel (pts[3]));
        fall (3);
    }
    else
    {
        for (std::size_t i = 1; i < pts.size(); ++i)
            path.lineTo (toPixel (pts[i]));
    }

    // The fill works on a copy, because closing the outline itself would stroke its sides and foot
    // as well. With a baseline of 0.5 the area lies on both sides of the centre line.
    auto fill = path;
    fill.lineTo (toPixel ({ pts.back().x, data.baseline }));
    fill.lineTo (toPixel ({ pts.front().x, data.baseline }));
    fill.closeSubPath();
    g.setColour (tinted (kAccent, 0.12f * dim));
    g.fillPath (fill);

    // The glow goes first so that the sharp line stays on top of it.
    CQ7Neu::glowStroke (g, path, 1.5f, juce::Colour (kAccent), dim, juce::PathStrokeType::rounded);
    g.setColour (tinted (kAccent, dim));
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void SectionGraph::paintOverlay (juce::Graphics& g, float dim) const
{
    const float ph = plotHeight();
    // The first two values are a point for each kind; only the transfer pair reads the other two.
    const auto p = toPixel ({ overlay[0], overlay[1] });
    switch (overlayKind)
    {
        case kLevelPoint:
            g.setColour (tinted (kOverlayColour, kInactiveAlpha * dim));
            // The line drops to the bottom of the plot, whatever the baseline is.
            g.drawLine ({ p, { p.x, kMargin + ph } }, 1.0f);
            markedPoint (g, p, dim);
            break;
        case kFrequencyLine:
            // Only x counts for this kind. The wide faint line lies under the narrow one as its
            // glow.
            g.setColour (tinted (kOverlayColour, 0.22f * dim));
            g.drawLine (p.x, kMargin, p.x, kMargin + ph, 5.4f);
            g.setColour (tinted (kOverlayColour, dim));
            g.drawLine (p.x, kMargin, p.x, kMargin + ph, 1.8f);
            break;
        case kTransferPair:
        {
            const auto q = toPixel ({ overlay[2], overlay[3] });
            g.setColour (tinted (kOverlayColour, 0.06f * dim));
            // The band spans the two points in either order: x 100 and 60 give a band from 60, 40
            // wide. When they meet, it stays 1 pixel wide.
            g.fillRect (
                juce::Rectangle<float> (juce::jmin (p.x, q.x), kMargin, juce::jmax (std::abs (q.x - p.x), 1.0f), ph));
            markedPoint (g, p, dim);
            markedPoint (g, q, dim);
            break;
        }
        default:
            break;
    }
}

void SectionGraph::paintHandles (juce::Graphics& g, float dim) const
{
    for (int i = 0; i < (int) data.handles.size(); ++i)
    {
        // A press sets both the drag and the hover index, so the drag is tested first to give the
        // held handle the largest size.
        const float r = i == dragHandle ? 6.5f : (i == hoverHandle ? 5.5f : 4.0f);
        const auto c = toPixel (data.handles[(std::size_t) i]);
        g.setColour (tinted (kAccent, juce::jmin (0.1f * dim, 1.0f)));
        g.fillEllipse (circle (c, r + 3.5f));
        g.setColour (tinted (kAccent, juce::jmin (0.2f * dim, 1.0f)));
        g.fillEllipse (circle (c, r + 1.8f));
        g.setColour (tinted (kAccent, dim));
        g.fillEllipse (circle (c, r));
        g.setColour (tinted (kHandleOutline, 0.7f * dim));
        g.drawEllipse (circle (c, r), 1.0f);
    }

    const int shown = dragHandle >= 0 ? dragHandle : hoverHandle;
    if (shown < 0 || ! interaction.handleText)
        return;
    g.setColour (juce::Colour (kHandleTextColour));
    g.setFont (CQ7Fonts::body (9.5f));
    // Asked for at each paint, and a drag repaints after its callback, so the text can follow the
    // value. It sits at the left of the strip whose right end holds the label.
    g.drawText (interaction.handleText (shown), juce::Rectangle<int> (7, 3, juce::jmax (getWidth() - 7, 0), 13),
                juce::Justification::centredLeft, false);
}
} // namespace CQ7Graph
