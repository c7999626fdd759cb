#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Signs replies the way the service does, with the stand-in's test keys, for tests that feed the
// reply check directly.
namespace CQ7TestSigner
{
enum class Key
{
    primary,
    second
};

// The 128 lower-case hex digits of the Ed25519 signature over the signed message.
juce::String sign (Key key, const juce::String& method, const juce::String& path, const juce::String& nonce, int status,
                   const std::string& body);

// A header set as the service sends it: "Server", "Date", then the signature.
juce::StringPairArray headers (const juce::String& signature, const juce::String& name = "X-MIRQ-Sig2");

// A fresh 32-digit lower-case hex nonce.
juce::String nonce();
} // namespace CQ7TestSigner
