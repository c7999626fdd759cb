/*
 * Checks that converting doubles and text to int gives a defined result for NaN, infinities and
 * values beyond the int range.
 */
#include "params/SafeInt.h"

#include <gtest/gtest.h>

#include <limits>

TEST (SafeInt, OutsideValuesBecomeDefinedIntegers)
{
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        double value;
        int truncated, nearest;
    };
    // Halves round away from zero, so -2.5 is -2 truncated and -3 rounded. The rows near
    // 2147483647 lie just inside and just past the upper end.
    const Case cases[] = {
        { 0.0, 0, 0 },
        { -0.0, 0, 0 },
        { 2.5, 2, 3 },
        { -2.5, -2, -3 },
        { 2.49, 2, 2 },
        { 7.999, 7, 8 },
        { -0.5, 0, -1 },
        { nan, 0, 0 },
        { inf, hi, hi },
        { -inf, lo, lo },
        { 1e300, hi, hi },
        { -1e300, lo, lo },
        { 2147483647.4, hi, hi },
        { 2147483648.0, hi, hi },
        { -2147483648.6, lo, lo },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (CQ7SafeInt::truncate (c.value), c.truncated) << c.value;
        EXPECT_EQ (CQ7SafeInt::nearest (c.value), c.nearest) << c.value;
    }

    // Text is truncated, not rounded, and "1e999" overflows the double to infinity before it stops
    // at the upper end.
    EXPECT_EQ (CQ7SafeInt::fromText ("12.9"), 12);
    EXPECT_EQ (CQ7SafeInt::fromText ("nan"), 0);
    EXPECT_EQ (CQ7SafeInt::fromText ("1e999"), hi);
    EXPECT_EQ (CQ7SafeInt::fromText ("-1e999"), lo);
    EXPECT_EQ (CQ7SafeInt::fromText ("abc"), 0);
}
