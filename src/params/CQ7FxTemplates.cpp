/*
 * Builds one framework parameter for each effect frame in the store and hands them out as a list
 * or by frame. The first call to all() constructs a function-local static that walks the store
 * kind by kind and turns each frame into a choice, switch or float parameter. forFrame repeats
 * that walk to turn a frame's address into a list position, so both walks must visit the frames in
 * the same order.
 */
#include "params/CQ7FxTemplates.h"

#include "dsp/fx/CQ7FxStore.h"
#include "params/CQ7ChoiceParameter.h"
#include "params/CQ7FloatParameter.h"
#include "params/CQ7ParamText.h"
#include "params/CQ7SwitchParameter.h"

#include <atomic>
#include <limits>

namespace CQ7FxTemplates
{
namespace
{
std::atomic<int> builtTemplates { 0 };

// The ratio reads "Limit" at the top, where the compressor turns into a limiter, and typing
// "limit" gets there.
juce::AudioParameterFloatAttributes ratioAttributes (juce::AudioParameterFloatAttributes attributes)
{
    return attributes.withStringFromValueFunction ([] (float value, int) { return CQ7ParamText::formatRatio (value); })
        .withValueFromStringFunction (
            [] (const juce::String& text)
            {
                // 21 is past the 20.5 from which formatRatio prints "Limit", so the typed word and
                // the shown text agree.
                if (text.trim().equalsIgnoreCase ("limit"))
                    return 21.0f;
                // Beyond the float range the value only has to land past the end.
                constexpr double most = std::numeric_limits<float>::max();
                // Casting a double outside float's range is undefined, so an input such as "1e300"
                // is first clamped to the largest float.
                return static_cast<float> (juce::jlimit (-most, most, CQ7ParamText::leadingNumber (text)));
            });
}

std::unique_ptr<juce::RangedAudioParameter> makeTemplate (const CQ7Fx::Frame& frame)
{
    const juce::ParameterID id { frame.legacyId, 1 };
    const juce::String name (frame.name);

    if (frame.type == CQ7Fx::FrameType::choice)
        return std::make_unique<CQ7ChoiceParameter> (id, name, frame.items, static_cast<int> (frame.defaultValue));
    if (frame.type == CQ7Fx::FrameType::toggle)
        return std::make_unique<CQ7SwitchParameter> (id, name, frame.defaultValue != 0.0f);

    juce::AudioParameterFloatAttributes attributes;
    if (*frame.unitLabel != 0)
        attributes = attributes.withLabel (frame.unitLabel);
    if (frame.ratioText)
        attributes = ratioAttributes (attributes);
    return std::make_unique<CQ7FloatParameter> (
        id, name, juce::NormalisableRange<float> { frame.start, frame.end, frame.interval, frame.skew },
        frame.defaultValue, attributes, frame.unit);
}

struct Templates
{
    Templates()
    {
        list.reserve (static_cast<size_t> (CQ7Limits::kFxFrames));
        for (const auto& frames : CQ7Fx::detail::store().framesByKind)
        {
            for (const auto& frame : frames)
            {
                list.push_back (makeTemplate (frame));
                // Counted after the push, so a build that throws midway leaves the parameters it
                // finished in the count.
                builtTemplates.fetch_add (1, std::memory_order_relaxed);
            }
        }
    }

    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;

    JUCE_DECLARE_NON_COPYABLE (Templates)
};

const Templates& templates()
{
    // If the constructor throws, the static stays uninitialised and the next call starts a fresh
    // build.
    static const Templates instance;
    return instance;
}
} // namespace

const std::vector<std::unique_ptr<juce::RangedAudioParameter>>& all()
{
    return templates().list;
}

const juce::RangedAudioParameter* forFrame (const CQ7Fx::Frame& frame)
{
    const auto& list = all();
    size_t position = 0;
    for (const auto& frames : CQ7Fx::detail::store().framesByKind)
    {
        for (const auto& candidate : frames)
        {
            // Matched by address: a copy of a catalogue frame with equal fields yields null.
            if (&candidate == &frame)
                return list[position].get();
            ++position;
        }
    }
    return nullptr;
}

int buildCountForTests() noexcept
{
    return builtTemplates.load (std::memory_order_relaxed);
}
} // namespace CQ7FxTemplates
