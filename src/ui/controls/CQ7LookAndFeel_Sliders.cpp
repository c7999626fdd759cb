// Sliders: the small horizontal fader, the mixer's level fader (meter bands, dB scale, cap) and the knob.
// Every other linear style is drawn the framework's way.

#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

namespace
{
const juce::Colour accent (0xff9ccbf0);
const juce::Colour steel (0xffaeb6c1);
const juce::Colour ink (0xfff3f6f9);
// Stands in for the accent on a level fader that is out of focus: in the track fill, or in the cap
// line when the fader shows a meter.
const juce::Colour muted (0xff3e5a73);
const juce::Colour wellTop (0xff0d0f12);
const juce::Colour wellBottom (0xff191c21);

// Gives the length of 1.5 physical pixels in the context's own units, so at a scale of 2 it
// returns 0.75. A scale at or near zero would blow up the division, so 1.5 is returned as it is.
float hairline (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    return scale > 0.01f ? 1.5f / scale : 1.5f;
}

// Turns an opacity of 0 to 1 into an alpha byte. The disabled factor 0.45 gives 114.75 before
// rounding. Only the upper end is clamped, so callers must not pass a negative opacity.
juce::uint8 fullAlpha (float aM)
{
    return static_cast<juce::uint8> (juce::jmin (255, CQ7Round::nearestEven (255.0 * aM)));
}

// Geometry of the level fader, shared by its drawing and its layout so the drag maps onto the drawn travel.
struct LevelFaderGeometry
{
    float r = 0.0f;      // the framework's thumb radius: what it keeps free at each end
    float length = 0.0f; // L, the length the framework drags over
    float capW = 0.0f;
    float capH = 0.0f;

    // Works from the slider's full width and height, not from the rectangle the framework passes
    // for painting, so that getSliderLayout and drawLevelFader reach the same numbers on their
    // own.
    LevelFaderGeometry (juce::LookAndFeel& lf, juce::Slider& slider)
    {
        const float w = static_cast<float> (slider.getWidth());
        r = static_cast<float> (lf.getSliderThumbRadius (slider));
        // A height of 200 with a thumb radius of 10 leaves 180. A slider shorter than two radii
        // gives a negative length, which travel() turns into zero.
        length = static_cast<float> (slider.getHeight()) - 2.0f * r;
        capW = juce::jlimit (14.0f, 26.0f, 0.46f * w);
        // The cap takes a fifth of the length, held between 16 and 34 and rounded down to an even
        // number so that half of it is whole. A length of 180 gives 36, cut to 34; a length of 93
        // gives 18.6, which becomes 18.
        capH = 0.2f * length < 16.0f ? 16.0f : 2.0f * std::floor (juce::jmin (0.2f * length, 34.0f) * 0.5f);
    }

    // The path of the cap's centre, not of its edges, which is why one whole cap height comes off
    // the length.
    float travel() const { return juce::jmax (0.0f, length - capH); }
    // Where the cap's centre sits at the maximum value. With r 10, length 180 and a cap of 34, top
    // is 27 and travel 146, so the centre ends at 173 and the cap's lower edge at 190, one radius
    // above the bottom of a 200 high slider.
    float top() const { return r + capH * 0.5f; }
};

// Paints from back to front: rail, value fill, zero mark, then the thumb over the end of the fill.
// The thumb follows the pixel position handed in by the framework, while the zero point is worked
// out from the slider's range.
void drawHorizontalFader (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, juce::Slider& slider)
{
    const float aM = slider.isEnabled() ? 1.0f : 0.45f;
    // Thumb diameter, 60% of the height within 8 to 14, so a height of 20 gives 12. Half of it is
    // kept free at each end so the thumb stays inside the given area.
    const float t = juce::jlimit (8.0f, 14.0f, 0.6f * static_cast<float> (height));
    const float half = t * 0.5f;
    const float left = static_cast<float> (x) + half;
    const float right = static_cast<float> (x + width) - half;
    const float span = right - left;
    // With under 4 pixels of run nothing is drawn. The exit also guarantees that left lies below
    // right before they serve as limits for the thumb position.
    if (span < 4.0f)
        return;

    const float cy = static_cast<float> (y) + static_cast<float> (height) * 0.5f;
    const float thumbX = juce::jlimit (left, right, sliderPos);

    const juce::Rectangle<float> rail (left - 3.0f, cy - 2.5f, span + 6.0f, 5.0f);
    g.setGradientFill (
        CQ7Neu::verticalGradient (rail.getY(), rail.getBottom(), { { 0.0, wellTop }, { 1.0, wellBottom } }));
    g.fillRoundedRectangle (rail, 2.5f);
    CQ7Neu::drawInset (g, rail, 2.5f, 1.0f, 2.4f, juce::Colour (0xbf000000), 1.0f);

    // The range must lie on both sides of zero. One that merely starts or ends at zero fills from
    // the left end.
    const bool bipolar = slider.getMinimum() < 0.0 && slider.getMaximum() > 0.0;
    // Zero is placed by the slider's own mapping, so a skewed range puts it where the thumb would
    // stand at zero. On a linear range of -10 to 30 it falls a quarter of the way along the span.
    const float originX = bipolar ? left + span * static_cast<float> (slider.valueToProportionOfLength (0.0)) : left;

    // The fill runs from the origin to the thumb in either direction, so its left edge is
    // whichever of the two is smaller.
    const float lo = juce::jmin (thumbX, originX);
    const float fillWidth = std::abs (thumbX - originX);
    if (fillWidth >= 1.0f)
    {
        g.setColour (CQ7Neu::withAlphaClamped (accent, 0.85f * aM));
        g.fillRoundedRectangle (lo, cy - 1.5f, fillWidth, 3.0f, 1.5f);
    }

    if (bipolar)
    {
        g.setColour (CQ7Neu::withAlphaClamped (steel, 0.55f * aM));
        g.fillRect (originX - 0.5f, cy - 4.5f, 1.0f, 9.0f);
    }

    const auto thumb = juce::Rectangle<float> (t, t).withCentre ({ thumbX, cy });
    CQ7Neu::drawShadow (g, thumb, half, 1.2f, 2.6f, -0.65f, juce::Colour (0xcc000000));
    CQ7Neu::fillTouchFace (g, thumb, half, true, 0.0f);

    g.setColour (CQ7Neu::withAlphaClamped (accent, 0.9f * aM));
    const float dot = juce::jmax (0.0f, 0.32f * t);
    g.fillEllipse (juce::Rectangle<float> (dot, dot).withCentre (thumb.getCentre()));
}

// Draws tick lines on both sides of the track and, when asked for, numbers to the left. Tick
// positions come from the same faderProp mapping that places the cap, so the cap's centre line
// meets a tick exactly at that tick's value.
void drawScale (juce::Graphics& g, juce::Slider& slider, float w, float cx, float tw, float bottom, float travel,
                float aM)
{
    // Numbers need both the property and a width of 56 or more; below that the scale falls back to
    // lines alone.
    const bool labels = slider.getProperties().contains ("cq7FaderScale") && w >= 56.0f;
    CQ7LookAndFeel::FaderTick ticks[64];
    const int n = CQ7LookAndFeel::faderTicks (slider.getMinimum(), slider.getMaximum(), travel, labels, ticks,
                                              [&slider] (double v) { return CQ7LookAndFeel::faderProp (slider, v); });

    // Just the first n entries of the array are read; the remaining slots are never looked at.
    for (int i = 0; i < n; ++i)
    {
        const auto& tick = ticks[i];
        // pos is a fraction of the travel measured from the bottom, so 0 lands on the lowest cap
        // centre and 1 on the highest.
        const float y = bottom - tick.pos * travel;
        const float inner = tw * 0.5f + 2.0f;
        // With numbers, each line is 8 long to leave room for the text. Without them the lines
        // reach out towards the slider's edges, major ones stopping 1 short and minor ones 4
        // short: at a width of 40 that is 19 and 16 from the centre.
        const float outer = labels ? tw * 0.5f + 10.0f : (tick.major ? w * 0.5f - 1.0f : w * 0.5f - 4.0f);
        g.setColour (tick.major ? CQ7Neu::withAlphaClamped (accent, 0.65f * aM)
                                : CQ7Neu::withAlphaClamped (steel, 0.35f * aM));
        const float thickness = tick.major ? 1.4f : 1.0f;
        g.drawLine (cx - outer, y, cx - inner, y, thickness);
        g.drawLine (cx + inner, y, cx + outer, y, thickness);

        if (tick.label)
        {
            const int rounded = CQ7Round::halfAway (tick.value);
            // Positive values get an explicit plus; zero stays bare and negative values bring
            // their own minus.
            const juce::String text = (rounded > 0 ? "+" : "") + juce::String (rounded);
            g.setFont (CQ7Fonts::body (9.0f));
            g.setColour ((tick.major ? ink : steel).withAlpha (fullAlpha (aM)));
            // Right aligned against the left tick and centred on its line. At a width of 60 the
            // track is 9 wide and outer is 14.5, which leaves 12.5 for the text.
            g.drawText (text, juce::Rectangle<float> (1.0f, y - 5.0f, cx - outer - 3.0f, 10.0f),
                        juce::Justification::centredRight, false);
        }
    }
}

void drawCap (juce::Graphics& g, juce::Slider& slider, float w, float cx, float thumbY, float capW, float capH,
              bool lit, float aM)
{
    const auto cap = juce::Rectangle<float> (capW, capH).withCentre ({ cx, thumbY });
    const float cr = juce::jmin (5.0f, 0.26f * capH);
    // Shadow scale, taken from the free space beside the cap so that a narrow slider gets a
    // tighter shadow. With a width of 40 and a cap of 18.4 the gap of 10.8 is cut to 6; less a
    // hairline of 1.5 that is 4.5, and k is about 0.18.
    const float k = juce::jmax (0.5f, juce::jmin ((w - capW) * 0.5f, 6.0f) - hairline (g)) / 25.5f;
    CQ7Neu::drawShadow (g, cap, cr, 12.0f * k, 14.0f * k, -4.0f * k, juce::Colour (0xd9000000));
    CQ7Neu::drawShadow (g, cap, cr, 2.0f * k, 3.0f * k, 0.0f, juce::Colour (0x99000000));
    CQ7Neu::fillTouchFace (g, cap, cr, true, 0.0f);

    const bool enabled = slider.isEnabled();
    const juce::Rectangle<float> line (cap.getX() + 3.0f, thumbY - 1.0f, capW - 6.0f, 2.0f);
    // The glow goes under the solid line and is left out when the fader is disabled or unlit.
    if (enabled && lit)
        CQ7Neu::glowFill (g, line, 1.0f, accent, 0.9f);
    g.setColour ((lit ? accent : muted).withAlpha (static_cast<juce::uint8> (enabled ? 0xf2 : 0x73)));
    g.fillRoundedRectangle (line, 1.0f);

    // Grip lines sit in two pairs around the centre. At a height of 22 the outer pair is 10.04
    // away, still inside the half height of 11; on the smallest cap of 16 it would be 8.12 away
    // and fall outside.
    if (capH >= 22.0f)
    {
        g.setColour (
            juce::Colours::black.withAlpha (static_cast<juce::uint8> (CQ7Round::nearestEven (aM * 0.7 * 166.0))));
        const float x0 = cap.getX() + 3.0f;
        const float x1 = cap.getX() + capW - 3.0f;
        for (const float dy : { -3.0f - 0.16f * capH, 3.0f + 0.16f * capH, -3.0f - 0.32f * capH, 3.0f + 0.32f * capH })
            g.drawLine (x0, thumbY + dy, x1, thumbY + dy, 1.0f);
    }
}

// Draws the whole level fader from LevelFaderGeometry and the slider's value, ignoring the
// framework's position arguments. The scale comes after the track, and the cap last so that it
// covers both.
void drawLevelFader (juce::Graphics& g, juce::LookAndFeel& lf, juce::Slider& slider)
{
    const LevelFaderGeometry geo (lf, slider);
    const float w = static_cast<float> (slider.getWidth());
    const float aM = slider.isEnabled() ? 1.0f : 0.45f;
    const float tw = juce::jlimit (5.0f, 9.0f, 0.16f * w);
    const float travel = geo.travel();
    const float top = geo.top();
    const float bottom = top + travel;
    const float cx = w * 0.5f;

    const float p = CQ7LookAndFeel::faderProp (slider, slider.getValue());
    const float thumbY = bottom - p * travel;

    const juce::Rectangle<float> track (cx - tw * 0.5f, top, tw, travel);
    g.setGradientFill (CQ7Neu::verticalGradient (top, bottom, { { 0.0, wellTop }, { 1.0, wellBottom } }));
    g.fillRoundedRectangle (track, tw * 0.5f);

    const auto& props = slider.getProperties();
    // Presence of the property alone selects the meter form, so a level of zero still shows an
    // empty meter and not the value fill.
    const bool meterForm = props.contains ("cq7FaderMeter");
    // Focus counts as on when the property is absent. It decides the fill's look in the plain form
    // and the cap line in the meter form.
    const bool focus = static_cast<bool> (props.getWithDefault ("cq7FaderFocus", true));

    if (meterForm)
    {
        {
            // The clip keeps the square-cornered bands inside the rounded track. This inner scope
            // must end before the inset is drawn, as the inset spans the full track and has to lie
            // over the bands.
            juce::Graphics::ScopedSaveState state (g);
            juce::Path clip;
            clip.addRoundedRectangle (cx - tw * 0.5f + 1.0f, top + 1.0f, juce::jmax (0.0f, tw - 2.0f),
                                      juce::jmax (0.0f, travel - 2.0f), juce::jmax (0.0f, tw * 0.5f - 1.0f));
            g.reduceClipRegion (clip);
            // The level is a fraction of the travel, not decibels, because drawMeterBands compares
            // it directly with the positions of -12 and -3.
            const float level = static_cast<float> (static_cast<double> (props["cq7FaderMeter"]));
            CQ7LookAndFeel::drawMeterBands (g, { cx - tw * 0.5f + 1.0f, top, juce::jmax (0.0f, tw - 2.0f), travel },
                                            level, CQ7LookAndFeel::faderProp (slider, -12.0),
                                            CQ7LookAndFeel::faderProp (slider, -3.0), aM);
        }
        CQ7Neu::drawInset (g, track, tw * 0.5f, 1.4f, 3.2f, juce::Colour (0xbf000000), 1.0f);
    }
    else
    {
        CQ7Neu::drawInset (g, track, tw * 0.5f, 1.4f, 3.2f, juce::Colour (0xbf000000), 1.0f);
        // At or within a pixel of the bottom there is no fill, which leaves the track empty at the
        // minimum value.
        if (thumbY < bottom - 1.0f)
        {
            const juce::Rectangle<float> fill (cx - tw * 0.5f + 1.5f, thumbY, juce::jmax (0.0f, tw - 3.0f),
                                               juce::jmax (0.0f, bottom - thumbY));
            const float fr = juce::jmax (1.0f, tw * 0.5f - 1.5f);
            if (focus)
            {
                CQ7Neu::glowFill (g, fill, fr, accent.withAlpha (fullAlpha (aM)), 0.8f);
                g.setColour (CQ7Neu::withAlphaClamped (accent, 0.85f * aM));
            }
            else
            {
                g.setColour (muted.withAlpha (
                    static_cast<juce::uint8> (juce::jmin (255, CQ7Round::nearestEven (0.9 * aM * 255.0)))));
            }
            g.fillRoundedRectangle (fill, fr);
        }
    }

    // The scale needs enough width, enough length and a range that is not empty.
    if (w >= 28.0f && geo.length >= 70.0f && slider.getMaximum() > slider.getMinimum())
        drawScale (g, slider, w, cx, tw, bottom, travel, aM);

    // Without a meter the cap line is lit whatever the focus, since there the fill already shows
    // it.
    drawCap (g, slider, w, cx, thumbY, geo.capW, geo.capH, meterForm ? focus : true, aM);
}
} // namespace

void CQ7LookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // Very small horizontal sliders miss this branch and go to the framework's drawing at the end.
    if (style == juce::Slider::LinearHorizontal && height >= 8 && width >= 16)
    {
        drawHorizontalFader (g, x, y, width, height, sliderPos, slider);
        return;
    }

    // The same style and text box test decides the layout in getSliderLayout. Change both
    // together, or the drawn cap and the drag area will part ways.
    if (style == juce::Slider::LinearVertical && slider.getSliderStyle() == juce::Slider::LinearVertical &&
        slider.getTextBoxPosition() == juce::Slider::NoTextBox)
    {
        const int r = getSliderThumbRadius (slider);
        if (slider.getWidth() >= 8 && slider.getHeight() - 2 * r >= 24)
        {
            drawLevelFader (g, *this, slider);
            return;
        }
    }

    juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style,
                                            slider);
}

// Fills the meter from the bottom up in three colours, split at pos12 and pos3. All positions are
// fractions of the area's height, and pos12 must not exceed pos3.
void CQ7LookAndFeel::drawMeterBands (juce::Graphics& g, juce::Rectangle<float> area, float level, float pos12,
                                     float pos3, float alpha)
{
    if (level <= 0.0f)
        return;

    const float height = area.getHeight();
    const float bottom = area.getBottom();
    // Top of the lit column; levels above 1 stop at the top of the area.
    const float yL = bottom - juce::jmin (level, 1.0f) * height;
    const float y12 = bottom - pos12 * height;
    const float y3 = bottom - pos3 * height;
    const auto byte = static_cast<juce::uint8> (juce::jmin (255, CQ7Round::nearestEven (255.0 * alpha)));

    const auto band = [&] (juce::uint32 rgb, float from, float to)
    {
        // A band the level has not reached comes out with no height and is skipped. In an area
        // from 0 to 100 with splits at 0.7 and 0.9, a level of 0.8 lights green from 30 to 100 and
        // amber from 20 to 30, while red would run from 20 to 10 and is dropped.
        if (to - from > 0.0f)
        {
            g.setColour (juce::Colour (0xff000000 | rgb).withAlpha (byte));
            g.fillRect (area.getX(), from, area.getWidth(), to - from);
        }
    };
    band (0x4cd964, juce::jmax (yL, y12), bottom);
    band (0xe6a04c, juce::jmax (yL, y3), y12);
    band (0xff5a4c, juce::jmax (yL, area.getY()), y3);
}

// Values at or beyond the ends are answered before any conversion, so an empty range never reaches
// convertTo0to1. The final clamp catches custom conversions that overshoot.
float CQ7LookAndFeel::faderProp (const juce::NormalisableRange<double>& range, double value)
{
    if (value <= range.start)
        return 0.0f;
    if (value >= range.end)
        return 1.0f;
    return static_cast<float> (juce::jlimit (0.0, 1.0, range.convertTo0to1 (value)));
}

float CQ7LookAndFeel::faderProp (const juce::Slider& slider, double value)
{
    if (value <= slider.getMinimum())
        return 0.0f;
    if (value >= slider.getMaximum())
        return 1.0f;
    // The slider's own mapping (its range's skew or conversion functions); reading it changes nothing.
    return static_cast<float> (
        juce::jlimit (0.0, 1.0, const_cast<juce::Slider&> (slider).valueToProportionOfLength (value)));
}

juce::Slider::SliderLayout CQ7LookAndFeel::getSliderLayout (juce::Slider& slider)
{
    // The framework's layout comes first; the steps below only change its slider bounds.
    auto layout = juce::LookAndFeel_V4::getSliderLayout (slider);

    int inset = static_cast<int> (slider.getProperties().getWithDefault ("cq7KnobTopInset", 0));
    if (inset > 0)
    {
        // Limited to the height available, so an oversized inset leaves an empty area and not a
        // negative one.
        inset = juce::jmin (inset, layout.sliderBounds.getHeight());
        layout.sliderBounds.removeFromTop (inset);
    }

    if (slider.getSliderStyle() == juce::Slider::LinearVertical &&
        slider.getTextBoxPosition() == juce::Slider::NoTextBox)
    {
        // Replaces the bounds with the path of the cap's centre, so a drag covers exactly the
        // drawn travel. A slider 200 high with a thumb radius of 10 gets y 27 and height 146. The
        // knob inset above has no effect here, as the rectangle is set anew.
        const LevelFaderGeometry geo (*this, slider);
        layout.sliderBounds = { 0, CQ7Round::nearestEven (geo.top()), slider.getWidth(),
                                CQ7Round::nearestEven (geo.travel()) };
    }
    return layout;
}

void CQ7LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                       float startAngle, float endAngle, juce::Slider& slider)
{
    juce::Rectangle<float> b (static_cast<float> (x) + 4.0f, static_cast<float> (y) + 4.0f,
                              juce::jmax (0.0f, static_cast<float> (width) - 8.0f),
                              juce::jmax (0.0f, static_cast<float> (height) - 8.0f));
    // A knob with a top inset is kept square and pushed to the bottom of its area: 32 by 52
    // becomes the lower 32 by 32. Others are centred in the whole area.
    if (slider.getProperties().contains ("cq7KnobTopInset") && b.getHeight() > b.getWidth())
        b = { b.getX(), b.getBottom() - b.getWidth(), b.getWidth(), b.getWidth() };
    if (b.getWidth() < 4.0f || b.getHeight() < 4.0f)
        return;

    const float diameter = juce::jmin (b.getWidth(), b.getHeight());
    const float radius = diameter * 0.5f;
    const auto ctr = b.getCentre();
    const bool down = slider.isMouseButtonDown();
    const bool over = slider.isMouseOver (true);

    const float aw = juce::jmax (1.6f, 0.05f * diameter);
    // Pulls the arc in by half its stroke and another half pixel to keep the stroke within the
    // radius. A diameter of 60 gives a stroke of 3 and an arc radius of 28, so the outer edge lies
    // at 29.5.
    const float ar = radius - aw * 0.5f - 0.5f;
    const juce::PathStrokeType arcStroke (aw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (ctr.x, ctr.y, ar, ar, 0.0f, startAngle, endAngle, true);
    g.setColour (juce::Colour (0x69000000));
    g.strokePath (track, arcStroke);

    const float valueAngle = startAngle + pos * (endAngle - startAngle);
    // At the very start of the range only the dark track shows.
    if (pos > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (ctr.x, ctr.y, ar, ar, 0.0f, startAngle, valueAngle, true);
        CQ7Neu::glowStroke (g, value, aw, accent, down ? 1.9f : (over ? 1.35f : 1.0f), juce::PathStrokeType::rounded);
        g.setColour (down ? juce::Colours::white : accent);
        g.strokePath (value, arcStroke);
    }

    const float br = juce::jmax (2.0f, 0.357f * diameter);
    const auto body = juce::Rectangle<float> (2.0f * br, 2.0f * br).withCentre (ctr);
    // Same shadow scaling as in drawCap, here from the ring of space between the knob's body and
    // its outer radius.
    const float k = juce::jmax (0.5f, radius - br + 1.5f - hairline (g)) / 25.5f;
    CQ7Neu::drawShadow (g, body, br, 12.0f * k, 14.0f * k, -4.0f * k, juce::Colour (0xd9000000));
    CQ7Neu::drawShadow (g, body, br, 2.0f * k, 3.0f * k, 0.0f, juce::Colour (0x99000000));
    CQ7Neu::fillTouchFace (g, body, br, true, over ? 0.06f : 0.0f);

    const float pw = juce::jmax (2.5f, 0.2f * br);
    // Angles run clockwise from the top, as they do for the arcs: 0 points straight up and a
    // quarter turn points right. That is why x uses the sine and y subtracts the cosine.
    const juce::Point<float> pointer (ctr.x + 0.66f * br * std::sin (valueAngle),
                                      ctr.y - 0.66f * br * std::cos (valueAngle));
    const auto dot = juce::Rectangle<float> (pw, pw).withCentre (pointer);
    CQ7Neu::glowFill (g, dot, pw * 0.5f, accent, down ? 1.8f : (over ? 1.3f : 1.0f));
    g.setColour (juce::Colours::white);
    g.fillEllipse (dot);
}
