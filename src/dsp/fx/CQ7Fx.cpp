#include "dsp/fx/CQ7Fx.h"

#include "dsp/fx/CQ7FxStore.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <cmath>
#include <cstring>

namespace CQ7Fx
{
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
    const auto& range = frame.param->getNormalisableRange();

    // Clamped while still double, so no value beyond the float range is ever narrowed; a NaN
    // stands for nothing and takes the start.
    const double start = range.start;
    const double end = range.end;
    const double clamped = std::isnan (plain) ? start : (plain < start ? start : std::min (plain, end));

    return quantise (frame, range.convertTo0to1 (static_cast<float> (clamped)));
}

float quantise (const Frame& frame, float normalised) noexcept
{
    if (std::isnan (normalised))
        normalised = 0.0f;

    // A switch keeps whatever it is given; the others store their snapped plain value and report
    // its position.
    if (frame.param == nullptr || frame.param->isBoolean())
        return normalised;
    return frame.param->convertTo0to1 (frame.param->convertFrom0to1 (normalised));
}

float normalisedDefault (const Frame& frame) noexcept
{
    return frame.param != nullptr ? quantise (frame, frame.param->getDefaultValue()) : 0.0f;
}

float plainValue (const Frame& frame, float normalised) noexcept
{
    if (frame.param == nullptr)
        return 0.0f;

    // NaN would slip through the clamp and become an undefined index in a choice range.
    const float n = std::isnan (normalised) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalised);
    const auto& range = frame.param->getNormalisableRange();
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
