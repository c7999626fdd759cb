/*
 * Checks how a float parameter turns values into text and typed text back into values, as a host
 * would see it. Label, unit, range and step together select a text style. Small factories build a
 * parameter for a table row, and helpers pass plain values through the normalised host interface
 * in both directions. The tests cover the choice of style, the round trip, odd input such as NaN
 * and infinities, caller-supplied text functions, decimal counts and the unit offered for display.
 */
#include "params/CQ7FloatParameter.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
struct Range
{
    float start;
    float end;
    float interval;
};

// The range start doubles as the default value, so a case needs no extra field for it. Text
// functions already set in the attributes are kept, because only the label is added to them.
std::unique_ptr<CQ7FloatParameter> makeParam (const char* label, const char* unit, Range r,
                                              juce::AudioParameterFloatAttributes attributes = {})
{
    return std::make_unique<CQ7FloatParameter> (juce::ParameterID { "p", 1 }, "P",
                                                juce::NormalisableRange<float> { r.start, r.end, r.interval }, r.start,
                                                attributes.withLabel (label), unit);
}

// The host's road: normalised position in, text out; typed text in, normalised position out.
juce::String hostText (const CQ7FloatParameter& p, float plain, int maxLength = 0)
{
    // Called through the base class, as a host does, so the virtual overrides are what gets
    // tested.
    const juce::AudioProcessorParameter& host = p;
    return host.getText (p.convertTo0to1 (plain), maxLength);
}

float hostParse (const CQ7FloatParameter& p, const juce::String& text)
{
    const juce::AudioProcessorParameter& host = p;
    // The parser returns a position from 0 to 1; converting it back lets the cases state their
    // expectations in plain units.
    return p.convertFrom0to1 (host.getValueForText (text));
}

struct TextCase
{
    const char* label;
    const char* unit;
    Range range;
    float value;
    const char* text;
};

std::string describe (const TextCase& c)
{
    return std::string ("label '") + c.label + "' unit '" + c.unit + "' range " + std::to_string (c.range.start) +
           ".." + std::to_string (c.range.end) + " step " + std::to_string (c.range.interval) + " value " +
           std::to_string (c.value);
}

// Each text reads back as its own value, so host edits of a shown value never move it.
void expectTextAndRoundTrip (const TextCase& c)
{
    SCOPED_TRACE (describe (c));
    const auto p = makeParam (c.label, c.unit, c.range);
    const auto text = hostText (*p, c.value);
    EXPECT_EQ (text, juce::String (c.text));
    // The tolerance is relative above 1 and absolute below it: 0.12 for 1200 Hz, but 0.0001 for
    // 0.25 s. This leaves room for the rounding of shown digits and of the normalised position.
    EXPECT_NEAR (hostParse (*p, text), c.value, 1.0e-4f * std::max (1.0f, std::abs (c.value)));
}
} // namespace

class FloatParam : public ::testing::Test
{
    // GoogleTest builds a new fixture for each test, so JUCE is started before the body and shut
    // down after it.
    juce::ScopedJuceInitialiser_GUI juceInit;
};

TEST_F (FloatParam, EachStyleGivesItsTextAndReadsItBack)
{
    // When the label already holds the unit, the text is the bare number, "-6.0", because hosts
    // can show the label beside it. With an empty label the text carries the unit itself, "-6.0
    // dB". A step of 0 without a unit falls back to seven decimals.
    const TextCase cases[] = {
        { "", "", { 0.0001f, 5.0f, 0.0f }, 0.25f, "250 ms" },
        { "", "", { 0.0001f, 5.0f, 0.0f }, 1.2f, "1.20 s" },
        { "", "dB", { -60.0f, 12.0f, 0.0f }, -6.0f, "-6.0 dB" },
        { "", "semi", { -24.0f, 24.0f, 0.01f }, 12.0f, "12.00 semi" },
        { "", "Hz", { 20.0f, 20000.0f, 0.0f }, 1200.0f, "1.20 kHz" },
        { "", "%", { 0.0f, 2.0f, 0.0f }, 1.5f, "150%" },
        { "", "#", { 1.0f, 16.0f, 1.0f }, 16.0f, "16" },
        { "dB", "dB", { -60.0f, 12.0f, 0.1f }, -6.0f, "-6.0" },
        { "semi", "semi", { -24.0f, 24.0f, 1.0f }, 12.0f, "12" },
        { "ms", "ms", { 0.0f, 1000.0f, 0.0f }, 250.0f, "250" },
        { "Hz", "Hz", { 0.01f, 20.0f, 0.0f }, 0.35f, "0.35" },
        { "", "", { 0.0f, 1.0f, 0.0f }, 0.5f, "0.5000000" },
        { "", "", { -1.0f, 1.0f, 0.01f }, -0.5f, "-0.50" },
        { "", "", { 0.0f, 10.0f, 1.0f }, 3.0f, "3" },
    };

    for (const auto& c : cases)
        expectTextAndRoundTrip (c);
}

// Which style the label, unit and range select when they point different ways.
TEST_F (FloatParam, SecondsStyleFollowsLabelFirstThenTheEnvelopeRange)
{
    // Rows differ in few inputs so that the winner is visible: the range 0.0001 to 5 gives "250
    // ms" with an empty label, but the label "sec" turns the same value into "0.2500000".
    const TextCase cases[] = {
        { "s", "", { 0.0f, 10.0f, 0.0f }, 0.25f, "250 ms" }, // label "s" on any range
        { "s", "s", { 0.0f, 100.0f, 1.0f }, 2.0f, "2.00 s" },
        { "ms", "ms", { 0.0001f, 5.0f, 0.0f }, 1.5f, "1.5" }, // another label never is
        { "sec", "", { 0.0001f, 5.0f, 0.0f }, 0.25f, "0.2500000" },
        { "", "dB", { 0.0001f, 5.0f, 0.0f }, 0.25f, "250 ms" },     // the range outranks a unit
        { "", "", { 0.0001f, 4.99f, 0.0f }, 0.25f, "0.2500000" },   // only the exact range
        { "semi", "semi", { -24.0f, 24.0f, 1.0f }, -24.0f, "-24" }, // whole step skips the host form
        { "", "", { 0.0f, 10.0f, 0.125f }, 0.375f, "0.375" },
    };

    for (const auto& c : cases)
        expectTextAndRoundTrip (c);
}

TEST_F (FloatParam, TextsNeverShowNegativeZeroAndHonourMaxLength)
{
    // Called directly: the range would snap these values away before they reached the text.
    const auto twoDecimals = CQ7FloatParameter::decorate ({ -1.0f, 1.0f, 0.01f }, {}, "");
    // Two decimals round -0.001 to "-0.00", from which the sign has to go.
    EXPECT_EQ (twoDecimals.getStringFromValueFunction() (-0.001f, 0), "0.00");
    // Without a step the text has seven decimals, and -0.00000001 still rounds to zero there.
    const auto sevenDecimals = CQ7FloatParameter::decorate ({ -1.0f, 1.0f }, {}, "");
    EXPECT_EQ (sevenDecimals.getStringFromValueFunction() (-1.0e-8f, 0), "0.0000000");

    const auto envelope = makeParam ("", "", { 0.0001f, 5.0f, 0.0f });
    // A positive limit cuts the finished text, here losing the unit; zero and negative limits mean
    // no limit, and one longer than the text changes nothing.
    EXPECT_EQ (hostText (*envelope, 0.25f, 3), "250");
    EXPECT_EQ (hostText (*envelope, 0.25f, 0), "250 ms");
    EXPECT_EQ (hostText (*envelope, 0.25f, -1), "250 ms");
    EXPECT_EQ (hostText (*envelope, 0.25f, 40), "250 ms");
}

TEST_F (FloatParam, TypedTextIsScaledOnlyByStylesThatKnowUnits)
{
    // The same "2 kHz" reads as 2000 where the Hz style is active, but as 2 where the style is
    // plain or the unit sits in the label, since only the leading number counts there. A bare "2"
    // in the seconds style means two seconds, and text without a number gives 0.
    const struct
    {
        const char* label;
        const char* unit;
        Range range;
        const char* text;
        float expected;
    } cases[] = {
        { "", "Hz", { 20.0f, 20000.0f, 0.0f }, "2 kHz", 2000.0f }, { "", "%", { 0.0f, 2.0f, 0.0f }, "50%", 0.5f },
        { "", "", { 0.0001f, 5.0f, 0.0f }, "250 ms", 0.25f },      { "s", "", { 0.0f, 10.0f, 0.0f }, "2", 2.0f },
        { "", "", { 0.0f, 5000.0f, 0.0f }, "2 kHz", 2.0f },        { "", "", { 0.0f, 100.0f, 0.0f }, "50%", 50.0f },
        { "Hz", "Hz", { 0.0f, 5000.0f, 0.0f }, "2 kHz", 2.0f },    { "", "", { 0.0f, 100.0f, 0.0f }, "abc", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + "/" + c.unit + ": " + c.text);
        const auto p = makeParam (c.label, c.unit, c.range);
        EXPECT_NEAR (hostParse (*p, c.text), c.expected, 1.0e-4f * std::max (1.0f, c.expected));
    }
}

// "nan" must never reach the value: it reads as no number (0, clamped into the range), while
// infinities land on the range's ends. That holds for every style and for the attributes' own parser.
TEST_F (FloatParam, NonNumbersNeverReachTheValue)
{
    // JUCE's getFloatValue reads "nan" as a real NaN, so this parser hands one to the parameter
    // and shows that its result is checked too.
    const auto ownParser = juce::AudioParameterFloatAttributes().withValueFromStringFunction (
        [] (const juce::String& t) { return t.getFloatValue(); });

    std::unique_ptr<CQ7FloatParameter> params[] = {
        makeParam ("", "", { 0.0001f, 5.0f, 0.0f }),           makeParam ("", "Hz", { 20.0f, 20000.0f, 0.0f }),
        makeParam ("dB", "dB", { -60.0f, 12.0f, 0.1f }),       makeParam ("", "", { -1.0f, 1.0f, 0.0f }),
        makeParam ("", "", { -1.0f, 1.0f, 0.01f }, ownParser),
    };

    for (const auto& p : params)
    {
        const juce::AudioProcessorParameter& host = *p;
        // Plain 0 is clamped into the range before it is normalised: -60..12 gives 60 / 72, about
        // 0.833, while 20..20000 gives position 0.
        const auto zero = p->convertTo0to1 (0.0f);
        // "1e999" is too large for a float and becomes infinity, so it must land on the same end
        // as "inf".
        const struct
        {
            const char* text;
            float expected;
        } cases[] = {
            { "nan", zero },   { "-nan", zero }, { " NaN Hz", zero },   { "inf", 1.0f },
            { "1e999", 1.0f }, { "-inf", 0.0f }, { "-1e999 ms", 0.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (c.text) + " into range " + std::to_string (p->range.start) + ".." +
                          std::to_string (p->range.end));
            const auto position = host.getValueForText (c.text);
            ASSERT_FALSE (std::isnan (position));
            EXPECT_FLOAT_EQ (position, c.expected);
        }
    }
}

TEST_F (FloatParam, OwnTextFunctionsWinOverEveryStyleButSeconds)
{
    // The text starts with "-0" on purpose, to show that supplied functions still pass through the
    // removal of the negative zero.
    const auto own = juce::AudioParameterFloatAttributes()
                         .withStringFromValueFunction ([] (float, int) { return juce::String ("-0 own"); })
                         .withValueFromStringFunction ([] (const juce::String&) { return 7.0f; });

    const auto unitStyle = makeParam ("", "Hz", { 0.0f, 10.0f, 0.0f }, own);
    EXPECT_EQ (hostText (*unitStyle, 3.0f), "0 own"); // still no negative zero
    // The sign goes first and the cut comes second: "-0 own" becomes "0 own" and then "0 ow".
    // Cutting first would leave only "0 o".
    EXPECT_EQ (hostText (*unitStyle, 3.0f, 4), "0 ow");
    EXPECT_FLOAT_EQ (hostParse (*unitStyle, "3 Hz"), 7.0f);

    const auto labelStyle = makeParam ("dB", "dB", { 0.0f, 10.0f, 0.1f }, own);
    EXPECT_EQ (hostText (*labelStyle, 3.0f), "0 own");
    EXPECT_FLOAT_EQ (hostParse (*labelStyle, "3"), 7.0f);

    // Label "s" selects the seconds style, which ignores both supplied functions; otherwise the
    // value read back would be 7.
    const auto seconds = makeParam ("s", "", { 0.0f, 10.0f, 0.0f }, own);
    EXPECT_EQ (hostText (*seconds, 0.25f), "250 ms");
    EXPECT_FLOAT_EQ (hostParse (*seconds, "250 ms"), 0.25f);
}

TEST_F (FloatParam, DecimalCountIsTheStepsOwnDecimals)
{
    // Trailing zeros don't count, so 2.5 needs one decimal and 100 none. A zero step, or one too
    // small to show in seven places, gives the maximum of 7. 214.7483648 is 2147483648 units of
    // 10^-7, one more than a signed 32-bit integer holds.
    const struct
    {
        float interval;
        int decimals;
    } cases[] = {
        { 0.0f, 7 },
        { 1.0e-39f, 7 },
        { 1.0f, 0 },
        { 2.0f, 0 },
        { 100.0f, 0 },
        { 0.5f, 1 },
        { 2.5f, 1 },
        { 0.01f, 2 },
        { 0.05f, 2 },
        { 0.25f, 2 },
        { 0.125f, 3 },
        { 0.0001f, 4 },
        { 1.0e-7f, 7 },
        // Steps of 214.7483648 and more count beyond 32 bits of 10^-7 units.
        { 214.7483648f, 7 },
        { 1000.5f, 1 },
        { 123456.25f, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        EXPECT_EQ (CQ7FloatParameter::decimalCount (c.interval), c.decimals);
    }
}

TEST_F (FloatParam, DisplayUnitIsTheLabelElseTheUnitThroughAnyParameterPointer)
{
    // The label wins when both are set, as in the last row, and two empty strings give an empty
    // display unit.
    const struct
    {
        const char* label;
        const char* unit;
        const char* displayUnit;
    } cases[] = {
        { "dB", "dB", "dB" },
        { "", "Hz", "Hz" },
        { "", "", "" },
        { "s", "ms", "s" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.label) + "/" + c.unit);
        const auto p = makeParam (c.label, c.unit, { 0.0f, 1.0f, 0.0f });
        juce::RangedAudioParameter* ranged = p.get();
        // Casts across from the general parameter type, so code that holds only such a pointer can
        // ask for the unit without knowing the concrete class.
        auto* withUnit = dynamic_cast<CQ7ParamText::HasDisplayUnit*> (ranged);
        ASSERT_NE (withUnit, nullptr);
        EXPECT_EQ (withUnit->displayUnit(), juce::String (c.displayUnit));
        // The host's label stays as given: with the unit "Hz" and no label it remains empty, so a
        // host doesn't add a second unit to a text that already has one.
        EXPECT_EQ (ranged->getLabel(), juce::String (c.label));
    }

    // A plain JUCE parameter lacks the interface and the cast gives null, which callers have to
    // expect.
    juce::AudioParameterFloat frameworkFloat { juce::ParameterID { "f", 1 }, "F", 0.0f, 1.0f, 0.0f };
    juce::RangedAudioParameter* other = &frameworkFloat;
    EXPECT_EQ (dynamic_cast<CQ7ParamText::HasDisplayUnit*> (other), nullptr);
}
