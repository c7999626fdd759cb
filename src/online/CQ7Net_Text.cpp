// The one text cleaner of request bodies.

#include "online/CQ7Net.h"

namespace CQ7Net
{
namespace
{
bool isDropped (juce::juce_wchar c) noexcept
{
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}
} // namespace

juce::String cleanText (const juce::String& text)
{
    bool clean = true;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && clean;)
        clean = ! isDropped (p.getAndAdvance());
    if (clean)
        return text;

    // Copied in runs between the dropped characters.
    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());
    auto runStart = text.getCharPointer();
    for (auto p = runStart; ! p.isEmpty();)
    {
        const auto here = p;
        if (isDropped (p.getAndAdvance()))
        {
            out.appendCharPointer (runStart, here);
            runStart = p;
        }
    }
    out.appendCharPointer (runStart);
    return out;
}

juce::var cleanTexts (const juce::var& value)
{
    if (value.isString())
        return cleanText (value.toString());

    if (const auto* array = value.getArray())
    {
        juce::Array<juce::var> copy;
        copy.ensureStorageAllocated (array->size());
        for (const auto& item : *array)
            copy.add (cleanTexts (item));
        return copy;
    }

    if (auto* object = value.getDynamicObject())
    {
        auto* copy = new juce::DynamicObject();
        for (const auto& property : object->getProperties())
            copy->setProperty (property.name, cleanTexts (property.value));
        return juce::var (copy);
    }

    return value;
}

juce::String jsonBody (const juce::var& object)
{
    return juce::JSON::toString (cleanTexts (object));
}
} // namespace CQ7Net
