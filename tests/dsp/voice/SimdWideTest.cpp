/*
 * Runs one arithmetic kernel as 8-lane and 16-lane vector code and as plain scalar code over the
 * same inputs, and requires the three results to share their bits. A second test builds lane masks
 * from integers and from a comparison and reads them back. The kernel is written twice, once on
 * vectors and once on floats, so the two bodies have to change together.
 */
#include "dsp/voice/CQ7SimdWide.h"

#include "dsp/CQ7PolySine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
using CQ7Simd::F16;
using CQ7Simd::F8;

std::uint32_t bitsOf (float x)
{
    // Bits are compared because float equality would reject NaN against NaN and accept -0.0f for
    // 0.0f.
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

// A sine, a clamp and a select per lane, the way the batches mix them, in whichever clone the
// loader picked for this machine.
template <typename V> CQ7_LANES_INLINE V kernel (V x)
{
    const V s = CQ7PolySine::sinCycles (x * 0.37f);
    const V c = CQ7Simd::clampValue (x * 0.5f - s, -1.0f, 1.0f);
    return CQ7Simd::select (x < 0.0f, s * c + V::zero(), s - c);
}

float kernelScalar (float x)
{
    const float s = CQ7PolySine::sinCycles (x * 0.37f);
    const float c = CQ7Simd::min (CQ7Simd::max (x * 0.5f - s, -1.0f), 1.0f);
    return x < 0.0f ? s * c + 0.0f : s - c;
}

template <int N> CQ7_WIDE_CLONES void runKernel (const float* in, float* out, int count)
{
    using V = CQ7Simd::FloatN<N>;
    // Only full vectors are handled: a count that is not a multiple of N would leave the tail of
    // out unwritten.
    for (int i = 0; i + N <= count; i += N)
        kernel (V::load (in + i)).store (out + i);
}

std::vector<float> inputs()
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> in { 0.0f,   -0.0f,  1.0f,    -1.0f, 0.25f,
                            0.5f,   1e-30f, -1e-30f, 1e6f,  -1e6f,
                            3.999f, -2.5f,  inf,     -inf,  std::numeric_limits<float>::quiet_NaN(),
                            7.0f };
    // The 16 literals and 240 generated values make 256, a multiple of both lane counts.
    for (int i = 0; i < 256 - 16; ++i)
        in.push_back (std::sin ((float) i * 0.731f) * (float) (i % 13) * 0.9f);
    return in;
}
} // namespace

// Every clone gives each lane the bits of the scalar expression, NaN and signed zero included.
TEST (SimdWide, LanesMatchTheScalarExpressionToTheBit)
{
    const std::vector<float> in = inputs();
    std::vector<float> out8 (in.size()), out16 (in.size());
    runKernel<8> (in.data(), out8.data(), (int) in.size());
    runKernel<16> (in.data(), out16.data(), (int) in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        const float want = kernelScalar (in[i]);
        EXPECT_EQ (bitsOf (out8[i]), bitsOf (want)) << "input " << in[i];
        EXPECT_EQ (bitsOf (out16[i]), bitsOf (want)) << "input " << in[i];
    }
}

TEST (SimdWide, MaskBitsAnyAndAll)
{
    struct Case
    {
        std::uint32_t bits;
        bool any, all;
    };
    for (const Case c : { Case { 0u, false, false }, Case { 1u, true, false }, Case { 0x8000u, true, false },
                          Case { 0x0f0fu, true, false }, Case { 0xffffu, true, true } })
    {
        const auto m = CQ7Simd::M16::fromBits (c.bits);
        EXPECT_EQ (m.bits(), c.bits);
        EXPECT_EQ (m.any(), c.any);
        EXPECT_EQ (m.all(), c.all);
        // The half mask sees the low eight bits only: 0x8000 becomes empty, 0x0f0f becomes 0x0f.
        const auto h = CQ7Simd::M8::fromBits (c.bits & 0xffu);
        EXPECT_EQ (h.bits(), c.bits & 0xffu);
        EXPECT_EQ (h.all(), (c.bits & 0xffu) == 0xffu);
    }
    F16 x = F16::zero();
    x.set (3, -1.0f);
    x.set (12, -2.0f);
    // Lane i is bit i, so lanes 3 and 12 give 0x1008.
    EXPECT_EQ ((x < 0.0f).bits(), (1u << 3) | (1u << 12));
}
