/*
 * Measures FxTanh in two stages. The one-value form is compared with the standard library in units
 * in the last place, together with its behaviour at infinity, NaN and negative zero. The lane
 * forms are then held to exact agreement: four lanes against single values, eight and sixteen
 * lanes against four.
 */
#include "dsp/fx/FxTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Adjacent floats of one sign have adjacent bit patterns, so the difference as integers counts the
// steps between them: 1.0f and the next float above give 1. Both arguments must have the same
// sign.
std::int32_t ulpsApart (float a, float b)
{
    std::int32_t ia, ib;
    // Copies the bits, as reading a float through an integer pointer is undefined behaviour.
    std::memcpy (&ia, &a, sizeof (ia));
    std::memcpy (&ib, &b, sizeof (ib));
    return std::abs (ia - ib);
}

// Against the library's tanhf over the whole useful range and down to tiny values, in both signs,
// on both sides of the switch between the polynomial and the exponential form.
TEST (FxTanh, WithinTwoUnitsInTheLastPlaceOfTheLibrary)
{
    std::int32_t worst = 0;
    float worstAt = 0.0f;
    const auto check = [&] (float x)
    {
        for (const float v : { x, -x })
        {
            const auto d = ulpsApart (FxTanh::tanh1 (v), std::tanh (v));
            if (d > worst)
            {
                worst = d;
                worstAt = v;
            }
        }
    };
    // Each x is computed from i, so no rounding error builds up over the 400001 points.
    for (int i = 0; i <= 400000; ++i)
        check (12.0f * (float) i / 400000.0f);
    // Steps by a ratio of 1%, which gives every decade the same density, about 6900 points in all;
    // even steps would hardly touch the tiny values.
    for (float x = 1e-30f; x < 1.0f; x *= 1.01f)
        check (x);
    for (const float x : { 0.625f, std::nextafter (0.625f, 0.0f), 9.0f, std::nextafter (9.0f, 0.0f), 1e4f })
        check (x);
    EXPECT_LE (worst, 2) << "at " << worstAt;
}

// The negative zero needs signbit, because -0.0f == 0.0f is true.
TEST (FxTanh, EdgesAndLanes)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (FxTanh::tanh1 (inf), 1.0f);
    EXPECT_EQ (FxTanh::tanh1 (-inf), -1.0f);
    EXPECT_TRUE (std::isnan (FxTanh::tanh1 (std::numeric_limits<float>::quiet_NaN()))) << "NaN is not hidden";
    EXPECT_TRUE (std::signbit (FxTanh::tanh1 (-0.0f)));

    // Each lane on its own: the same bits as one value at a time.
    const CQ7Simd::F4 x { CQ7Simd::RawF4 { -3.0f, 0.1f, 0.7f, 20.0f } };
    const auto y = FxTanh::tanh4 (x);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (y[k], FxTanh::tanh1 (x[k])) << "lane " << k;
}
} // namespace

namespace
{
// Eight and sixteen lanes, in whichever clone the loader picked for this machine.
CQ7_WIDE_CLONES void wideTanh (const float* in, float* out8, float* out16, int n)
{
    // Only full groups of 16 are written; the caller has to pad n to a multiple of 16.
    for (int i = 0; i + 16 <= n; i += 16)
    {
        FxTanh::tanhLanes (CQ7Simd::F8::load (in + i)).store (out8 + i);
        FxTanh::tanhLanes (CQ7Simd::F8::load (in + i + 8)).store (out8 + i + 8);
        FxTanh::tanhLanes (CQ7Simd::F16::load (in + i)).store (out16 + i);
    }
}
} // namespace

TEST (FxTanh, WiderLanesGiveTheFourLaneBits)
{
    std::vector<float> in;
    for (float x = -12.0f; x < 12.0f; x += 0.0137f)
        in.push_back (x);
    for (const float x : { 0.0f, -0.0f, 0.625f, -0.625f, 9.0f, -9.0f, 1e-30f, 1e30f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min() })
        in.push_back (x);
    // Without the padding the last outputs of wideTanh would keep their initial zeros and fail the
    // comparison.
    while (in.size() % 16 != 0)
        in.push_back (0.3f);
    const int n = (int) in.size();
    std::vector<float> four ((size_t) n), eight ((size_t) n), sixteen ((size_t) n);
    for (int i = 0; i < n; i += 4)
        FxTanh::tanh4 (CQ7Simd::F4::load (in.data() + i)).store (four.data() + i);
    wideTanh (in.data(), eight.data(), sixteen.data(), n);
    // Compares bytes, since a NaN never equals itself and == would let a wrong sign of zero pass.
    EXPECT_EQ (std::memcmp (four.data(), eight.data(), (size_t) n * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (four.data(), sixteen.data(), (size_t) n * sizeof (float)), 0);
}
