/*
 * Draws a curved arrow over an ordinary text button. arrowPaths builds shaft and head as fractions
 * of the shorter side, and paintButton strokes one and fills the other.
 */
#include "ui/editor/CurvedArrowButton.h"

namespace CQ7HeaderInternal
{
CurvedArrowButton::Arrow CurvedArrowButton::arrowPaths (float w, float h, int arrowDirection)
{
    using P = juce::Point<float>;
    const float s = juce::jmin (w, h);
    const P c (w * 0.5f, h * 0.5f);
    const P p0 = c + P (-0.08f * s, -0.24f * s);
    const P p1 = c + P (-0.25f * s, 0.04f * s);
    const P d = p1 - p0;
    const float len = d.getDistanceFromOrigin();
    // u points the way the arrow does and n lies across it. The fallback avoids dividing by zero
    // when the button has no size.
    const P u = len > 0.0f ? d / len : P (0.0f, 1.0f);
    const P n (-u.y, u.x);

    Arrow arrow;
    // The shaft starts 0.12 s behind p1 and the head's base lies 0.13 s behind it, so the shaft's
    // end is tucked into the head.
    const P q = p1 - u * (0.12f * s);
    arrow.shaft.startNewSubPath (q);
    arrow.shaft.cubicTo (p0, c + P (0.26f * s, -0.22f * s), c + P (0.3f * s, 0.2f * s));

    const P t = p1 + u * (0.07f * s);
    const P base = t - u * (0.2f * s);
    arrow.head.addTriangle (t, base + n * (0.15f * s), base - n * (0.15f * s));

    if (arrowDirection == kRedo)
    {
        // Maps x to w - x, so redo is the exact mirror image: at w = 30, 10 becomes 20.
        const auto mirror = juce::AffineTransform::scale (-1.0f, 1.0f).translated (w, 0.0f);
        arrow.shaft.applyTransform (mirror);
        arrow.head.applyTransform (mirror);
    }
    return arrow;
}

void CurvedArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    juce::TextButton::paintButton (g, highlighted, down);

    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const auto arrow = arrowPaths (w, h, direction);
    g.setColour (arrowColour (isEnabled()));
    // The 1.5 px minimum takes over once the shorter side is below about 17.6 px.
    g.strokePath (arrow.shaft, juce::PathStrokeType (juce::jmax (0.085f * juce::jmin (w, h), 1.5f),
                                                     juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.fillPath (arrow.head);
}
} // namespace CQ7HeaderInternal
