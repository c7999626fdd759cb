/*
 * Checks how the kind of an effect slot gives its numbered values their meaning, and what the
 * slots add to the reported tail. Each test gets a new processor, which starts with modulation,
 * reverb and EQ in slots 1 to 3 and nothing in slots 4 to 8. Writes go by id through
 * setPatchValue, apart from one stored straight into the patch, and results come back as values,
 * frame meanings or a tail length. The tail cases share one processor, so each sets the switches
 * and kinds it relies on.
 */
#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

namespace
{
struct FxSlots : ::testing::Test
{
    // Must stay ahead of the processor: members are built in order and destroyed in reverse, so
    // JUCE is up for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;

    static juce::String frameId (int slot, int p) // both 1-based
    {
        return "fxSlot" + juce::String (slot) + "P" + juce::String (p);
    }

    // The -1 lies outside 0..1, so getting it back cannot pass for a stored 0.
    float value (int slot, int p) { return processor.getPatchValue (0, frameId (slot, p), -1.0f); }

    // Clears the eight switches before setting the listed ones, so no slot stays on from an
    // earlier case. The tiny releases keep the envelopes out of the expected tails.
    void onlySlotsOn (std::initializer_list<int> slots)
    {
        for (int s = 1; s <= 8; ++s)
            processor.setPatchValue (0, "fxSlot" + juce::String (s) + "On", 0.0f);
        for (int s : slots)
            processor.setPatchValue (0, "fxSlot" + juce::String (s) + "On", 1.0f);
        processor.setPatchValue (0, "fEnvR", 0.0001f);
        processor.setPatchValue (0, "aEnvR", 0.0001f);
    }
};
} // namespace

TEST_F (FxSlots, AFreshPartHoldsTheFrameDefaultsOfItsKinds)
{
    const FxKind kinds[] = { FxKind::Modulation, FxKind::Reverb, FxKind::EQ };
    for (int slot = 1; slot <= 3; ++slot)
        for (int p = 1; p <= 12; ++p)
        {
            // Ids count from 1 and frames from 0. A null frame marks a position the kind does not
            // use, which must hold 0.
            auto* frame = CQ7Fx::frameFor (kinds[slot - 1], p - 1);
            EXPECT_EQ (value (slot, p), frame != nullptr ? CQ7Fx::normalisedDefault (*frame) : 0.0f)
                << frameId (slot, p);
        }

    // Modulation has seven meanings; the rest of slot 1 is unused.
    EXPECT_NE (CQ7Fx::frameFor (FxKind::Modulation, 6), nullptr);
    for (int p = 8; p <= 12; ++p)
        EXPECT_EQ (value (1, p), 0.0f);

    // Slot 3 is the EQ. These literals pin its defaults, since the loop above takes its
    // expectations from the same templates.
    EXPECT_EQ (value (3, 1), 1.0f);
    EXPECT_EQ (value (3, 2), 0.0f);
    EXPECT_EQ (value (3, 4), 1.0f);
    EXPECT_EQ (value (3, 6), 1.0f);

    for (int slot = 4; slot <= 8; ++slot)
        for (int p = 1; p <= 12; ++p)
            EXPECT_EQ (value (slot, p), 0.0f) << frameId (slot, p);
    for (int slot = 1; slot <= 8; ++slot)
        EXPECT_EQ (processor.getPatchValue (0, "fxSlot" + juce::String (slot) + "On", -1.0f), 1.0f);
}

TEST_F (FxSlots, FrameMeaningFollowsTheSlotKind)
{
    auto* meaning = processor.frameMeaningFor (0, "fxSlot2P4");
    ASSERT_NE (meaning, nullptr);
    EXPECT_STREQ (meaning->legacyId, "fxReverbDamping");

    // Slot 1 is Modulation: seven meanings, nothing past them.
    EXPECT_NE (processor.frameMeaningFor (0, "fxSlot1P7"), nullptr);
    EXPECT_EQ (processor.frameMeaningFor (0, "fxSlot1P8"), nullptr);

    for (auto* id : { "fxSlot2", "fxSlot1On", "part1QC1", "filterCutoff", "", "fxSlot9P1" })
        EXPECT_EQ (processor.frameMeaningFor (0, id), nullptr) << id;
    EXPECT_EQ (processor.frameMeaningFor (0, "fxSlot5P1"), nullptr); // None

    processor.setPatchValue (0, "fxSlot2", (float) FxKind::Delay);
    ASSERT_NE (processor.frameMeaningFor (0, "fxSlot2P1"), nullptr);
    EXPECT_STREQ (processor.frameMeaningFor (0, "fxSlot2P1")->legacyId, "fxDelayTime");

    // Other parts keep their own kinds; out-of-range parts read kind None.
    EXPECT_STREQ (processor.frameMeaningFor (1, "fxSlot2P4")->legacyId, "fxReverbDamping");
    EXPECT_EQ (processor.frameMeaningFor (16, "fxSlot2P4"), nullptr);
    EXPECT_EQ (processor.frameMeaningFor (-1, "fxSlot2P4"), nullptr);
}

TEST_F (FxSlots, TailCountsReverbAndDelaySlots)
{
    auto reverb = [this] (float size, float damping)
    {
        processor.setPatchValue (0, "fxSlot2", (float) FxKind::Reverb);
        processor.setPatchValue (0, frameId (2, 2), size);    // size 0..1
        processor.setPatchValue (0, frameId (2, 4), damping); // damping 0..1
    };
    // P3 is normalised over 0..0.9, so a feedback of 0.5 is written as about 0.556 and 0.9 as 1.
    auto delay = [this] (int slot, float feedback)
    {
        processor.setPatchValue (0, "fxSlot" + juce::String (slot), (float) FxKind::Delay);
        processor.setPatchValue (0, frameId (slot, 1), 1.0f);            // "1/2": two beats
        processor.setPatchValue (0, frameId (slot, 3), feedback / 0.9f); // feedback 0..0.9
    };

    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        double tail;
    };
    const Case cases[] = {
        { "reverb 0.5 / 0.5",
          [&]
          {
              onlySlotsOn ({ 2 });
              reverb (0.5f, 0.5f);
          },
          3.6 },
        { "reverb 1 / 0",
          [&]
          {
              onlySlotsOn ({ 2 });
              reverb (1.0f, 0.0f);
          },
          9.3 },
        { "delay 1/2, fb 0.5, no tempo",
          [&]
          {
              // Two beats come to 1 s at 120 BPM, and 0.5 per repeat needs log(0.001) / log(0.5) =
              // 9.965784 repeats to fall by 60 dB.
              onlySlotsOn ({ 1 });
              delay (1, 0.5f);
          },
          9.965784 },
        { "delay fb 0.9 clamps",
          [&]
          {
              // By the same sum 0.9 would take about 65.6 s, so the expected 30 is the upper
              // limit.
              onlySlotsOn ({ 1 });
              delay (1, 0.9f);
          },
          30.0 },
        { "slot off",
          [&]
          {
              onlySlotsOn ({});
              delay (1, 0.5f);
          },
          0.1 },
        { "two slots add",
          [&]
          {
              onlySlotsOn ({ 1, 2 });
              delay (1, 0.5f);
              reverb (0.5f, 0.5f);
          },
          9.965784 + 3.6 },
    };
    for (auto& c : cases)
    {
        c.setUp();
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.tail, 1e-4) << c.name;
    }

    // An On value just under one half counts as off.
    onlySlotsOn ({});
    delay (1, 0.5f);
    // Stored directly, so the tail calculation meets exactly 0.49.
    processor.getPart (0)->patch[processor.getPart (0)->patch.indexOf ("fxSlot1On")].store (0.49f);
    EXPECT_NEAR (processor.getTailLengthSeconds(), 0.1, 1e-6);
}
