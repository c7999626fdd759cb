// Typed and pasted text to values, and values to the text that is copied.

#include "ui/controls/CQ7ParamMenu.h"

#include "support/EditRig.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>

namespace
{
using CQ7ParamMenu::copyText;
using CQ7ParamMenu::parseText;

// Presets the output to 123 so that a refused text can be shown to leave the caller's value
// untouched. Refusal comes back as nullopt, which the tables can tell apart from any number.
std::optional<float> parse (const juce::RangedAudioParameter& param, const char* text)
{
    float out = 123.0f;
    if (! parseText (&param, text, out))
    {
        EXPECT_EQ (out, 123.0f) << "written on failure: " << text;
        return std::nullopt;
    }
    return out;
}

// One row of a table: the text as typed and the exact float it must give, or nullopt when
// parseText must refuse it.
struct Case
{
    const char* text;
    std::optional<float> expected;
};

void expectTable (const juce::RangedAudioParameter& param, std::initializer_list<Case> table)
{
    for (auto& c : table)
    {
        const auto got = parse (param, c.text);
        EXPECT_EQ (got.has_value(), c.expected.has_value()) << "\"" << c.text << "\"";
        // Both sides are dereferenced only when both hold a value; a mismatch has already been
        // reported by the line above. EXPECT rather than ASSERT lets the remaining rows run after
        // a failure.
        if (got && c.expected)
        {
            EXPECT_EQ (*got, *c.expected) << "\"" << c.text << "\"";
        }
    }
}

// LC_NUMERIC set to a locale with a decimal comma for the scope; made with localedef when the system
// lacks it. Empty when it cannot be had.
struct CommaLocale
{
    bool active = false;

    CommaLocale()
    {
        // setlocale returns null and changes nothing when the locale is not installed; only then
        // is one built below.
        active = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
        if (active)
            return;
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cq7-locales");
        dir.createDirectory();
        juce::ChildProcess localedef;
        // Whether localedef starts or succeeds is not looked at here: the second setlocale call
        // decides, and active stays false if the locale still cannot be loaded.
        if (localedef.start (juce::StringArray { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                                 dir.getChildFile ("de_DE.UTF-8").getFullPathName() }))
            localedef.waitForProcessToFinish (30000);
        // LOCPATH tells the C library where to look for compiled locales, so it has to be set
        // before setlocale is tried again.
        setenv ("LOCPATH", dir.getFullPathName().toRawUTF8(), 1);
        active = std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }

    // Runs on the early return of GTEST_SKIP as well, so a skipped test does not leave a comma
    // locale or LOCPATH behind for the tests after it.
    ~CommaLocale()
    {
        std::setlocale (LC_NUMERIC, "C");
        unsetenv ("LOCPATH");
    }
};
} // namespace

TEST (ParseText, ChoiceByItemTextOrByIndex)
{
    juce::AudioParameterChoice wave ({ "wave", 1 }, "Wave", { "Saw", "Square" }, 0);
    // Item text is matched without regard to case or outer spaces. An index may have leading zeros
    // up to three digits, so "001" is item 1 but "0001" is refused. With two items the valid
    // indexes are 0 and 1: "2" and "-1" are refused, not clamped, unlike the numbers of a float
    // parameter.
    expectTable (wave, {
                           { "square", 1.0f },
                           { " Saw ", 0.0f },
                           { "SQUARE", 1.0f },
                           { "1", 1.0f },
                           { "01", 1.0f },
                           { "001", 1.0f },
                           { "0", 0.0f },
                           { "1000", std::nullopt },
                           { "0001", std::nullopt },
                           { "7", std::nullopt },
                           { "2", std::nullopt },
                           { "-1", std::nullopt },
                           { "1.0", std::nullopt },
                           { "Triangle", std::nullopt },
                           { "", std::nullopt },
                           { "   ", std::nullopt },
                       });
}

TEST (ParseText, SwitchWords)
{
    juce::AudioParameterBool on ({ "on", 1 }, "On", false);
    // Only the listed words and the digits 0 and 1 count, in any case and with outer spaces. "yes"
    // and "2" are refused rather than taken as on.
    expectTable (on, {
                         { "TRUE", 1.0f },
                         { " on ", 1.0f },
                         { "1", 1.0f },
                         { "Off", 0.0f },
                         { "false", 0.0f },
                         { "0", 0.0f },
                         { "yes", std::nullopt },
                         { "2", std::nullopt },
                         { "", std::nullopt },
                     });
}

TEST (ParseText, NumbersAreClampedPlainValuesAndTextWithUnitsGoesToTheParametersParser)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = CQ7Test::makeEditProcessor();
    auto& cutoff = *processor->findPatchParameter ("filterCutoff");
    // The clamping rows below depend on these two ends: "5" and "-3" must give 20, "99999" must
    // give 20000.
    ASSERT_EQ (cutoff.getNormalisableRange().start, 20.0f);
    ASSERT_EQ (cutoff.getNormalisableRange().end, 20000.0f);

    // The parameter's parser answers on the 0..1 scale, and the way back to Hz can round. The "440
    // Hz" row therefore compares with this computed value, while the next line checks that it
    // really is about 440.
    const float ownParser440 = cutoff.convertFrom0to1 (cutoff.getValueForText ("440 Hz"));
    EXPECT_NEAR (ownParser440, 440.0f, 0.5f);
    // 1e99 is larger than a float can hold and must still end at 20000, not at infinity. "abc" and
    // "Hz" carry no digit and are refused instead of being handed to the parameter's parser.
    expectTable (cutoff, {
                             { "1e3", 1000.0f },
                             { "  1000.5 ", 1000.5f },
                             { "5", 20.0f },
                             { "-3", 20.0f },
                             { "99999", 20000.0f },
                             { "1e99", 20000.0f },
                             { "440 Hz", ownParser440 },
                             { "abc", std::nullopt },
                             { "", std::nullopt },
                             { "Hz", std::nullopt },
                         });
    // An infinity has no digit, and still goes to the parameter's parser.
    const auto inf = parse (cutoff, "-inf");
    ASSERT_TRUE (inf.has_value());
    EXPECT_EQ (*inf, cutoff.convertFrom0to1 (cutoff.getValueForText ("-inf")));

    float out = 5.0f;
    EXPECT_FALSE (parseText (nullptr, "1", out));
    EXPECT_EQ (out, 5.0f);
}

TEST (ParseText, CopiedFloatsHaveNineDigitsInAnyLocale)
{
    juce::AudioParameterFloat wide ({ "wide", 1 }, "Wide", { -1.0e6f, 1.0e6f }, 0.0f);
    juce::AudioParameterChoice wave ({ "wave", 1 }, "Wave", { "Saw", "Square" }, 0);
    // Kept as a lambda because the same expectations run twice, before and after the locale
    // changes. Nine significant digits tell any two floats apart, hence 0.1f copies as 0.100000001
    // and not as the displayed "0.10". A value outside the range, such as -2.5e7, is copied
    // unclamped. A choice, or a null parameter, copies the displayed text.
    auto expectCopies = [&]
    {
        EXPECT_EQ (copyText (&wide, 440.0f, "440 Hz"), "440");
        EXPECT_EQ (copyText (&wide, 0.25f, "25%"), "0.25");
        EXPECT_EQ (copyText (&wide, 0.1f, "0.10"), "0.100000001");
        EXPECT_EQ (copyText (&wide, 0.0001f, "0.0001"), "9.99999975e-05");
        EXPECT_EQ (copyText (&wide, -2.5e7f, ""), "-25000000");
        EXPECT_EQ (copyText (&wave, 1.0f, "Square"), "Square");
        EXPECT_EQ (copyText (nullptr, 1.0f, "On"), "On");
    };
    expectCopies();

    const CommaLocale comma;
    if (! comma.active)
        GTEST_SKIP() << "the de_DE.UTF-8 locale cannot be made here: the decimal-comma case is not run";
    char printed[32];
    // Proves that the comma locale is in force; otherwise the second round would only repeat the
    // first.
    std::snprintf (printed, sizeof (printed), "%.9g", 0.25);
    EXPECT_STREQ (printed, "0,25"); // what the locale does to the C format
    expectCopies();
}

TEST (ParseText, CopyThenPasteGivesTheSameFloat)
{
    juce::AudioParameterFloat wide ({ "wide", 1 }, "Wide", { -1.0e6f, 1.0e6f }, 0.0f);
    juce::AudioParameterFloat unit ({ "unit", 1 }, "Unit", { 0.0f, 1.0f }, 0.0f);
    // A fixed seed gives the same sequence on each run, so a failing value can be reproduced.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> anyWide (-1.0e6f, 1.0e6f), anyUnit (0.0f, 1.0f);
    for (int i = 0; i < 2000; ++i)
    {
        for (auto [param, v] : { std::pair { &wide, anyWide (random) }, std::pair { &unit, anyUnit (random) } })
        {
            float back = -7.0f;
            ASSERT_TRUE (parseText (param, copyText (param, v, {}), back)) << v;
            // Compared exactly: a detour through the 0..1 scale, which can round, would show up
            // here.
            EXPECT_EQ (back, v) << copyText (param, v, {});
        }
    }
    // Values that short formats lose: 1e-30 needs an exponent, and the float just above 0.5 would
    // print as 0.5 with six digits.
    for (float v : { 0.1f, 0.0001f, 1.0e-30f, std::nextafter (0.5f, 1.0f) })
    {
        float back = -7.0f;
        ASSERT_TRUE (parseText (&unit, copyText (&unit, v, {}), back));
        EXPECT_EQ (back, v);
    }
}
