#include "params/CQ7Choices.h"
#include "params/CQ7FloatParameter.h"
#include "params/QuickControlParameter.h"

#include "support/JuceAssertions.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Every quick control is a 0..1 range in steps of 0.0001.
QuickControlParameter makeQuickControl (const char* name = "P3 QC2")
{
    return { juce::ParameterID { "part3QC2", 1 }, name, juce::NormalisableRange<float> { 0.0f, 1.0f, 0.0001f }, 0.0f };
}

juce::String textAt (const juce::AudioProcessorParameter& p, float position, int maxLength = 0)
{
    return p.getText (position, maxLength);
}

// A stepped target that shows the position it is asked for, unsnapped, so the test sees which
// position the control hands over.
class PositionProbe : public juce::RangedAudioParameter
{
public:
    PositionProbe() : juce::RangedAudioParameter (juce::ParameterID { "probe", 1 }, "Probe") {}

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }
    float getValue() const override { return 0.0f; }
    void setValue (float) override {}
    float getDefaultValue() const override { return 0.0f; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    juce::String getText (float position, int) const override { return "@" + juce::String (position, 4); }

private:
    const juce::NormalisableRange<float> range { 0.0f, 24.0f, 1.0f };
};

void link (QuickControlParameter& qc, juce::RangedAudioParameter* target)
{
    qc.setTargetName (target != nullptr ? target->getParameterID() : juce::String());
    qc.getLink().target.store (target);
}
} // namespace

class QuickControlParam : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;

    // Continuous and skewed, like the filter cutoff.
    CQ7FloatParameter cutoff { juce::ParameterID { "filterCutoff", 1 },
                               "Cutoff",
                               juce::NormalisableRange<float> { 20.0f, 20000.0f, 0.0f, 0.25f },
                               1000.0f,
                               {},
                               "Hz" };
    // Whole semitones over two octaves.
    CQ7FloatParameter semis { juce::ParameterID { "oscSemi", 1 },
                              "Semi",
                              juce::NormalisableRange<float> { 0.0f, 24.0f, 1.0f },
                              0.0f,
                              juce::AudioParameterFloatAttributes().withLabel ("semi"),
                              "semi" };
    juce::AudioParameterChoice wave { juce::ParameterID { "oscWave", 1 }, "Wave", CQ7Choices::oscWave, 0 };
};

TEST_F (QuickControlParam, NameFollowsTheTargetAndIsEmptyWithoutRoom)
{
    auto qc = makeQuickControl();
    auto bare = makeQuickControl ("QC");

    const struct
    {
        QuickControlParameter* control;
        juce::RangedAudioParameter* target;
        int maxLength;
        const char* expected;
    } cases[] = {
        { &qc, nullptr, 100, "P3 QC2" },
        { &qc, nullptr, 2, "P3" },
        { &qc, nullptr, 0, "" },
        { &qc, nullptr, -1, "" },
        { &qc, &cutoff, 100, "P3 filterCutoff" },
        { &qc, &cutoff, 4, "P3 f" },
        { &qc, &cutoff, 0, "" },
        { &qc, nullptr, 100, "P3 QC2" }, // clearing brings the own name back
        { &bare, &cutoff, 100, "QC filterCutoff" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.expected) + " at " + juce::String (c.maxLength));
        link (*c.control, c.target);
        const juce::AudioProcessorParameter& host = *c.control;
        EXPECT_EQ (host.getName (c.maxLength), juce::String (c.expected));
    }
}

TEST_F (QuickControlParam, UnassignedShowsAndReadsAPlainNumber)
{
    auto qc = makeQuickControl();
    const juce::AudioProcessorParameter& host = qc;

    EXPECT_EQ (textAt (qc, 0.25f), "0.2500");
    EXPECT_EQ (textAt (qc, 0.25f, 3), "0.2");
    EXPECT_NEAR (host.getValueForText ("0.3"), 0.3f, 1.0e-6f);
    EXPECT_NEAR (host.getValueForText (" 0.7 units"), 0.7f, 1.0e-6f);

    // Nothing typed may produce a NaN; infinities end up at the control's ends.
    const struct
    {
        const char* text;
        float expected;
    } cases[] = {
        { "abc", 0.0f },   { "nan", 0.0f },  { "-nan", 0.0f },   { "inf", 1.0f },
        { "1e999", 1.0f }, { "-inf", 0.0f }, { "-1e999", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto position = host.getValueForText (c.text);
        ASSERT_FALSE (std::isnan (position));
        EXPECT_FLOAT_EQ (position, c.expected);
    }
}

TEST_F (QuickControlParam, LinkedTextIsTheTargetsTextAtTheLegalPosition)
{
    auto qc = makeQuickControl();

    // A continuous target sees the position unchanged (0.37 of a 0.25 skew: 394.46 Hz).
    link (qc, &cutoff);
    EXPECT_EQ (textAt (qc, 0.37f), "394 Hz");
    EXPECT_EQ (textAt (qc, 0.37f), textAt (cutoff, 0.37f));
    EXPECT_EQ (textAt (qc, 0.37f, 3), "394");
    EXPECT_EQ (textAt (qc, 0.37f, 0), "394 Hz");

    // A stepped target shows the step the value lands on: 0.49 of 0..24 is 11.76, so 12.
    link (qc, &semis);
    EXPECT_EQ (textAt (qc, 0.49f), textAt (semis, 0.5f));
    EXPECT_EQ (textAt (qc, 0.49f), "12");
    EXPECT_EQ (textAt (qc, 0.0f), "0");
    EXPECT_EQ (textAt (qc, 1.0f), "24");

    // The target is asked for the step's own position, not the raw one.
    PositionProbe probe;
    link (qc, &probe);
    EXPECT_EQ (textAt (qc, 0.49f), "@0.5000");
    EXPECT_EQ (textAt (qc, 0.51f), "@0.5000");
    EXPECT_EQ (textAt (qc, 1.0f), "@1.0000");

    // Unlinking goes back to the plain number.
    link (qc, nullptr);
    EXPECT_EQ (textAt (qc, 0.37f), "0.3700");
}

TEST_F (QuickControlParam, ChoiceTargetAlwaysShowsTheNearestItem)
{
    auto qc = makeQuickControl();
    link (qc, &wave);

    const auto& items = CQ7Choices::oscWave;
    const auto last = static_cast<float> (items.size() - 1);
    for (int step = 0; step <= 10000; ++step)
    {
        const auto position = static_cast<float> (step) / 10000.0f;
        const auto nearest = juce::roundToInt (position * last);
        ASSERT_EQ (textAt (qc, position), items[nearest]) << "position " << position;
    }
}

TEST_F (QuickControlParam, LinkedTextIsParsedByTheTarget)
{
    auto qc = makeQuickControl();
    const juce::AudioProcessorParameter& host = qc;

    link (qc, &cutoff);
    const juce::AudioProcessorParameter& target = cutoff;
    EXPECT_NEAR (host.getValueForText ("1 kHz"), target.getValueForText ("1 kHz"), 1.0e-4f);
    EXPECT_FLOAT_EQ (host.getValueForText ("nan"), 0.0f);
    EXPECT_FLOAT_EQ (host.getValueForText ("inf"), 1.0f);

    link (qc, &wave);
    EXPECT_NEAR (host.getValueForText ("Triangle"), 2.0f / 3.0f, 1.0e-4f);

    // A framework float reads "nan" as NaN (its range asserts on it in a Debug build); the control
    // still hands the host a number.
    juce::AudioParameterFloat frameworkFloat { juce::ParameterID { "plainFloat", 1 }, "Plain", 0.0f, 1.0f, 0.5f };
    link (qc, &frameworkFloat);
    const CQ7Test::JuceAssertions::Expected frameworkNan;
    const auto position = host.getValueForText ("nan");
    ASSERT_FALSE (std::isnan (position));
    EXPECT_FLOAT_EQ (position, 0.0f);
}

// Hosts ask for names and texts from their own threads while the message thread reassigns.
TEST_F (QuickControlParam, NamesAndTextsStayWholeWhileRelinking)
{
    auto qc = makeQuickControl();
    juce::RangedAudioParameter* targets[] = { nullptr, &cutoff, &semis, &wave };
    const juce::StringArray names { "P3 QC2", "P3 filterCutoff", "P3 oscSemi", "P3 oscWave" };
    const juce::StringArray texts { "0.3700", "394 Hz", "9", "Pulse" };

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    std::atomic<int> badReads { 0 };

    auto reader = [&]
    {
        const juce::AudioProcessorParameter& host = qc;
        while (! done.load())
        {
            ++reads;
            if (! names.contains (host.getName (100)))
                ++badReads;
            if (! texts.contains (host.getText (0.37f, 0)))
                ++badReads;
            if (std::isnan (host.getValueForText ("0.5")))
                ++badReads;
        }
    };

    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back (reader);

    // Keep relinking until the readers have really overlapped with it.
    for (int i = 0; i < 20000 || reads.load() < 20000; ++i)
        link (qc, targets[i % 4]);

    done = true;
    for (auto& t : readers)
        t.join();

    EXPECT_EQ (badReads.load(), 0);
}
