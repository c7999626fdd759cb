/*
 * Pins the position, id, name, range, default and display text of the mixer and quick-control
 * parameters, since a parameter added before them would shift the index of each one that follows.
 */
#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

TEST (MixerRows, HostIndicesRangesAndTexts)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    const auto& hosted = processor.getParameters();

    // JUCE arrays return null for an index past the end and the cast passes null on, so a missing
    // parameter fails the assertion instead of crashing.
    auto at = [&] (int index) { return dynamic_cast<juce::RangedAudioParameter*> (hosted[index]); };

    struct Member
    {
        const char* name;
        float start, end, interval, defaultPlain;
    };
    const Member members[] = {
        { "Level", -36.0f, 12.0f, 0.1f, 0.0f }, { "Pan", -1.0f, 1.0f, 0.01f, 0.0f },
        { "Mute", 0.0f, 1.0f, 1.0f, 0.0f },     { "Solo", 0.0f, 1.0f, 1.0f, 0.0f },
        { "Output", 0.0f, 16.0f, 1.0f, 0.0f },
    };

    for (int n = 1; n <= 16; ++n)
    {
        for (int k = 0; k < 5; ++k)
        {
            // Five other parameters come first, then five for each part: part 1 Level is 5 and
            // part 16 Output is 5 + 75 + 4 = 84.
            auto* p = at (5 + 5 * (n - 1) + k);
            ASSERT_NE (p, nullptr);
            const auto& m = members[k];
            EXPECT_EQ (p->getParameterID(), "part" + juce::String (n) + m.name);
            EXPECT_EQ (p->getName (100), "P" + juce::String (n) + " " + m.name);
            const auto& range = p->getNormalisableRange();
            EXPECT_FLOAT_EQ (range.start, m.start) << p->getParameterID();
            EXPECT_FLOAT_EQ (range.end, m.end) << p->getParameterID();
            EXPECT_FLOAT_EQ (range.interval, m.interval) << p->getParameterID();
            // The default is stored normalised from 0 to 1, so it is converted back before it is
            // compared with the plain value.
            EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), m.defaultPlain) << p->getParameterID();
        }
        for (int m = 1; m <= 8; ++m)
        {
            // Quick controls begin right after the mixer block: part 1 QC1 is 85 and part 16 QC8
            // is 85 + 120 + 7 = 212.
            auto* p = at (85 + 8 * (n - 1) + (m - 1));
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), "part" + juce::String (n) + "QC" + juce::String (m));
            EXPECT_EQ (p->getName (100), "P" + juce::String (n) + " QC" + juce::String (m));
            EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 0.0001f);
            EXPECT_EQ (p->getDefaultValue(), 0.0f);
        }
    }

    auto text = [&] (const char* id, float plain)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        return p->getText (p->convertTo0to1 (plain), 100);
    };
    EXPECT_EQ (text ("part1Level", -6.0f), "-6.0 dB");
    EXPECT_EQ (text ("part1Pan", -0.5f), "-0.50");
    // Output 0 stands for the main bus, so the numbers 1 to 16 match the part numbers without an
    // offset.
    EXPECT_EQ (text ("part1Output", 3.0f), "Part 3");
    EXPECT_EQ (text ("part16Output", 0.0f), "Main");
}
