/*
 * Turns a drag of the corner into a window scale in whole percent. The press fixes the start
 * point, start percent and upper limit; each move computes the scale afresh from that press, so
 * rounding does not add up over a long drag. Moves that round to the same percent are not
 * reported.
 */
#include "UiScaleGrip.h"

#include "ui/controls/CQ7Round.h"

#include <cmath>

UiScaleGrip::UiScaleGrip()
{
    setTooltip ("Drag to resize the window (75% - 200%)");
    setMouseCursor (juce::MouseCursor::BottomRightCornerResizeCursor);
    setRepaintsOnMouseActivity (true); // the strokes brighten under the mouse
}

UiScaleGrip::~UiScaleGrip() = default;

bool UiScaleGrip::hitTest (int x, int y)
{
    return x + y >= getWidth();
}

void UiScaleGrip::mouseDown (const juce::MouseEvent& e)
{
    // Screen coordinates: the grip moves with the corner while the window grows.
    dragStart = e.getScreenPosition();
    startPercent = lastPercent = getPercent ? getPercent() : 100;
    if (getMaxPercent)
        maxPercent = std::max (minPercent, getMaxPercent());
}

void UiScaleGrip::mouseDrag (const juce::MouseEvent& e)
{
    const auto delta = e.getScreenPosition() - dragStart;
    const auto base = getBaseSize ? getBaseSize() : juce::Point<int> (1280, 720);
    // Keeps a base size of 0 or 1 from causing a division by zero or a huge scale.
    const double bw = base.x < 2 ? 1.0 : static_cast<double> (base.x);
    const double bh = base.y < 2 ? 1.0 : static_cast<double> (base.y);

    const double s0 = startPercent / 100.0;
    const double sx = s0 + delta.x / bw;
    const double sy = s0 + delta.y / bh;
    // The axis with the larger relative change decides. From 100 % at 1280 x 720, a drag of 128
    // right and 36 down gives 1.10 and 1.05, so 110 %.
    const double scale = std::abs (sy - s0) <= std::abs (sx - s0) ? sx : sy; // the horizontal drag wins ties

    // The limits are public and may be set in the wrong order, while jlimit needs them ordered.
    const int percent =
        juce::jlimit (minPercent, std::max (minPercent, maxPercent), CQ7Round::halfAway (scale * 100.0));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    if (onPercentChanged)
        onPercentChanged (percent, false);
}

void UiScaleGrip::mouseUp (const juce::MouseEvent&)
{
    if (lastPercent != startPercent && onPercentChanged)
        onPercentChanged (lastPercent, true);
    startPercent = lastPercent;
}

void UiScaleGrip::paint (juce::Graphics& g)
{
    const float w = static_cast<float> (getWidth());
    const float h = static_cast<float> (getHeight());
    const bool active = isMouseOverOrDragging();
    const juce::Colour line (active ? 0xf2f3f6f9 : 0xb2f3f6f9);
    const juce::Colour shadow (active ? 0xf2000000 : 0xbf000000);

    for (const float k : { 4.0f, 8.0f, 12.0f })
    {
        g.setColour (shadow);
        g.drawLine (w - k, h - 1.5f, w - 1.5f, h - k, 1.4f);
        g.setColour (line);
        g.drawLine (w - k - 1.0f, h - 1.5f, w - 1.5f, h - k - 1.0f, 0.9f);
    }
}
