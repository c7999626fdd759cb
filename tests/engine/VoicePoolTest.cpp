/*
 * Checks how a pool hands notes to voice slots, strikes them again, steals them and lets them go,
 * and how the engine keeps the voices of several parts within one limit. The fixture gives four
 * parts a plain sound; a test then changes parameters and refreshes the part before the pool plays
 * by them. Notes go straight to a pool, or through the engine's voice ops where the shared limit
 * matters. A slot's note turns -1 on release while its envelope may still sound, so tests read
 * both.
 */
#include "support/PartRunRig.h"

#include <set>

namespace
{
using PartRunRig::op;
using Op = SynthEngine::VoiceOp;

struct VoicePoolFixture : ::testing::Test
{
    PartRunRig::Rig rig;
    float bus[CQ7Limits::kMaxChunkSamples] {};

    void SetUp() override
    {
        for (int p = 0; p < 4; ++p)
        {
            rig.plainSound (p);
            rig.refresh (p);
        }
    }

    // Advances the pool's clock by rendering, as chunks do.
    void advance (VoicePool& pool, int samples)
    {
        // Renders in chunks of at most 256 samples: 1440 becomes five of 256 and one of 160.
        while (samples > 0)
        {
            const int n = std::min (samples, 256);
            pool.renderPhase1 (n, bus);
            samples -= n;
        }
    }
};

using VoicePoolTest = VoicePoolFixture;

TEST_F (VoicePoolTest, RetriggerGuardTakesOnlyTheLateNoteOffOfTheEarlierInstance)
{
    struct Case
    {
        int offSamples;
        bool firstReleases;
    };
    // The guard spans 20 ms, 1920 samples at 96 kHz as the last test expects, so the first offset
    // falls inside it and the second beyond it.
    const Case cases[] = { { 240, false }, { 1440, true } }; // 5 ms and 30 ms at 48 kHz

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.offSamples);
        auto& pool = rig.pool (0);
        pool.reset (48000.0);
        rig.refresh (0);
        pool.noteOn (60, 0.8f);
        pool.noteOn (60, 0.8f);
        ASSERT_EQ (pool.slots[0].note, 60);
        ASSERT_EQ (pool.slots[1].note, -1) << "the same note retriggers its slot";
        advance (pool, c.offSamples);

        pool.noteOff (60);
        if (c.firstReleases)
        {
            EXPECT_EQ (pool.slots[0].note, -1);
            EXPECT_EQ (pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::releaseStage);
        }
        else
        {
            // Inside the guard the note-off counts as the earlier strike's: the slot keeps its
            // note and envelope. Clearing the retriggered flag means just one note-off is held
            // back, so the next one releases.
            EXPECT_EQ (pool.slots[0].note, 60);
            EXPECT_FALSE (pool.slots[0].keyDown);
            EXPECT_FALSE (pool.slots[0].retriggered);
            EXPECT_NE (pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::releaseStage);
        }

        // Ends the held note in the first case; in the second the slot is already released and
        // must stay so.
        pool.noteOff (60);
        EXPECT_EQ (pool.slots[0].note, -1);
        EXPECT_EQ (pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::releaseStage);
        for (int s = 1; s < VoicePool::kSlots; ++s)
            EXPECT_EQ (pool.slots[s].voice.ampEnv.stage, EnvelopeADSR::idle);
    }
}

TEST_F (VoicePoolTest, StealingPicksByModeWithTheLowerSlotWinningTies)
{
    struct Case
    {
        const char* name;
        int mode;
        float velocities[4];
        int notes[4];
        int releaseNote; // released before the new note; -1 none
        int expectedSlot;
    };
    // Slots fill in order, so slot 0 is the oldest. The two 0.3 velocities tie in slots 1 and 2,
    // and slot 1 wins. In the last case 72 is released, which leaves 67 in slot 3 as the highest
    // note still held.
    const Case cases[] = {
        { "oldest", 0, { 0.5f, 0.5f, 0.5f, 0.5f }, { 60, 61, 62, 63 }, -1, 0 },
        { "lowest velocity tie", 1, { 0.5f, 0.3f, 0.3f, 0.9f }, { 60, 61, 62, 63 }, -1, 1 },
        { "highest playing note, not the releasing slot", 2, { 0.5f, 0.5f, 0.5f, 0.5f }, { 60, 72, 64, 67 }, 72, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        rig.set (0, "polyVoices", 1.0f); // 4 voices
        rig.set (0, "voiceSteal", (float) c.mode);
        auto& pool = rig.pool (0);
        pool.reset (48000.0);
        rig.refresh (0);
        ASSERT_EQ (pool.voiceCount, 4);
        for (int i = 0; i < 4; ++i)
            pool.noteOn (c.notes[i], c.velocities[i]);
        if (c.releaseNote >= 0)
            pool.noteOff (c.releaseNote);

        // Taken after the release, so a released slot is expected to stay at -1 and not to take
        // the new note.
        int before[4];
        for (int s = 0; s < 4; ++s)
            before[s] = pool.slots[s].note;
        pool.noteOn (40, 0.7f);
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ (pool.slots[s].note, s == c.expectedSlot ? 40 : before[s]) << "slot " << s;
        EXPECT_EQ (pool.slots[4].voice.ampEnv.stage, EnvelopeADSR::idle) << "only usable slots play";
    }
}

TEST_F (VoicePoolTest, RingingStringOfTheSamePitchIsStruckAgain)
{
    struct Case
    {
        float peak;
        int expectedSlot;
    };
    // A peak of exactly 0.001 still counts as ringing; just below it the note goes to a fresh
    // slot.
    const Case cases[] = { { 0.5f, 0 }, { 0.001f, 0 }, { 0.0009f, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.peak);
        rig.set (0, "engine", 2.0f); // Karplus-Strong
        auto& pool = rig.pool (0);
        pool.reset (48000.0);
        rig.refresh (0);
        pool.noteOn (48, 0.8f);
        pool.noteOff (48);
        ASSERT_EQ (pool.slots[0].note, -1);
        ASSERT_NE (pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::idle);
        // Written by hand with no rendering before the next note, so the pool decides on exactly
        // this level.
        pool.slots[0].voice.outputPeak = c.peak;

        pool.noteOn (48, 0.8f);
        EXPECT_EQ (pool.slots[c.expectedSlot].note, 48);
        EXPECT_EQ (pool.slots[1 - c.expectedSlot].note, -1);
    }
}

TEST_F (VoicePoolTest, BudgetFadesTheOldestVoiceOfTheBusiestPartFirst)
{
    rig.engine.setMaxVoices (8);
    for (int p = 0; p < 3; ++p)
        rig.part (p).assigned.store (true);

    // Part 2 (index 1) starts first, so it holds the oldest voice.
    for (int i = 0; i < 4; ++i)
        rig.engine.applyVoiceOp (rig.part (1), op (Op::NoteOn, 50 + i, 0.8f));
    for (int i = 0; i < 4; ++i)
        rig.engine.applyVoiceOp (rig.part (0), op (Op::NoteOn, 60 + i, 0.8f));
    ASSERT_EQ (rig.pool (0).soundingCount() + rig.pool (1).soundingCount(), 8);

    // The ninth voice exceeds the limit of 8. Both full parts sound four voices, so age decides
    // between them.
    rig.engine.applyVoiceOp (rig.part (2), op (Op::NoteOn, 70, 0.8f));

    const auto& faded = rig.pool (1).slots[0];
    EXPECT_TRUE (faded.voice.ampEnv.forcedFade);
    EXPECT_EQ (faded.voice.ampEnv.stage, EnvelopeADSR::releaseStage);
    EXPECT_FLOAT_EQ (faded.voice.ampEnv.releaseSeconds, 0.012f);
    // One-pole coefficient for 12 ms at 48 kHz: 576 samples give about 0.001735.
    EXPECT_NEAR (faded.voice.ampEnv.releaseCoef, 1.0 - std::exp (-1.0 / (0.012 * 48000.0)), 1e-7);
    EXPECT_EQ (faded.note, -1);
    // A fading voice no longer counts as sounding, so the total is 3 + 4 + 1, back at 8.
    EXPECT_EQ (rig.pool (1).soundingCount(), 3);
    EXPECT_EQ (rig.pool (0).soundingCount(), 4);
    EXPECT_EQ (rig.pool (2).slots[0].note, 70);
}

TEST_F (VoicePoolTest, BudgetBelowTheLimitFadesNothingAndABurstFadesADifferentVoiceEachTime)
{
    rig.engine.setMaxVoices (8);
    for (int p = 0; p < 3; ++p)
        rig.part (p).assigned.store (true);
    for (int i = 0; i < 4; ++i)
        rig.engine.applyVoiceOp (rig.part (0), op (Op::NoteOn, 60 + i, 0.8f));
    for (int i = 0; i < 3; ++i)
        rig.engine.applyVoiceOp (rig.part (1), op (Op::NoteOn, 50 + i, 0.8f));

    // Reaches the limit of 8 exactly, which must not fade anything yet.
    rig.engine.applyVoiceOp (rig.part (2), op (Op::NoteOn, 70, 0.8f)); // 7 sounding
    int fading = 0;
    for (int p = 0; p < 3; ++p)
        for (const auto& slot : rig.pool (p).slots)
            fading += slot.voice.ampEnv.forcedFade ? 1 : 0;
    EXPECT_EQ (fading, 0);

    // Holds voices by address, so one chosen twice adds nothing and the size falls behind the
    // count of note-ons. Nothing renders in between, so earlier fades are still under way when the
    // next voice is picked.
    std::set<const SynthVoice*> faded;
    for (int i = 0; i < 4; ++i)
    {
        rig.engine.applyVoiceOp (rig.part (2), op (Op::NoteOn, 80 + i, 0.8f));
        for (int p = 0; p < 3; ++p)
            for (const auto& slot : rig.pool (p).slots)
                if (slot.voice.ampEnv.forcedFade)
                    faded.insert (&slot.voice);
        EXPECT_EQ ((int) faded.size(), i + 1) << "note-on " << i;
    }
}

TEST_F (VoicePoolTest, MonoLegatoNoteOffReturnsToTheOlderKey)
{
    rig.set (0, "polyVoices", 0.0f);
    rig.set (0, "voiceMode", 1.0f);
    auto& pool = rig.pool (0);
    rig.refresh (0);
    ASSERT_TRUE (pool.legato);

    pool.noteOn (60, 0.8f);
    pool.noteOn (64, 0.8f);
    EXPECT_EQ (pool.slots[0].note, 64);
    // Key 60 is still held, so the single voice goes back to it instead of releasing.
    pool.noteOff (64);
    EXPECT_EQ (pool.slots[0].note, 60);
    EXPECT_TRUE (pool.slots[0].keyDown);
    EXPECT_EQ (pool.slots[1].voice.ampEnv.stage, EnvelopeADSR::idle);
}

TEST_F (VoicePoolTest, ResetWithoutARateKeepsTheRateAndGuardsOneSample)
{
    auto& pool = rig.pool (0);
    pool.reset (96000.0);
    EXPECT_EQ (pool.retriggerGuard, 1920u);
    pool.noteOn (60, 0.5f);
    pool.reset (0.0);
    EXPECT_EQ (pool.sampleRate, 96000.0);
    // With no rate given the guard falls to one sample, not zero, while notes and clock are still
    // cleared.
    EXPECT_EQ (pool.retriggerGuard, 1u);
    EXPECT_EQ (pool.slots[0].note, -1);
    EXPECT_EQ (pool.clock, 0u);
}
} // namespace
