/*
 * Builds the JSON body of one failure report from its five texts and the version constant, keeping
 * no state; the error code and the OS name are written even when they are empty.
 */
#include "ai/CQ7AiErrorReport.h"

#include "CQ7Version.h"
#include "online/CQ7Net.h"

namespace CQ7AiErrorReport
{
juce::String document (const juce::String& errorCode, const juce::String& errorMessage, const juce::String& osName,
                       const juce::String& dawName, const juce::String& promptText)
{
    auto* object = new juce::DynamicObject();
    // The var owns the new object and frees it on return.
    const juce::var record (object);
    object->setProperty ("error_code", errorCode);
    if (errorMessage.isNotEmpty())
        object->setProperty ("error_message", errorMessage);
    object->setProperty ("plugin_version", CQ7Version::kText);
    object->setProperty ("os_name", osName);
    if (dawName.isNotEmpty())
        object->setProperty ("daw_name", dawName);
    if (promptText.isNotEmpty())
        object->setProperty ("prompt_text", promptText);
    return CQ7Net::jsonBody (record);
}
} // namespace CQ7AiErrorReport
