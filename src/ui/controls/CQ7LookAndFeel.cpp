// The look-and-feel's colour table and its buttons: text buttons (tab, toggled and accent forms), glowing
// captions, LED toggles and the switch that stands in for every tick box.

#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/CQ7Round.h"

namespace
{
// The same RGB recurs with other alphas in literals such as 0x1a9ccbf0 and 0x339ccbf0 for the
// halos, and in the constructor's colour table. Those do not follow this constant, so a new accent
// has to be changed there as well.
const juce::Colour accent (0xff9ccbf0);
const juce::Colour wellTop (0xff0d0f12);
const juce::Colour wellBottom (0xff191c21);

// Margin kept free round a button body for its shadow: a tenth of the height, held to 1.5..3 px. A
// 22 px button gets 2.2, while anything under 15 px or over 30 px sits at a limit.
float insetFor (float height)
{
    return juce::jlimit (1.5f, 3.0f, 0.1f * height);
}

// A pressable body standing out of the panel.
void drawRaised (juce::Graphics& g, juce::Rectangle<float> body, float corner, float m, bool highlighted)
{
    // The hairline is 1.5 device pixels in logical units, 0.75 at a scale of 2. The 0.01 test
    // keeps a zero scale out of the division.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float hairline = scale > 0.01f ? 1.5f / scale : 1.5f;
    // All three shadow lengths are multiples of k, so the shadow shrinks with the margin it has to
    // fit. At m = 2.2 and a scale of 2, k is 1.45 / 19, about 0.076. The floor of 0.5 keeps k
    // positive when the hairline uses up the margin.
    const float k = juce::jmax (m - hairline, 0.5f) / 19.0f;
    CQ7Neu::drawShadow (g, body, corner, 8.0f * k, 12.0f * k, -4.0f * k, juce::Colour (0xcc000000));
    CQ7Neu::fillTouchFace (g, body, corner, false, highlighted ? 0.05f : 0.0f);
}

// A body pressed into the panel: a dark well with a shadow under its top edge.
void drawSunken (juce::Graphics& g, juce::Rectangle<float> body, float corner, float m)
{
    // The gradient goes down first because the shadow image is blended over it. When fetch returns
    // null, the plain well is what remains.
    g.setGradientFill (
        CQ7Neu::verticalGradient (body.getY(), body.getBottom(), { { 0.0, wellTop }, { 1.0, wellBottom } }));
    g.fillRoundedRectangle (body, corner);
    const float scale = CQ7Neu::physicalScale (g);
    int pad = 0;
    if (const auto* image =
            CQ7Neu::detail::fetch (body, corner, 0.6f * m, 1.3f * m, 0.0f, true, juce::Colour (0xbf000000), scale, pad))
        CQ7Neu::detail::blit (g, *image, body, pad, scale, 1.0f);
}

// Measuring and drawing of LED captions both go through this font. Its tracking is a fraction of
// the font height, so caption widths grow and shrink in proportion to the size.
juce::Font ledFont (float height)
{
    return CQ7Fonts::bold (height).withExtraKerningFactor (0.07f);
}

// Works out body, dot, text area and font before painting anything, then draws the sunken lit form
// or the raised dark one, with the caption on top.
void drawLedToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted)
{
    const float w = static_cast<float> (button.getWidth());
    const float h = static_cast<float> (button.getHeight());
    const float m = insetFor (h);

    // The body reaches the bottom edge; only left, right and top are inset.
    const juce::Rectangle<float> body (m, m, juce::jmax (w - 2.0f * m, 0.0f), juce::jmax (h - m, 0.0f));
    // For an 80 x 20 button m is 2 and the body is 76 x 18. The 5 px dot then spans x 9..14 and y
    // 8.5..13.5, level with the body's middle.
    const juce::Rectangle<float> dot (7.0f + m, m + body.getHeight() * 0.5f - 2.5f, 5.0f, 5.0f);
    // The 22 px are 16 before the text, which clear the dot, and 6 after it. In the 80 x 20
    // example the text is 54 wide and runs from x 18 to 72, with the body ending at 78.
    const float textWidth = juce::jmax (body.getWidth() - 22.0f, 0.0f);
    const auto textArea = juce::Rectangle<int>::leftTopRightBottom (
        CQ7Round::nearestEven (16.0f + m), CQ7Round::nearestEven (m), CQ7Round::nearestEven (16.0f + m + textWidth),
        CQ7Round::nearestEven (m + body.getHeight()));
    const juce::String caption = button.getButtonText();
    const auto font = CQ7LookAndFeel::ledCaptionFont (caption, textWidth);

    // This exit has to stay ahead of beginTransparencyLayer, or a layer would be left open.
    if (body.getWidth() < 4.0f || body.getHeight() < 4.0f)
        return;

    const float corner = juce::jmin (0.33f * body.getHeight(), 8.0f);
    const bool enabled = button.isEnabled();
    const bool on = button.getToggleState();

    // One layer dims the finished control as a whole, so overlapping halos and shadows do not show
    // through each other. It must be paired with the endTransparencyLayer at the end.
    if (! enabled)
        g.beginTransparencyLayer (0.45f);

    if (on)
    {
        drawSunken (g, body, corner, m);
        // Each halo's radius is half its side, which makes it a circle: 5 + 2 x 3.5 = 12 with
        // radius 6, then 5 + 2 x 1.8 = 8.6 with radius 4.3.
        g.setColour (juce::Colour (0x1a9ccbf0));
        g.fillRoundedRectangle (dot.expanded (3.5f), 6.0f);
        g.setColour (juce::Colour (0x339ccbf0));
        g.fillRoundedRectangle (dot.expanded (1.8f), 4.3f);
        g.setColour (accent);
        g.fillEllipse (dot);
    }
    else
    {
        drawRaised (g, body, corner, m, highlighted);
        g.setColour (juce::Colour (0xff0e1013));
        g.fillEllipse (dot);
    }

    g.setFont (font);
    // The font was fitted to the unrounded width while this area is in whole pixels. Two spare
    // pixels on each side keep rounding from making drawFittedText squeeze or wrap a caption that
    // fits.
    const auto captionArea = textArea.withX (textArea.getX() - 2).withWidth (juce::jmax (0, textArea.getWidth() + 4));
    // Alpha stays 1 here because the transparency layer already dims a disabled button.
    CQ7LookAndFeel::drawGlowText (g, caption, captionArea, on ? accent : juce::Colour (0xfff3f6f9), enabled && on,
                                  1.0f);

    if (! enabled)
        g.endTransparencyLayer();
}
} // namespace

CQ7LookAndFeel::CQ7LookAndFeel()
{
    setDefaultSansSerifTypeface (CQ7Fonts::getRegularTypeface());

    // Values are 0xAARRGGBB, so 0xd99ccbf0 is the accent at about 85% and 0x1fffffff is white at
    // about 12%.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff2b3038));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::trackColourId, juce::Colour (0xd99ccbf0));
    setColour (juce::Slider::backgroundColourId, juce::Colour (0xff13161a));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xffb5d8f3));
    setColour (juce::Label::textColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13161a));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x1fffffff));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff9ccbf0));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x599ccbf0));
    // Its brightest channel is 0x33 = 51, below the 128 that drawButtonBackground asks for, so a
    // button left at this colour gets the raised body and not the accent fill.
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff292d33));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff9ccbf0));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff3f6f9));
    // Alpha 0 stands for "no glow colour". drawButtonText reads a button's own setting only, so
    // this entry merely gives other lookups a registered value.
    setColour (glowTextColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff13161a));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x1fffffff));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffffffff));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff292d33));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff3e5a73));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffaeb6c1));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff2b3038));
    setColour (juce::AlertWindow::textColourId, juce::Colour (0xfff3f6f9));
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0x1fffffff));
}

CQ7LookAndFeel::~CQ7LookAndFeel() = default;

// The cases are tested in order of precedence: too small, tab, toggled on, accent colour, then
// plain. A toggled button therefore looks sunken whatever its background colour is.
void CQ7LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                           const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted,
                                           bool shouldDrawButtonAsDown)
{
    const float w = static_cast<float> (button.getWidth());
    const float h = static_cast<float> (button.getHeight());
    const float m = insetFor (h);
    const juce::Rectangle<float> body (m, m, juce::jmax (w - 2.0f * m, 0.0f), juce::jmax (h - 2.0f * m, 0.0f));

    // A body under 4 px either way has no room for relief, so the whole button area is filled
    // flat.
    if (body.getWidth() < 4.0f || body.getHeight() < 4.0f)
    {
        g.setColour (juce::Colour (0xff292d33));
        g.fillRect (0.0f, 0.0f, w, h);
        return;
    }

    const float corner = juce::jlimit (2.5f, 9.0f, 0.32f * body.getHeight());

    // A tab reverses the usual toggle look: the selected one stands out, and the others paint no
    // background at all, so the parent shows through behind the caption.
    if (button.getProperties().contains ("cq7TabButton"))
    {
        if (button.getToggleState())
            drawRaised (g, body, corner, m, shouldDrawButtonAsHighlighted);
        return;
    }

    if (button.getToggleState())
    {
        drawSunken (g, body, corner, m);
        return;
    }

    // The brightest channel decides, not overall brightness, so a saturated colour counts as an
    // accent too. 0xff9ccbf0 qualifies with blue at 240.
    const auto brightest =
        juce::jmax (backgroundColour.getRed(), backgroundColour.getGreen(), backgroundColour.getBlue());
    if (backgroundColour.getAlpha() >= 176 && brightest >= 128)
    {
        // The cast selects the 0..255 overload of withAlpha; a bare int would be ambiguous between
        // that and the float one. The corner grows by as much as the rectangle, which keeps the
        // halo parallel to the body.
        g.setColour (backgroundColour.withAlpha (static_cast<juce::uint8> (0x1a)));
        g.fillRoundedRectangle (body.expanded (3.5f), corner + 3.5f);
        g.setColour (backgroundColour.withAlpha (static_cast<juce::uint8> (0x33)));
        g.fillRoundedRectangle (body.expanded (1.8f), corner + 1.8f);
        // The colour may arrive with an alpha as low as 176, so it is made opaque to keep the
        // halos from showing through the body. Hover changes this form, a press does not.
        const auto solid = backgroundColour.withAlpha (static_cast<juce::uint8> (0xff));
        g.setColour (shouldDrawButtonAsHighlighted ? CQ7Neu::towardWhite (solid, 0.12f) : solid);
        g.fillRoundedRectangle (body, corner);
        return;
    }

    if (shouldDrawButtonAsDown)
        drawSunken (g, body, corner, m);
    else
        drawRaised (g, body, corner, m, shouldDrawButtonAsHighlighted);
}

juce::Font CQ7LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Height less 6 px, capped at 16: an 18 px button gets 12 px text, and from 22 px up the size
    // stays at 16.
    return CQ7Fonts::bold (static_cast<float> (juce::jmin (buttonHeight, 22) - 6));
}

void CQ7LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth();
    const int h = button.getHeight();
    const auto font = getTextButtonFont (button, h);
    g.setFont (font);

    const bool enabled = button.isEnabled();
    // Only the button's own setting counts: neither its parents' nor a look-and-feel's.
    const auto glowColour = button.isColourSpecified (glowTextColourId) ? button.findColour (glowTextColourId)
                                                                        : juce::Colours::transparentBlack;
    juce::Colour colour;
    bool glow = false;
    // A glow colour set on the button wins over both toggle colours. Without one, only the on
    // state glows, and a disabled button does not glow in either case.
    if (glowColour.getAlpha() != 0)
    {
        colour = glowColour;
        glow = enabled;
    }
    else
    {
        const bool on = button.getToggleState();
        colour = button.findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
        glow = enabled && on;
    }

    // An 80 x 22 button starts with yIndent 4 and indent 2 + 22 / 4 = 7, by integer division.
    const int yIndent = juce::jmin (4, CQ7Round::nearestEven (0.3 * h));
    int indent = juce::jmin (2 + juce::jmin (w, h) / 4, CQ7Round::nearestEven (0.6 * font.getHeight()));
    if (indent < 2)
        indent = 1;
    // The side indent gives way before the caption is squeezed. In an 80 px button, 60 px of text
    // leaves slack 20 and keeps indent 7; 76 px leaves slack 4 and cuts it to 2; below 2 px of
    // slack it is 1.
    const int slack = w - static_cast<int> (std::ceil (font.getStringWidthFloat (button.getButtonText())));
    indent = slack < 2 ? 1 : juce::jmin (indent, slack / 2);

    if (w - 2 * indent > 0)
        drawGlowText (g, button.getButtonText(), { indent, yIndent, w - 2 * indent, h - 2 * yIndent }, colour, glow,
                      enabled ? 1.0f : 0.5f);
}

// The glow is four faint copies of the text, each shifted by one pixel, drawn first so the sharp
// caption covers them. They ignore alpha, so callers switch glow off for disabled controls. Set
// the font on the context before calling.
void CQ7LookAndFeel::drawGlowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                                   juce::Colour colour, bool glow, float alpha)
{
    if (glow)
    {
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (0x29)));
        for (const auto shift :
             { juce::Point<int> (-1, 0), juce::Point<int> (1, 0), juce::Point<int> (0, -1), juce::Point<int> (0, 1) })
            g.drawFittedText (text, area + shift, juce::Justification::centred, 2);
    }
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.drawFittedText (text, area, juce::Justification::centred, 2);
}

void CQ7LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                       bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (button.getProperties().contains ("cq7LedButton"))
    {
        drawLedToggle (g, button, shouldDrawButtonAsHighlighted);
        return;
    }

    // The framework's switch layout, its caption in Inter rather than the process's default face.
    const float fontSize = juce::jmin (15.0f, static_cast<float> (button.getHeight()) * 0.75f);
    const float tickWidth = fontSize * 1.1f;
    drawTickBox (g, button, 4.0f, (static_cast<float> (button.getHeight()) - tickWidth) * 0.5f, tickWidth, tickWidth,
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (CQ7Fonts::body (fontSize));
    // setOpacity alters the current fill, so it must come after setColour, which would replace it.
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    g.drawFittedText (button.getButtonText(),
                      button.getLocalBounds().withTrimmedLeft (juce::roundToInt (tickWidth) + 10).withTrimmedRight (2),
                      juce::Justification::centredLeft, 10);
}

// Draws a sliding switch instead of a tick. Hover and press leave it unchanged.
void CQ7LookAndFeel::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h, bool ticked,
                                  bool isEnabled, bool, bool)
{
    // The shorter side sets the size, so the switch keeps its shape in any box: 16.5 x 16.5 gives
    // a track of about 17.3 x 10.2, centred.
    const float s = juce::jmin (w, h);
    const auto track = juce::Rectangle<float> (x, y, w, h).withSizeKeepingCentre (1.05f * s, 0.62f * s);
    const float th = track.getHeight();
    const float corner = th * 0.5f;
    const float a = isEnabled ? 1.0f : 0.45f;

    CQ7Neu::fillWell (g, track, corner, a);
    const float scale = CQ7Neu::physicalScale (g);
    int pad = 0;
    if (const auto* image = CQ7Neu::detail::fetch (track, corner, juce::jmax (0.13f * th, 1.0f), 0.3f * th, 0.0f, true,
                                                   juce::Colour (0xbf000000), scale, pad))
        CQ7Neu::detail::blit (g, *image, track, pad, scale, a);

    // The thumb is 4 px less than the track's height, leaving a 2 px gap above, below and at the
    // end where it rests.
    const float d = th - 4.0f;
    if (ticked)
    {
        g.setColour (CQ7Neu::withAlphaClamped (accent, 0.14f * a));
        g.fillRoundedRectangle (track, corner);
        const juce::Rectangle<float> thumb (track.getRight() - d - 2.0f, track.getY() + 2.0f, d, d);
        if (isEnabled)
        {
            // Side is d - 2 and starts 1 px inside the thumb, so the halos reach 2.5 and 0.8 px
            // past its edge, not 3.5 and 1.8.
            const float side = juce::jmax (d - 2.0f, 0.0f);
            g.setColour (juce::Colour (0x1a9ccbf0));
            g.fillRoundedRectangle (thumb.getX() + 1.0f - 3.5f, thumb.getY() + 1.0f - 3.5f, side + 7.0f, side + 7.0f,
                                    d * 0.5f + 3.5f);
            g.setColour (juce::Colour (0x339ccbf0));
            g.fillRoundedRectangle (thumb.getX() + 1.0f - 1.8f, thumb.getY() + 1.0f - 1.8f, side + 3.6f, side + 3.6f,
                                    d * 0.5f + 1.8f);
        }
        // Capped at 255 before the cast, since a larger value would wrap round in eight bits.
        g.setColour (accent.withAlpha (static_cast<juce::uint8> (juce::jmin (255, CQ7Round::nearestEven (255.0 * a)))));
        g.fillEllipse (thumb);
    }
    else
    {
        const juce::Rectangle<float> thumb (track.getX() + 2.0f, track.getY() + 2.0f, d, d);
        CQ7Neu::drawShadow (g, thumb, d * 0.5f, 1.0f, 2.2f, -0.55f, juce::Colour (0xcc000000));
        CQ7Neu::fillTouchFace (g, thumb, d * 0.5f, false, 0.0f);
    }
}

// The property key is what sends drawToggleButton to the LED form; the button must be painted by
// this look-and-feel for it to matter.
void CQ7LookAndFeel::makeLedToggle (juce::ToggleButton& button, const juce::String& caption)
{
    button.setButtonText (caption.toUpperCase());
    button.getProperties().set ("cq7LedButton", true);
}

// Adds the 22 px drawLedToggle reserves inside the body and 2 px of inset per side, which covers
// buttons up to 20 px high. The caption is measured as passed, so pass it in the capitals that
// makeLedToggle stores.
int CQ7LookAndFeel::ledNaturalWidth (const juce::String& caption)
{
    return static_cast<int> (std::ceil (ledFont (10.0f).getStringWidthFloat (caption) + 20.0f + 6.0f));
}

juce::Font CQ7LookAndFeel::ledCaptionFont (const juce::String& caption, float textWidth)
{
    const auto natural = ledFont (10.0f);
    const float width = natural.getStringWidthFloat (caption);
    // Width is proportional to size, so one division finds the fit: 57 px of text in 54 gives
    // about 9.5 px. At 80 px the result would be 6.75, so 9 is used and drawFittedText has to
    // squeeze or wrap the rest.
    if (width > textWidth && width > 0.0f)
        return ledFont (juce::jmax (9.0f, 10.0f * textWidth / width));
    return natural;
}
