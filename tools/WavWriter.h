#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Writes interleaved stereo 32-bit float samples as a WAV file (written in full, then moved into
// place, so a failed run leaves no half file).
namespace WavWriter
{
bool writeStereoFloat (const juce::File& file, const std::vector<float>& left, const std::vector<float>& right,
                       double sampleRate);
} // namespace WavWriter
