#pragma once

#include <juce_core/juce_core.h>

// The online service's address. Every URL the system sends a request to is built here.
namespace ServiceHost
{
// The service's host name alone (no scheme, port or path); fixed per build.
juce::String getServerHost();

// The full URL of a service path such as "/v1/cq7/logout" (the path starts with "/").
juce::String serviceUrl (const juce::String& path);
} // namespace ServiceHost
