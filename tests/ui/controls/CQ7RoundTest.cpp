#include "ui/controls/CQ7Round.h"

#include <gtest/gtest.h>

TEST (Rounding, EachRuleOnHalvesAndFractions)
{
    const struct
    {
        double value;
        int nearestEven;
        int halfAway;
        int truncate;
    } cases[] = {
        { 0.5, 0, 1, 0 },     { 1.5, 2, 2, 1 },     { 2.5, 2, 3, 2 },          { -0.5, 0, -1, 0 },
        { -2.5, -2, -3, -2 }, { -6.5, -6, -7, -6 }, { 2.49, 2, 2, 2 },         { 2.51, 3, 3, 2 },
        { -2.9, -3, -3, -2 }, { 25.5, 26, 26, 25 }, { 114.75, 115, 115, 114 }, { 7.0, 7, 7, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (CQ7Round::nearestEven (c.value), c.nearestEven);
        EXPECT_EQ (CQ7Round::halfAway (c.value), c.halfAway);
        EXPECT_EQ (CQ7Round::truncate (c.value), c.truncate);
    }
}
