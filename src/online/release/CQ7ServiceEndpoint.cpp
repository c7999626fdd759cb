#include "online/CQ7ServiceEndpoint.h"

#include "CQ7ServiceSettings.h"

// The release endpoint: HTTPS to the host and key fixed by the build's settings.
namespace CQ7ServiceEndpoint
{
juce::String requestBase()
{
    return "https://" + juce::String (CQ7ServiceSettings::serviceHost);
}

juce::String serviceHost()
{
    return CQ7ServiceSettings::serviceHost;
}

juce::String publicKeyHex()
{
    return CQ7ServiceSettings::servicePublicKeyHex;
}
} // namespace CQ7ServiceEndpoint
