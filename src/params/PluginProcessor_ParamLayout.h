#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The complete parameter set of one instance: element i is the parameter of CQ7IDs::kRows row i,
// with its display name, kind, range or choice list, default, label and unit.
namespace CQ7Layout
{
// Every call builds a fresh set of objects that shares nothing with any other call (each quick
// control gets a link of its own), so instances may be built on several threads at once.
std::vector<std::unique_ptr<juce::RangedAudioParameter>> createAllParameters();

// The plain value a parameter holds after being set to a normalised value: the object quantises
// choices and switches in the round trip, then the range snaps. Leaves the object at that value.
float settledValue (juce::RangedAudioParameter& parameter, float normalised);
} // namespace CQ7Layout
