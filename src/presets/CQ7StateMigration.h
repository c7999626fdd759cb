#pragma once

#include <juce_core/juce_core.h>

// Reading saved data written by older or foreign builds.
namespace CQ7StateMigration
{
// The one diagnostic line for saved data that cannot be opened ("state" or "preset file").
juce::String rejectionLine (const char* what, const juce::String& reason);
// Writes that line and a line feed to standard error, flushed.
void writeRejection (const char* what, const juce::String& reason);
} // namespace CQ7StateMigration
