#include "processor/PluginProcessor.h"

#include "params/CQ7FxTemplates.h"
#include "params/CQ7IDs.h"
#include "params/CQ7SwitchParameter.h"
#include "params/PluginProcessor_ParamLayout.h"
#include "support/JuceAssertions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

// Switches hold exactly 0 or 1 whatever a host sends, so what the host reads back is what a save
// stores and a restore returns.
namespace
{
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

struct SwitchParams : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;

    std::vector<juce::RangedAudioParameter*> hostSwitches()
    {
        std::vector<juce::RangedAudioParameter*> switches;
        for (auto* parameter : processor.getParameters())
            if (parameter->isBoolean())
                switches.push_back (dynamic_cast<juce::RangedAudioParameter*> (parameter));
        return switches;
    }

    static std::vector<float> hostValues (CaldrixAudioProcessor& p)
    {
        std::vector<float> values;
        for (auto* parameter : p.getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    static juce::MemoryBlock save (CaldrixAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }
};
} // namespace

// Every host-visible switch, every kind of position a host may send: the nearer end, and a
// position that is not a number leaves the switch as it was. The engine's raw value agrees.
TEST_F (SwitchParams, HostReadsBackTheNearestEnd)
{
    const auto switches = hostSwitches();
    ASSERT_EQ (switches.size(), 2u + 2u * CQ7Limits::kNumParts); // bypass, MPE, mute and solo per part

    const struct
    {
        float sent, held;
    } table[] = {
        { 0.35f, 0.0f },
        { 0.65f, 1.0f },
        { 0.5f, 1.0f },
        { 0.49999997f, 0.0f },
        { -0.25f, 0.0f },
        { 1.25f, 1.0f },
        { 1.0e30f, 1.0f },
        { kNan, 1.0f }, // kept from the row before
        { -0.0f, 0.0f },
        { kNan, 0.0f },
        { std::numeric_limits<float>::denorm_min(), 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f },
        { -std::numeric_limits<float>::infinity(), 0.0f },
    };

    for (auto* parameter : switches)
    {
        SCOPED_TRACE (parameter->getParameterID().toStdString());
        auto* raw = processor.getParameterTree().getRawParameterValue (parameter->getParameterID());
        ASSERT_NE (raw, nullptr);
        for (const auto& row : table)
        {
            parameter->setValueNotifyingHost (row.sent);
            EXPECT_EQ (parameter->getValue(), row.held) << "sent " << row.sent;
            EXPECT_EQ (raw->load(), row.held) << "sent " << row.sent;
            EXPECT_EQ (parameter->getCurrentValueAsText(), row.held != 0.0f ? "On" : "Off");
        }
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    }
}

// The state-restoration check of a plug-in validator: random positions on every switch, save,
// restore into a new instance; every host value reads back the same and the state saves the same.
TEST_F (SwitchParams, SaveAndRestoreGiveBackWhatTheHostRead)
{
    std::mt19937 random (20260316);
    std::uniform_real_distribution<float> position (0.0f, 1.0f);
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        for (auto* parameter : hostSwitches())
            parameter->setValueNotifyingHost (position (random));
        const auto read = hostValues (processor);
        for (auto* parameter : hostSwitches())
            EXPECT_TRUE (parameter->getValue() == 0.0f || parameter->getValue() == 1.0f);

        const auto first = save (processor);
        CaldrixAudioProcessor restored;
        restored.setStateInformation (first.getData(), (int) first.getSize());
        EXPECT_EQ (hostValues (restored), read);
        EXPECT_TRUE (save (restored) == first);
    }
}

// The per-part switches and the effect frames' switches settle the same way.
TEST_F (SwitchParams, PatchAndEffectSwitchesHoldTheNearestEnd)
{
    const struct
    {
        const char* id;
        float sent, held;
    } patchRows[] = {
        { "oscSync", 0.35f, 0.0f },  { "oscSync", 0.65f, 1.0f },      { "arpEnabled", 0.5f, 1.0f },
        { "fxSlot3On", 0.2f, 0.0f }, { "fmOp4Fixed", 0.9f, 1.0f },    { "lfoSync", kNan, 0.0f }, // the default
        { "fxSlot1On", kNan, 1.0f }, { "oscPhaseReset", 7.0f, 1.0f },
    };
    for (const auto& row : patchRows)
    {
        ASSERT_TRUE (processor.setPatchValue (3, row.id, row.sent));
        EXPECT_EQ (processor.getPatchValue (3, row.id), row.held) << row.id << " sent " << row.sent;
    }

    int frameSwitches = 0;
    for (int kind = 1; kind < CQ7Limits::kFxKinds; ++kind)
        for (int i = 0; const auto* frame = CQ7Fx::frameFor (kind, i); ++i)
        {
            const auto& shared = *CQ7FxTemplates::forFrame (*frame);
            if (! shared.isBoolean())
                continue;
            ++frameSwitches;
            CQ7SwitchParameter copy (juce::ParameterID { shared.getParameterID(), 1 }, "copy", false);
            for (float sent : { 0.35f, 0.65f, 0.5f, -1.0f, 2.0f })
            {
                copy.setValue (sent);
                EXPECT_EQ (copy.getValue(), CQ7Fx::quantise (*frame, sent)) << frame->legacyId << " " << sent;
                EXPECT_EQ (copy.getValue(), sent >= 0.5f ? 1.0f : 0.0f);
            }
        }
    EXPECT_GT (frameSwitches, 0);
}

// Every range is built once, from its own bounds: no range of the layout (nor of a whole
// instance) makes the framework assert in a Debug build, and every range is a proper one.
TEST_F (SwitchParams, LayoutBuildsEveryRangeFromItsBounds)
{
    const int before = CQ7Test::JuceAssertions::total();
    const auto all = CQ7Layout::createAllParameters();
    {
        CaldrixAudioProcessor another;
        juce::MemoryBlock block;
        another.getStateInformation (block);
    }
    EXPECT_EQ (CQ7Test::JuceAssertions::total() - before, 0);

    ASSERT_EQ (all.size(), (size_t) CQ7Limits::kParamCount);
    for (auto& parameter : all)
    {
        const auto& range = parameter->getNormalisableRange();
        EXPECT_LT (range.start, range.end) << parameter->getParameterID();
        EXPECT_GT (range.skew, 0.0f) << parameter->getParameterID();
        EXPECT_GE (range.interval, 0.0f) << parameter->getParameterID();
    }
    if (! CQ7Test::JuceAssertions::counted())
        std::printf ("(assertions are compiled out in this build: a Debug build counts them)\n");
}
