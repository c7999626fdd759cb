#pragma once

#include "dsp/fx/CQ7FxStore.h"
#include "dsp/fx/FxUnit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

// Slot values for effect units as the part's cache would hold them, and the per-block hand-over
// as the engine does it.
namespace FxTest
{
using Values = std::array<float, CQ7Limits::kFramesPerSlot>;

inline const std::vector<CQ7Fx::Frame>& framesOf (FxKind kind)
{
    return CQ7Fx::detail::store().framesByKind[(size_t) kind];
}

// The kind's defaults as normalised slot values; 0 past its frames.
inline Values defaults (FxKind kind)
{
    Values v {};
    const auto& frames = framesOf (kind);
    for (size_t k = 0; k < frames.size() && k < v.size(); ++k)
        v[k] = CQ7Fx::normalisedDefault (frames[k]);
    return v;
}

// The slot value that makes frame k of the kind mean `plain`, as the parameter would store it.
inline float normalised (FxKind kind, int k, float plain)
{
    return (float) CQ7Fx::frameValueForLegacy (framesOf (kind)[(size_t) k].legacyId, plain);
}

inline void setPlain (Values& v, FxKind kind, int k, float plain)
{
    v[(size_t) k] = normalised (kind, k, plain);
}

// What the engine does with a unit at the start of every block.
// The kind's defaults with some frames set to plain values; `Frame` is a test's own frame enum.
template <typename Frame> Values withPlain (FxKind kind, std::initializer_list<std::pair<Frame, float>> plain)
{
    auto v = defaults (kind);
    for (auto [k, value] : plain)
        setPlain (v, kind, (int) k, value);
    return v;
}

inline void handOver (FxUnit& unit, const Values& v, double rate = 48000.0, bool snap = false)
{
    unit.setTargets (v.data(), 120.0, rate, snap);
    unit.applyCurrent();
    unit.setOversample (1);
}

// A prepared unit whose first hand-over took the values.
template <typename Unit> void start (Unit& unit, const Values& v, double rate = 48000.0)
{
    unit.prepare (rate, 512);
    handOver (unit, v, rate);
}

inline void runSteady (FxUnit& unit, std::vector<float>& left, std::vector<float>& right)
{
    unit.ran = true;
    unit.processSteady (left.data(), right.data(), (int) left.size());
}

inline bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

inline bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0);
}

// Magnitude in dB of an impulse response at the frequency.
inline double responseDb (const std::vector<float>& h, double hz, double rate)
{
    std::complex<double> sum { 0.0, 0.0 };
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += (double) h[n] * std::polar (1.0, -w * (double) n);
    return 20.0 * std::log10 (std::abs (sum));
}

// Deterministic white noise in -1..1.
struct Noise
{
    std::uint32_t state = 22222u;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return (float) ((double) (state >> 8) / 8388608.0 - 1.0);
    }
};
} // namespace FxTest
