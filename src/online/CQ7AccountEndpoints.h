#pragma once

#include <juce_core/juce_core.h>

// Pages of the service that the user opens in a browser, and the test every link received from
// the service passes before it is opened or stored.
namespace CQ7AccountEndpoints
{
// "https://" + service host + "/plans".
juce::String plansUrl();

// True only for "https://" on the service host or its "www." form, with no user part, no port,
// no bracketed address, and no control character, space, backslash or DEL anywhere.
bool isTrustedUrl (const juce::String& url);
} // namespace CQ7AccountEndpoints
