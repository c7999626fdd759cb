// The plan and weekly usage read from a service reply.

#include "CQ7ServiceSettings.h"
#include "online/CQ7UsageLimits.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::int64_t kJan7th2030 = 1893974400000; // 2030-01-07 00:00:00 UTC

// Starts from a fresh CQ7UsageLimits, so no value can carry over from an earlier reply. Text that
// is not valid JSON becomes a void var here, and parse then sees something that is no object.
CQ7UsageLimits parsed (const juce::String& json)
{
    CQ7UsageLimits limits;
    limits.parse (juce::JSON::parse (json));
    return limits;
}

// The members are raw JSON text, so the caller supplies quotes and commas: "used_pct": 80 becomes
// {"usage_limits": {"weekly": {"used_pct": 80}}}.
juce::String weekly (const juce::String& members)
{
    return "{\"usage_limits\": {\"weekly\": {" + members + "}}}";
}
} // namespace

TEST (UsageLimits, BonusBalanceIsAWholeNonNegativeNumberCappedAtOneBillion)
{
    struct Case
    {
        const char* value;
        int expected;
    };
    // The cap has to come before narrowing to int: 2500000000 cast to 32 bits would wrap to
    // -1794967296. Zero is a real balance, while -1 means unknown. The quoted 7 and true are
    // refused although juce::var would convert both to an int.
    const Case cases[] = {
        { "2500000000", 1000000000 },
        { "1000000000", 1000000000 },
        { "0", 0 },
        { "55", 55 },
        { "-3", -1 },
        { "12.5", -1 },
        { "\"7\"", -1 },
        { "null", -1 },
        { "true", -1 },
        { "[7]", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsed (juce::String ("{\"bonus_balance\": ") + c.value + "}").bonusBalance, c.expected) << c.value;
    EXPECT_EQ (parsed ("{}").bonusBalance, -1);
}

TEST (UsageLimits, UsedShareIsANumberClampedToAPercentage)
{
    struct Case
    {
        const char* value;
        double expected;
    };
    // A share of -5 becomes 0, so it cannot be mistaken for the -1 that means unknown. 1e400 is
    // beyond the range of a double and counts as unknown, not as a large share clamped to 100.
    const Case cases[] = {
        { "140", 100.0 }, { "-5", 0.0 },    { "\"50\"", -1.0 }, { "12.5", 12.5 },
        { "0", 0.0 },     { "100", 100.0 }, { "null", -1.0 },   { "1e400", -1.0 },
    };
    for (const auto& c : cases)
    {
        const auto limits = parsed (weekly (juce::String ("\"used_pct\": ") + c.value));
        EXPECT_DOUBLE_EQ (limits.weeklyUsedPct, c.expected) << c.value;
        EXPECT_EQ (limits.weeklyResetsAtMs, -1) << c.value;
    }
}

TEST (UsageLimits, ResetTimeAndTheWeekThatHasNotStarted)
{
    struct Case
    {
        const char* members;
        double used;
        std::int64_t resets;
    };
    // A null resets_at that is present sets the used share to 0, even over a given 80; a missing
    // one leaves 80 standing. A time that cannot be used costs only the reset time. Text without a
    // zone is read as UTC, so 01:00:00 is midnight plus 3600000 ms. A bare number is refused even
    // when it is the right millisecond count.
    const Case cases[] = {
        { "\"used_pct\": 80, \"resets_at\": null", 0.0, -1 },
        { "\"used_pct\": 80", 80.0, -1 },
        { "\"resets_at\": null", 0.0, -1 },
        { "\"used_pct\": 80, \"resets_at\": \"  2030-01-07  \"", 80.0, kJan7th2030 },
        { "\"used_pct\": 80, \"resets_at\": \"2030-01-07T00:00:00Z\"", 80.0, kJan7th2030 },
        { "\"used_pct\": 80, \"resets_at\": \"2030-01-07T01:00:00\"", 80.0, kJan7th2030 + 3600000 },
        { "\"used_pct\": 80, \"resets_at\": \"20300107\"", 80.0, -1 }, // readable, but too short
        { "\"used_pct\": 80, \"resets_at\": \"next monday\"", 80.0, -1 },
        { "\"used_pct\": 80, \"resets_at\": 1893974400000", 80.0, -1 },
        { "\"used_pct\": 80, \"resets_at\": \"\"", 80.0, -1 },
    };
    for (const auto& c : cases)
    {
        const auto limits = parsed (weekly (c.members));
        EXPECT_DOUBLE_EQ (limits.weeklyUsedPct, c.used) << c.members;
        EXPECT_EQ (limits.weeklyResetsAtMs, c.resets) << c.members;
    }
}

TEST (UsageLimits, WeeklyFieldsNeedAWeeklyObject)
{
    // The 80 sits at a wrong level or inside a wrong type in these replies, or is absent. In the
    // fourth, weekly is a string that contains JSON, which must not be parsed a second time.
    const char* replies[] = {
        "{\"usage_limits\": {}}",
        "{\"usage_limits\": {\"weekly\": 5}}",
        "{\"usage_limits\": {\"weekly\": [{\"used_pct\": 80}]}}",
        "{\"usage_limits\": {\"weekly\": \"{\\\"used_pct\\\": 80}\"}}",
        "{\"usage_limits\": [], \"used_pct\": 80}",
        "{\"weekly\": {\"used_pct\": 80}}",
        "{}",
    };
    for (const auto* reply : replies)
    {
        const auto limits = parsed (reply);
        EXPECT_DOUBLE_EQ (limits.weeklyUsedPct, -1.0) << reply;
        EXPECT_EQ (limits.weeklyResetsAtMs, -1) << reply;
    }
}

TEST (UsageLimits, PlanIsAnExactWireText)
{
    const juce::String paid (CQ7ServiceSettings::planPaidWire), top (CQ7ServiceSettings::planTopWire);
    // If both texts were equal, the table below would expect the same reply to give 2 and 3, so
    // the test stops here.
    ASSERT_NE (paid, top);
    struct Case
    {
        juce::String value;
        int expected;
    };
    // Plan 0 means unknown. Case and spaces count, and the numbers 1 and 2 are not accepted as
    // plan values. The upper-case row needs a paid text that is not already all upper case.
    const Case cases[] = {
        { "\"free\"", 1 },
        { "\"Free\"", 0 },
        { "\"FREE\"", 0 },
        { "\" free\"", 0 },
        { "\"" + paid + "\"", 2 },
        { "\"" + top + "\"", 3 },
        { "\"" + paid.toUpperCase() + "\"", 0 },
        { "\"enterprise\"", 0 },
        { "1", 0 },
        { "2", 0 },
        { "null", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parsed ("{\"plan\": " + c.value + "}").plan, c.expected) << c.value;
    EXPECT_EQ (parsed ("{}").plan, 0);
}

TEST (UsageLimits, AReplyThatIsNoObjectLeavesEverythingUnknownAndAParseStartsOver)
{
    // The same object is used throughout and filled first, so the unknown values checked later can
    // only come from parse clearing what was there.
    CQ7UsageLimits limits;
    limits.parse (juce::JSON::parse (
        "{\"plan\": \"free\", \"bonus_balance\": 9, \"usage_limits\": {\"weekly\": {\"used_pct\": 50, "
        "\"resets_at\": \"2030-01-07\"}}}"));
    EXPECT_EQ (limits.plan, 1);
    EXPECT_EQ (limits.bonusBalance, 9);
    EXPECT_DOUBLE_EQ (limits.weeklyUsedPct, 50.0);
    EXPECT_EQ (limits.weeklyResetsAtMs, kJan7th2030);

    // The second value is a string holding "{}", not an object, so it must be treated like the
    // void value, the number and the array.
    for (const auto& reply : { juce::var(), juce::var ("{}"), juce::var (12), juce::var (juce::Array<juce::var>()) })
    {
        limits.parse (reply);
        EXPECT_EQ (limits.plan, 0);
        EXPECT_EQ (limits.bonusBalance, -1);
        EXPECT_DOUBLE_EQ (limits.weeklyUsedPct, -1.0);
        EXPECT_EQ (limits.weeklyResetsAtMs, -1);
    }
}
