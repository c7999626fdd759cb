/*
 * Paints raised plates, touchable faces, wells, halos and shadows from shared gradients, rims and
 * rounded shapes. A plate or face is built from the inside out: a body one pixel smaller than the
 * area, light and shade over it, then a rim ring filling the pixel left around it. Shadows are not
 * drawn directly: physicalScale gives the device scale, detail::fetch returns an image for it and
 * detail::blit places that image. fillGround and the shadow calls restore the context afterwards,
 * while the other painters leave their last colour or gradient set, so a caller must choose its
 * own before drawing on.
 */
#include "ui/controls/CQ7Neu.h"

#include "ui/controls/CQ7Round.h"

#include <cmath>

namespace CQ7Neu
{
namespace
{
juce::Path roundedRect (juce::Rectangle<float> r, float radius)
{
    juce::Path p;
    p.addRoundedRectangle (r, juce::jmax (0.0f, radius));
    return p;
}

// The one-pixel rim between a plate's outline and its body.
juce::Path rimRing (juce::Rectangle<float> outer, float outerRadius, juce::Rectangle<float> inner, float innerRadius)
{
    juce::Path ring;
    ring.addRoundedRectangle (outer, juce::jmax (0.0f, outerRadius));
    ring.addRoundedRectangle (inner, juce::jmax (0.0f, innerRadius));
    // Even-odd filling leaves out the inner rectangle because two outlines enclose it. With
    // non-zero winding both run the same way round and the whole plate would be covered.
    ring.setUsingNonZeroWinding (false);
    return ring;
}

// The casts select the constructor that takes alpha as a byte; a float there would be read as
// 0..1. alpha must already lie in 0..255, since the cast would wrap it.
juce::Colour white (int alpha)
{
    return juce::Colour (static_cast<juce::uint8> (255), 255, 255, static_cast<juce::uint8> (alpha));
}

juce::Rectangle<float> innerOf (juce::Rectangle<float> area)
{
    return { area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax (0.0f, area.getWidth() - 2.0f),
             juce::jmax (0.0f, area.getHeight() - 2.0f) };
}
} // namespace

float physicalScale (juce::Graphics& g)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Callers divide by this value or round sizes with it, so a scale near zero must not get
    // through.
    return s > 0.01f ? s : 1.0f;
}

juce::Colour withAlphaClamped (juce::Colour colour, float alpha)
{
    return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

// An amount of 0 returns the colour unchanged, and growing amounts approach white without passing
// it. With amount 0.5, a channel of 122 becomes 255 - 133 / 1.5 = 166.3, stored as 166. amount
// must stay above -1, where the divisor reaches zero.
juce::Colour towardWhite (juce::Colour colour, float amount)
{
    const auto lift = [amount] (juce::uint8 c)
    { return static_cast<juce::uint8> (CQ7Round::truncate (255.0 - (255.0 - c) / (1.0 + amount))); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}

juce::ColourGradient verticalGradient (float y0, float y1, std::initializer_list<std::pair<double, juce::Colour>> stops)
{
    juce::ColourGradient grad;
    grad.isRadial = false;
    grad.point1 = { 0.0f, y0 };
    // A zero-length gradient has no direction; the renderer needs one.
    grad.point2 = { 0.0f, y1 > y0 ? y1 : y0 + 1.0f };
    for (const auto& [position, colour] : stops)
        grad.addColour (position, colour);
    return grad;
}

void fillGround (juce::Graphics& g, juce::Rectangle<float> area)
{
    if (area.isEmpty())
        return;

    // The light sits 14 % of the height above the area. For 1000 x 500 at the origin the centre is
    // (500, -70) and the vertical reach 350, so straight below the centre the edge colour is
    // reached at y = 280 and stays flat from there.
    const juce::Point<float> centre (area.getCentreX(), area.getY() - 0.14f * area.getHeight());
    const float rx = 0.640625f * area.getWidth();
    const float ry = 0.7f * area.getHeight();

    // A circle of the horizontal radius, squashed vertically about its centre.
    juce::ColourGradient grad (juce::Colour (0xff565d69), centre, juce::Colour (0xff16181c),
                               centre.translated (rx, 0.0f), true);
    grad.addColour (0.42, juce::Colour (0xff2b3038));
    juce::FillType fill (grad);
    // The transform bends only the gradient, not the rectangle being filled. Scaling about the
    // centre keeps the light where it was placed.
    fill.transform = juce::AffineTransform::scale (1.0f, ry / rx, centre.x, centre.y);

    juce::Graphics::ScopedSaveState state (g);
    g.setFillType (fill);
    g.fillRect (area);
}

void fillSurface (juce::Graphics& g, juce::Rectangle<float> area, float radius, float amount)
{
    // The rim takes two pixels from each dimension, so anything smaller would have hardly any body
    // left.
    if (area.getWidth() < 4.0f || area.getHeight() < 4.0f)
        return;

    const auto inner = innerOf (area);
    const float innerRadius = juce::jmax (radius - 1.0f, 0.0f);
    const bool full = amount >= 1.0f;
    // Scales an overlay's alpha byte by amount; at full strength the constants pass through
    // untouched. With amount 0.01, a (36) rounds to 0 and a (179) to 2, so the sheen is skipped
    // while the rim is still drawn.
    const auto a = [full, amount] (int k)
    { return full ? k : juce::jlimit (0, 255, CQ7Round::nearestEven (k * static_cast<double> (amount))); };
    const juce::Colour ground (0xff2b3038);
    // The body fades by mixing its colours toward the ground, not by turning transparent. At
    // amount 0 it is still painted, as an opaque flat plate.
    const auto stop = [&] (juce::uint32 argb)
    { return full ? juce::Colour (argb) : ground.interpolatedWith (juce::Colour (argb), juce::jmax (0.0f, amount)); };

    g.setGradientFill (verticalGradient (inner.getY(), inner.getBottom(),
                                         { { 0.0, stop (0xff3a3f47) },
                                           { 0.16, stop (0xff30343b) },
                                           { 0.70, stop (0xff25292f) },
                                           { 1.0, stop (0xff1f2227) } }));
    g.fillRoundedRectangle (inner, innerRadius);

    if (a (36) > 0)
    {
        // The sheen has a fixed depth of 22 px whatever the plate's height. Below that its last
        // stop is fully transparent, so filling the whole body changes only the top; on a shorter
        // plate the gradient is simply cut off.
        g.setGradientFill (
            verticalGradient (inner.getY(), inner.getY() + 22.0f,
                              { { 0.0, white (a (36)) }, { 13.0 / 22.0, white (a (5)) }, { 1.0, white (0) } }));
        g.fillRoundedRectangle (inner, innerRadius);
    }

    if (a (179) > 0)
    {
        const double h = juce::jmax (area.getHeight(), 1.0f);
        const double p22 = juce::jmin (1.0, 22.0 / h);
        const double p54 = juce::jmin (1.0, 54.0 / h);
        // The rim's stops are pixel distances turned into fractions of the height: 100 px gives
        // 0.22, 0.54 and 0.85. At 60 px the last would be 0.75, before p54 at 0.9, so it is raised
        // to 0.9 to keep the stops in order.
        const double pLow = juce::jmax (p54, juce::jlimit (0.0, 1.0, (h - 15.0) / h));
        g.setGradientFill (verticalGradient (area.getY(), area.getY() + static_cast<float> (h),
                                             { { 0.0, white (a (179)) },
                                               { p22, white (a (26)) },
                                               { p54, white (a (5)) },
                                               { pLow, white (a (5)) },
                                               { 1.0, white (a (56)) } }));
        g.fillPath (rimRing (area, radius, inner, innerRadius));
    }
}

void fillTouchFace (juce::Graphics& g, juce::Rectangle<float> area, float radius, bool knob, float glow)
{
    if (area.getWidth() < 3.0f || area.getHeight() < 3.0f)
        return;

    const auto inner = innerOf (area);
    const float innerRadius = juce::jmax (radius - 1.0f, 0.0f);

    const float k = knob ? 0.14f : 0.08f;
    const double middle = knob ? 0.46 : 0.55;
    juce::Colour centreColour (knob ? 0xff7a818c : 0xff636a76);
    juce::Colour middleColour (knob ? 0xff3c414a : 0xff323740);
    juce::Colour edgeColour (knob ? 0xff1d2025 : 0xff22262c);
    if (glow > 0.0f)
    {
        centreColour = towardWhite (centreColour, glow);
        middleColour = towardWhite (middleColour, glow);
        edgeColour = towardWhite (edgeColour, glow);
    }

    const juce::Point<float> centre (inner.getCentreX(), inner.getY() + k * inner.getHeight());
    // The distance from the light to a bottom corner, the farthest point of the body, so the edge
    // colour is reached just there. A 40 x 40 knob body has its light 5.6 px down and a reach of
    // hypot (20, 34.4), about 39.8.
    const float reach = std::hypot (inner.getWidth() * 0.5f, inner.getBottom() - centre.y);
    juce::ColourGradient face (centreColour, centre, edgeColour, centre.translated (juce::jmax (reach, 0.001f), 0.0f),
                               true);
    face.addColour (middle, middleColour);
    g.setGradientFill (face);
    g.fillRoundedRectangle (inner, innerRadius);

    {
        juce::Graphics::ScopedSaveState state (g);
        // The overlays are plain rectangles, so the clip gives them the rounded corners. The saved
        // state must end before the rim is drawn, because the rim lies outside this clip and would
        // vanish.
        g.reduceClipRegion (roundedRect (inner, innerRadius));
        g.setGradientFill (verticalGradient (inner.getY(), inner.getY() + 2.0f,
                                             { { 0.0, white (knob ? 0x73 : 0x4d) }, { 1.0, white (0) } }));
        g.fillRect (inner);
        if (knob)
        {
            // Knobs also darken toward the bottom over the last 32 % of the body, which is 16 px
            // of a 50 px one. Above that the first stop is fully transparent.
            g.setGradientFill (
                verticalGradient (inner.getBottom() - 0.32f * inner.getHeight(), inner.getBottom(),
                                  { { 0.0, juce::Colour (0x00000000) }, { 1.0, juce::Colour (0x73000000) } }));
            g.fillRect (inner);
        }
    }

    // These stops are fractions of the height, so this rim stretches with the face, unlike the
    // pixel distances in fillSurface.
    g.setGradientFill (verticalGradient (
        area.getY(), area.getY() + juce::jmax (area.getHeight(), 1.0f),
        { { 0.0, white (0xb3) }, { 0.26, white (0x1a) }, { 0.64, white (0x05) }, { 1.0, white (0x38) } }));
    g.fillPath (rimRing (area, radius, inner, innerRadius));
}

void fillWell (juce::Graphics& g, juce::Rectangle<float> area, float radius, float alpha)
{
    juce::Colour top (0xff0d0f12);
    juce::Colour bottom (0xff191c21);
    if (alpha < 1.0f)
    {
        // A byte selects the withAlpha overload that takes 0..255. An alpha of 0.2 gives 51, and
        // negative values end at 0.
        const auto byte = static_cast<juce::uint8> (juce::jlimit (0, 255, CQ7Round::nearestEven (255.0 * alpha)));
        top = top.withAlpha (byte);
        bottom = bottom.withAlpha (byte);
    }
    g.setGradientFill (verticalGradient (area.getY(), area.getBottom(), { { 0.0, top }, { 1.0, bottom } }));
    g.fillRoundedRectangle (area, juce::jmax (0.0f, radius));
}

void drawInset (juce::Graphics& g, juce::Rectangle<float> area, float radius, float offsetY, float blur,
                juce::Colour colour, float alpha)
{
    const float scale = physicalScale (g);
    int pad = 0;
    // alpha is applied when blitting and is not part of the request, so fading an inset reuses one
    // image. An area too small for a shadow returns null and draws nothing.
    if (const auto* image = detail::fetch (area, radius, offsetY, blur, 0.0f, true, colour, scale, pad))
        detail::blit (g, *image, area, pad, scale, alpha);
}

void drawShadow (juce::Graphics& g, juce::Rectangle<float> area, float radius, float offsetY, float blur, float spread,
                 juce::Colour colour)
{
    const float scale = physicalScale (g);
    int pad = 0;
    // The colour's own alpha belongs to the request here, so each different alpha needs an image
    // of its own. fetch sets pad, which blit needs to shift the larger image up and left.
    if (const auto* image = detail::fetch (area, radius, offsetY, blur, spread, false, colour, scale, pad))
        detail::blit (g, *image, area, pad, scale, 1.0f);
}

void glowFill (juce::Graphics& g, juce::Rectangle<float> area, float radius, juce::Colour colour, float glow)
{
    // The computed alpha replaces the one in colour. At glow 1 the layers have alphas 0.1 and 0.2,
    // and where they overlap they cover 1 - 0.9 * 0.8 = 0.28. Each radius grows with its rectangle
    // so the halo stays parallel to the outline.
    g.setColour (withAlphaClamped (colour, 0.1f * glow));
    g.fillRoundedRectangle (area.expanded (3.5f), juce::jmax (0.0f, radius + 3.5f));
    g.setColour (withAlphaClamped (colour, 0.2f * glow));
    g.fillRoundedRectangle (area.expanded (1.8f), juce::jmax (0.0f, radius + 1.8f));
}

void glowStroke (juce::Graphics& g, const juce::Path& path, float width, juce::Colour colour, float glow,
                 juce::PathStrokeType::EndCapStyle endCap)
{
    g.setColour (withAlphaClamped (colour, 0.1f * glow));
    // The extra width is shared by both sides: a 2 px line gets halos 5 and 3.5 px wide, reaching
    // 1.5 and 0.75 px beyond its edges.
    g.strokePath (path, juce::PathStrokeType (width + 3.0f, juce::PathStrokeType::curved, endCap));
    g.setColour (withAlphaClamped (colour, 0.2f * glow));
    g.strokePath (path, juce::PathStrokeType (width + 1.5f, juce::PathStrokeType::curved, endCap));
}
} // namespace CQ7Neu
