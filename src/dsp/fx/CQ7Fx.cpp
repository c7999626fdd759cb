#include "dsp/fx/CQ7Fx.h"

#include "dsp/fx/CQ7FxStore.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <cmath>
#include <cstring>

namespace CQ7Fx
{
namespace
{
// The range the frame's framework parameter has. A choice maps and snaps with its own rules
// (whole items, scaled by the last index), exactly as the framework's choice parameter does.
// Built per call on the audio thread: captureless lambdas sit in std::function's own storage, so
// nothing allocates.
juce::NormalisableRange<float> rangeOf (const Frame& frame)
{
    if (frame.type != FrameType::choice)
        return { frame.start, frame.end, frame.interval, frame.skew };

    juce::NormalisableRange<float> range {
        frame.start, frame.end, [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
        [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
        [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); }
    };
    range.interval = 1.0f;
    return range;
}

// The framework's ranged-parameter conversions: both snap to a legal value.
float to0to1 (const juce::NormalisableRange<float>& range, float plain) noexcept
{
    return range.convertTo0to1 (range.snapToLegalValue (plain));
}

float from0to1 (const juce::NormalisableRange<float>& range, float normalised) noexcept
{
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}
} // namespace

FxKind kindFromValue (float value) noexcept
{
    return static_cast<FxKind> (juce::jlimit (0, CQ7Limits::kFxKinds - 1, CQ7SafeInt::nearest (value)));
}

const Frame* frameFor (FxKind kind, int index)
{
    return frameFor (static_cast<int> (kind), index);
}

const Frame* frameFor (int kind, int index)
{
    const auto& lists = detail::store().framesByKind;
    if (static_cast<unsigned> (kind) >= lists.size())
        return nullptr;
    const auto& list = lists[static_cast<size_t> (kind)];
    if (static_cast<unsigned> (index) >= list.size())
        return nullptr;
    return &list[static_cast<size_t> (index)];
}

bool findLegacy (const juce::String& legacyId, FxKind& kind, int& index)
{
    const auto& lists = detail::store().framesByKind;
    const char* text = legacyId.toRawUTF8();

    for (size_t k = 0; k < lists.size(); ++k)
    {
        for (size_t i = 0; i < lists[k].size(); ++i)
        {
            if (std::strcmp (lists[k][i].legacyId, text) == 0)
            {
                kind = static_cast<FxKind> (k);
                index = static_cast<int> (i);
                return true;
            }
        }
    }
    return false;
}

double frameValueForLegacy (const char* legacyId, double plain)
{
    FxKind kind = FxKind::None;
    int index = 0;
    if (! findLegacy (juce::String (legacyId != nullptr ? legacyId : ""), kind, index))
        return plain;

    const auto& frame = *frameFor (kind, index);
    const auto range = rangeOf (frame);

    // Clamped while still double, so no value beyond the float range is ever narrowed; a NaN
    // stands for nothing and takes the start.
    const double start = range.start;
    const double end = range.end;
    const double clamped = std::isnan (plain) ? start : (plain < start ? start : std::min (plain, end));

    // Through a skewed range, storing a value again can move it by a rounding step; settle on the
    // value that stays put, so a stored bank value reads back and saves again unchanged.
    float value = quantise (frame, range.convertTo0to1 (static_cast<float> (clamped)));
    for (int pass = 0; pass < 4; ++pass)
    {
        const float again = quantise (frame, value);
        if (again == value)
            break;
        value = again;
    }
    return value;
}

float quantise (const Frame& frame, float normalised) noexcept
{
    if (std::isnan (normalised))
        normalised = 0.0f;

    // A switch holds the nearer end; the others store their snapped plain value and report its
    // position.
    if (frame.type == FrameType::none)
        return normalised;
    if (frame.type == FrameType::toggle)
        return normalised >= 0.5f ? 1.0f : 0.0f;
    const auto range = rangeOf (frame);
    return to0to1 (range, from0to1 (range, normalised));
}

float normalisedDefault (const Frame& frame) noexcept
{
    switch (frame.type)
    {
        case FrameType::none:
            return 0.0f;
        case FrameType::toggle:
            return quantise (frame, frame.defaultValue != 0.0f ? 1.0f : 0.0f);
        case FrameType::number:
        case FrameType::choice:
            break;
    }
    return quantise (frame, to0to1 (rangeOf (frame), frame.defaultValue));
}

float plainValue (const Frame& frame, float normalised) noexcept
{
    if (frame.type == FrameType::none)
        return 0.0f;

    // NaN would slip through the clamp and become an undefined index in a choice range.
    const float n = std::isnan (normalised) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalised);
    const auto range = rangeOf (frame);
    return range.snapToLegalValue (range.convertFrom0to1 (n));
}

float SlotReader::operator[] (int k) const noexcept
{
    if (frames == nullptr || static_cast<unsigned> (k) >= frames->size())
        return 0.0f;

    float n = 0.0f;
    if (values != nullptr)
        n = values[k];
    else if (cache != nullptr)
    {
        const int generic = base + k;
        if (generic >= 0 && generic < CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot)
            if (const auto* value = cache->slots[CQ7CacheSlots::fxSlot1P1 + generic])
                n = value->load (std::memory_order_relaxed);
    }

    return plainValue ((*frames)[static_cast<size_t> (k)], n);
}
} // namespace CQ7Fx
