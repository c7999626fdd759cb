#include "dsp/CQ7PolySine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t u;
    std::memcpy (&u, &x, sizeof (u));
    return u;
}

// The fold as its definition states it: |x| above a quarter cycle mirrored around +-0.25.
float foldByMagnitude (float x)
{
    x = x - ((x + 12582912.0f) - 12582912.0f);
    const float magnitude = x < 0.0f ? 0.0f - x : x;
    const float folded = x >= 0.0f ? 0.5f - x : -0.5f - x;
    return magnitude > 0.25f ? folded : x;
}
} // namespace

// The reduction gives the definition's bits for phases around every fold and rounding edge and
// for random phases of every magnitude the engines pass (below 2^22 cycles), zeros and NaN.
TEST (CQ7PolySine, ReductionEqualsTheFoldByMagnitude)
{
    std::vector<float> xs { 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f, -0.5f, 1.0f, -1.0f };
    for (float edge : { 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 1.25f, -1.25f })
    {
        float up = edge, down = edge;
        for (int i = 0; i < 64; ++i)
        {
            xs.push_back (up);
            xs.push_back (down);
            up = std::nextafter (up, 10.0f);
            down = std::nextafter (down, -10.0f);
        }
    }
    std::mt19937 rng (77u);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> exponent (-40, 21);
    for (int i = 0; i < 400000; ++i)
        xs.push_back (std::ldexp (unit (rng), exponent (rng)));

    for (float x : xs)
    {
        ASSERT_EQ (bitsOf (CQ7PolySine::reduce (x)), bitsOf (foldByMagnitude (x))) << "x = " << x;
        ASSERT_EQ (bitsOf (CQ7PolySine::sinCycles (x)), bitsOf (CQ7PolySine::poly (foldByMagnitude (x))))
            << "x = " << x;
    }
}
