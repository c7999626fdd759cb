// Tooltips as raised plates with soft shadows, and the frame of every call-out box.

#include "ui/controls/CQ7LookAndFeel.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"

#include <cmath>

namespace
{
// Wraps text at the width, between maxWidth and half of it in 10 px steps, that makes the last two lines
// most nearly equal, stopping at the first within 10 %. It is the framework's balanced layout with its
// comparison the right way round: JUCE 7's createLayoutWithBalancedLineLengths keeps the least balanced
// width it tried, which leaves one word on the last line of most help texts.
juce::TextLayout balancedLayout (const juce::AttributedString& text, float maxWidth)
{
    juce::TextLayout layout;
    float bestWidth = maxWidth;
    float bestBalance = -1.0f;
    for (float width = maxWidth; width > maxWidth * 0.5f; width -= 10.0f)
    {
        layout.createLayout (text, width);
        const int n = layout.getNumLines();
        if (n < 2)
            return layout;
        const float last = layout.getLine (n - 1).getLineBoundsX().getLength();
        const float previous = layout.getLine (n - 2).getLineBoundsX().getLength();
        const float longest = juce::jmax (last, previous);
        const float balance = longest > 0.0f ? juce::jmin (last, previous) / longest : 1.0f;
        if (balance > 0.9f)
            return layout;
        if (balance > bestBalance)
        {
            bestBalance = balance;
            bestWidth = width;
        }
    }
    layout.createLayout (text, bestWidth);
    return layout;
}
} // namespace

juce::TextLayout CQ7LookAndFeel::layoutTooltip (const juce::String& text)
{
    juce::AttributedString string;
    string.setLineSpacing (1.5f);
    string.setJustification (juce::Justification::centredLeft);
    string.setWordWrap (juce::AttributedString::byWord);
    string.setReadingDirection (juce::AttributedString::natural);
    string.append (text, CQ7Fonts::body (13.0f), juce::Colour (0xfff3f6f9));

    return balancedLayout (string, 380.0f);
}

juce::Rectangle<int> CQ7LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    // The text sits 17 px in from the sides and 13 px from top and bottom: 10 and 6 inside the plate, whose
    // 7 px shadow margin takes the rest.
    const int w = static_cast<int> (std::ceil (layout.getWidth() + 34.0f));
    const int h = static_cast<int> (std::ceil (layout.getHeight() + 26.0f));
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 5 : screenPos.x + 17;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y + 1 - h : screenPos.y - 1;
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void CQ7LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> plate (7.0f, 7.0f, static_cast<float> (juce::jmax (0, width - 14)),
                                        static_cast<float> (juce::jmax (0, height - 14)));
    if (plate.getWidth() >= 4.0f && plate.getHeight() >= 4.0f)
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const float s = scale > 0.01f ? 7.0f - 1.5f / scale : 5.5f;
        const float k = juce::jmax (0.5f, s) / 43.0f;
        CQ7Neu::drawShadow (g, plate, 7.0f, 7.0f * k, 6.0f * k, -2.0f * k, juce::Colour (0xf20a0b0d));
        CQ7Neu::drawShadow (g, plate, 7.0f, 14.0f * k, 14.0f * k, -6.0f * k, juce::Colour (0xcc000000));
        CQ7Neu::drawShadow (g, plate, 7.0f, 20.0f * k, 28.0f * k, -12.0f * k, juce::Colour (0xd9000000));
        CQ7Neu::fillSurface (g, plate, 7.0f, 1.0f);
    }

    layoutTooltip (text).draw (g, { 17.0f, 13.0f, static_cast<float> (juce::jmax (0, width - 34)),
                                    static_cast<float> (juce::jmax (0, height - 26)) });
}

void CQ7LookAndFeel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path,
                                               juce::Image& cachedImage)
{
    // The framework clears the image whenever it rebuilds the outline; until then the shadow is only blitted.
    if (! cachedImage.isValid())
    {
        cachedImage =
            juce::Image (juce::Image::ARGB, juce::jmax (1, box.getWidth()), juce::jmax (1, box.getHeight()), true);
        juce::Graphics shadowGraphics (cachedImage);
        juce::DropShadow (juce::Colour (0xd9000000), 8, { 0, 3 }).drawForPath (shadowGraphics, path);
    }

    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);

    const auto bounds = path.getBounds();
    g.setGradientFill (CQ7Neu::verticalGradient (bounds.getY(), bounds.getBottom(),
                                                 { { 0.0, juce::Colour (0xff3a3f47) },
                                                   { 0.16, juce::Colour (0xff30343b) },
                                                   { 0.70, juce::Colour (0xff25292f) },
                                                   { 1.0, juce::Colour (0xff1f2227) } }));
    g.fillPath (path);

    g.setGradientFill (CQ7Neu::verticalGradient (bounds.getY(), bounds.getBottom(),
                                                 { { 0.0, juce::Colour (0xb3ffffff) },
                                                   { 0.26, juce::Colour (0x1affffff) },
                                                   { 0.64, juce::Colour (0x05ffffff) },
                                                   { 1.0, juce::Colour (0x38ffffff) } }));
    g.strokePath (path, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
