/*
 * Checks how the engine cuts a block into rounds, windows and plans by reading its test counters
 * around a render. A rig is brought into the wanted state, a Counting object clears and enables
 * the counters, and the render under test follows. Anything rendered before Counting is created is
 * left out of the counts.
 */
#include "support/EngineRig.h"

#include <set>

namespace
{
using EngineRig::Rig;
using Stats = SynthEngine::RoundStats;

// Clears the shared counters, then switches counting on; leaving the scope switches it off, also
// after a failed assert. The counters are shared, so two of these must not overlap: the second
// would clear the first one's counts and stop them when it ends.
struct Counting
{
    Stats& stats = SynthEngine::roundStatsForTests();
    Counting()
    {
        for (auto* field : { &stats.rounds, &stats.largestRound, &stats.windows, &stats.plans, &stats.directRounds })
            field->store (0);
        stats.enabled.store (true);
    }
    ~Counting() { stats.enabled.store (false); }
};

juce::MidiMessage on (int channel, int note)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100);
}

TEST (Rounds, SustainedChordOfOnePartIsSixteenRoundsInOneWindow)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 512);
    rig.fixture (0);
    rig.render (1,
                [] (int, juce::MidiBuffer& midi)
                {
                    for (int note : { 60, 64, 67 })
                        midi.addEvent (on (1, note), 0);
                });
    Counting counting;
    rig.render (1);
    // 512 samples in chunks of 32 make 16 rounds. One part gives one job per round, and three
    // voices do not add more.
    EXPECT_EQ (counting.stats.rounds.load(), 16);
    EXPECT_EQ (counting.stats.largestRound.load(), 1);
    EXPECT_EQ (counting.stats.windows.load(), 1);
    EXPECT_EQ (counting.stats.plans.load(), 1);
    EXPECT_EQ (counting.stats.directRounds.load(), 0);
}

// Part 2's note-on at sample 100 cuts its chunk from 96 at 100 and opens a window of its own.
TEST (Rounds, NoteOnMidBlockEndsTheChunkAndStartsAWindow)
{
    Rig rig;
    rig.layout (false, false, { 1, 2 });
    rig.host (CQ7IDs::partOutputParamIds()[0], 1.0f);
    rig.host (CQ7IDs::partOutputParamIds()[1], 2.0f);
    rig.prepare (48000.0, 512);
    rig.fixture (0);
    rig.fixture (1);
    // With no attack time the new note is audible from its first sample, so the test can ask for
    // sample 100 exactly.
    rig.patch (1, "aEnvA", 0.0f);
    rig.note (1, 60, 1);

    Counting counting;
    const auto out = rig.render (1, [] (int, juce::MidiBuffer& midi) { midi.addEvent (on (2, 72), 100); });
    EXPECT_EQ (counting.stats.windows.load(), 2);
    // Sixteen chunks of 32, with the one from 96 to 128 cut in two, give 17.
    EXPECT_EQ (counting.stats.rounds.load(), 17); // part 2: ..., 96..100, 100..128, ...
    const auto& part2 = out.parts[2];
    EXPECT_EQ (EngineRig::peak (part2, 0, 100), 0.0f);
    EXPECT_EQ (EngineRig::firstAbove (part2, 0.0f), 100);
    EXPECT_GT (EngineRig::peak (out.parts[0]), 0.0f);
}

TEST (Rounds, ThreeHundredNoteOnsAtOneSampleGoThroughADirectRoundInOrder)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 512);
    rig.fixture (0);
    Counting counting;
    rig.render (1,
                [] (int, juce::MidiBuffer& midi)
                {
                    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 0), 0);
                    for (int k = 0; k < 300; ++k)
                        midi.addEvent (on (1, 20 + k % 100), 64);
                });
    EXPECT_EQ (counting.stats.directRounds.load(), 1);
    EXPECT_GE (counting.stats.plans.load(), 2); // the rounds before 64, then the rest
    // Applied in order, the held notes are the latest ones, up to the last note sent.
    std::set<int> notes;
    for (const auto& slot : rig.engine.getPart (0)->pool.slots)
        if (slot.note >= 0)
            notes.insert (slot.note);
    ASSERT_FALSE (notes.empty());
    EXPECT_EQ (*notes.rbegin(), 119);
    EXPECT_GE (*notes.begin(), 104);
    // Notes 20 to 119 are sent three times, ending on 119. A lowest held note of 104 requires 119
    // - 104 + 1 = 16 different notes, so a gap would show as a smaller set.
    EXPECT_EQ ((int) notes.size(), 119 - *notes.begin() + 1);
}

TEST (Rounds, LongBlockNeedsMoreThanOnePlan)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 16384);
    rig.fixture (0);
    Counting counting;
    const auto out = rig.note (1);
    // 16384 / 32 is 512 rounds, more than one plan takes. Sound after sample 16000 shows that the
    // second plan was rendered too.
    EXPECT_EQ (counting.stats.rounds.load(), 16384 / 32);
    EXPECT_EQ (counting.stats.plans.load(), 2);
    EXPECT_GT (EngineRig::peak (out.left, 16000), 0.0f);
}
} // namespace
