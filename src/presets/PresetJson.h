#pragma once

#include <juce_core/juce_core.h>

// Reading and writing preset documents the way the framework's var and JSON do, without their
// undefined corners: a number far outside the int range or a long digit run saturates, a file is
// checked before it is parsed, and written text is JSON every reader takes.
namespace CQ7PresetJson
{
int toInt (const juce::var& value) noexcept;

// One preset file as read: its bytes and the parsed value, or why it was refused before parsing.
struct Document
{
    juce::MemoryBlock bytes; // exactly as on disk
    juce::var value;         // the parsed JSON; void when refused or not JSON
    juce::String refusal;    // "is not a regular file", "is larger than 1 MB", ...; empty when parsed
};

// Reads a regular file of at most the preset cap without blocking, and parses it only when it is
// well-formed UTF-8 (or carries a UTF-16 byte-order mark) and within the nesting, separator and
// 64-bit integer limits: the framework's parser recurses per level, searches an object's members on
// every insert and wraps longer integers.
Document readDocument (const juce::File& file);

// The document as JSON text. The framework writes the bell character as "\a", which JSON does not
// have; here it is "\u0007".
juce::String toText (const juce::var& document);
} // namespace CQ7PresetJson
