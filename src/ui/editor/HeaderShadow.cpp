/*
 * Draws the shadow of the box above the strip in the strip's own coordinates and lets clicks
 * through to whatever lies beneath.
 */
#include "ui/editor/HeaderShadow.h"

#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

HeaderShadow::HeaderShadow()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<float> HeaderShadow::shadowedArea() const
{
    const auto y = static_cast<float> (getY());
    // A strip at y 32 gives a box from -32 to 0.
    return { 0.0f, -y, static_cast<float> (getWidth()), y };
}

void HeaderShadow::paint (juce::Graphics& g)
{
    CQ7Elevation::draw (g, shadowedArea(), 0.0f, CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), kDepthBase));
}
