/*
 * Produces signed replies for tests: a key pair grows from a fixed seed, the request and reply
 * parts are joined into one message, and its detached signature is returned as hex for the header
 * set.
 */
#include "online/support/TestSigner.h"

#include "CQ7TestKeys.h"
#include "online/CQ7Crypto.h"

#include <sodium.h>

namespace CQ7TestSigner
{
juce::String sign (Key key, const juce::String& method, const juce::String& path, const juce::String& nonce, int status,
                   const std::string& body)
{
    std::uint8_t seed[crypto_sign_SEEDBYTES], publicKey[crypto_sign_PUBLICKEYBYTES],
        secretKey[crypto_sign_SECRETKEYBYTES];
    const char* seedHex = key == Key::primary ? CQ7TestKeys::primarySeedHex : CQ7TestKeys::secondSeedHex;
    // If either step fails the result is an empty string, so no signature is made from an unfilled
    // seed.
    if (! CQ7Crypto::init() || ! CQ7Crypto::fromLowerHex (seedHex, seed, sizeof seed))
        return {};
    crypto_sign_seed_keypair (publicKey, secretKey, seed);

    juce::MemoryOutputStream message;
    // Field order and the newline after each field are part of what is signed; status 200 puts
    // "200" and a newline directly before the body.
    message << "CQ7SIG2\n" << method << "\n" << path << "\n" << nonce << "\n" << juce::String (status) << "\n";
    // Written by length, so zero bytes inside the body are signed as well.
    message.write (body.data(), body.size());

    std::uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached (signature, nullptr, static_cast<const std::uint8_t*> (message.getData()),
                          message.getDataSize(), secretKey);
    CQ7Crypto::wipe (secretKey, sizeof secretKey);
    return CQ7Crypto::toHex (signature, sizeof signature);
}

juce::StringPairArray headers (const juce::String& signature, const juce::String& name)
{
    juce::StringPairArray set;
    set.set ("Server", "CQ7-StandIn/1");
    set.set ("Date", "Thu, 01 Jan 2030 00:00:00 GMT");
    set.set (name, signature);
    return set;
}

juce::String nonce()
{
    std::uint8_t bytes[16];
    CQ7Crypto::randomBytes (bytes, sizeof bytes);
    return CQ7Crypto::toHex (bytes, sizeof bytes);
}
} // namespace CQ7TestSigner
