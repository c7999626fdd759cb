/*
 * Paints piano keys as layers of vertical gradients whose base colours are pulled towards one
 * accent when a key is hovered or pressed. whiteBody and blackCap choose the colours for a state,
 * and the two draw methods stack body, edges and highlights in back-to-front order, so moving a
 * step changes what covers what. The colours the framework passes in are ignored. A last shadow
 * goes over the finished strip in paintOverChildren.
 */
#include "ui/editor/CQ7Keyboard.h"

#include "ui/controls/CQ7Fonts.h"

namespace
{
const juce::Colour accent (CQ7Keyboard::kAccent);

// t is the share of accent: 0 keeps argb, 1 gives the accent itself.
juce::Colour toward (juce::uint32 argb, float t)
{
    return juce::Colour (argb).interpolatedWith (accent, t);
}

// A pressed white key sits a little darker: each channel divided by 1.1, truncated.
juce::Colour sunk (juce::Colour c)
{
    // A channel of 237 becomes 215 (215.45 truncated); alpha is passed through unchanged.
    const float k = 1.0f / 1.1f;
    return juce::Colour::fromRGBA (static_cast<juce::uint8> (static_cast<float> (c.getRed()) * k),
                                   static_cast<juce::uint8> (static_cast<float> (c.getGreen()) * k),
                                   static_cast<juce::uint8> (static_cast<float> (c.getBlue()) * k), c.getAlpha());
}

// Rounded at the two bottom corners only.
juce::Path bottomRounded (juce::Rectangle<float> r, float corner)
{
    juce::Path p;
    p.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), corner, corner, false, false, true, true);
    return p;
}

// The gradient's span is given apart from the filled rectangle; beyond y0 and y1 the end colours
// simply continue.
void fillVertical (juce::Graphics& g, float y0, juce::Colour c0, float y1, juce::Colour c1, juce::Rectangle<float> r)
{
    g.setGradientFill (juce::ColourGradient (c0, 0.0f, y0, c1, 0.0f, y1, false));
    g.fillRect (r);
}
} // namespace

CQ7Keyboard::CQ7Keyboard (juce::MidiKeyboardState& state, Orientation orientation)
    : juce::MidiKeyboardComponent (state, orientation)
{}

std::pair<juce::Colour, juce::Colour> CQ7Keyboard::whiteBody (bool down, bool over)
{
    // The tint is mixed in first and the result darkened, so the accent is darkened too. The
    // bottom takes more tint than the top (55 % against 38 %).
    if (down)
        return { sunk (toward (0xffedebe6, 0.38f)), sunk (toward (0xffd9d6cf, 0.55f)) };
    if (over)
        return { toward (0xffedebe6, 0.16f), toward (0xffd9d6cf, 0.16f) };
    return { juce::Colour (0xffedebe6), juce::Colour (0xffd9d6cf) };
}

std::pair<juce::Colour, juce::Colour> CQ7Keyboard::blackCap (bool down, bool over)
{
    // Here the top takes the stronger tint, the reverse of a pressed white key, and nothing is
    // darkened afterwards.
    if (down)
        return { toward (0xff3b3e44, 0.45f), toward (0xff16171a, 0.315f) };
    if (over)
        return { toward (0xff3b3e44, 0.256f), toward (0xff16171a, 0.16f) };
    return { juce::Colour (0xff3b3e44), juce::Colour (0xff16171a) };
}

void CQ7Keyboard::drawWhiteNote (int midiNoteNumber, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                 bool isOver, juce::Colour, juce::Colour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A pressed key has no lip, so its body fills the full height: at h = 100 the body ends at 96
    // when up and at 100 when down.
    const float d = isDown ? 0.0f : kWhiteLip;
    const auto [top, bottom] = whiteBody (isDown, isOver);

    {
        // The clip lets the plain rectangles below follow the rounded bottom corners. It is lifted
        // at the end of this block, before the label is drawn.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (bottomRounded (area, 2.0f));

        // The jmax keeps the height from going negative when a key is shorter than its lip.
        fillVertical (g, y, top, y + h - d, bottom, { x, y, w, juce::jmax (h - d, 0.0f) });
        if (! isDown)
        {
            const juce::Colour lipTop = isOver ? toward (0xfff4f2ee, 0.16f) : juce::Colour (0xfff4f2ee);
            const juce::Colour lipBottom = isOver ? toward (0xffe3e0da, 0.16f) : juce::Colour (0xffe3e0da);
            fillVertical (g, y + h - d, lipTop, y + h, lipBottom, { x, y + h - d, w, d });
            // A dark line one pixel high on the lip's upper edge, drawn after the lip gradient so
            // that it stays visible.
            g.setColour (juce::Colour (0x40000000));
            g.fillRect (juce::Rectangle<float> (x, y + h - d, w, 1.0f));
        }
        else
        {
            // A pressed key gets a shadow fading out over its top 9 px instead of a lip, then a
            // half-transparent accent line along the bottom 2 px.
            fillVertical (g, y, juce::Colour (0x59000000), y + 9.0f, juce::Colours::transparentBlack,
                          { x, y, w, 9.0f });
            g.setColour (juce::Colour (0x8c9ccbf0));
            g.fillRect (juce::Rectangle<float> (x, y + h - 2.0f, w, 2.0f));
        }
        // In both states a light left edge and a dark right edge keep neighbouring keys apart,
        // since the bodies themselves touch.
        g.setColour (juce::Colour (0x66ffffff));
        g.fillRect (juce::Rectangle<float> (x, y, 1.0f, h));
        g.setColour (juce::Colour (0x38000000));
        g.fillRect (juce::Rectangle<float> (x + w - 1.0f, y, 1.0f, h));
    }

    // The framework's default gives text only for the C keys; other keys skip the label.
    const auto text = getWhiteNoteText (midiNoteNumber);
    if (text.isNotEmpty())
    {
        g.setColour (juce::Colour (isDown ? 0xff1f4a58 : 0xff6a6860));
        g.setFont (CQ7Fonts::body (9.0f));
        // The text box ends 1 px above the lip, so the label sinks with the key: at h = 100 the
        // box is 95 high when up and 99 when down.
        g.drawText (text, juce::Rectangle<float> (x, y, w, juce::jmax (h - (d + 1.0f), 0.0f)),
                    juce::Justification::centredBottom, false);
    }
}

void CQ7Keyboard::drawBlackNote (int, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                 juce::Colour)
{
    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Length of the shadow below the key. Pressed, it is shorter and fainter, so the key seems to
    // lie closer to the white ones.
    const float l = isDown ? 2.0f : 5.0f;
    const auto shadow = juce::Colours::black.withAlpha (static_cast<juce::uint8> (isDown ? 0x2e : 0x6b));
    const auto clear = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0));

    // Both shadows begin 1 px inside the key and reach beyond its area. They must come before the
    // body, which then hides the overlap and leaves only the outer part on the white keys.
    g.setGradientFill (juce::ColourGradient (shadow, x + w - 1.0f, 0.0f, clear, x + w + 4.0f, 0.0f, false));
    g.fillRect (juce::Rectangle<float> (x + w - 1.0f, y, 5.0f, juce::jmax (h, 0.0f)));
    fillVertical (g, y + h - 1.0f, shadow, y + h + l, clear, { x + 1.0f, y + h - 1.0f, juce::jmax (w, 0.0f), l });

    const auto body = bottomRounded (area, 2.0f);
    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff24262a), 0.0f, y, juce::Colour (0xff08090a), 0.0f, y + h, false));
    g.fillPath (body);

    // The cap is inset by 14 % on each side but starts at the key's top. A 20 x 60 key gives a cap
    // 14.4 wide and 50.4 high when up, 57.6 when down, so pressing moves the cap's front edge
    // towards the key's.
    const float inset = 0.14f * w;
    const float capX = x + inset;
    const float cw = w - 2.0f * inset;
    const float ch = h - (isDown ? 0.04f : 0.16f) * h;
    const auto [capTop, capBottom] = blackCap (isDown, isOver);
    juce::Path cap;
    cap.addRoundedRectangle (capX, y, cw, ch, 1.5f, 1.5f, false, false, true, true);
    g.setGradientFill (juce::ColourGradient (capTop, 0.0f, y, capBottom, 0.0f, y + ch, false));
    g.fillPath (cap);

    if (isDown)
    {
        g.setColour (juce::Colour (0x809ccbf0));
        g.fillRect (juce::Rectangle<float> (capX, y + ch - 2.0f, cw, 2.0f));
    }
    else
    {
        // A narrow highlight near the cap's left side, fading out over the upper three quarters.
        // Its width never drops below 1 px, so it survives on thin keys.
        fillVertical (g, y, juce::Colour (0x2effffff), y + 0.75f * ch, juce::Colour (0x00ffffff),
                      { capX + 0.18f * cw, y, juce::jmax (0.16f * cw, 1.0f), 0.75f * ch });
    }

    // The outline comes last so that neither body nor cap covers it; the stroke is centred on the
    // path, half a pixel to each side.
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0xa6)));
    g.strokePath (body, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

// Runs after the keys and the child components have been painted, so the shadow falls on all of
// them.
void CQ7Keyboard::paintOverChildren (juce::Graphics& g)
{
    fillVertical (g, 0.0f, juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x9e)), kTopShadow,
                  juce::Colours::transparentBlack, { 0.0f, 0.0f, static_cast<float> (getWidth()), kTopShadow });
}
