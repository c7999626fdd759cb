#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Effect kinds and the meanings a generic slot parameter takes under each kind.
enum class FxKind : int
{
    None = 0,
    Modulation,
    Delay,
    Reverb,
    Distortion,
    Compressor,
    AutoWah,
    EQ,
    Filter
};

namespace CQ7Fx
{
// One meaning of a generic slot parameter under an effect kind: its template parameter gives the
// range, default and value texts.
struct Frame
{
    juce::RangedAudioParameter* param = nullptr;
    juce::String legacyId, label, key;
    bool isContinuous = true;
};

// The index-th frame of a kind, or null past the kind's list.
const Frame* frameFor (FxKind kind, int index);
} // namespace CQ7Fx
