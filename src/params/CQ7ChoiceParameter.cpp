/*
 * Keeps the parameter on its item when a NaN arrives. valueChanged writes each new index to a
 * shared atomic, and the range's snapping function reads it back when the value is not a number.
 */
#include "params/CQ7ChoiceParameter.h"

#include <cmath>

namespace
{
juce::NormalisableRange<float> rangeFor (int itemCount, std::shared_ptr<std::atomic<int>> current)
{
    // With 4 items end is 3: position 0.4 maps to 1.2, which snaps to item 1.
    juce::NormalisableRange<float> range { 0.0f, (float) itemCount - 1.0f,
                                           [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
                                           [] (float, float end, float v)
                                           { return juce::jlimit (0.0f, 1.0f, v / end); },
                                           [current] (float start, float end, float v)
                                           {
                                               // Tested first, because a NaN passes through jlimit
                                               // unchanged and has no integer to round to.
                                               if (std::isnan (v))
                                                   return (float) current->load (std::memory_order_relaxed);
                                               return (float) juce::roundToInt (juce::jlimit (start, end, v));
                                           } };
    range.interval = 1.0f;
    return range;
}
} // namespace

// currentItem must stay declared before itemRange, whose snapping function copies the pointer
// during construction.
CQ7ChoiceParameter::CQ7ChoiceParameter (const juce::ParameterID& id, const juce::String& name,
                                        const juce::StringArray& items, int defaultItemIndex)
    : juce::AudioParameterChoice (id, name, items, defaultItemIndex),
      currentItem (std::make_shared<std::atomic<int>> (getIndex())), itemRange (rangeFor (items.size(), currentItem))
{}

CQ7ChoiceParameter::~CQ7ChoiceParameter() = default;

void CQ7ChoiceParameter::valueChanged (int newIndex)
{
    currentItem->store (newIndex, std::memory_order_relaxed);
}
