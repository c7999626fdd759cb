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

// A value read from a JSON document: a number (also one beyond 32 bits) truncated, a text by
// fromText, true 1, and null, false or anything else 0. The framework's own conversion wraps a
// 64-bit number and casts a huge fractional one without a defined result.
int fromVar (const juce::var& value) noexcept;
} // namespace CQ7SafeInt
