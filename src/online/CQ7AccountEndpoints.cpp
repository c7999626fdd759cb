/*
 * Builds the plans address from the service host and tests whether a received link leads to that
 * same host.
 */
#include "online/CQ7AccountEndpoints.h"

#include "online/ServiceHost.h"

namespace CQ7AccountEndpoints
{
juce::String plansUrl()
{
    return "https://" + ServiceHost::getServerHost() + "/plans";
}

bool isTrustedUrl (const juce::String& url)
{
    static const juce::String scheme ("https://");
    if (! url.startsWithIgnoreCase (scheme))
        return false;

    for (auto p = url.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 33 || c == '\\' || c == 127)
            return false;
    }

    const auto rest = url.substring (scheme.length());
    // The authority ends at the first slash, question mark or hash, so "host?x=1" is compared as
    // "host"; without one of these the whole rest is compared.
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = (end < 0 ? rest : rest.substring (0, end)).toLowerCase();
    if (authority.containsAnyOf ("@:[]"))
        return false;

    const auto host = ServiceHost::getServerHost().toLowerCase();
    return authority == host || authority == "www." + host;
}
} // namespace CQ7AccountEndpoints
