/*
 * Replaces the text button's own painting: the look-and-feel draws the background, then a cross
 * computed from the current size is stroked on top. The button text is set, but paintButton never
 * draws it.
 */
#include "ui/editor/BannerCloseButton.h"

BannerCloseButton::BannerCloseButton()
{
    setButtonText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")));
}

juce::Path BannerCloseButton::crossPath (float w, float h)
{
    // A quarter of the shorter side each way from the centre: a 30 x 18 button gives 4.5, so the
    // cross runs from (10.5, 4.5) to (19.5, 13.5).
    const float half = 0.25f * juce::jmin (w, h);
    const float cx = 0.5f * w;
    const float cy = 0.5f * h;
    juce::Path cross;
    cross.startNewSubPath (cx - half, cy - half);
    cross.lineTo (cx + half, cy + half);
    cross.startNewSubPath (cx + half, cy - half);
    cross.lineTo (cx - half, cy + half);
    return cross;
}

juce::Colour BannerCloseButton::crossColour (bool highlighted)
{
    // Both states share one RGB value; only the alpha rises, from about 85 % to opaque.
    return juce::Colour (highlighted ? 0xfff3f6f9u : 0xd9f3f6f9u);
}

void BannerCloseButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);
    g.setColour (crossColour (highlighted));
    g.strokePath (crossPath (static_cast<float> (getWidth()), static_cast<float> (getHeight())),
                  juce::PathStrokeType (kStroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
