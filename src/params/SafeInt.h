#pragma once

#include <juce_core/juce_core.h>

// Whole numbers from values that come from outside (typed text, files, the host):
// NaN becomes 0 and anything beyond the int range saturates, so no conversion is undefined.
namespace CQ7SafeInt
{
// Rounds toward zero, like a cast, but defined for every input.
int truncate (double value) noexcept;

// Rounds to the nearest whole number, halves away from zero.
int nearest (double value) noexcept;

// The number at the start of the text (as the framework's decimal reader reads it), truncated.
int fromText (const juce::String& text) noexcept;
} // namespace CQ7SafeInt
