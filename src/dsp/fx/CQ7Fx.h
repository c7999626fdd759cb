#pragma once

#include "CQ7Limits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

struct ParameterCache;

// Effect kinds, in the item order of the slot kind choice list: the value a slot's kind switch holds.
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

// What the 12 generic values of an effect slot mean under each effect kind. The catalogue is built
// once per process and never changes afterwards, so any thread may read it without a lock.
namespace CQ7Fx
{
// One meaning of a generic slot parameter under one kind. The template gives the range, default
// and value texts; it is shared by every instance and nobody ever stores a value into it.
struct Frame
{
    const char* legacyId = nullptr;                    // ID in older sound data, unique over all kinds
    const char* label = nullptr;                       // short label on the effect card
    const char* key = nullptr;                         // unique within the kind
    const juce::RangedAudioParameter* param = nullptr; // owned by the catalogue
    bool isContinuous = false;                         // float frames glide, choices and switches crossfade
    float glideMs = 50.0f;
    const char* caption = nullptr; // shown instead of the label when set
};

// The one rule for reading a slot's kind value: nearest integer (halves away from zero), NaN as
// None, limited to the known kinds.
FxKind kindFromValue (float value) noexcept;

// Frame `index` of `kind`, or null for a kind outside 0..8, for None and past the kind's list.
// The address stays valid for the life of the process. Builds the catalogue on first use.
const Frame* frameFor (FxKind kind, int index);
const Frame* frameFor (int kind, int index);

// Finds the frame with exactly this legacy ID (letter case counts); both outputs stay untouched
// when there is none.
bool findLegacy (const juce::String& legacyId, FxKind& kind, int& index);

// The generic value that makes the legacy ID's frame mean `plain`, quantised as its template
// would store it; an ID without a frame returns `plain` unchanged.
double frameValueForLegacy (const char* legacyId, double plain);

// What setValue followed by getValue on the frame's template would give, computed without
// touching the template. NaN counts as 0.
float quantise (const Frame& frame, float normalised) noexcept;

// The template's default as the generic value a slot holds after switching to the kind.
float normalisedDefault (const Frame& frame) noexcept;

// Plain value of a generic value under a frame: clamp to 0..1 (NaN as 0), the range's
// conversion, then its snapping to a legal value. Real-time safe.
float plainValue (const Frame& frame, float normalised) noexcept;

// Plain values of one slot's generic parameters under the slot's kind, for the effect units.
// Reads the 12 given values when `values` is set, else the part's live cached values.
struct SlotReader
{
    const ParameterCache* cache = nullptr;
    const float* values = nullptr;
    const std::vector<Frame>* frames = nullptr;
    std::int32_t base = 0; // slot index x 12, for the cache route only

    // Plain value of generic parameter k; 0 for a k the kind has no frame for.
    float operator[] (int k) const noexcept;
};
} // namespace CQ7Fx
