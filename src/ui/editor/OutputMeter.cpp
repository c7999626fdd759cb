/*
 * Shows a linear level as a bar of segments with a peak mark that holds and then falls. A timer
 * polls levelSource, updates level, peak and the hold counter, and asks for a repaint only when
 * its change tests call for one. Painting reads the stored level and peak and converts both to
 * segment counts through litSegments(), so the bar and the mark share one decibel scale. The bar
 * runs upwards if the component is taller than wide, otherwise from left to right.
 */
#include "OutputMeter.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

#include <cmath>

namespace
{
constexpr float kGap = 1.6f;
constexpr float kFloorDb = -60.0f;

juce::Colour segmentColour (int segment)
{
    if (segment < 8)
        return juce::Colour (0xff4cd964); // up to -20 dB
    if (segment < 11)
        return juce::Colour (0xffe6a04c); // up to -5 dB
    return juce::Colour (0xffff5a4c);
}

juce::Rectangle<int> roundedBox (float x, float y, float w, float h)
{
    return { CQ7Round::nearestEven (x), CQ7Round::nearestEven (y), CQ7Round::nearestEven (w),
             CQ7Round::nearestEven (h) };
}
} // namespace

OutputMeter::OutputMeter()
{
    startTimer (33);
}

OutputMeter::~OutputMeter()
{
    stopTimer();
}

// Maps -60 to 0 dB onto the segments and rounds up, so anything above the floor lights at least
// one. A value of 1.0 lights them all, 0.1 is -20 dB and gives two thirds, 0.001 or less gives
// none. Zero and negative values skip the logarithm.
int OutputMeter::litSegments (float value) noexcept
{
    const float db = value > 0.0f ? std::max (20.0f * std::log10 (value), kFloorDb) : kFloorDb;
    const float fraction = std::min ((db - kFloorDb) / -kFloorDb, 1.0f);
    return juce::jlimit (0, kSegments, static_cast<int> (std::ceil (fraction * static_cast<float> (kSegments))));
}

void OutputMeter::timerCallback()
{
    if (! meterShowing())
    {
        // While not showing, only one tick in kHiddenTickDivider goes on to read the level. The
        // hold counter and the fall of the peak slow down by the same factor.
        ++hiddenTicks;
        if (hiddenTicks % kHiddenTickDivider != 0)
            return;
    }

    // Without a source the meter reads silence.
    float a = levelSource ? levelSource() : 0.0f;
    if (! std::isfinite (a))
        a = 0.0f; // a broken block must not freeze the meter at NaN

    bool needsRepaint = false;
    if (a >= peak)
    {
        peak = a;
        holdTicks = kHoldTicks;
        needsRepaint = true;
    }
    else if (holdTicks > 0)
    {
        needsRepaint = holdTicks != 1; // the last hold tick changes nothing on screen
        --holdTicks;
    }
    else
    {
        // The falling mark is redrawn with the next level move only.
        peak = std::max (peak * kPeakFall, a);
    }

    if (std::abs (a - level) > kLevelStep)
        needsRepaint = true;
    level = a;
    if (needsRepaint)
        repaintMeter();
}

void OutputMeter::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const juce::Rectangle<float> well (0.0f, 0.0f, w, h);

    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff0d0f12), 0.0f, juce::Colour (0xff191c21), h));
    g.fillRoundedRectangle (well, 5.0f);
    CQ7Neu::drawInset (g, well, 5.0f, 1.4f, 3.2f, juce::Colour (0xbf000000), 1.0f);

    const float innerW = std::max (w - 4.0f, 0.0f);
    const float innerH = std::max (h - 4.0f, 0.0f);
    const bool vertical = h > w;

    juce::Rectangle<float> segments;
    g.setColour (juce::Colour (0xffaeb6c1));
    if (vertical)
    {
        // The label takes up to 14 at the bottom and the segments end 3 above it. A 24 by 200
        // meter has the label at y = 184 and segments from 5 to 181.
        const float m = std::min (innerH, 14.0f);
        g.setFont (CQ7Fonts::mono (9.5f));
        g.drawFittedText ("OUT", roundedBox (2.0f, 2.0f + innerH - m, innerW, m), juce::Justification::centred, 1);
        segments = { 6.0f, 5.0f, std::max (innerW - 8.0f, 0.0f), std::max (innerH - m - 6.0f, 0.0f) };
    }
    else
    {
        // Here the label sits at the right: a 200 by 24 meter has it at x = 170 and segments from
        // 5 to 165.
        const float box = std::min (innerW, 28.0f);
        g.setFont (CQ7Fonts::mono (10.5f));
        g.drawFittedText ("OUT", roundedBox (2.0f + innerW - box, 2.0f, box, innerH), juce::Justification::centred, 1);
        segments = { 5.0f, 4.0f, std::max (innerW - std::min (innerW, 30.0f) - 6.0f, 0.0f),
                     std::max (innerH - 4.0f, 0.0f) };
    }

    const float length = vertical ? segments.getHeight() : segments.getWidth();
    // There is one gap fewer than there are segments. Segments thinner than one unit are not drawn
    // at all, leaving just the well and the label.
    const float s = (length - kGap * static_cast<float> (kSegments - 1)) / static_cast<float> (kSegments);
    if (s < 1.0f)
        return;

    const int lit = litSegments (level);
    // Index of the topmost segment the peak reaches, or -1 at the floor, which matches no segment.
    const int peakSegment = std::min (litSegments (peak), kSegments) - 1;
    for (int i = 0; i < kSegments; ++i)
    {
        // Offsets count from the quiet end, so the vertical case measures upwards from the bottom.
        const float offset = static_cast<float> (i) * (s + kGap);
        const auto area =
            vertical
                ? juce::Rectangle<float> (segments.getX(), segments.getBottom() - offset - s, segments.getWidth(), s)
                : juce::Rectangle<float> (segments.getX() + offset, segments.getY(), s, segments.getHeight());
        // The peak mark is drawn only above the lit part; inside it the segment is already at full
        // strength.
        const bool isLit = lit > i;
        drawSegment (g, area, segmentColour (i), isLit, ! isLit && peakSegment == i);
    }
}

void OutputMeter::drawSegment (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, bool lit, bool peak)
{
    constexpr float corner = 1.5f;
    g.setColour (juce::Colour (0xff0e1013));
    g.fillRoundedRectangle (r, corner);

    const juce::Rectangle<float> face (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                                       std::max (r.getHeight() - 1.0f, 0.0f));
    if (lit)
        g.setGradientFill (
            juce::ColourGradient::vertical (colour.brighter (0.15f), r.getY(), colour.darker (0.2f), r.getBottom()));
    else
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (peak ? 0x8c : 0x0d)));
    g.fillRoundedRectangle (face, corner);

    g.setColour (juce::Colour (0x7c000000));
    g.drawRoundedRectangle (r, corner, 0.5f);
}
