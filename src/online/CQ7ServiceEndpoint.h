#pragma once

#include <juce_core/juce_core.h>

// Where the online layer sends its requests and whose signature it trusts. Defined by exactly one
// endpoint unit per executable: the release unit (src/online/release/, linked by the plug-in and
// the tools) or the test unit (linked by test executables only). A program with neither, or with
// both, does not link. Nothing at run time (environment, files, user interface) changes them.
namespace CQ7ServiceEndpoint
{
// Scheme, host and port that service paths are appended to, without a trailing "/".
juce::String requestBase();

// The service's host name alone: what links received from the service must point at.
juce::String serviceHost();

// The service's Ed25519 public key as 64 lower-case hex digits; empty when none is configured,
// in which case every reply fails its signature check.
juce::String publicKeyHex();
} // namespace CQ7ServiceEndpoint
