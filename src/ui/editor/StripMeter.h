#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The level meter of a mixer strip, drawn by the strip's level fader from its "cq7FaderMeter" property.
// The shown level rises at once and falls at most 0.8 dB per call; the fader is touched only when the
// shown level moved by more than 0.05 dB since it was last written. Message thread only.
namespace CQ7StripMeter
{
inline constexpr float kFloorDb = -36.0f; // silence, and the level both values start at
inline constexpr float kCeilingDb = 60.0f;
inline constexpr float kFallDb = 0.8f; // per call: about 24 dB per second at the editor's tick
inline constexpr float kWriteStepDb = 0.05f;

// peak: the part's linear peak since the previous call (not finite reads as 0). meterDb: the shown level;
// sentMeterDb: the level last written to the fader.
void update (juce::Slider& fader, float& meterDb, float& sentMeterDb, float peak);
} // namespace CQ7StripMeter
