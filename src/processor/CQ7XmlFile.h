#pragma once

#include "platform/CQ7FileOps.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Reads the small XML files the product keeps in the user's folders (the per-user settings, the
// account file) as StateXmlReader reads a plug-in state: only a regular file, opened without
// blocking and under a size cap, and only elements with quoted attributes, strict UTF-8, nesting
// within a limit. No DOCTYPE, entity, comment or text is read, so nothing the file names is opened
// and nothing expands; time and memory are linear in the capped size. juce_core only; any thread.
namespace CQ7XmlFile
{
struct Result
{
    std::unique_ptr<juce::XmlElement> root; // the document, or null
    CQ7FileOps::ReadOutcome outcome = CQ7FileOps::ReadOutcome::missing;
    juce::String refusal; // why there is no root; empty when the file is missing or was read
};

Result read (const juce::File& file, std::size_t maxBytes, int maxDepth);

// The tree of a text of that form (size bytes, no terminating zero needed), or null when refused.
std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t size, int maxDepth);
} // namespace CQ7XmlFile
