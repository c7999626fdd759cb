#pragma once

#include <algorithm>
#include <cstdint>

// Every random draw of a voice: the 48-bit linear congruential generator of the drand48 family,
// one state per stream, plus the seed helpers the voice derives its streams from. Identical
// seeds give identical sequences, so a voice after reset repeats its randomness exactly.
namespace CQ7VoiceRandom
{
inline constexpr std::uint64_t kMultiplier = 0x5DEECE66DULL;
inline constexpr std::uint64_t kAddend = 11;
inline constexpr std::uint64_t kMask48 = (std::uint64_t (1) << 48) - 1;

// Largest float below 1: a draw whose 32 bits round up to 2^32 as a float stays below 1.
inline constexpr float kBelowOne = 0.99999994f;
// The limit applied before a draw is made bipolar, so the result stays below 1.
inline constexpr float kBipolarLimit = 0.9999999f;

inline constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// One step; returns bits 16..47 of the new state.
inline std::uint32_t nextBits (std::uint64_t& state) noexcept
{
    state = (state * kMultiplier + kAddend) & kMask48;
    return (std::uint32_t) (state >> 16);
}

// One step; returns u in [0, 1) from bits 16..47 of the new state.
inline float next (std::uint64_t& state) noexcept
{
    return std::min ((float) nextBits (state) * 2.3283064365386963e-10f, kBelowOne);
}

// One step at full precision, for phases: u in [0, 1) as a double.
inline double nextDouble (std::uint64_t& state) noexcept
{
    return (double) nextBits (state) * 2.3283064365386963e-10;
}

// One step, mapped to -1..1 (below 1).
inline float nextBipolar (std::uint64_t& state) noexcept
{
    return std::min (next (state), kBipolarLimit) * 2.0f - 1.0f;
}

// The splitmix64 finaliser.
constexpr std::uint64_t mix (std::uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

// A six-character tag read as a big-endian 48-bit number ("CQ7-KS" and the like).
constexpr std::uint64_t tag (const char (&text)[7]) noexcept
{
    std::uint64_t value = 0;
    for (int i = 0; i < 6; ++i)
        value = (value << 8) | (std::uint8_t) text[i];
    return value;
}

// A four-character tag read as a big-endian 32-bit number ("CQ7V").
constexpr std::uint64_t tag32 (const char (&text)[5]) noexcept
{
    std::uint64_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | (std::uint8_t) text[i];
    return value;
}

// Double in [0, 1) from a 64-bit seed: the top 53 bits of its mix.
constexpr double unit (std::uint64_t x) noexcept
{
    return (double) (mix (x) >> 11) * 1.1102230246251565e-16;
}
} // namespace CQ7VoiceRandom
