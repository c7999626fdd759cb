#pragma once

#include <juce_core/juce_core.h>

// The diagnostic record that "Send Log" posts about a failed AI request: its error code and message,
// the product version, where it runs and the prompt that failed, nothing of the account or device.
namespace CQ7AiErrorReport
{
// The request body, texts cleaned; "error_message", "daw_name" and "prompt_text" only when not empty.
juce::String document (const juce::String& errorCode, const juce::String& errorMessage, const juce::String& osName,
                       const juce::String& dawName, const juce::String& promptText);
} // namespace CQ7AiErrorReport
