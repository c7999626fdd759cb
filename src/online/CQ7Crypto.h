#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// The little the online layer needs of libsodium, behind one door: initialisation, random bytes,
// Ed25519 verification, XChaCha20-Poly1305 sealing, wiping and strict hexadecimal.
namespace CQ7Crypto
{
// Initialises libsodium once per process; false when it cannot (no usable random source).
bool init() noexcept;

// Fills the buffer from the system's cryptographic random source; false when init() fails.
bool randomBytes (void* out, std::size_t size) noexcept;

inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kPublicKeyBytes = 32;

// Ed25519 (RFC 8032, SHA-512) check of a detached signature.
bool verifyEd25519 (const std::uint8_t* signature, const std::uint8_t* message, std::size_t messageSize,
                    const std::uint8_t* publicKey) noexcept;

inline constexpr std::size_t kSealKeyBytes = 32;
inline constexpr std::size_t kSealNonceBytes = 24;
inline constexpr std::size_t kSealTagBytes = 16;

// XChaCha20-Poly1305 (IETF) with a detached tag: cipher gets size bytes, tag kSealTagBytes.
// False only when init() fails.
bool sealDetached (std::uint8_t* cipher, std::uint8_t* tag, const std::uint8_t* plain, std::size_t size,
                   const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* nonce,
                   const std::uint8_t* key) noexcept;

// The reverse: true, with plain filled, only when the tag authenticates the cipher text and the
// associated data under the key and nonce.
bool openDetached (std::uint8_t* plain, const std::uint8_t* cipher, std::size_t size, const std::uint8_t* tag,
                   const std::uint8_t* associated, std::size_t associatedSize, const std::uint8_t* nonce,
                   const std::uint8_t* key) noexcept;

// Zeroes the buffer in a way the compiler may not drop.
void wipe (void* data, std::size_t size) noexcept;

// Lower-case hexadecimal, two digits per byte, high nibble first.
juce::String toHex (const void* data, std::size_t size);

// Decodes exactly size * 2 lower-case hexadecimal digits; anything else (capitals, blanks, another
// length) gives false and leaves out undefined.
bool fromLowerHex (const juce::String& text, std::uint8_t* out, std::size_t size) noexcept;

// Decodes hexadecimal digits of either case, two per byte; false for an odd count or any other
// character.
bool fromHex (const juce::String& text, std::vector<std::uint8_t>& out);
} // namespace CQ7Crypto
