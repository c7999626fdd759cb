/*
 * Forwards to the linked endpoint; base and path are joined as they are, without adding a slash.
 */
#include "online/ServiceHost.h"

#include "online/CQ7ServiceEndpoint.h"

namespace ServiceHost
{
juce::String getServerHost()
{
    return CQ7ServiceEndpoint::serviceHost();
}

juce::String serviceUrl (const juce::String& path)
{
    return CQ7ServiceEndpoint::requestBase() + path;
}
} // namespace ServiceHost
