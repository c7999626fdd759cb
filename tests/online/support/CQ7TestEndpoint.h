#pragma once

#include <juce_core/juce_core.h>

// The test endpoint unit: requests go to the stand-in service on the loopback address, replies
// are checked against a test key. Linked by test executables only, never by the plug-in.
namespace CQ7TestEndpoint
{
// The service host the stand-in's links name and the trust test expects.
inline constexpr const char* kServiceHost = "cq7-service.test";

// Points requests at "http://127.0.0.1:<port>"; 0 (no stand-in) leaves no usable base. Only a
// port can be set, so no other base can be formed.
void setStandInPort (int port);
int standInPort();

// The key replies are checked against: the stand-in's primary test key unless a test sets
// another (the second test key, none, or malformed text).
void setPublicKeyHex (const juce::String& hex);
void useTestKey();
} // namespace CQ7TestEndpoint
