/*
 * Tests how a part turns the MIDI of a block into voice ops, and what those ops do to its voices.
 * Most cases call partChunkEvents on a run and read the ops it leaves in run.ops. The bend and
 * all-sound-off cases go through intakeDirect instead, whose effect shows in the pool's slots. A
 * run handles the events at its pos, so a test that wants later events moves pos on itself, and
 * opCount keeps growing over the calls. Volume, expression and the soft pedal are read back from
 * the engine, not from a part.
 */
#include "support/PartRunRig.h"

namespace
{
using Op = SynthEngine::VoiceOp;

struct MidiIntakeTest : ::testing::Test
{
    PartRunRig::Rig rig;

    void SetUp() override
    {
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        {
            rig.plainSound (p);
            rig.refresh (p);
        }
    }

    // Every op part p queues for the events at sample 0.
    std::vector<Op> queued (int p, const juce::MidiBuffer& midi, bool mpe)
    {
        auto& run = rig.run (p, 64, &midi);
        // Has to be set before the events are taken, since the same channel gives other ops with
        // MPE on.
        run.fx.mpeOn = mpe;
        rig.engine.partChunkEvents (run);
        // Copied out, so the caller holds the ops of this call whatever the rig runs next.
        return { run.ops, run.ops + run.opCount };
    }
};

TEST_F (MidiIntakeTest, NotesAreRoutedByChannelAndMpe)
{
    struct Case
    {
        bool mpe;
        int channel;
        int part;
        int kind;
    };
    // Without MPE, channel n plays part n - 1. With MPE, part 0 takes all three channels: channel
    // 1 still makes plain notes, while channels 3 and 5 make per-channel ones.
    const Case cases[] = {
        { false, 1, 0, Op::NoteOn }, { false, 3, 2, Op::NoteOn },   { false, 5, 4, Op::NoteOn },
        { true, 1, 0, Op::NoteOn },  { true, 3, 0, Op::MpeNoteOn }, { true, 5, 0, Op::MpeNoteOn },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mpe ? "MPE" : "no MPE") + " channel " + juce::String (c.channel));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (c.channel, 60, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOff (c.channel, 60), 0);
        // The other parts are asked as well, to prove that a note reaches one part and no more.
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        {
            const auto ops = queued (p, midi, c.mpe);
            if (p != c.part)
            {
                EXPECT_TRUE (ops.empty()) << "part " << p;
                continue;
            }
            ASSERT_EQ (ops.size(), 2u);
            EXPECT_EQ (ops[0].kind, c.kind);
            EXPECT_EQ (ops[0].channel, c.channel);
            EXPECT_EQ (ops[0].note, 60);
            EXPECT_NEAR (ops[0].value, 100.0f / 127.0f, 1e-6f);
            EXPECT_EQ (ops[1].kind, c.kind == Op::NoteOn ? Op::NoteOff : Op::MpeNoteOff);
        }
    }
}

TEST_F (MidiIntakeTest, MpeBendMovesOnlyItsChannelsSlotAndMasterBendMovesEveryVoice)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (4, 64, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (3, 16383), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 10);
    auto& run = rig.run (0, 64, &midi);
    run.fx.mpeOn = true;
    run.fx.bendRange = 2.0f;
    auto& pool = rig.pool (0);

    // Takes the two notes and the channel 3 bend at sample 0. The notes come first in the buffer,
    // so the bend finds a slot already on its channel.
    rig.intakeDirect (run);
    int bent = -1;
    for (int s = 0; s < VoicePool::kSlots; ++s)
    {
        if (pool.slots[s].channel == 3)
        {
            // Fails if a second slot carries channel 3.
            EXPECT_EQ (bent, -1);
            bent = s;
            // The wheel is centred on 8192, so 16383 is 8191/8192 of the way up: 48 * 0.99988 =
            // 47.994 semitones. The bendRange of 2 plays no part here.
            EXPECT_NEAR (pool.slots[s].voice.pitchBend, 47.994f, 1e-3f);
        }
        else
        {
            EXPECT_EQ (pool.slots[s].voice.pitchBend, 0.0f) << "slot " << s;
        }
    }
    ASSERT_GE (bent, 0);
    EXPECT_EQ (pool.slots[bent].note, 60);

    run.pos = 10;
    rig.intakeDirect (run);
    // The master bend uses bendRange, giving about 1.99976, and it replaces the slot's own 47.994
    // instead of adding to it. Slots without a note get it too.
    for (const auto& slot : pool.slots)
        EXPECT_NEAR (slot.voice.pitchBend, 2.0f * 8191.0f / 8192.0f, 1e-6f);
}

TEST_F (MidiIntakeTest, ControllersSetTheInstrumentWideState)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 64), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 32), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 67, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 121, 0), 5);
    auto& run = rig.run (0, 64, &midi);

    rig.engine.partChunkEvents (run);
    // Volume, expression and the pedal change engine state without queuing an op, so the note is
    // alone.
    ASSERT_EQ (run.opCount, 1);
    // Velocity 127 alone would give 1.0; the pedal, pressed earlier at the same sample, brings it
    // to 0.6.
    EXPECT_NEAR (run.ops[0].value, 0.6f, 1e-6f) << "soft pedal";
    EXPECT_NEAR (rig.engine.getMidiVolume(), 64.0f / 127.0f, 1e-7f);
    EXPECT_NEAR (rig.engine.getMidiExpression(), 32.0f / 127.0f, 1e-7f);

    run.pos = 5;
    rig.engine.partChunkEvents (run);
    // The second call appends to the same run, so the reset lands at index 1.
    ASSERT_EQ (run.opCount, 2);
    EXPECT_EQ (run.ops[1].kind, Op::ResetControllers);
    EXPECT_EQ (rig.engine.getMidiExpression(), 1.0f);
    EXPECT_FALSE (rig.engine.isSoftPedalDown());
    EXPECT_NEAR (rig.engine.getMidiVolume(), 64.0f / 127.0f, 1e-7f) << "volume stays";
}

TEST_F (MidiIntakeTest, LearnedControllerStillActsAndAlsoMakesALearnOp)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 0);

    const auto before = queued (0, midi, false);
    ASSERT_EQ (before.size(), 1u) << "no learn op while nothing is bound or armed";
    EXPECT_EQ (before[0].kind, Op::ModWheel);

    rig.learn.bind (7);
    const auto ops = queued (0, midi, false);
    EXPECT_NEAR (rig.engine.getMidiVolume(), 100.0f / 127.0f, 1e-7f);
    ASSERT_EQ (ops.size(), 2u);
    EXPECT_EQ (ops[0].kind, Op::LearnCC);
    EXPECT_EQ (ops[0].note, 7);
    // A learn op carries the raw controller value, not one scaled by 127.
    EXPECT_EQ (ops[0].value, 100.0f);
    EXPECT_EQ (ops[1].kind, Op::ModWheel);
}

TEST_F (MidiIntakeTest, ChunkEndsAtTheNextEventTheBlockEndOrTheLongestChunk)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 10), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 30), 10);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 40), 50);
    auto& run = rig.run (0, 70, &midi);

    struct Step
    {
        int pos, length, opsAfter;
    };
    // From 0 the next event is 10 away. From 10 it is 40 away, so the limit of 32 cuts the chunk,
    // and both events at 10 are queued. From 42 the event at 50 ends it after 8 with nothing new
    // queued, and from 50 the block end at 70 leaves 20.
    const Step steps[] = { { 0, 10, 1 }, { 10, 32, 3 }, { 42, 8, 3 }, { 50, 20, 4 } };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.pos);
        run.pos = s.pos;
        EXPECT_EQ (rig.engine.partChunkEvents (run), s.length);
        EXPECT_EQ (run.opCount, s.opsAfter);
    }
}

TEST_F (MidiIntakeTest, SysExAndLongMessagesAreSkippedInPlace)
{
    juce::MidiBuffer midi;
    const juce::uint8 sysex[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 0);
    // Shares the sample with the SysEx, so skipping that message must not end the reading.
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, (juce::uint8) 90), 0);
    const auto ops = queued (0, midi, false);
    ASSERT_EQ (ops.size(), 1u);
    EXPECT_EQ (ops[0].note, 61);
}

TEST_F (MidiIntakeTest, OpsBeyondTheQueueAreDropped)
{
    juce::MidiBuffer midi;
    // All 300 fall on one sample and would make one op each, so a single call meets the limit: 256
    // stay and 44 are dropped.
    for (int i = 0; i < 300; ++i)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, i % 128), 0);
    const auto ops = queued (0, midi, false);
    EXPECT_EQ (ops.size(), 256u);
}

TEST_F (MidiIntakeTest, AllSoundOffStopsEverySlotAtOnce)
{
    rig.set (0, "engine", 1.0f); // FM, so its operator envelopes run
    rig.refresh (0);
    auto& pool = rig.pool (0);
    for (int i = 0; i < 5; ++i)
        rig.engine.applyVoiceOp (rig.part (0), PartRunRig::op (Op::NoteOn, 60 + i, 0.8f));
    float bus[256] {};
    // Renders once so the envelopes are running before the stop.
    pool.renderPhase1 (64, bus);

    int fmRunning = 0;
    for (const auto& slot : pool.slots)
        for (const auto& fmOp : slot.voice.fm.ops)
            fmRunning += fmOp.env.stage != EnvelopeADSR::idle ? 1 : 0;
    // Without a running operator the check on them at the end would prove nothing.
    ASSERT_GT (fmRunning, 0);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
    auto& run = rig.run (0, 64, &midi);
    rig.intakeDirect (run);

    for (const auto& slot : pool.slots)
    {
        EXPECT_EQ (slot.note, -1);
        EXPECT_FALSE (slot.keyDown);
        EXPECT_TRUE (slot.voice.heldNotes.empty());
        // These three must be cut dead, with no release tail left in level.
        for (const auto* env : { &slot.voice.ampEnv, &slot.voice.filterEnv, &slot.voice.env3 })
        {
            EXPECT_EQ (env->stage, EnvelopeADSR::idle);
            EXPECT_EQ (env->level, 0.0f);
        }
        // Operator envelopes may still be in release, yet the slot must no longer count as
        // sounding.
        for (const auto& fmOp : slot.voice.fm.ops)
            EXPECT_TRUE (fmOp.env.stage == EnvelopeADSR::idle || fmOp.env.stage == EnvelopeADSR::releaseStage);
    }
    EXPECT_EQ (pool.soundingCount(), 0);
}
} // namespace
