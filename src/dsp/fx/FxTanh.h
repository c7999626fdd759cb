#pragma once

#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"

#include <cstdint>
#include <cstring>

// tanh in float lanes (four, eight or sixteen), within about two units in the last place of the library's tanhf:
// an odd polynomial below 0.625, 1 - 2 / (e^2|x| + 1) above it (e^y by range reduction to a
// power of two and a sixth-degree polynomial), 1 from 9 on, the sign put back at the end; NaN passes through.
namespace FxTanh
{
// The lane types' integer vectors.
template <typename V> struct IntLanes;
template <> struct IntLanes<CQ7Simd::F4>
{
    typedef CQ7Simd::RawI4 Raw;
};
template <int N> struct IntLanes<CQ7Simd::FloatN<N>>
{
    typedef typename CQ7Simd::RawN<N>::I Raw;
};

// The kernel for any lane count (CQ7Simd::F4 or FloatN): the same operations lane by lane.
template <typename V> CQ7_LANES_INLINE V tanhLanes (V x) noexcept
{
    using CQ7Simd::min;
    using CQ7Simd::select;
    typedef typename IntLanes<V>::Raw I;
    typedef decltype (x.v) R;

    I bits;
    std::memcpy (&bits, &x.v, sizeof (bits));
    const I signBit = bits & (std::int32_t) 0x80000000;
    const I magnitudeBits = bits & (std::int32_t) 0x7fffffff;
    V a;
    std::memcpy (&a.v, &magnitudeBits, sizeof (a.v));

    // Small: x + x^3 P(x^2).
    const V z = a * a;
    const V small =
        ((((-5.70498872745e-3f * z + 2.06390887954e-2f) * z - 5.37397155531e-2f) * z + 1.33314422036e-1f) * z -
         3.33332819422e-1f) *
            z * a +
        a;

    // Large: e^(2a) with 2a = n ln 2 + r.
    const V y = min (a, V::broadcast (9.0f)) * 2.0f;
    const V fx = y * 1.44269504088896341f + 0.5f;
    const I truncated = __builtin_convertvector(fx.v, I);
    V n { __builtin_convertvector(truncated, R) };
    n = select (n > fx, n - 1.0f, n);
    const V r = y - n * 0.693359375f - n * -2.12194440e-4f;
    const V r2 = r * r;
    const V p = (((((1.9875691500e-4f * r + 1.3981999507e-3f) * r + 8.3334519073e-3f) * r + 4.1665795894e-2f) * r +
                  1.6666665459e-1f) *
                     r +
                 5.0000001201e-1f) *
                    r2 +
                r + 1.0f;
    const I scaleBits = (__builtin_convertvector(n.v, I) + 127) << 23;
    V scale;
    std::memcpy (&scale.v, &scaleBits, sizeof (scale.v));
    const V e = p * scale;
    V large = 1.0f - 2.0f / (e + 1.0f);
    large = select (a >= 9.0f, V::broadcast (1.0f), large);

    const V m = select (a < 0.625f, small, large);
    I out;
    std::memcpy (&out, &m.v, sizeof (out));
    out |= signBit;
    V result;
    std::memcpy (&result.v, &out, sizeof (result.v));
    return select (a == a, result, x); // NaN stays NaN
}

inline CQ7Simd::F4 tanh4 (CQ7Simd::F4 x) noexcept
{
    return tanhLanes (x);
}

// One value through the lanes, for the sample-by-sample paths that must match the blocks.
inline float tanh1 (float x) noexcept
{
    return tanh4 (CQ7Simd::F4::broadcast (x))[0];
}
} // namespace FxTanh
