#pragma once

#include "dsp/CQ7PolySine.h"

#include <cmath>

// The sine LFO pair of the modulation kernels: the left channel at the phase, the right one offset
// by `stereo` x half a cycle, both through the polynomial sine.
namespace CQ7ModLfo
{
inline constexpr double kTwoPi = 6.283185307179586;

struct Pair
{
    float left = 0.0f;
    float right = 0.0f;
};

// phase in radians.
inline Pair sines (double phase, float stereo) noexcept
{
    constexpr float toCycles = 0.15915494f;
    const double rightPhase = phase + (double) stereo * 3.141592653589793;
    return { CQ7PolySine::sinCycles ((float) phase * toCycles),
             CQ7PolySine::sinCycles ((float) rightPhase * toCycles) };
}
} // namespace CQ7ModLfo
