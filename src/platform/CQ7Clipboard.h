#pragma once

#include <juce_core/juce_core.h>

// The system's plain-text pasteboard, as parameter values are copied and pasted. The framework's
// clipboard needs a display and, on X11, serves the text only while the process lives; tests without
// a display switch to a process-wide text in memory. Message thread only.
namespace CQ7Clipboard
{
// Replaces the pasteboard's content with text.
void set (const juce::String& text);

// The pasteboard's plain text; empty when it holds none.
juce::String get();

// While on, set and get use a text in memory instead of the system pasteboard (emptied on each switch).
void useMemoryForTests (bool on);
} // namespace CQ7Clipboard
