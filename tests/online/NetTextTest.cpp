// The text cleaner every request body goes through, and integers read from replies.

#include "online/CQ7Net.h"
#include "params/SafeInt.h"

#include <gtest/gtest.h>

#include <limits>

// Checks that C0 control characters are dropped from text before it becomes a JSON body, and that
// any JSON value turns into an int with a fixed result. The first test runs the cleaner on single
// strings; the second runs jsonBody on a nested document, parses the result back and compares its
// texts. The third covers the integer conversion on its own.
TEST (NetText, ControlCharactersButTabAndLineBreaksAreRemoved)
{
    juce::String all;
    // Starts at 1 because a zero character would end the string. Of codes 1 to 31 only 9, 10 and
    // 13 survive, in that order, hence "\t\n\r".
    for (juce::juce_wchar c = 1; c < 0x20; ++c)
        all += juce::String::charToString (c);
    EXPECT_EQ (CQ7Net::cleanText ("a" + all + "b"), "a\t\n\rb");

    const auto bell = juce::String::charToString (7);
    EXPECT_EQ (CQ7Net::cleanText (bell + "Studio" + bell + " \xc3\xa9" + bell),
               juce::String::fromUTF8 ("Studio \xc3\xa9"));
    EXPECT_EQ (CQ7Net::cleanText ("plain \x7f text"), "plain \x7f text"); // only C0
    EXPECT_EQ (CQ7Net::cleanText (bell + bell), "");
    EXPECT_EQ (CQ7Net::cleanText ({}), "");
}

TEST (NetText, BodiesAreValidJsonWhateverTheirTexts)
{
    auto* inner = new juce::DynamicObject();
    inner->setProperty ("note", "x" + juce::String::charToString (7) + "y");
    juce::Array<juce::var> list { juce::var ("a" + juce::String::charToString (0x1b) + "b"), juce::var (3) };
    auto* outer = new juce::DynamicObject();
    outer->setProperty ("name", "Studio" + juce::String::charToString (8) + "\tPC\n");
    outer->setProperty ("inner", juce::var (inner));
    outer->setProperty ("list", list);
    outer->setProperty ("count", 7);
    const juce::var document (outer);

    const auto body = CQ7Net::jsonBody (document);
    // JSON has no \a escape, so a bell written that way would make the body invalid. \b is legal
    // JSON; its absence shows that the backspace was dropped, not escaped.
    EXPECT_FALSE (body.contains ("\\a"));
    EXPECT_FALSE (body.contains ("\\b"));

    const auto back = juce::JSON::parse (body);
    ASSERT_TRUE (back.isObject()) << body;
    EXPECT_EQ (back["name"].toString(), "Studio\tPC\n");
    EXPECT_EQ (back["inner"]["note"].toString(), "xy");
    EXPECT_EQ (back["list"][0].toString(), "ab");
    EXPECT_EQ ((int) back["list"][1], 3);
    EXPECT_EQ ((int) back["count"], 7);

    // The caller's document is left as it was.
    EXPECT_EQ (document["inner"]["note"].toString().length(), 3);
}

TEST (NetText, IntegersFromRepliesAreDefinedForEveryValue)
{
    constexpr int hi = std::numeric_limits<int>::max();
    constexpr int lo = std::numeric_limits<int>::min();
    struct Case
    {
        const char* json;
        int expected;
    };
    // Out-of-range numbers clamp: 4294967336 is 2^32 + 40, which a wrapping conversion would turn
    // into 40. Fractions are cut toward zero, and numeric strings count as numbers.
    const Case cases[] = {
        { "40", 40 },          { "-7", -7 },    { "12.9", 12 },   { "-12.9", -12 }, { "4294967336", hi },
        { "-4294967336", lo }, { "1e300", hi }, { "\"25\"", 25 }, { "\"3.7\"", 3 }, { "\"abc\"", 0 },
        { "null", 0 },         { "false", 0 },  { "true", 1 },    { "[5]", 0 },     { "{\"a\": 5}", 0 },
    };
    for (const auto& c : cases)
    {
        const auto value = juce::JSON::parse (juce::String ("{\"v\": ") + c.json + "}")["v"];
        EXPECT_EQ (CQ7SafeInt::fromVar (value), c.expected) << c.json;
    }
    EXPECT_EQ (CQ7SafeInt::fromVar (juce::var()), 0);
}
