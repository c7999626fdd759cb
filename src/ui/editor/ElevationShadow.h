#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The layered drop shadow under raised parts of the window (header, rack plate, mixer strips): three
// passes, each lower, softer and more contracted than the one before, scaled by a depth factor.
namespace CQ7Elevation
{
// max(base - 1.5 / scale, 0.5) / 43, scale being physical pixels per logical pixel (0 or less reads as 1).
float depthFactor (float physicalScale, float base);

// The three passes under area at depth factor f.
void draw (juce::Graphics&, juce::Rectangle<float> area, float radius, float f);
} // namespace CQ7Elevation
