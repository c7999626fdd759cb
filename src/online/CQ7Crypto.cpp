#include "online/CQ7Crypto.h"

#include <sodium.h>

namespace CQ7Crypto
{
bool init() noexcept
{
    // sodium_init is safe to call from several threads and again after it succeeded.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

bool randomBytes (void* out, std::size_t size) noexcept
{
    if (! init())
        return false;
    randombytes_buf (out, size);
    return true;
}

bool verifyEd25519 (const std::uint8_t* signature, const std::uint8_t* message, std::size_t messageSize,
                    const std::uint8_t* publicKey) noexcept
{
    static_assert (kSignatureBytes == crypto_sign_BYTES && kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
    if (! init())
        return false;
    return crypto_sign_verify_detached (signature, message, (unsigned long long) messageSize, publicKey) == 0;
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
} // namespace

bool fromLowerHex (const juce::String& text, std::uint8_t* out, std::size_t size) noexcept
{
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
} // namespace CQ7Crypto
