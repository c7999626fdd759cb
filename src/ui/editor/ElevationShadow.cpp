/*
 * Every pass length but the corner radius grows with the depth factor, and finer pixels deepen it:
 * base 4 gives 2.5 / 43 at scale 1 and 3.25 / 43 at scale 2.
 */
#include "ui/editor/ElevationShadow.h"

#include "ui/controls/CQ7Neu.h"

namespace CQ7Elevation
{
float depthFactor (float physicalScale, float base)
{
    const float s = physicalScale > 0.01f ? physicalScale : 1.0f;
    return juce::jmax (base - 1.5f / s, 0.5f) / 43.0f;
}

void draw (juce::Graphics& g, juce::Rectangle<float> area, float radius, float f)
{
    CQ7Neu::drawShadow (g, area, radius, 7.0f * f, 6.0f * f, -2.0f * f, juce::Colour (0xf20a0b0d));
    CQ7Neu::drawShadow (g, area, radius, 14.0f * f, 14.0f * f, -6.0f * f, juce::Colour (0xcc000000));
    CQ7Neu::drawShadow (g, area, radius, 20.0f * f, 28.0f * f, -12.0f * f, juce::Colour (0xd9000000));
}
} // namespace CQ7Elevation
