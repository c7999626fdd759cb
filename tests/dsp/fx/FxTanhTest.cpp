#include "dsp/fx/FxTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
std::int32_t ulpsApart (float a, float b)
{
    std::int32_t ia, ib;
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
    for (int i = 0; i <= 400000; ++i)
        check (12.0f * (float) i / 400000.0f);
    for (float x = 1e-30f; x < 1.0f; x *= 1.01f)
        check (x);
    for (const float x : { 0.625f, std::nextafter (0.625f, 0.0f), 9.0f, std::nextafter (9.0f, 0.0f), 1e4f })
        check (x);
    EXPECT_LE (worst, 2) << "at " << worstAt;
}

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
