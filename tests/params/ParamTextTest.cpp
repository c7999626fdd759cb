/*
 * Drives the number formatters and the parser in CQ7ParamText from tables of inputs and exact
 * expected results. A test walks its table, puts the row's inputs into a scoped trace so a failure
 * names its row, and compares the whole text, so a change in decimals, blanks or sign shows up.
 * Many rows sit just beside a rounding edge, because the form chosen can depend on the rounded
 * value. The tests share no changing state and can run in any order.
 */
#include "params/CQ7ParamText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The range travels with the value because it picks the form when the unit is empty: 0.2 reads
// "200 ms" in 0.0001..5 but "0.20" in 0.0001..4.99.
struct FormatCase
{
    // Stays a double so that edge values survive: as a float, 2147483647.4 would become 2147483648
    // and miss the case it is there for.
    double value;
    float start;
    float end;
    const char* unit;
    const char* expected;
};

// The quotes keep an empty unit visible in the trace. The unit must not be null, since it is
// appended as a C string.
std::string describe (const FormatCase& c)
{
    return "value " + std::to_string (c.value) + " range " + std::to_string (c.start) + ".." + std::to_string (c.end) +
           " unit '" + c.unit + "'";
}
} // namespace

// Every unit's form and every switch point, each with a value on both sides where a side exists.
TEST (ParamText, FormatNumberFollowsUnitThenRange)
{
    // An empty unit and "Hz" switch at different points. Without a unit the raw value decides, so
    // 999.6 still reads "1000 Hz" and 9999 reads "10.00 kHz". With "Hz" the rounded value decides,
    // so 999.5 is already "1.00 kHz" and 9995 is "10.0 kHz". Keep the two groups of rows apart
    // when changing either rule.
    const FormatCase cases[] = {
        // Empty unit: the range decides.
        { 0.5, 0.0f, 1.0f, "", "50%" },
        { -0.004, -1.0f, 1.0f, "", "0%" },
        { -1.0, -1.0f, 1.0f, "", "-100%" },
        { 0.5, -1.001f, 1.001f, "", "50%" },
        { 0.2, 0.0001f, 5.0f, "", "200 ms" },
        { 1.2, 0.0001f, 5.0f, "", "1.20 s" },
        { 0.2, 0.0001f, 4.99f, "", "0.20" },
        { 440.0, 20.0f, 20000.0f, "", "440 Hz" },
        { 999.6, 20.0f, 20000.0f, "", "1000 Hz" },
        { 1000.0, 20.0f, 20000.0f, "", "1.00 kHz" },
        { 9999.0, 20.0f, 20000.0f, "", "10.00 kHz" },
        { 10000.0, 20.0f, 20000.0f, "", "10.0 kHz" },
        { -5000.0, -10000.0f, 10000.0f, "", "-5000 Hz" },
        { 100.0, 0.0f, 100.0f, "", "100 Hz" },
        { 12.0, 0.0f, 50.0f, "", "12.00" },
        { -0.001, 0.0f, 50.0f, "", "0.00" },

        // "Hz": magnitudes switch, the sign follows.
        { 2.5, 20.0f, 20000.0f, "Hz", "2.50 Hz" },
        { 9.994, 20.0f, 20000.0f, "Hz", "9.99 Hz" },
        { 9.995, 20.0f, 20000.0f, "Hz", "10.0 Hz" },
        { 99.96, 20.0f, 20000.0f, "Hz", "100 Hz" },
        { 440.0, 20.0f, 20000.0f, "Hz", "440 Hz" },
        { 999.4, 20.0f, 20000.0f, "Hz", "999 Hz" },
        { 999.5, 20.0f, 20000.0f, "Hz", "1.00 kHz" },
        { 1200.0, 20.0f, 20000.0f, "Hz", "1.20 kHz" },
        { 9994.0, 20.0f, 20000.0f, "Hz", "9.99 kHz" },
        { 9995.0, 20.0f, 20000.0f, "Hz", "10.0 kHz" },
        { 12000.0, 20.0f, 20000.0f, "Hz", "12.0 kHz" },
        { -999.4, -1000.0f, 1000.0f, "Hz", "-999 Hz" },
        { -999.5, -1000.0f, 1000.0f, "Hz", "-1.00 kHz" },
        { -0.001, -1.0f, 1.0f, "Hz", "0.00 Hz" },

        // "ms", "dB", "#", "Q", "%", ":1", "s".
        { 5.0, 0.0f, 1000.0f, "ms", "5.0 ms" },
        { 9.95, 0.0f, 1000.0f, "ms", "10 ms" },
        { 250.0, 0.0f, 1000.0f, "ms", "250 ms" },
        { -0.01, -10.0f, 10.0f, "ms", "0.0 ms" },
        { -6.0, -60.0f, 12.0f, "dB", "-6.0 dB" },
        { -0.04, -60.0f, 12.0f, "dB", "0.0 dB" },
        { -120.0, -120.0f, 0.0f, "dB", "-120 dB" },
        { 2.5, 0.0f, 10.0f, "#", "3" },
        { -2.5, -10.0f, 10.0f, "#", "-3" },
        { -0.4, -10.0f, 10.0f, "#", "0" },
        { 0.707, 0.1f, 20.0f, "Q", "0.71" },
        { 1.5, 0.0f, 2.0f, "%", "150%" },
        { -0.25, -1.0f, 1.0f, "%", "-25%" },
        { -0.004, -1.0f, 1.0f, "%", "0%" },
        { 4.0, 1.0f, 25.0f, ":1", "4.0:1" },
        { 25.0, 1.0f, 25.0f, ":1", "Limit" },
        { 0.25, 0.0f, 10.0f, "s", "250 ms" },

        // Any other unit, compared exactly: "hz" and "Ms" are not frequency or time.
        { 12.0, -24.0f, 24.0f, "semi", "12.00 semi" },
        { 25.0, -100.0f, 100.0f, "ct", "25.00 ct" },
        { 1200.0, -1200.0f, 1200.0f, "ct", "1200 ct" },
        { 1.5, 0.0f, 4.0f, "x", "1.50 x" },
        { -0.001, -1.0f, 1.0f, "oct", "0.00 oct" },
        { 440.0, 20.0f, 20000.0f, "hz", "440 hz" },
        { 5.0, 0.0f, 1000.0f, "Ms", "5.00 Ms" },
    };

    for (const auto& c : cases)
    {
        // The trace lasts for one pass of the loop, and EXPECT_EQ carries on after a failure, so
        // one run reports all the wrong rows.
        SCOPED_TRACE (describe (c));
        EXPECT_EQ (CQ7ParamText::formatNumber (c.value, c.start, c.end, c.unit), juce::String (c.expected));
    }
}

// Integer forms of values no range produces still give a defined text: NaN reads 0, and values
// beyond the 32-bit range stop at its ends.
TEST (ParamText, IntegerFormIsDefinedOutsideTheIntRange)
{
    // Casting a NaN or an out-of-range double to int is undefined in C++, so these inputs must be
    // settled before the cast. Infinity stays infinite when scaled to percent and then stops at
    // 2147483647, while 2147483647.4 gets there by plain rounding.
    const FormatCase cases[] = {
        { 1.0e12, 0.0f, 1.0f, "#", "2147483647" },
        { -1.0e12, 0.0f, 1.0f, "#", "-2147483648" },
        { kNaN, 0.0f, 1.0f, "#", "0" },
        { kInf, 0.0f, 1.0f, "%", "2147483647%" },
        { -kInf, 0.0f, 1.0f, "ms", "-2147483648 ms" },
        { 1.0e12, 0.0f, 1.0f, "dB", "2147483647 dB" },
        { kNaN, 20.0f, 20000.0f, "", "0 Hz" },
        { 2147483647.4, 0.0f, 1.0f, "#", "2147483647" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c));
        EXPECT_EQ (CQ7ParamText::formatNumber (c.value, c.start, c.end, c.unit), juce::String (c.expected));
    }
    // The bare host form has to stop at the same lower end.
    EXPECT_EQ (CQ7ParamText::hostNumber (-1.0e12, "#"), "-2147483648");
}

// Input is in seconds, but the edges lie in the rounded milliseconds: 0.00995 s is 9.95 ms and
// drops its decimal to read "10 ms", and 0.9995 s is 999.5 ms, which would round to 1000 ms and so
// reads "1.00 s".
TEST (ParamText, FormatSecondsSwitchesAtTheRoundingEdges)
{
    const struct
    {
        double seconds;
        const char* expected;
    } cases[] = {
        { 0.0001, "0.1 ms" }, { 0.005, "5.0 ms" }, { 0.00995, "10 ms" },   { 0.25, "250 ms" },   { 0.999, "999 ms" },
        { 0.9995, "1.00 s" }, { 5.0, "5.00 s" },   { -0.00001, "0.0 ms" }, { -0.25, "-250 ms" }, { -1.2, "-1.20 s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seconds);
        EXPECT_EQ (CQ7ParamText::formatSeconds (c.seconds), juce::String (c.expected));
    }
}

// From 20.5 up the text is "Limit". Plain rounding would turn 20.46 into "20.5:1", a ratio that
// belongs to the limit step, so it is held at "20.4:1".
TEST (ParamText, FormatRatioNeverReadsPastTheLimitStep)
{
    const struct
    {
        double ratio;
        const char* expected;
    } cases[] = {
        { 25.0, "Limit" }, { 20.5, "Limit" }, { 20.46, "20.4:1" }, { 20.44, "20.4:1" }, { 20.34, "20.3:1" },
        { 4.0, "4.0:1" },  { 1.5, "1.5:1" },  { 1.04, "1.0:1" },   { -0.01, "0.0:1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        EXPECT_EQ (CQ7ParamText::formatRatio (c.ratio), juce::String (c.expected));
    }
}

// Host text carries no unit and does not rescale: 12000 Hz stays "12000" instead of "12.0 kHz",
// and 0.5 with "%" stays "0.50". Decimals differ from the display too, as -120 dB keeps its ".0"
// here. A unit outside the known set gives an empty string, even "oct", which formatNumber does
// print.
TEST (ParamText, HostNumberIsBareAndEmptyForUnknownUnits)
{
    const struct
    {
        double value;
        const char* unit;
        const char* expected;
    } cases[] = {
        { -120.0, "dB", "-120.0" }, { 150.0, "dB", "150.0" }, { -0.04, "dB", "0.0" }, { 12.0, "semi", "12.00" },
        { -150.0, "ct", "-150" },   { 1.5, "x", "1.50" },     { 0.707, "Q", "0.71" }, { 150.0, "Q", "150" },
        { 2.5, "Hz", "2.50" },      { 50.0, "Hz", "50.0" },   { 440.0, "Hz", "440" }, { 12000.0, "Hz", "12000" },
        { 5.0, "ms", "5.0" },       { 250.0, "ms", "250" },   { 0.5, "%", "0.50" },   { 2.5, "#", "3" },
        { 5.0, "s", "" },           { 5.0, "", "" },          { 5.0, ":1", "" },      { 5.0, "oct", "" },
        { 5.0, "hz", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.value) + " " + c.unit);
        EXPECT_EQ (CQ7ParamText::hostNumber (c.value, c.unit), juce::String (c.expected));
    }
}

// The sign goes by the rounded digits: -0.0004 at three decimals is "0.000", while -0.006 at two
// rounds to "-0.01" and keeps its minus.
TEST (ParamText, FixedKeepsItsDecimalsWithoutNegativeZero)
{
    const struct
    {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        { 2.0, 1, "2.0" },           { 3.14159, 4, "3.1416" }, { -0.0004, 3, "0.000" },
        { -1.0e-8, 7, "0.0000000" }, { -0.006, 2, "-0.01" },   { 0.5, 7, "0.5000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (CQ7ParamText::fixed (c.value, c.decimals), juce::String (c.expected));
    }
}

// Works on finished text, so a unit may follow the number. The minus is dropped when the number
// has a zero digit and no other digit; "-" and "-." have no digit at all and stay as they are.
TEST (ParamText, WithoutNegativeZeroDropsOnlyTheSignOfAZero)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        { "-0.0", "0.0" },    { "-0.00", "0.00" },  { "-0", "0" },
        { "-0 dB", "0 dB" },  { "-.0", ".0" },      { "-00.000 ms", "00.000 ms" },
        { "-0.01", "-0.01" }, { "-0.05", "-0.05" }, { "-1", "-1" },
        { "-", "-" },         { "-.", "-." },       { "-nan", "-nan" },
        { "", "" },           { "0.0", "0.0" },     { "12", "12" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (CQ7ParamText::withoutNegativeZero (c.text), juce::String (c.expected));
    }
}

// Suffixes scale, nothing else is recognised; "nan" reads as no number, infinities stay infinite
// so a range clamps them to its ends.
TEST (ParamText, ParseNumberReadsTheLeadingNumberAndItsSuffix)
{
    // msAware decides whether "ms" scales to seconds: "250 ms" is 0.25 with it and 250 without.
    // "kHz" and "%" scale even when it is false, and a lone "k" is ignored.
    const struct
    {
        const char* text;
        bool msAware;
        double expected;
    } cases[] = {
        { " 50 % ", false, 0.5 }, { "2 KHZ", false, 2000.0 }, { "2.5kHz", true, 2500.0 },     { "250 ms", true, 0.25 },
        { "250 MS", true, 0.25 }, { "250 ms", false, 250.0 }, { "abc", true, 0.0 },           { "", false, 0.0 },
        { "1.5k", false, 1.5 },   { "2 s", true, 2.0 },       { "-3dB", false, -3.0 },        { "1e3", false, 1000.0 },
        { "nan", false, 0.0 },    { "-nan %", false, 0.0 },   { "NaN ms", true, 0.0 },        { "inf", false, kInf },
        { "-inf", false, -kInf }, { "1e999", false, kInf },   { "-1e999 kHz", false, -kInf },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = CQ7ParamText::parseNumber (c.text, c.msAware);
        // Stops the test at the first NaN, before the comparisons below.
        ASSERT_FALSE (std::isnan (parsed));
        // EXPECT_DOUBLE_EQ tolerates a few representable steps and would take the largest finite
        // double for infinity, so infinities are compared exactly.
        if (std::isinf (c.expected))
            EXPECT_EQ (parsed, c.expected);
        else
            EXPECT_DOUBLE_EQ (parsed, c.expected);
    }
}
