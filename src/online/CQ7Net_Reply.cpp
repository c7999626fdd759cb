#include "online/CQ7Crypto.h"
#include "online/CQ7Net.h"
#include "online/CQ7ReplyBody.h"
#include "online/CQ7ServiceEndpoint.h"

#include <juce_cryptography/juce_cryptography.h>

namespace CQ7Net
{
namespace
{
constexpr int kNonceDigits = 32;
constexpr int kSignatureDigits = (int) CQ7Crypto::kSignatureBytes * 2;

bool isLowerHex (const juce::String& text, int digits)
{
    return text.length() == digits && text.containsOnly ("0123456789abcdef");
}

juce::String signatureHeader (const juce::StringPairArray& headers)
{
    const auto& names = headers.getAllKeys();
    const auto& values = headers.getAllValues();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].trim().equalsIgnoreCase ("X-MIRQ-Sig2"))
            return values[i].trim();
    return {};
}

juce::MemoryBlock signedMessage (const juce::String& method, const juce::String& path, const juce::String& nonce,
                                 int httpStatus, const void* body, std::size_t bodySize)
{
    juce::MemoryOutputStream out;
    out << "CQ7SIG2\n" << method << "\n" << path << "\n" << nonce << "\n" << juce::String (httpStatus) << "\n";
    out.write (body, bodySize);
    return out.getMemoryBlock();
}

bool signatureVerifies (const juce::String& signatureHex, const juce::MemoryBlock& message)
{
    std::uint8_t signature[CQ7Crypto::kSignatureBytes];
    std::uint8_t key[CQ7Crypto::kPublicKeyBytes];
    // No key, or a malformed one, verifies nothing: the build then refuses every reply.
    if (! CQ7Crypto::fromLowerHex (signatureHex, signature, sizeof signature) ||
        ! CQ7Crypto::fromLowerHex (CQ7ServiceEndpoint::publicKeyHex(), key, sizeof key))
        return false;
    return CQ7Crypto::verifyEd25519 (signature, static_cast<const std::uint8_t*> (message.getData()), message.getSize(),
                                     key);
}

juce::var parseObject (const std::uint8_t* body, std::size_t bodySize)
{
    if (bodySize == 0 || ! CQ7ReplyBody::isStrictUtf8 (body, bodySize) ||
        ! CQ7ReplyBody::nestingWithin (body, bodySize, CQ7ReplyBody::kMaxNesting))
        return {};

    juce::var parsed;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (body), (int) bodySize);
    if (juce::JSON::parse (text, parsed).failed() || parsed.getDynamicObject() == nullptr)
        return {};
    return parsed;
}
} // namespace

Reply interpretResponse (const juce::String& method, const juce::String& path, const juce::String& nonce,
                         int httpStatus, const juce::StringPairArray& headers, const void* body, std::size_t bodySize,
                         const juce::String& token)
{
    if (! isLowerHex (nonce, kNonceDigits))
        return undecidable ("bad_nonce", httpStatus);

    const auto signature = signatureHeader (headers);
    if (signature.isEmpty())
        return undecidable ("no_sig", httpStatus);
    if (! isLowerHex (signature, kSignatureDigits))
        return undecidable ("bad_sig", httpStatus);
    if (! signatureVerifies (signature, signedMessage (method, path, nonce, httpStatus, body, bodySize)))
        return undecidable ("bad_sig", httpStatus);

    // The signature covers the body, so only now is it read at all.
    auto object = parseObject (static_cast<const std::uint8_t*> (body), bodySize);
    if (object.isVoid())
        return undecidable ("bad_json", httpStatus);

    const bool revocation = isRevocation (httpStatus, object);
    if (revocation && ! constantTimeEquals (object.getProperty ("token_fp", {}).toString(), tokenFingerprint (token)))
        return undecidable ("token_fp_mismatch", httpStatus);

    Reply reply;
    reply.outcome = 0;
    reply.httpStatus = httpStatus;
    reply.json = std::move (object);
    reply.revoked = revocation && token.isNotEmpty();
    return reply;
}

bool isRevocation (int httpStatus, const juce::var& object)
{
    if (httpStatus == 401)
        return true;
    for (const char* key : { "status", "error_code", "detail" })
        if (object.getProperty (key, {}).toString().equalsIgnoreCase ("invalid_token"))
            return true;
    return false;
}

juce::String tokenFingerprint (const juce::String& token)
{
    if (token.isEmpty())
        return {};
    return juce::SHA256 (token.toUTF8()).toHexString().substring (0, 32);
}

bool constantTimeEquals (const juce::String& a, const juce::String& b)
{
    const auto* x = reinterpret_cast<const std::uint8_t*> (a.toRawUTF8());
    const auto* y = reinterpret_cast<const std::uint8_t*> (b.toRawUTF8());
    const auto lengthA = a.getNumBytesAsUTF8();
    const auto lengthB = b.getNumBytesAsUTF8();
    const auto longer = juce::jmax (lengthA, lengthB);

    std::size_t difference = lengthA ^ lengthB;
    for (std::size_t i = 0; i < longer; ++i)
    {
        const std::uint8_t p = i < lengthA ? x[i] : 0;
        const std::uint8_t q = i < lengthB ? y[i] : 0;
        difference |= (std::size_t) (p ^ q);
    }
    return difference == 0;
}
} // namespace CQ7Net
