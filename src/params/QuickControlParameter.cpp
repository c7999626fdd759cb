#include "params/QuickControlParameter.h"

#include "params/CQ7ParamText.h"

#include <cmath>

namespace
{
// The control's position, moved onto a legal value of the target, so a stepped or choice target
// reads the step the audio thread will actually write.
float targetPosition (const juce::RangedAudioParameter& target, float position)
{
    const auto& range = target.getNormalisableRange();
    if (! (range.interval > 0.0f))
        return position;

    const auto clamped = std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
    auto plain = juce::jlimit (range.start, range.end, range.snapToLegalValue (range.convertFrom0to1 (clamped)));

    // Keeps the index clear of the rounding edge when the choice maps the position back.
    if (dynamic_cast<const juce::AudioParameterChoice*> (&target) != nullptr)
        plain += 0.001f * range.interval;

    return juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (plain));
}
} // namespace

QuickControlParameter::QuickControlParameter (const juce::ParameterID& id, const juce::String& name,
                                              const juce::NormalisableRange<float>& range, float defaultValue,
                                              std::shared_ptr<TargetLink> linkToUse)
    : juce::AudioParameterFloat (id, name, range, defaultValue, textFunctions (linkToUse)), baseName (name),
      link (std::move (linkToUse)), lastNumber (get())
{}

QuickControlParameter::~QuickControlParameter() = default;

void QuickControlParameter::valueChanged (float newValue)
{
    if (! std::isnan (newValue))
    {
        lastNumber.store (newValue, std::memory_order_relaxed);
        return;
    }
    juce::AudioProcessorParameter& framework = *this;
    framework.setValue (convertTo0to1 (lastNumber.load (std::memory_order_relaxed)));
}

// Fills in a missing link first, so the functions and the control always share the same one.
juce::AudioParameterFloatAttributes QuickControlParameter::textFunctions (std::shared_ptr<TargetLink>& linkToUse)
{
    if (linkToUse == nullptr)
        linkToUse = std::make_shared<TargetLink>();

    auto toText = [link = linkToUse] (float value, int maxLength)
    {
        juce::String text;
        if (auto* target = link->target.load())
            text = target->getText (targetPosition (*target, value), maxLength);
        else
            text = juce::String (value, 4);
        return maxLength > 0 ? text.substring (0, maxLength) : text;
    };

    auto fromText = [link = linkToUse] (const juce::String& text)
    {
        if (auto* target = link->target.load())
        {
            // Any parameter type may be a target; a NaN from its parse must not reach the host.
            const auto position = target->getValueForText (text);
            return std::isnan (position) ? 0.0f : position;
        }
        return static_cast<float> (CQ7ParamText::leadingNumber (text));
    };

    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (std::move (toText))
        .withValueFromStringFunction (std::move (fromText));
}

juce::String QuickControlParameter::getName (int maximumStringLength) const
{
    const juce::ScopedLock lock (nameLock);

    if (maximumStringLength <= 0)
        return {};

    const auto name =
        targetName.isEmpty() ? baseName : baseName.upToFirstOccurrenceOf (" ", false, false) + " " + targetName;
    return name.substring (0, maximumStringLength);
}

void QuickControlParameter::setTargetName (const juce::String& newTargetName)
{
    const juce::ScopedLock lock (nameLock);
    targetName = newTargetName;
}

juce::String QuickControlParameter::getTargetName() const
{
    const juce::ScopedLock lock (nameLock);
    return targetName;
}

QuickControlParameter::TargetLink& QuickControlParameter::getLink() const noexcept
{
    return *link;
}
