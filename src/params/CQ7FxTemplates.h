#pragma once

#include "dsp/fx/CQ7Fx.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// The framework parameters of the effect frames: name, range, default and value texts as hosts and
// the editor read them, built from the frames. Shared by every instance; nobody ever stores a value
// into them. Built once per process on first use, read-only afterwards.
namespace CQ7FxTemplates
{
// One per frame in catalogue order: kind by kind, each kind's frames in slot order. Builds them on
// the first call from any thread; a failed build throws and keeps nothing.
const std::vector<std::unique_ptr<juce::RangedAudioParameter>>& all();

// The template of a frame of the catalogue, or null for a frame that is not one of its own.
const juce::RangedAudioParameter* forFrame (const CQ7Fx::Frame& frame);

// Templates created since the process started, failed builds included.
int buildCountForTests() noexcept;
} // namespace CQ7FxTemplates
