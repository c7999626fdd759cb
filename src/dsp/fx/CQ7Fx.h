#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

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
// What a frame's value is: a number on a range, an item of a list or a switch. `none` marks a
// frame that is not in the catalogue; it has no range and reads as 0.
enum class FrameType
{
    none,
    number,
    choice,
    toggle
};

// One meaning of a generic slot parameter under one kind: names, the plain range with its default,
// and what the value texts need. The framework parameters built from frames (host texts, names)
// live outside the signal code, in CQ7FxTemplates.
struct Frame
{
    const char* legacyId = nullptr; // ID in older sound data, unique over all kinds
    const char* label = nullptr;    // short label on the effect card
    const char* key = nullptr;      // unique within the kind
    const char* name = nullptr;     // full parameter name
    FrameType type = FrameType::none;
    bool isContinuous = false; // float frames glide, choices and switches crossfade
    float glideMs = 50.0f;
    const char* caption = nullptr; // shown instead of the label when set

    // The plain range. A choice runs over item indices 0 .. items - 1 in steps of 1, a switch over
    // 0 .. 1 in steps of 1.
    float start = 0.0f;
    float end = 0.0f;
    float interval = 0.0f;
    float skew = 1.0f;
    float defaultValue = 0.0f; // plain value, item index, or 0 / 1

    // Value texts: the number style's unit, the label hosts show as the unit, the choice items, and
    // the ratio form ("4.0:1", "Limit") of the compressor's ratio.
    const char* unit = "";
    const char* unitLabel = "";
    juce::StringArray items;
    bool ratioText = false;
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

// The generic value that makes the legacy ID's frame mean `plain`, quantised as the frame's
// framework parameter would store it; an ID without a frame returns `plain` unchanged.
double frameValueForLegacy (const char* legacyId, double plain);

// What setValue followed by getValue on the frame's framework parameter would give, computed from
// the plain range. NaN counts as 0.
float quantise (const Frame& frame, float normalised) noexcept;

// The default as the generic value a slot holds after switching to the kind.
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
