#pragma once

#include <juce_core/juce_core.h>

// Reading one request from the stand-in's log: its body (sent as hex) and its headers (pairs of
// name and value, names compared without case).
namespace CQ7Test
{
inline juce::String requestBody (const juce::var& entry)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (entry.getProperty ("body_hex", {}).toString());
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

inline const juce::var* findHeader (const juce::var& entry, const juce::String& name)
{
    if (auto* headers = entry.getProperty ("headers", {}).getArray())
        for (const auto& pair : *headers)
            if (pair[0].toString().equalsIgnoreCase (name))
                return &pair;
    return nullptr;
}

inline juce::String headerValue (const juce::var& entry, const juce::String& name)
{
    auto* pair = findHeader (entry, name);
    return pair != nullptr ? (*pair)[1].toString() : juce::String();
}

inline bool hasHeader (const juce::var& entry, const juce::String& name)
{
    return findHeader (entry, name) != nullptr;
}
} // namespace CQ7Test
