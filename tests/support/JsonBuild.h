#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <utility>

// JSON values written inline in tests: object ({ { "key", value }, ... }) and list ({ a, b }).
namespace CQ7Test
{
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

inline juce::var list (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}
} // namespace CQ7Test
