#pragma once

#include <juce_core/juce_core.h>

// What feedback and error reports tell the service about where they come from.
namespace CQ7ReportEnvironment
{
// "os_name": the framework's name of the operating system ("Linux"; "Mac OSX " and the version).
juce::String osName();

// "daw_name": the framework's description of the host application, "Unknown" when it does not
// recognise it.
juce::String dawName();
} // namespace CQ7ReportEnvironment
