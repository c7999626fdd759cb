/*
 * Routes copy and paste to the system clipboard or, when switched, to one string held for the
 * process.
 */
#include "platform/CQ7Clipboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7Clipboard
{
namespace
{
bool inMemory = false;

// Constructed on the first call rather than at static initialisation.
juce::String& memoryText()
{
    static juce::String text;
    return text;
}
} // namespace

void set (const juce::String& text)
{
    if (inMemory)
        memoryText() = text;
    else
        juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String get()
{
    return inMemory ? memoryText() : juce::SystemClipboard::getTextFromClipboard();
}

void useMemoryForTests (bool on)
{
    inMemory = on;
    memoryText() = {};
}
} // namespace CQ7Clipboard
