#pragma once

#include <juce_core/juce_core.h>

#include <map>

// The help text every parameter control shows as its tooltip: the parameter table's own text, or for a
// generic effect-slot value a text composed from what it means under each effect; and the texts of the
// effect frames themselves, by the frame's legacy ID. Needs no display.
namespace CQ7ParamHelp
{
// "No description available for this parameter yet.", for any ID without a text of its own.
const juce::String& fallbackText();

// Never empty.
juce::String get (const juce::String& paramId);

// One text per effect frame, keyed by its legacy ID ("fxReverbSize"). Built on the first call from any
// thread, read-only afterwards.
const std::map<juce::String, juce::String>& fxFrameTable();
} // namespace CQ7ParamHelp
