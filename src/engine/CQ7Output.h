#pragma once

#include <utility>

// The arithmetic of the block's output stage and part setup: gains, pan law, soft clip and the
// per-block factors the rate decides.
namespace CQ7Output
{

// Master volume in dB to a gain: exactly 1 at 0 dB, silence at -59.5 dB and below, at most +12 dB.
// NaN reads as the default (0 dB).
float masterTargetGain (float decibels) noexcept;

// Part level in dB (-36..12; -36 is the floor, not silence). NaN reads as the default (0 dB).
float levelGain (float decibels) noexcept;

// Constant-power pan, exactly (1, 1) in the centre and sqrt 2 at an extreme. NaN reads as centre.
std::pair<float, float> panGains (float pan) noexcept;

// The oversampling choice (0 off, 1 2x, 2 4x) at a rate, halved while the rate would pass 192 kHz.
int oversampleFactor (float choice, double rate) noexcept;

// Longest chunk of a part at a rate: about 0.67 ms rounded to a power of two, 1..256 samples.
int maxChunk (double rate) noexcept;
} // namespace CQ7Output
