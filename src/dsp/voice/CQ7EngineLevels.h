#pragma once

// Per-engine level trims, indexed by the engine choice ("Subtractive" .. "Wavetable"). An engine's
// own output factor brings it to a common pre-filter level; the post trim, applied by the chunk
// back end, matches the engines' loudness after filter and drive. The sub oscillator and noise
// are added with 0.8219 / kPost[engine], so after the trim they always sit at 0.8219.
namespace CQ7EngineLevels
{
inline constexpr int kEngines = 7;

// Output trims; entry 0 also serves engine values outside 0..6, the eighth entry is never used.
inline constexpr float kPost[8] = { 1.0f, 1.1846f, 0.86401f, 0.511f, 0.33263f, 1.0761f, 0.97274f, 0.0f };

// Engine output factors before the x 0.5 into the first filter channel (FM applies its own
// while finishing its range). The string's factor is five times the one its body was once tuned
// with: the body now rings at unity gain instead of about 290, and a plucked chord at the defaults
// would otherwise sit about 20 dB below the other engines.
inline constexpr float kOutput[kEngines] = { 0.8219f, 2.9416f, 3.4756f, 5.0936f, 4.8898f, 4.0378f, 159.88f };

// Sub oscillator and noise level of every engine after the post trim.
inline constexpr float kSubNoise = 0.8219f;

constexpr int postIndex (int engine) noexcept
{
    return engine >= 0 && engine < kEngines ? engine : 0;
}
} // namespace CQ7EngineLevels
