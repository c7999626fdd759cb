#pragma once

#include "dsp/voice/CQ7Simd.h"

#include <cstdint>
#include <cstring>

// tanh in four float lanes, within about two units in the last place of the library's tanhf:
// an odd polynomial below 0.625, 1 - 2 / (e^2|x| + 1) above it (e^y by range reduction to a
// power of two and a sixth-degree polynomial), 1 from 9 on, the sign put back at the end; NaN passes through.
namespace FxTanh
{
inline CQ7Simd::F4 tanh4 (CQ7Simd::F4 x) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    using CQ7Simd::RawI4;

    RawI4 bits;
    std::memcpy (&bits, &x.v, sizeof (bits));
    const RawI4 signBit = bits & (std::int32_t) 0x80000000;
    const RawI4 magnitudeBits = bits & (std::int32_t) 0x7fffffff;
    F4 a;
    std::memcpy (&a.v, &magnitudeBits, sizeof (a.v));

    // Small: x + x^3 P(x^2).
    const F4 z = a * a;
    const F4 small =
        ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
         3.33332819422e-1f) *
            z * a +
        a;

    // Large: e^(2a) with 2a = n ln 2 + r.
    const F4 y = CQ7Simd::min (a, F4::broadcast (9.0f)) * 2.0f;
    const F4 fx = y * 1.44269504088896341f + 0.5f;
    const RawI4 truncated = __builtin_convertvector(fx.v, RawI4);
    F4 n { __builtin_convertvector(truncated, RawF4) };
    n = CQ7Simd::select (n > fx, n - 1.0f, n);
    const F4 r = y - n * 0.693359375f - n * -2.12194440e-4f;
    const F4 r2 = r * r;
    const F4 p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
                   1.6666665459e-1f) *
                      r +
                  5.0000001201e-1f) *
                     r2 +
                 r + 1.0f;
    const RawI4 scaleBits = (__builtin_convertvector(n.v, RawI4) + 127) << 23;
    F4 scale;
    std::memcpy (&scale.v, &scaleBits, sizeof (scale.v));
    const F4 e = p * scale;
    F4 large = 1.0f - 2.0f / (e + 1.0f);
    large = CQ7Simd::select (a >= 9.0f, F4::broadcast (1.0f), large);

    const F4 m = CQ7Simd::select (a < 0.625f, small, large);
    RawI4 out;
    std::memcpy (&out, &m.v, sizeof (out));
    out |= signBit;
    F4 result;
    std::memcpy (&result.v, &out, sizeof (result.v));
    return CQ7Simd::select (a == a, result, x); // NaN stays NaN
}

// One value through the lanes, for the sample-by-sample paths that must match the blocks.
inline float tanh1 (float x) noexcept
{
    return tanh4 (CQ7Simd::F4::broadcast (x))[0];
}
} // namespace FxTanh
