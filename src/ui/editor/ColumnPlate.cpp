/*
 * Paints a raised, square-cornered rectangle with its shadow and lets mouse clicks fall through to
 * whatever lies behind.
 */
#include "ui/editor/ColumnPlate.h"

#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

ColumnPlate::ColumnPlate()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<float> ColumnPlate::plateArea() const
{
    // A 200 x 500 component gives a 188 x 488 plate.
    return { 0.0f, 0.0f, static_cast<float> (juce::jmax (getWidth() - kShadowRoom, 0)),
             static_cast<float> (juce::jmax (getHeight() - kShadowRoom, 0)) };
}

void ColumnPlate::paint (juce::Graphics& g)
{
    const auto area = plateArea();
    if (area.isEmpty())
        return;
    // The shadow goes first so that the surface covers the part beneath it.
    CQ7Elevation::draw (g, area, 0.0f, CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), kDepthBase));
    CQ7Neu::fillSurface (g, area, 0.0f, 1.0f);
}
