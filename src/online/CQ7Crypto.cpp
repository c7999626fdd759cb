/*
 * Puts libsodium behind plain true-or-false functions. Random bytes, signature checks, sealing and
 * opening go through init first and return false when the library is not ready; wiping and the
 * hexadecimal functions work without it. Nonce, tag and cipher text are separate buffers here, so
 * their order in a stored record is up to the caller.
 */
#include "online/CQ7Crypto.h"

#include <sodium.h>

namespace CQ7Crypto
{
bool init() noexcept
{
    // sodium_init is safe to call from several threads and again after it succeeded.
    static const bool ready = sodium_init() >= 0;
    // The static is initialised once, even with several threads arriving together, and keeps its
    // answer: a failed start stays failed for the life of the process.
    return ready;
}

bool randomBytes (void* out, std::size_t size) noexcept
{
    if (! init())
        return false;
    // randombytes_buf reports no result, so init is the only way this can fail.
    randombytes_buf (out, size);
    return true;
}

bool verifyEd25519 (const std::uint8_t* signature, const std::uint8_t* message, std::size_t messageSize,
                    const std::uint8_t* publicKey) noexcept
{
    // Ties the sizes in the header to libsodium's own at compile time, so callers can size their
    // buffers without including sodium.h.
    static_assert (kSignatureBytes == crypto_sign_BYTES && kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
    if (! init())
        return false;
    return crypto_sign_verify_detached (signature, message, (unsigned long long) messageSize, publicKey) == 0;
}

bool sealDetached (std::uint8_t* cipher, std::uint8_t* tag, const std::uint8_t* plain, std::size_t size,
                   const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* nonce,
                   const std::uint8_t* key) noexcept
{
    static_assert (kSealKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES &&
                   kSealNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES &&
                   kSealTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);
    if (! init())
        return false;
    // The two null arguments are the tag length, which is fixed and not needed back, and the
    // secret nonce, which this construction does not use.
    return crypto_aead_xchacha20poly1305_ietf_encrypt_detached (cipher, tag, nullptr, plain, (unsigned long long) size,
                                                                associated, (unsigned long long) associatedSize,
                                                                nullptr, nonce, key) == 0;
}

bool openDetached (std::uint8_t* plain, const std::uint8_t* cipher, std::size_t size, const std::uint8_t* tag,
                   const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* nonce,
                   const std::uint8_t* key) noexcept
{
    if (! init())
        return false;
    // The tag is checked within this call, so plain may be used only after a result of true.
    return crypto_aead_xchacha20poly1305_ietf_decrypt_detached (plain, nullptr, cipher, (unsigned long long) size, tag,
                                                                associated, (unsigned long long) associatedSize, nonce,
                                                                key) == 0;
}

void wipe (void* data, std::size_t size) noexcept
{
    sodium_memzero (data, size);
}

juce::String toHex (const void* data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    juce::String text;
    text.preallocateBytes (size * 2 + 1);
    for (std::size_t i = 0; i < size; ++i)
    {
        // 0x3a gives "3" from the high four bits, then "a" from the low four.
        text << digits[bytes[i] >> 4];
        text << digits[bytes[i] & 0x0f];
    }
    return text;
}

namespace
{
int lowerHexValue (juce::juce_wchar c) noexcept
{
    if (c >= '0' && c <= '9')
        return (int) (c - '0');
    if (c >= 'a' && c <= 'f')
        return (int) (c - 'a') + 10;
    return -1;
}

int anyHexValue (juce::juce_wchar c) noexcept
{
    if (c >= 'A' && c <= 'F')
        return (int) (c - 'A') + 10;
    return lowerHexValue (c);
}
} // namespace

bool fromLowerHex (const juce::String& text, std::uint8_t* out, std::size_t size) noexcept
{
    // The length is settled first, so the loop cannot run past the end of the text.
    if ((std::size_t) text.length() != size * 2)
        return false;
    auto p = text.getCharPointer();
    for (std::size_t i = 0; i < size; ++i)
    {
        const int high = lowerHexValue (p.getAndAdvance());
        const int low = lowerHexValue (p.getAndAdvance());
        if (high < 0 || low < 0)
            return false;
        out[i] = (std::uint8_t) ((high << 4) | low);
    }
    return true;
}

bool fromHex (const juce::String& text, std::vector<std::uint8_t>& out)
{
    const auto digits = (std::size_t) text.length();
    if (digits % 2 != 0)
        return false;
    // An empty text succeeds with an empty vector, so a caller that needs bytes must check the
    // size, as restoreFrom does. After a bad digit, out holds the bytes decoded so far and zeros
    // for the rest.
    out.assign (digits / 2, 0);
    auto p = text.getCharPointer();
    for (auto& byte : out)
    {
        const int high = anyHexValue (p.getAndAdvance());
        const int low = anyHexValue (p.getAndAdvance());
        if (high < 0 || low < 0)
            return false;
        byte = (std::uint8_t) ((high << 4) | low);
    }
    return true;
}
} // namespace CQ7Crypto
