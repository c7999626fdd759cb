/*
 * Drives a processor's applyAISound with hand-built parameter sets and checks what it leaves
 * behind in the patch values, the undo history, the published generation, the morph and the switch
 * fade. The third argument picks the path: true replaces the sound, starting from the defaults,
 * and false refines it, changing the named values and letting the continuous ones glide to their
 * targets. Time comes from a clock that the tests pin, so a morph moves on when a test sets a
 * later time and calls the ramp's timer callback by hand. That clock is shared between tests, and
 * the fixture resets it at the end of each one.
 */
#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"
#include "params/CQ7IDs.h"
#include "support/InstrumentDefaults.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Values = std::map<juce::String, float>;
using CQ7Test::InstrumentDefaults;

// Members are built in the order declared and destroyed in reverse, so the processor is created
// after the temporary home and JUCE's initialiser, and is gone before either of them. Keep that
// order when adding members.
struct ApplySound : ::testing::Test
{
    CQ7Test::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> owner = std::make_unique<CaldrixAudioProcessor>();
    // Bound to the object behind owner, which must therefore be declared above it and never be
    // reset during a test.
    CaldrixAudioProcessor& processor = *owner;

    // The clock value is static, so without this a time pinned by one test would carry over into
    // the next. The body runs before the members are destroyed, so the processor is torn down with
    // the clock already at 0.
    ~ApplySound() override { CQ7Clock::setNowForTests (0); }

    // Parts count from 0 here, so n = 0 is what the row texts call part 1.
    SynthPart& part (int n = 0) { return *processor.getPart (n); }
    Values sound (int n = 0) { return AIParameterSet::captureSoundFrom (processor, n, {}).values; }
    float value (const juce::String& id, int n = 0) { return processor.getPatchValue (n, id, -99.0f); }
    const PromptHistory& history (int n = 0) { return processor.getHistory (n); }

    // Takes the map by value: a caller passing a named map keeps its own copy, which lets one row
    // be applied twice.
    static AIParameterSet set (Values values, const juce::String& name = "Named")
    {
        AIParameterSet s;
        s.values = std::move (values);
        s.suggestedName = name;
        return s;
    }

    // One block of a host that keeps time with the pinned clock.
    static void blockAt (CaldrixAudioProcessor& p, std::uint32_t ms, int note = -1)
    {
        // The time is set before the block is processed, so the processor sees the block arrive at
        // ms.
        CQ7Clock::setNowForTests (ms);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        if (note >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
    }
};
} // namespace

TEST_F (ApplySound, NothingOfThePatchNamedChangesNothing)
{
    processor.setPatchValue (0, "filterCutoff", 700.0f);
    processor.beginManualEdit(); // an open gesture whose snapshot must survive
    // Set after the edits above, so the later check compares against a known state whatever those
    // edits did to it.
    processor.setStartupSoundStateForTests (CaldrixAudioProcessor::startupNone);
    const auto before = sound();
    // Read once the setup is done; from here on a single publish would make the comparison fail.
    const auto generation = part().handoff.getPublishedGeneration();

    // Names outside the patch, alone or together, an unknown name, and no names: each leaves
    // nothing to apply.
    const Values rows[] = { { { "masterVolume", -6.0f } },
                            { { "part1Level", -3.0f }, { "hostBypass", 1.0f } },
                            { { "noSuchParameter", 1.0f } },
                            {} };
    for (auto& values : rows)
    {
        // Both paths must refuse the set, replace first and then refine.
        EXPECT_FALSE (processor.applyAISound (set (values), true));
        EXPECT_FALSE (processor.applyAISound (set (values), false));
    }
    EXPECT_EQ (sound(), before);
    EXPECT_EQ (part().handoff.getPublishedGeneration(), generation);
    EXPECT_EQ (history().size(), 0);
    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupNone);
    EXPECT_EQ (processor.getParameterTree().getParameter ("masterVolume")->getValue(),
               processor.getParameterTree().getParameter ("masterVolume")->getDefaultValue());

    // The gesture still ends in its two entries: the snapshot was kept.
    processor.setPatchValue (0, "filterCutoff", 900.0f);
    // The first entry must hold the cutoff of 700 from when the gesture began, not the 900 set
    // just before its end.
    processor.endManualEdit();
    ASSERT_EQ (history().size(), 2);
    EXPECT_EQ (history().at (0).values, before);
}

TEST_F (ApplySound, ReplaceStartsFromTheDefaults)
{
    // A sound that differs from the defaults everywhere the set is silent.
    processor.setPatchValue (0, "filterCutoff", 500.0f);
    processor.setPatchValue (0, "fxSlot2", 5.0f);    // compressor
    processor.setPatchValue (0, "fxSlot2P1", 0.25f); // its threshold
    processor.setPatchValue (0, "fxSlot6", 2.0f);
    const auto before = sound();
    const auto generation = part().handoff.getPublishedGeneration();
    const int changes = processor.getChangeCounter();

    // Covers one rule per entry: kind 12 is limited to 8, a resonance of 7 to the end of its
    // range, the NaN leaves aEnvA at its default, and masterVolume is skipped because it is not
    // part of the patch.
    ASSERT_TRUE (processor.applyAISound (set ({ { "engine", 1.0f },
                                                { "fxSlot2", 3.0f },    // reverb
                                                { "fxSlot2P2", 0.9f },  // its size
                                                { "fxSlot4", 12.0f },   // beyond the kinds
                                                { "filterReso", 7.0f }, // beyond its range
                                                { "aEnvA", std::nanf ("") },
                                                { "masterVolume", -20.0f } },
                                              "Replaced"),
                                         true));

    auto expected = InstrumentDefaults::get().patch;
    // Slots count from 0, so (1, 3) means fxSlot2 holding kind 3. Its unnamed controls take the
    // defaults of the new kind, so the 0.25 set for the compressor must not survive.
    for (auto& [id, v] : InstrumentDefaults::slotFrameDefaults (1, 3))
        expected[id] = v;
    for (auto& [id, v] : InstrumentDefaults::slotFrameDefaults (3, 8))
        expected[id] = v;
    // Named values go in after the slot defaults, which would otherwise overwrite fxSlot2P2.
    expected["engine"] = 1.0f;
    expected["fxSlot2"] = 3.0f;
    expected["fxSlot2P2"] = 0.9f;
    expected["fxSlot4"] = 8.0f;
    expected["filterReso"] = processor.findPatchParameter ("filterReso")->getNormalisableRange().end;
    EXPECT_EQ (sound(), expected);
    // Index 3 is fxSlot4, and it must hold the limited kind 8, not the 12 that was asked for.
    EXPECT_EQ (part().fxSyncedKinds[3], 8);
    EXPECT_EQ (part().fxSyncedKinds[1], 3);
    EXPECT_EQ (part().handoff.getPublishedGeneration(), generation + 1); // one publish for all of it
    EXPECT_GT (processor.getChangeCounter(), changes);
    EXPECT_TRUE (part().assigned.load());
    EXPECT_EQ (processor.getStartupSoundState(), CaldrixAudioProcessor::startupChanged);
    EXPECT_EQ (processor.getParameterTree().getRawParameterValue ("masterVolume")->load(),
               InstrumentDefaults::get().host.at ("masterVolume"));

    ASSERT_EQ (history().size(), 2);
    EXPECT_EQ (history().at (0).label, "pre-preset");
    EXPECT_EQ (history().at (0).values, before);
    EXPECT_EQ (history().at (1).label, "Replaced");
    EXPECT_EQ (history().at (1).values, expected);
    EXPECT_EQ (history().getCursor(), 1);

    // Steps from entry 1 back to entry 0, the sound captured before the replace.
    processor.undo();
    EXPECT_EQ (sound(), before);
}

TEST_F (ApplySound, TheEditedPartAsItStoodAtTheStart)
{
    processor.setEditedPart (5);
    // No part is given, so the set goes to the edited part, 5, and part 0 keeps its defaults.
    ASSERT_TRUE (processor.applyAISound (set ({ { "engine", 2.0f } }), true));
    EXPECT_EQ (value ("engine", 5), 2.0f);
    EXPECT_EQ (value ("engine", 0), InstrumentDefaults::get().patch.at ("engine"));
    EXPECT_TRUE (part (5).assigned.load());
    EXPECT_FALSE (part (0).assigned.load());
    EXPECT_EQ (history (5).size(), 2);
    EXPECT_EQ (history (0).size(), 0);
}

// A reply goes to the part that asked, however often the edited part moves meanwhile: its values,
// both history entries and every morph step; the edited part is left as it was.
TEST_F (ApplySound, TheNamedPartWhicheverIsEdited)
{
    // Start time of the morph below, which lasts 500 ms: 60250 is halfway and 60500 the end.
    CQ7Clock::setNowForTests (60000);
    const auto defaults = InstrumentDefaults::get().patch;
    const float cutoff0 = defaults.at ("filterCutoff");
    processor.setEditedPart (2);

    // Being a replace, this also puts part 7's cutoff at its default, which is why cutoff0 is the
    // morph's starting point.
    ASSERT_TRUE (processor.applyAISound (set ({ { "engine", 4.0f } }, "First"), true, 7));
    EXPECT_EQ (value ("engine", 7), 4.0f);
    EXPECT_EQ (value ("engine", 2), defaults.at ("engine"));
    EXPECT_TRUE (part (7).assigned.load());
    EXPECT_FALSE (part (2).assigned.load());
    ASSERT_EQ (history (7).size(), 2);
    EXPECT_EQ (history (7).at (1).label, "First");
    EXPECT_EQ (history (2).size(), 0);

    const auto otherBefore = sound (2);
    ASSERT_TRUE (
        processor.applyAISound (set ({ { "filterCutoff", 300.0f }, { "filterType", 3.0f } }, "Darker"), false, 7));
    EXPECT_EQ (value ("filterType", 7), 3.0f);
    // Its "pre-preset" is the sound the first apply named, so only the new entry is added.
    ASSERT_EQ (history (7).size(), 3);
    // History stores the target at once, while the live cutoff is still on its way there.
    EXPECT_EQ (history (7).at (2).label, "Darker");
    EXPECT_EQ (history (7).at (2).values.at ("filterCutoff"), processor.snapPatchValue ("filterCutoff", 300.0f));

    auto& ramp = processor.getParameterRamp();
    // The edited part moves before each tick, so a ramp that wrote to the edited part instead of
    // part 7 would be caught in part 11 or part 2.
    processor.setEditedPart (11);
    CQ7Clock::setNowForTests (60250);
    ramp.timerCallback();
    EXPECT_NEAR (value ("filterCutoff", 7),
                 processor.snapPatchValue ("filterCutoff", cutoff0 + (300.0f - cutoff0) * 0.5f), 0.01f);
    processor.setEditedPart (2);
    CQ7Clock::setNowForTests (60500);
    ramp.timerCallback();
    EXPECT_EQ (value ("filterCutoff", 7), processor.snapPatchValue ("filterCutoff", 300.0f));
    EXPECT_FALSE (ramp.isRunning());

    EXPECT_EQ (sound (2), otherBefore);
    // Part 12 is not touched in this test, so it serves as the reference for an unchanged part.
    EXPECT_EQ (sound (11), AIParameterSet::captureSoundFrom (processor, 12, {}).values);
    EXPECT_EQ (history (2).size(), 0);
    EXPECT_EQ (history (11).size(), 0);

    EXPECT_FALSE (processor.applyAISound (set ({ { "engine", 1.0f } }), true, 16));
    EXPECT_FALSE (processor.applyAISound (set ({ { "engine", 1.0f } }), true, -1));
}

TEST_F (ApplySound, SwitchFadeOnlyWhereAClickCouldBeHeard)
{
    enum Setup
    {
        playing,
        offline,
        silent,
        beforeFirstBlock,
        unassigned,
        stalled
    };
    const struct
    {
        const char* what;
        Setup setup;
        bool fades;
    } rows[] = {
        { "a sounding part in real time", playing, true },
        { "rendering offline", offline, false },
        { "a silent part", silent, false },
        { "before the first block", beforeFirstBlock, false },
        { "an empty part", unassigned, false },
        { "blocks stopped a second ago", stalled, false },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // A new processor per row, so that blocks, requests and pending fades from one row cannot
        // affect the next.
        auto fresh = std::make_unique<CaldrixAudioProcessor>();
        auto& p = *fresh;
        auto& synthPart = *p.getPart (0);
        // Full sustain keeps the held note sounding through the blocks that follow.
        ASSERT_TRUE (p.applyAISound (set ({ { "engine", 0.0f }, { "aEnvS", 1.0f } }), true)); // assigns part 1
        p.setNonRealtime (row.setup == offline);
        p.prepareToPlay (48000.0, 512);
        // Has to come after the apply above, which marks the part as assigned.
        if (row.setup == unassigned)
            synthPart.assigned.store (false);
        std::uint32_t ms = 100000;
        // Eight blocks, 10 ms apart, at 100000 to 100070, leaving ms at 100080. Note 60 is sent in
        // the first block alone, and not at all in the silent row.
        if (row.setup != beforeFirstBlock)
            for (int b = 0; b < 8; ++b, ms += 10)
                blockAt (p, ms, row.setup == silent || b > 0 ? -1 : 60);
        if (row.setup == stalled)
            ms += 1000;
        // Normally 10 ms after the last block. In the stalled row it is 101080, so 1010 ms have
        // passed and no fade is expected although the note was never released.
        CQ7Clock::setNowForTests (ms);

        const auto request = synthPart.switchRequest.load();
        ASSERT_TRUE (p.applyAISound (set ({ { "engine", 1.0f } }), true));
        EXPECT_EQ (synthPart.switchRequest.load(), row.fades ? request + 1 : request);
        // Holds with or without a fade: the switch generation follows the newest publish.
        EXPECT_EQ (synthPart.switchGeneration.load(), synthPart.handoff.getPublishedGeneration());
        if (! row.fades)
            continue;

        // While that fade waits: no second request, the target moves to the newer sound.
        EXPECT_TRUE (synthPart.switchPending());
        // No block has run since the first request, so it is still pending when this newer sound
        // arrives.
        ASSERT_TRUE (p.applyAISound (set ({ { "engine", 2.0f } }), true));
        EXPECT_EQ (synthPart.switchRequest.load(), request + 1);
        EXPECT_EQ (synthPart.switchGeneration.load(), synthPart.handoff.getPublishedGeneration());
        // The fade advances as blocks are processed; these eight, 4096 samples, must be enough to
        // finish it.
        for (int b = 0; b < 8; ++b, ms += 10)
            blockAt (p, ms);
        EXPECT_FALSE (synthPart.switchPending());
        EXPECT_EQ (p.getPatchValue (0, "engine"), 2.0f);
    }
}

TEST_F (ApplySound, RefineJumpsStepsAndMorphsTheRest)
{
    CQ7Clock::setNowForTests (50000);
    const auto defaults = InstrumentDefaults::get().patch;
    const float cutoff0 = defaults.at ("filterCutoff");
    // Slot index 4 is fxSlot5, and kind 3 is the reverb.
    const float reverbSize = InstrumentDefaults::slotFrameDefaults (4, 3).at ("fxSlot5P2");
    processor.setPatchValue (0, "osc1Tune", 5.0f); // not named: stays
    const auto before = sound();

    // filterType, the slot's kind and its mode are choices and jump at once. Cutoff and reverb
    // size wait for the ramp, so before the first tick they still read their starting values.
    ASSERT_TRUE (processor.applyAISound (set ({ { "filterType", 4.0f },
                                                { "filterCutoff", 1000.0f },
                                                { "fxSlot5", 3.0f },   // reverb, from none
                                                { "fxSlot5P1", 0.0f }, // its mode: a choice
                                                { "fxSlot5P2", 0.9f }, // its size: continuous
                                                { "filterReso", 9.0f } },
                                              "Refined"),
                                         false));
    auto& ramp = processor.getParameterRamp();
    EXPECT_TRUE (ramp.isRunning());
    EXPECT_EQ (value ("filterType"), 4.0f);
    EXPECT_EQ (value ("fxSlot5"), 3.0f);
    EXPECT_EQ (value ("fxSlot5P1"), 0.0f);
    EXPECT_EQ (value ("fxSlot5P2"), reverbSize); // the new kind's default, then the morph
    EXPECT_EQ (value ("fxSlot5P3"), InstrumentDefaults::slotFrameDefaults (4, 3).at ("fxSlot5P3"));
    EXPECT_EQ (value ("filterCutoff"), cutoff0);
    EXPECT_EQ (value ("osc1Tune"), 5.0f);
    EXPECT_TRUE (part().assigned.load());

    ASSERT_EQ (history().size(), 2);
    EXPECT_EQ (history().at (0).values, before);
    EXPECT_EQ (history().at (1).values.at ("filterCutoff"), processor.snapPatchValue ("filterCutoff", 1000.0f));
    EXPECT_EQ (history().at (1).values.at ("filterReso"), 1.0f); // the snapped value
    EXPECT_EQ (history().at (1).values.at ("osc1Tune"), 5.0f);

    // 250 of the morph's 500 ms, so each gliding value should stand midway between start and
    // target.
    CQ7Clock::setNowForTests (50250);
    ramp.timerCallback();
    const float halfway = value ("filterCutoff");
    EXPECT_NEAR (halfway, processor.snapPatchValue ("filterCutoff", cutoff0 + (1000.0f - cutoff0) * 0.5f), 0.01f);
    EXPECT_NEAR (value ("fxSlot5P2"), reverbSize + (0.9f - reverbSize) * 0.5f, 1.0e-4f);

    // A second refine stops the first where it stands and morphs on from there.
    ASSERT_TRUE (processor.applyAISound (set ({ { "filterCutoff", 2000.0f } }), false));
    EXPECT_EQ (value ("filterCutoff"), halfway);
    // The second morph began at 50250, so this is its halfway point, although the first would have
    // ended here.
    CQ7Clock::setNowForTests (50500);
    ramp.timerCallback();
    EXPECT_NEAR (value ("filterCutoff"),
                 processor.snapPatchValue ("filterCutoff", halfway + (2000.0f - halfway) * 0.5f), 0.01f);
    // The second set does not name the reverb size, so it stays at the midpoint reached at 50250
    // and never gets to 0.9.
    EXPECT_NEAR (value ("fxSlot5P2"), reverbSize + (0.9f - reverbSize) * 0.5f, 1.0e-4f); // dropped mid-way
    CQ7Clock::setNowForTests (50750);
    ramp.timerCallback();
    EXPECT_EQ (value ("filterCutoff"), processor.snapPatchValue ("filterCutoff", 2000.0f));
    EXPECT_FALSE (ramp.isRunning());

    // A replace cancels a running morph where it stands.
    ASSERT_TRUE (processor.applyAISound (set ({ { "filterCutoff", 300.0f } }), false));
    // Without a morph under way here, the last check would pass without proving anything.
    ASSERT_TRUE (ramp.isRunning());
    ASSERT_TRUE (processor.applyAISound (set ({ { "engine", 1.0f } }), true));
    EXPECT_FALSE (ramp.isRunning());
}

TEST_F (ApplySound, TwoEqualReplacesAddNoEntry)
{
    const auto replaced = set ({ { "engine", 1.0f }, { "filterCutoff", 900.0f } });
    ASSERT_TRUE (processor.applyAISound (replaced, true));
    ASSERT_TRUE (processor.applyAISound (replaced, true));
    // The first replace adds "pre-preset" and "Named". The second finds the current sound equal to
    // the newest entry and its result equal too, so neither is added again.
    EXPECT_EQ (history().size(), 2);
    EXPECT_EQ (history().getCursor(), 1);
    EXPECT_EQ (history().at (1).label, "Named");
}
