#pragma once

#include <juce_graphics/juce_graphics.h>

// The two faces every text of the interface is set in, Inter Regular and Inter Bold, carried inside the
// module. Each is loaded once per process and shared by every window; the role names say what a text is
// (`mono` is Inter Regular like `body`, not a fixed-pitch face). Fonts come at the requested height with
// no tracking: callers add `withExtraKerningFactor` where a design asks for it.
namespace CQ7Fonts
{
juce::Typeface::Ptr getRegularTypeface();
juce::Typeface::Ptr getBoldTypeface();

juce::Font heading (float height);
juce::Font bold (float height);
juce::Font body (float height);
juce::Font mono (float height);
} // namespace CQ7Fonts
