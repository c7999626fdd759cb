/*
 * Checks what the engine's per-block set-up hands to a part: gains, mute and solo, synced LFO
 * rates, voice count, arpeggiator and MPE toggles, effect units, and recovery. Tests build their
 * own rig, choose the layout, prepare it, give a part a sound, change one thing through the host
 * or the patch, render a block and then read the engine's state. That order matters, because a
 * change shows up in the part's state once the following block has run. Two probe effect units
 * record what they are handed, while most other checks read the run data, the voices or the
 * rendered audio directly.
 */
#include "support/EngineRig.h"

#include "dsp/fx/FxUnit.h"
#include "dsp/voice/VoiceTestSupport.h"
#include "engine/CQ7EngineStats.h"

#include <cstring>
#include <functional>

namespace
{
using EngineRig::Rig;

// The channel counts from 1, as JUCE expects, so callers holding a zero-based part index add one.
// The fixed velocity of 100 keeps notes comparable between rigs.
juce::MidiMessage on (int channel, int note)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100);
}

TEST (PartSetup, LevelAndPanGainsOfTheBlock)
{
    struct Row
    {
        float levelDb, pan;
        float left, right;
    };
    const float sqrt2 = 1.4142135f;
    // The gains follow a constant-power pan scaled by the square root of two, so the centre gives
    // 1 on both sides. Pan 0.5 sits three quarters of the way across the quarter circle, at 0.375
    // pi, giving about 0.541 left and 1.307 right. The level is 10^(dB/20): -36 dB gives 0.0158,
    // and -80 dB is held to that same value.
    const Row rows[] = {
        { 0.0f, 0.0f, 1.0f, 1.0f },
        { 0.0f, -1.0f, sqrt2, 0.0f },
        { 0.0f, 1.0f, 0.0f, sqrt2 },
        { 0.0f, 0.5f, sqrt2 * std::cos (0.375f * 3.14159265f), sqrt2 * std::sin (0.375f * 3.14159265f) },
        { -36.0f, 0.0f, 0.0158489f, 0.0158489f },
        { -80.0f, 0.0f, 0.0158489f, 0.0158489f }, // the floor is not silence
        { 12.0f, 0.0f, 3.9810717f, 3.9810717f },
        { std::nanf (""), std::nanf (""), 1.0f, 1.0f }, // restored garbage plays at the defaults
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.levelDb << " " << row.pan);
        Rig rig;
        rig.layout (false);
        rig.host (CQ7IDs::partLevelParamIds()[0], row.levelDb);
        rig.host (CQ7IDs::partPanParamIds()[0], row.pan);
        rig.prepare();
        rig.fixture (0);
        rig.note (1);
        const auto& run = rig.engine.getPartRun (0);
        EXPECT_NEAR (run.gainLeft, row.left, 1e-6f);
        EXPECT_NEAR (run.gainRight, row.right, 1e-6f);
        // A centred pan must give identical gains, not merely close ones, so that a mono sound
        // stays exactly mono. The NaN row does not enter here, since NaN compares unequal to zero.
        if (row.pan == 0.0f)
        {
            EXPECT_EQ (run.gainLeft, run.gainRight);
        }
    }
}

// Parts 1..3 play; the rows mute and solo them (and solo part 16, which has no sound).
TEST (PartSetup, MuteWinsOverSoloAndAnySoloSilencesTheRest)
{
    struct Row
    {
        const char* name;
        std::vector<int> solo, mute;
        bool sounds[3];
    };
    // Solo and mute hold zero-based part indices, so 15 means part 16. In the "solo and mute" row
    // part 1 is silenced by its mute, yet its solo still counts and silences parts 2 and 3. A solo
    // on a part without a sound silences the others in the same way.
    const Row rows[] = {
        { "nothing", {}, {}, { true, true, true } },
        { "two solos", { 0, 2 }, {}, { true, false, true } },
        { "solo and mute", { 0 }, { 0 }, { false, false, false } },
        { "mute only", {}, { 1 }, { true, false, true } },
        { "unassigned solo", { 15 }, {}, { false, false, false } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        rig.layout (false);
        for (int p : row.solo)
            rig.host (CQ7IDs::partSoloParamIds()[(size_t) p], 1.0f);
        for (int p : row.mute)
            rig.host (CQ7IDs::partMuteParamIds()[(size_t) p], 1.0f);
        rig.prepare();
        for (int p = 0; p < 3; ++p)
            rig.fixture (p);
        // The notes go in with the first of the four blocks, on channels 1 to 3 as 60, 65 and 70,
        // so each part under test gets one. The later blocks let them sound before the output is
        // measured.
        const auto out = rig.render (4,
                                     [] (int b, juce::MidiBuffer& midi)
                                     {
                                         if (b == 0)
                                             for (int p = 0; p < 3; ++p)
                                                 midi.addEvent (on (p + 1, 60 + 5 * p), 0);
                                     });
        // The gains are checked part by part, then the mix as a whole: it must be exactly zero
        // when no row entry sounds. This catches a part whose gain reads zero but which still
        // leaks into the output.
        bool any = false;
        for (int p = 0; p < 3; ++p)
        {
            const auto& run = rig.engine.getPartRun (p);
            EXPECT_EQ (run.gainLeft > 0.0f, row.sounds[p]) << p;
            any = any || row.sounds[p];
        }
        EXPECT_EQ (EngineRig::peak (out.left, 512) > 0.0f, any);
    }
}

TEST (PartSetup, TempoSyncedLfoRates)
{
    struct Row
    {
        float note; // "1/16" 0 .. "1/2" 5
        double bpm;
        float hz;
    };
    // The rate is beats per second divided by the note's length in beats. At 120 bpm there are 2
    // beats a second, so "1/2", two beats long, gives 1 Hz. At 300 bpm a "1/16" gives 5 / 0.25 =
    // 20 Hz. At 1000 bpm the same sum would give 66.7 Hz, but the result is limited to 40.
    const Row rows[] = {
        { 3.0f, 120.0, 2.0f }, { 0.0f, 300.0, 20.0f }, { 0.0f, 1000.0, 40.0f }, { 5.0f, 120.0, 1.0f }
    };
    for (const auto& row : rows)
    {
        Rig rig;
        rig.layout (false);
        rig.tempo = row.bpm;
        rig.prepare();
        rig.fixture (0);
        rig.patch (0, "lfoSync", 1.0f);
        rig.patch (0, "lfoSyncNote", row.note);
        rig.patch (0, "lfo2Sync", 0.0f);
        rig.note (1);
        // The override is expected in the whole pool, including slots that play no note, so a
        // voice started later already has the right rate. LFO 2 has its sync off, for which the
        // override is 0.
        for (const auto& slot : rig.engine.getPart (0)->pool.slots)
        {
            EXPECT_NEAR (slot.voice.lfoRateOverride, row.hz, 1e-5f) << row.note << " " << row.bpm;
            EXPECT_EQ (slot.voice.lfo2RateOverride, 0.0f);
        }
    }
}

TEST (PartSetup, FewerVoicesReleaseTheSlotsAboveTheNewCount)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.patch (0, "polyVoices", 3.0f); // 16
    // A long release keeps the voices in their release stage for the block that is inspected. With
    // a short one they could reach idle first, and a released voice would look the same as one
    // that was cut.
    rig.patch (0, "aEnvR", 2.0f);
    rig.render (4,
                [] (int b, juce::MidiBuffer& midi)
                {
                    if (b == 0)
                        for (int k = 0; k < 10; ++k)
                            midi.addEvent (on (1, 50 + k), 0);
                });
    auto& pool = rig.engine.getPart (0)->pool;
    // Ten notes must really occupy slots 0 to 9 before the count drops; otherwise the checks on
    // slots 4 to 9 would say nothing about releasing a playing voice.
    for (int s = 0; s < 10; ++s)
        ASSERT_NE (pool.slots[s].voice.ampEnv.stage, EnvelopeADSR::idle) << s;

    rig.patch (0, "polyVoices", 1.0f); // 4
    rig.render (1);
    EXPECT_EQ (pool.voiceCount, 4);
    for (int s = 0; s < 4; ++s)
        EXPECT_NE (pool.slots[s].voice.ampEnv.stage, EnvelopeADSR::releaseStage) << s;
    for (int s = 4; s < 10; ++s)
    {
        // Slots from the new count upwards fade out through their envelope, and their note becomes
        // -1 at once, so they no longer count as holding a key while the tail is still sounding.
        EXPECT_EQ (pool.slots[s].voice.ampEnv.stage, EnvelopeADSR::releaseStage) << s; // released, not cut
        EXPECT_EQ (pool.slots[s].note, -1);
    }
}

// A silent part is skipped for the block unless the block carries MIDI of any channel.
TEST (PartSetup, AnyMidiEventRendersEveryAssignedPart)
{
    struct Row
    {
        const char* name;
        std::function<void (juce::MidiBuffer&)> midi;
        bool rendered;
    };
    // Neither event is meant for part 1: one is a controller on channel 16, the other a note-off
    // on channel 9 for a note that was not started. Both still make the part render, so the
    // decision rests on the block having events, not on their channel or effect.
    const Row rows[] = {
        { "no MIDI", [] (juce::MidiBuffer&) {}, false },
        { "controller on channel 16",
          [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::controllerEvent (16, 1, 3), 7); }, true },
        { "note-off elsewhere", [] (juce::MidiBuffer& m) { m.addEvent (juce::MidiMessage::noteOff (9, 60), 0); },
          true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Rig rig;
        rig.layout (false);
        rig.prepare();
        rig.fixture (0);
        rig.render (2);
        rig.render (1, [&] (int, juce::MidiBuffer& midi) { row.midi (midi); });
        EXPECT_EQ (rig.engine.getPartRun (0).rendered, row.rendered);
    }
}

TEST (PartSetup, ArpeggiatorAndMpeTogglesReleaseTheNotes)
{
    struct Row
    {
        const char* id;
        bool releases;
    };
    for (const auto& row : { Row { "arpEnabled", true }, Row { "mpeEnabled", true } })
    {
        // The two switches take different routes: MPE is a host parameter, while the arpeggiator
        // belongs to the part's patch. The id is wrapped in a String so that the text is compared
        // and not the pointer.
        const bool hostValue = juce::String (row.id) == "mpeEnabled";
        SCOPED_TRACE (row.id);
        Rig rig;
        rig.layout (false);
        rig.prepare();
        rig.fixture (0);
        rig.patch (0, "aEnvR", 2.0f);
        rig.note (2, 60);
        auto& slot = rig.engine.getPart (0)->pool.slots[0];
        // The note has to be held in sustain before the toggle. Only then does finding it in the
        // release stage afterwards show that the toggle released it.
        ASSERT_EQ (slot.voice.ampEnv.stage, EnvelopeADSR::sustainStage);
        if (hostValue)
            rig.host (CQ7IDs::mpeEnabled, 1.0f);
        else
            rig.patch (0, row.id, 1.0f);
        rig.render (1);
        EXPECT_EQ (slot.voice.ampEnv.stage == EnvelopeADSR::releaseStage, row.releases);
    }

    // MPE already on at the first block is no toggle.
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    // The switch is set after prepare but before any block has run, so the first block has no
    // earlier MPE state to differ from. The note it starts must therefore reach sustain as usual.
    rig.host (CQ7IDs::mpeEnabled, 1.0f);
    rig.patch (0, "aEnvR", 2.0f);
    rig.note (2, 60);
    EXPECT_EQ (rig.engine.getPart (0)->pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::sustainStage);
}

// Gives a voice of the first part by reference, so it can be read again after a render. The
// reference belongs to the rig's engine and must not outlive the rig.
SynthVoice& voiceOf (Rig& rig, int v)
{
    return rig.engine.getPart (0)->pool.slots[(size_t) v].voice;
}

// Each flag value the block set-up reads reaches the part at the block after it changes, also
// back to an earlier value and out of a NaN, and stays while the value stays; every voice gets the
// drift and drive type. A stored kind between whole numbers plays the nearest one.
TEST (PartSetup, FlagValuesReachTheBlockAfterEachChange)
{
    using Read = float (*) (Rig&);
    // NaN serves as the "not checked" mark for wantA and wantB. It equals nothing, so rows have to
    // be tested with isnan; a comparison with this constant would be false for each of them.
    constexpr float any = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        const char* id;
        float a, b;
        Read read;
        float wantA = any, wantB = any; // what a and b give, where it is checked
        bool nan = true;                // also a NaN between them (a kind's value is never NaN here)
    };
    // Rows without expected values only require that a and b read differently. The output gain is
    // checked as a factor: 0 dB gives 1 and -6 dB about 0.501. For the slot kind, 2.6 must read as
    // 3, which tells rounding from cutting off the fraction. The lambdas capture nothing, which is
    // what lets them convert to the plain function pointer.
    const Row rows[] = {
        { "masterWidth", 0.5f, 1.5f, [] (Rig& r) { return r.engine.getPartRun (0).fx.width; } },
        { "outputGain", 0.0f, -6.0f, [] (Rig& r) { return r.engine.getPartRun (0).fx.outputGain; }, 1.0f,
          std::pow (10.0f, -6.0f / 20.0f) },
        { "fxSlot2", 2.0f, 2.6f, [] (Rig& r) { return (float) r.engine.getPartRun (0).fx.slotKinds[1]; }, 2.0f, 3.0f,
          false },
        { "pitchBendRange", 7.0f, 12.0f, [] (Rig& r) { return r.engine.getPartRun (0).fx.bendRange; } },
        { "fxSlot3On", 0.0f, 1.0f, [] (Rig& r) { return r.engine.getPartRun (0).fx.slotOn[2] ? 1.0f : 0.0f; } },
        { "arpGate", 0.2f, 0.9f, [] (Rig& r) { return r.engine.getPart (0)->arp.gate; } },
        { "arpRate", 1.0f, 3.0f, [] (Rig& r) { return r.engine.getPart (0)->arp.stepBeats; } },
        { "arpOctaves", 1.0f, 3.0f, [] (Rig& r) { return (float) r.engine.getPart (0)->arp.octaves; } },
        { "arpMode", 1.0f, 2.0f, [] (Rig& r) { return (float) r.engine.getPart (0)->arp.mode; } },
        { "oscDrift", 0.25f, 0.75f, [] (Rig& r) { return VoiceTest::Access::osc1 (voiceOf (r, 0)).driftAmount; } },
        { "driveType", 0.0f, 3.0f, [] (Rig& r) { return (float) voiceOf (r, 0).drive1.type; } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        Rig rig;
        rig.layout (false);
        rig.prepare();
        rig.fixture (0);
        rig.note (1);
        // One step writes the value, runs exactly one block and reads the result, so a value that
        // needed a second block to arrive would fail the row.
        const auto step = [&] (float value)
        {
            rig.patch (0, row.id, value);
            rig.render (1);
            return row.read (rig);
        };
        const float first = step (row.a);
        const float second = step (row.b);
        // If both values read the same, the later comparisons could not tell an updated part from
        // a stale one.
        EXPECT_NE (first, second);
        if (! std::isnan (row.wantA))
        {
            EXPECT_EQ (first, row.wantA);
            EXPECT_EQ (second, row.wantB);
        }
        // Going back to a catches a set-up that treats a value seen before as already applied. The
        // two blocks that follow change nothing, so they check that the value holds without being
        // written again.
        EXPECT_EQ (step (row.a), first);
        rig.render (2);
        EXPECT_EQ (row.read (rig), first);
        // The reading taken during the NaN is not checked. What counts is that b is picked up on
        // the next block, although a NaN compares unequal to everything, itself included, and can
        // upset a test for changes.
        if (row.nan)
            step (std::nanf (""));
        EXPECT_EQ (step (row.b), second);
    }

    // Every voice, sounding or not, follows the drift and drive type.
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.note (1);
    // Both values are published in one go, so a single block has to pick up the two changes
    // together. The loop below then covers voices that the single note did not start.
    rig.publish (0, { { "oscDrift", 0.5f }, { "driveType", 2.0f } });
    rig.render (1);
    for (int v = 0; v < CQ7Limits::kVoicesPerPart; ++v)
    {
        EXPECT_EQ (VoiceTest::Access::osc1 (voiceOf (rig, v)).driftAmount, 0.5f) << v;
        EXPECT_EQ (voiceOf (rig, v).drive1.type, 2) << v;
        EXPECT_EQ (voiceOf (rig, v).drive2.type, 2) << v;
    }
}

// A unit that counts what the block set-up hands it.
struct HandOverProbe final : FxUnit
{
    int kind() const override { return (int) FxKind::Reverb; }
    void prepare (double, int) override {}
    void setOversample (int factor) override { oversample = factor; }
    void resetUnit() override {}
    void applyParams (const CQ7Fx::SlotReader&, double, double) override { ++applies; }
    Stereo processSample (float left, float right) override { return { left, right }; }
    void processSteady (float*, float*, int) override {}

    int applies = 0;
    // Starts at 0, which is none of the factors the test expects, so reading 2 or 4 proves that
    // the unit was told.
    int oversample = 0;
};

// A steady run's effect set-up hands its units nothing new, and whatever changes in the middle of
// such a run reaches the units at the next block.
TEST (PartSetup, ChangesInASteadyEffectRunReachTheUnitsAtTheNextBlock)
{
    const auto& frames = CQ7IDs::fxFrameIds(); // slot 1's first
    struct Row
    {
        const char* name;
        std::function<void (Rig&, HandOverProbe& unit, HandOverProbe& spare)> change;
        std::function<void (Rig&, const HandOverProbe& unit, const HandOverProbe& spare)> check;
    };
    // Each row pairs a change with what must hold one block later. Frame n of slot 1 lands in
    // target[n], so frames[1] set to 0.8 shows up in target[1].
    const Row rows[] = {
        { "a frame value", [&] (Rig& r, HandOverProbe&, HandOverProbe&) { r.patch (0, frames[1].toRawUTF8(), 0.8f); },
          [] (Rig&, const HandOverProbe& u, const HandOverProbe&)
          {
              EXPECT_EQ (u.target[1], 0.8f);
              EXPECT_EQ (u.activeGlides, 1);
          } },
        { "a patch written whole",
          [&] (Rig& r, HandOverProbe&, HandOverProbe&) {
              r.publish (0, { { frames[2], 0.4f }, { frames[3], 0.1f } });
          },
          [] (Rig&, const HandOverProbe& u, const HandOverProbe&)
          {
              EXPECT_EQ (u.target[2], 0.4f);
              EXPECT_EQ (u.target[3], 0.1f);
          } },
        { "the tempo", [] (Rig& r, HandOverProbe&, HandOverProbe&) { r.tempo = 90.0; },
          [] (Rig&, const HandOverProbe& u, const HandOverProbe&)
          {
              EXPECT_EQ (u.bpm, 90.0);
              EXPECT_EQ (u.appliedBpm, 90.0);
          } },
        { "the rate", [] (Rig& r, HandOverProbe&, HandOverProbe&) { r.rate = 44100.0; },
          [] (Rig&, const HandOverProbe& u, const HandOverProbe&)
          {
              EXPECT_EQ (u.sampleRate, 44100.0);
              EXPECT_EQ (u.appliedRate, 44100.0);
              EXPECT_FALSE (u.fresh);
          } },
        { "the oversampling", [] (Rig& r, HandOverProbe&, HandOverProbe&) { r.host (CQ7IDs::oversampling, 2.0f); },
          [] (Rig& r, const HandOverProbe& u, const HandOverProbe&)
          {
              // The host value is a choice and not the factor itself: 1 gave a factor of 2 before
              // the change, and 2 now gives 4. The engine and the unit have to agree on it.
              EXPECT_EQ (r.engine.getBlockOversampleFactor(), 4);
              EXPECT_EQ (u.oversample, 4);
          } },
        { "a unit swapped in",
          [] (Rig& r, HandOverProbe&, HandOverProbe& spare) { r.engine.getPart (0)->fxUnits[0].store (&spare); },
          [] (Rig& r, const HandOverProbe& u, const HandOverProbe& spare)
          {
              // After the swap the run uses the spare, while the old unit is kept as the outgoing
              // one. The spare gets its values applied once and must end up with exactly the same
              // targets, so the effect continues with the same settings.
              EXPECT_EQ (r.engine.getPartRun (0).fx.units[0], &spare);
              EXPECT_EQ (r.engine.getPart (0)->fxOutgoing[0], &u);
              EXPECT_EQ (spare.applies, 1);
              EXPECT_EQ (std::memcmp (spare.target, u.target, sizeof (u.target)), 0);
          } },
        { "the slot switched off",
          [] (Rig& r, HandOverProbe&, HandOverProbe&) { r.patch (0, CQ7IDs::fxSlotOnIds()[0].toRawUTF8(), 0.0f); },
          [] (Rig& r, const HandOverProbe&, const HandOverProbe&)
          {
              EXPECT_FALSE (r.engine.getPartRun (0).fx.slotOn[0]);
              EXPECT_FALSE (r.engine.getPartRun (0).fx.steady);
          } },
        { "another kind", [] (Rig& r, HandOverProbe&, HandOverProbe&) { r.patch (0, "fxSlot1", 2.0f); },
          [] (Rig& r, const HandOverProbe&, const HandOverProbe&)
          {
              // The probe is a reverb and no longer matches the wanted kind, so the run has no
              // unit for the slot. Bit 0 of the mask stands for slot 1 and marks it as needing a
              // unit of the new kind.
              EXPECT_EQ (r.engine.getPartRun (0).fx.units[0], nullptr);
              EXPECT_NE (r.engine.getPart (0)->fxReconcileMask.load() & 1u, 0u);
          } },
        { "a reset of the unit's run", [] (Rig&, HandOverProbe& u, HandOverProbe&) { u.resetRunState(); },
          [] (Rig&, const HandOverProbe& u, const HandOverProbe&)
          {
              // The reset is made outside a render. The next block must take the unit through its
              // set-up again even though no value changed, which leaves it no longer fresh and
              // with its applied values valid.
              EXPECT_FALSE (u.fresh);
              EXPECT_TRUE (u.appliedValid);
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Both probes live on the stack and the engine holds plain pointers to them. They are
        // declared before the rig because locals are destroyed in reverse order, so the rig goes
        // first.
        HandOverProbe unit, spare;
        Rig rig;
        rig.layout (false);
        rig.tempo = 120.0;
        rig.prepare (48000.0, 128);
        rig.fixture (0);
        rig.publish (0, { { "fxSlot1", (float) FxKind::Reverb } });
        rig.host (CQ7IDs::oversampling, 1.0f);
        auto& part = *rig.engine.getPart (0);
        // The unit is put straight into the slot after the matching kind has been published. The
        // asserts below confirm that the part took it and that its run became steady, which the
        // rows depend on.
        part.fxUnits[0].store (&unit);
        rig.note (4);
        ASSERT_EQ (rig.engine.getPartRun (0).fx.units[0], &unit);
        ASSERT_TRUE (rig.engine.getPartRun (0).fx.steady);
        ASSERT_EQ (unit.oversample, 2);

        // Steady: nothing is applied again.
        const int applies = unit.applies;
        rig.render (3);
        EXPECT_EQ (unit.applies, applies);

        row.change (rig, unit, spare);
        rig.render (1);
        row.check (rig, unit, spare);
        // The slots are emptied and one more block is run, so the part's set-up sees the units
        // gone before the rig is destroyed.
        for (auto& slot : part.fxUnits)
            slot.store (nullptr);
        rig.render (1);
    }
}

TEST (PartSetup, NonFiniteVoiceOutputIsRecoveredAtTheNextBlock)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.note (2);
    auto& part = *rig.engine.getPart (0);
    ASSERT_NE (part.pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::idle);
    // The flag is raised by hand, which tests the recovery without having to make a voice produce
    // a non-finite sample. The counter is shared by the whole process, so its rise is compared and
    // not its value.
    part.nanFlags |= 2;
    const int before = CQ7EngineStats::voiceNanRecoveriesForTests.load();
    const auto out = rig.render (1);
    EXPECT_EQ (CQ7EngineStats::voiceNanRecoveriesForTests.load(), before + 1);
    EXPECT_EQ (part.nanFlags, 0);
    EXPECT_EQ (part.pool.slots[0].voice.ampEnv.stage, EnvelopeADSR::idle);
    EXPECT_EQ (EngineRig::peak (out.left), 0.0f);
}
// An empty part is left silent at its first empty block and later blocks only pass its
// controllers: what changes between blocks still reaches the next one.
TEST (PartSetup, EmptyPartChangesReachTheNextBlock)
{
    const auto noteAt0 = [] (int b, juce::MidiBuffer& midi)
    {
        if (b == 0)
            midi.addEvent (on (1, 64), 0);
    };
    {
        SCOPED_TRACE ("a sound assigned after empty blocks");
        Rig rig;
        rig.layout (false);
        rig.prepare();
        EXPECT_EQ (EngineRig::peak (rig.render (3).left), 0.0f);
        rig.fixture (0);
        const auto out = rig.render (1, noteAt0);
        EXPECT_GT (EngineRig::peak (out.left), 0.01f);
        EXPECT_TRUE (rig.engine.getPartRun (0).rendered);
        EXPECT_TRUE (rig.engine.getPart (0)->audible.load());
    }
    {
        SCOPED_TRACE ("the sound taken away while it plays");
        Rig rig;
        rig.layout (false);
        rig.prepare();
        rig.fixture (0);
        rig.note (2);
        ASSERT_TRUE (rig.engine.getPart (0)->audible.load());
        rig.engine.getPart (0)->assigned.store (false);
        // The first pass covers the block in which the part turns empty, the others the blocks in
        // which it already was. Silence and the cleared flags must hold in both cases.
        for (int b = 0; b < 3; ++b)
        {
            EXPECT_EQ (EngineRig::peak (rig.render (1).left), 0.0f) << b;
            EXPECT_FALSE (rig.engine.getPartRun (0).rendering) << b;
            EXPECT_FALSE (rig.engine.getPartRun (0).rendered) << b;
            EXPECT_FALSE (rig.engine.getPart (0)->audible.load()) << b;
        }
    }
    {
        // Emptied (with all notes off) while playing at 0 dB, the level lowered while empty, then a
        // sound again: the first block plays as a part that never had a sound, at the new level
        // from its first sample.
        SCOPED_TRACE ("level changed while empty, then a sound again");
        Rig before;
        before.layout (false);
        before.prepare();
        before.fixture (0);
        before.note (2);
        before.engine.getPart (0)->assigned.store (false);
        before.engine.getPart (0)->allNotesOffRequest.store (true);
        before.render (3);
        before.host (CQ7IDs::partLevelParamIds()[0], -12.0f);
        before.fixture (0);
        const auto again = before.render (2, noteAt0);

        // The reference rig gets the same level before its first block and has never played.
        // Comparing the samples bit for bit shows that the emptied part keeps no trace of its
        // earlier note or its 0 dB level.
        Rig fresh;
        fresh.layout (false);
        fresh.host (CQ7IDs::partLevelParamIds()[0], -12.0f);
        fresh.prepare();
        fresh.fixture (0);
        const auto first = fresh.render (2, noteAt0);
        EXPECT_GT (EngineRig::peak (first.left), 0.01f);
        // The sizes have to match before memcmp, which reads the same number of bytes from both
        // buffers.
        ASSERT_EQ (again.left.size(), first.left.size());
        EXPECT_EQ (std::memcmp (again.left.data(), first.left.data(), first.left.size() * sizeof (float)), 0);

        // Emptied a second time, it is silent again at once.
        before.engine.getPart (0)->assigned.store (false);
        EXPECT_EQ (EngineRig::peak (before.render (1).left), 0.0f);
        EXPECT_FALSE (before.engine.getPartRun (0).rendered);
        EXPECT_FALSE (before.engine.getPart (0)->audible.load());
    }
    {
        SCOPED_TRACE ("controllers on an empty part's channel");
        Rig rig;
        rig.layout (false);
        rig.prepare();
        // Controller 20 is bound for learning and controller 7 is not, so handled must be 1 after
        // both arrive. Controller 7 sets the MIDI volume instead, as 64 / 127. No part has a sound
        // here, so both have to get through without anything being rendered.
        rig.learn.bind (20);
        rig.render (3);
        rig.render (1,
                    [] (int, juce::MidiBuffer& midi)
                    {
                        midi.addEvent (juce::MidiMessage::controllerEvent (2, 20, 99), 5);
                        midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 9);
                    });
        EXPECT_EQ (rig.learn.handled.load(), 1);
        EXPECT_EQ (rig.learn.last[20].load(), 99.0f);
        EXPECT_EQ (rig.engine.getMidiVolume(), 64.0f / 127.0f);
    }
}
} // namespace
