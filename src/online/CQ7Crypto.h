#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// The little the online layer needs of libsodium, behind one door: initialisation, random bytes,
// Ed25519 verification, wiping and strict hexadecimal.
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

// Zeroes the buffer in a way the compiler may not drop.
void wipe (void* data, std::size_t size) noexcept;

// Lower-case hexadecimal, two digits per byte, high nibble first.
juce::String toHex (const void* data, std::size_t size);

// Decodes exactly size * 2 lower-case hexadecimal digits; anything else (capitals, blanks, another
// length) gives false and leaves out undefined.
bool fromLowerHex (const juce::String& text, std::uint8_t* out, std::size_t size) noexcept;
} // namespace CQ7Crypto
