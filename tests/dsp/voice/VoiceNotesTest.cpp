/*
 * Follows a voice through the life of a note: start, legato, retrigger, glide, pedals, release,
 * restart for a new sound and the point where its source has nothing more to give. The tests look
 * at envelope stages, phases, targets and held keys instead of audio, and call renderPhase1 mainly
 * to let time pass. Whether a voice is idle or still sounding changes how the next note starts, so
 * playOut is used to reach idle, and StartValues captures the state a note begins with.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/SynthVoice.h"

#include <gtest/gtest.h>

#include <cmath>

using VoiceTest::Access;
using VoiceTest::Rig;

namespace
{
// Plays the voice through its release until it is idle.
void playOut (SynthVoice& voice)
{
    voice.releaseVoice();
    // The limit of 10000 windows keeps a release that never reaches idle from hanging the test.
    for (int i = 0; i < 10000 && voice.ampEnv.stage != EnvelopeADSR::idle; ++i)
        voice.renderPhase1 (256);
    // A failed ASSERT leaves only this helper; the calling test goes on with a voice that is still
    // sounding.
    ASSERT_EQ (voice.ampEnv.stage, EnvelopeADSR::idle);
}

// Holds copies, not references, so a snapshot survives later renders of the same voice. Velocity
// is not part of it, which lets notes of different velocity compare equal.
struct StartValues
{
    double phases1[Oscillator::kMaxCopies], phases2[Oscillator::kMaxCopies];
    std::uint64_t stream1, stream2, lfoSeed1, lfoSeed2;
    float held1, held2, random;
    double sub;

    explicit StartValues (const SynthVoice& v)
        : stream1 (Access::osc1 (v).stream), stream2 (Access::osc2 (v).stream), lfoSeed1 (Access::lfo1 (v).seed),
          lfoSeed2 (Access::lfo2 (v).seed), held1 (Access::lfo1 (v).heldValue), held2 (Access::lfo2 (v).heldValue),
          random (Access::randomValue (v)), sub (Access::subPhase (v))
    {
        std::copy (std::begin (Access::osc1 (v).phase), std::end (Access::osc1 (v).phase), phases1);
        std::copy (std::begin (Access::osc2 (v).phase), std::end (Access::osc2 (v).phase), phases2);
    }

    // The comparison is exact because the same note must repeat its start to the bit. A field
    // added to the struct has to be added here as well, or differences in it go unnoticed.
    bool operator== (const StartValues& o) const
    {
        return std::equal (std::begin (phases1), std::end (phases1), o.phases1) &&
               std::equal (std::begin (phases2), std::end (phases2), o.phases2) && stream1 == o.stream1 &&
               stream2 == o.stream2 && lfoSeed1 == o.lfoSeed1 && lfoSeed2 == o.lfoSeed2 && held1 == o.held1 &&
               held2 == o.held2 && random == o.random && sub == o.sub;
    }
};
} // namespace

TEST (VoiceNotes, NoteFrequencies)
{
    // Note 60 is nine semitones below 440 Hz, so it comes to 440 * 2^(-9/12), about 261.63 Hz;
    // note 81 is one octave above.
    EXPECT_EQ (SynthVoice::noteFrequency (69), 440.0f);
    EXPECT_FLOAT_EQ (SynthVoice::noteFrequency (60), 261.62558f);
    EXPECT_FLOAT_EQ (SynthVoice::noteFrequency (81), 880.0f);
    Rig rig;
    rig.voice->noteOn (60, 1.0f, false);
    EXPECT_EQ (Access::targetFreq (*rig.voice), SynthVoice::noteFrequency (60));
    EXPECT_EQ (Access::currentFreq (*rig.voice), SynthVoice::noteFrequency (60));
    EXPECT_EQ (rig.voice->currentNote, 60);
}

TEST (VoiceNotes, VelocityCurve)
{
    struct Case
    {
        float curve, velocity, expected, tolerance;
    };
    // The expected values fit velocity raised to a power: 0.4 at curve 0, 1 at 0.5, 1.75 at 0.75
    // and 2.5 at 1. For example, 0.25^0.4 is about 0.574. Velocity is limited to 0.01..1 first, so
    // 0 gives 0.01^0.4 = 0.158489 on curve 0. On curve 1 it would give 0.00001, which is raised to
    // the floor of 0.01.
    const Case cases[] = {
        { 0.5f, 0.3f, 0.3f, 0.0f },      { 0.5f, 1.7f, 1.0f, 0.0f },           { 0.0f, 0.25f, 0.574f, 0.0005f },
        { 1.0f, 0.5f, 0.177f, 0.0005f }, { 0.5f, 0.0f, 0.01f, 0.0f },          { 0.0f, 0.0f, 0.158489f, 0.00001f },
        { 1.0f, 0.0f, 0.01f, 0.0f },     { 0.75f, 0.5f, 0.297302f, 0.00001f },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.patch.set ("velCurve", c.curve);
        rig.refresh();
        rig.voice->noteOn (60, c.velocity, false);
        EXPECT_NEAR (Access::velocityTarget (*rig.voice), c.expected, c.tolerance) << c.curve << " " << c.velocity;
        EXPECT_EQ (Access::velocitySmoothed (*rig.voice),
                   Access::velocityTarget (*rig.voice)); // fresh notes are not smoothed in
    }
    Rig unbound;
    // With no curve parameter to read, the velocity must pass through unchanged.
    unbound.patch.unbind ("velCurve");
    unbound.refresh();
    unbound.voice->noteOn (60, 0.3f, false);
    EXPECT_EQ (Access::velocityTarget (*unbound.voice), 0.3f);
}

TEST (VoiceNotes, LegatoMovesOnlyTheTargets)
{
    Rig rig;
    SynthVoice& v = *rig.voice;
    v.noteOn (60, 0.8f, true); // the phrase's first key retriggers
    EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::attack);
    v.renderPhase1 (256);
    // These values are saved after one window, when the voice has moved away from its starting
    // state, so a hidden retrigger would show as a difference.
    const int stage = v.ampEnv.stage;
    const float level = v.ampEnv.level;
    const double phase = Access::osc1 (v).phase[0];
    const float held = Access::lfo1 (v).heldValue;

    // The second key arrives while the first is held. It may change the target pitch and target
    // velocity and join the held keys, but the envelope, oscillator phase and LFO must run on.
    v.noteOn (64, 0.4f, true);
    EXPECT_EQ (Access::targetFreq (v), SynthVoice::noteFrequency (64));
    EXPECT_LT (Access::velocityTarget (v), 0.8f);
    EXPECT_EQ (v.ampEnv.stage, stage);
    EXPECT_EQ (v.ampEnv.level, level);
    EXPECT_EQ (Access::osc1 (v).phase[0], phase);
    EXPECT_EQ (Access::lfo1 (v).heldValue, held);
    EXPECT_EQ (v.heldNotes.size(), 2);

    // Without legato the same key retriggers.
    v.noteOn (67, 0.4f, false);
    EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::attack);
}

TEST (VoiceNotes, SameNoteFromIdleStartsAlike)
{
    Rig rig;
    SynthVoice& v = *rig.voice;
    v.noteOn (60, 0.7f, false);
    const StartValues first (v);
    v.renderPhase1 (256);
    playOut (v);
    // The velocity differs on purpose: the start values must follow the note number alone. The
    // voice has to be idle first, because a note started while sounding can keep its running
    // phases.
    v.noteOn (60, 0.2f, false);
    EXPECT_TRUE (StartValues (v) == first);

    playOut (v);
    // One semitone away is enough to give at least one different start value.
    v.noteOn (61, 0.7f, false);
    EXPECT_FALSE (StartValues (v) == first);
}

TEST (VoiceNotes, PhaseResetStartsAtFixedPhasesEvenWhenSounding)
{
    for (bool reset : { true, false })
    {
        Rig rig;
        rig.patch.set ("oscPhaseReset", reset ? 1.0f : 0.0f);
        rig.patch.set ("osc1Unison", 3.0f);
        rig.refresh();
        SynthVoice& v = *rig.voice;
        v.noteOn (60, 1.0f, false);
        v.renderPhase1 (256);
        // The phase is read after a render, so it is the running value the retrigger either
        // replaces or keeps.
        const double running = Access::osc1 (v).phase[3];
        v.noteOn (62, 1.0f, false); // sounding retrigger
        if (reset)
        {
            // Copy k starts at 0.01 * k, for example 0.03 for copy 3. All kMaxCopies entries are
            // reset, however many the unison setting uses.
            for (int k = 0; k < Oscillator::kMaxCopies; ++k)
                EXPECT_EQ (Access::osc1 (v).phase[k], 0.01 * k) << k;
        }
        else
        {
            EXPECT_EQ (Access::osc1 (v).phase[3], running);
        }
    }
}

TEST (VoiceNotes, GlideStartsFromTheLastPitchButNotAfterReset)
{
    Rig rig;
    rig.patch.set ("glideTime", 200.0f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    v.noteOn (60, 1.0f, false);
    EXPECT_EQ (Access::currentFreq (v), SynthVoice::noteFrequency (60)); // nothing to glide from
    // 200 windows of 256 samples are a little over one second at 48 kHz.
    for (int i = 0; i < 200; ++i)
        v.renderPhase1 (256);
    playOut (v);
    // The last pitch outlives the release to idle, and the next note must start its glide from
    // exactly this value.
    const float ended = Access::currentFreq (v);
    v.noteOn (72, 1.0f, false);
    EXPECT_EQ (Access::currentFreq (v), ended);
    v.renderPhase1 (256);
    // After one window the pitch must lie strictly between both notes: already moving, not yet
    // arrived.
    EXPECT_GT (Access::currentFreq (v), ended);
    EXPECT_LT (Access::currentFreq (v), SynthVoice::noteFrequency (72));

    // Glide time is still set, but reset forgets the last pitch, so the note starts on its target.
    v.reset();
    v.noteOn (72, 1.0f, false);
    EXPECT_EQ (Access::currentFreq (v), SynthVoice::noteFrequency (72));
}

TEST (VoiceNotes, SustainPedalHoldsTheRelease)
{
    Rig rig;
    SynthVoice& v = *rig.voice;
    v.setSustainPedal (true);
    v.noteOn (60, 1.0f, false);
    // With the pedal down, the key's release is only remembered; the envelope stays in its attack.
    v.noteOff (60);
    EXPECT_TRUE (Access::releasePending (v));
    EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::attack);

    // A new key cancels the remembered release of the old one. Otherwise lifting the pedal would
    // end a note whose key is still down.
    v.noteOn (62, 1.0f, false);
    EXPECT_FALSE (Access::releasePending (v));
    v.noteOff (62);
    EXPECT_TRUE (Access::releasePending (v));

    // Key 62 is already up, so lifting the pedal carries out the release that was waiting and
    // clears the flag.
    v.setSustainPedal (false);
    EXPECT_FALSE (Access::releasePending (v));
    EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::releaseStage);
}

TEST (VoiceNotes, SostenutoHoldsWhatSoundsWhenPressed)
{
    Rig rig;
    SynthVoice& v = *rig.voice;

    // Sostenuto catches only what is there at the moment of the press, so an idle voice is not
    // caught.
    v.setSostenutoPedal (true); // idle, no key
    EXPECT_FALSE (Access::sostenutoHeld (v));
    v.setSostenutoPedal (false);

    v.noteOn (60, 1.0f, false);
    v.setSostenutoPedal (true);
    EXPECT_TRUE (Access::sostenutoHeld (v));
    // The key goes up after the press, so its release waits for this pedal just as it would for
    // sustain.
    v.noteOff (60);
    EXPECT_TRUE (Access::releasePending (v));
    EXPECT_NE (v.ampEnv.stage, EnvelopeADSR::releaseStage);
    v.setSostenutoPedal (false);
    EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::releaseStage);
    EXPECT_FALSE (Access::releasePending (v));

    // A voice still sounding after its key went up is caught by a late press.
    Rig late;
    late.voice->noteOn (64, 1.0f, false);
    late.voice->noteOff (64);
    ASSERT_EQ (late.voice->ampEnv.stage, EnvelopeADSR::releaseStage);
    late.voice->setSostenutoPedal (true);
    EXPECT_TRUE (Access::sostenutoHeld (*late.voice));

    // With sustain down, releasing the sostenuto leaves the voice to the sustain pedal.
    Rig both;
    both.voice->noteOn (65, 1.0f, false);
    both.voice->setSostenutoPedal (true);
    both.voice->setSustainPedal (true);
    both.voice->noteOff (65);
    both.voice->setSostenutoPedal (false);
    EXPECT_TRUE (Access::releasePending (*both.voice));
    // The release starts only when the last pedal holding the note lets go.
    both.voice->setSustainPedal (false);
    EXPECT_EQ (both.voice->ampEnv.stage, EnvelopeADSR::releaseStage);
}

TEST (VoiceNotes, AllSoundOffStopsTheEnginesButLetsTheWavetableMorphRun)
{
    for (bool allSoundOff : { false, true })
    {
        SCOPED_TRACE (allSoundOff ? "all sound off" : "release");
        Rig rig;
        rig.patch.set ("engine", 6.0f);
        rig.patch.set ("aEnvS", 0.5f);
        rig.refresh();
        SynthVoice& v = *rig.voice;
        v.noteOn (60, 1.0f, false);
        v.renderPhase1 (64);
        // This is a copy, because the voice's own envelope is about to change and the old stage
        // and level are needed for comparison.
        const EnvelopeADSR morph = Access::wavetableMorphEnv (v);
        ASSERT_EQ (morph.stage, EnvelopeADSR::attack);

        if (allSoundOff)
            v.allSoundOff();
        else
            v.releaseVoice();

        const EnvelopeADSR& after = Access::wavetableMorphEnv (v);
        EXPECT_EQ (after.stage, allSoundOff ? EnvelopeADSR::attack : EnvelopeADSR::releaseStage);
        // Nothing is rendered in between, so the level must be untouched; only the stage may
        // differ between the two ways of stopping.
        EXPECT_EQ (after.level, morph.level);
        // The FM operators are released in both cases, although engine 6 is the one selected.
        for (const auto& op : v.fm.ops)
            EXPECT_EQ (op.env.stage, EnvelopeADSR::releaseStage);

        // The granular engine stops spawning either way.
        rig.patch.set ("engine", 3.0f);
        rig.refresh();
        EXPECT_TRUE (v.sourceExhausted());
    }
}

TEST (VoiceNotes, RestartForNewSoundKeepsOnlyClearlySoundingKeys)
{
    struct Case
    {
        const char* name;
        int stage;
        float peak;
        bool restarts;
    };
    // An attack restarts even at peak 0, since it may not have produced output yet. In sustain the
    // output peak decides: 0.001 is enough, 0.0005 is not. A released voice is not restarted,
    // however loud it is.
    const Case cases[] = {
        { "attack", EnvelopeADSR::attack, 0.0f, true },
        { "sustain at 0.001", EnvelopeADSR::sustainStage, 0.001f, true },
        { "sustain at 0.0005", EnvelopeADSR::sustainStage, 0.0005f, false },
        { "decay at 0.2", EnvelopeADSR::decay, 0.2f, true },
        { "release", EnvelopeADSR::releaseStage, 0.5f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        SynthVoice& v = *rig.voice;
        // Three legato keys fill the held stack, so the restart can be checked for keeping both
        // the keys and their order.
        v.noteOn (60, 1.0f, true);
        v.noteOn (64, 1.0f, true);
        v.noteOn (67, 1.0f, true);
        v.setSustainPedal (true);
        v.setSostenutoPedal (true);
        // Stage, level and peak are set by hand to reach each case without rendering up to it.
        v.ampEnv.stage = c.stage;
        v.ampEnv.level = 0.5f;
        v.outputPeak = c.peak;

        v.restartForNewSound (0.3f);
        // The pedal is still physically down, so its state must survive whether or not the voice
        // restarts.
        EXPECT_TRUE (Access::sustainDown (v));
        if (c.restarts)
        {
            ASSERT_EQ (v.heldNotes.size(), 3);
            EXPECT_EQ (v.heldNotes.keys[0], 60);
            EXPECT_EQ (v.heldNotes.keys[1], 64);
            EXPECT_EQ (v.heldNotes.keys[2], 67);
            EXPECT_EQ (v.currentNote, 67);
            EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::attack);
            EXPECT_EQ (v.ampEnv.level, 0.0f); // reset first, so the attack starts from silence
            // The restarted note takes the velocity given to restartForNewSound, not the 1.0 its
            // keys were played with.
            EXPECT_EQ (Access::velocityTarget (v), 0.3f);
            EXPECT_TRUE (Access::sostenutoHeld (v));
        }
        else
        {
            EXPECT_TRUE (v.heldNotes.empty());
            EXPECT_EQ (v.ampEnv.stage, EnvelopeADSR::idle);
            EXPECT_FALSE (Access::sostenutoHeld (v));
        }
    }
}

TEST (VoiceNotes, HeldStackDropsItsOldestKey)
{
    Rig rig;
    for (int k = 0; k < 20; ++k)
        rig.voice->noteOn (40 + k, 1.0f, true);
    // Keys 40 to 59 were pressed and 16 fit, so 40 to 43 have dropped out and 44 is now the
    // oldest.
    EXPECT_EQ (rig.voice->heldNotes.size(), 16);
    EXPECT_EQ (rig.voice->heldNotes.keys[0], 44);
    // Letting go of the newest key returns the voice to 58, the next one down the stack.
    rig.voice->noteOff (59);
    EXPECT_EQ (rig.voice->currentNote, 58); // back to the previous key
    EXPECT_EQ (Access::targetFreq (*rig.voice), SynthVoice::noteFrequency (58));
}

TEST (VoiceNotes, SourceExhausted)
{
    {
        SynthVoice unprepared;
        EXPECT_FALSE (unprepared.sourceExhausted()); // no cache yet
    }
    for (float sustain : { 0.0f, 0.3f })
    {
        Rig rig;
        rig.patch.set ("aEnvS", sustain);
        rig.patch.set ("aEnvD", 0.05f);
        rig.refresh();
        SynthVoice& v = *rig.voice;
        v.noteOn (60, 1.0f, false);
        EXPECT_FALSE (v.sourceExhausted());
        bool reached = false;
        for (int i = 0; i < 400; ++i) // about 2 s
        {
            v.renderPhase1 (256);
            const bool inSustain = v.ampEnv.stage == EnvelopeADSR::sustainStage;
            reached = reached || inSustain;
            // Checked after each window: a sustain level of 0 exhausts the source exactly when the
            // sustain stage is reached, and 0.3 never does.
            EXPECT_EQ (v.sourceExhausted(), sustain == 0.0f && inSustain) << sustain << " " << i;
        }
        // Without this, a decay that never ended would let the comparisons above pass for nothing.
        EXPECT_TRUE (reached);
    }

    // Granular: silent once spawning stopped and no grain is alive.
    Rig granular;
    granular.patch.set ("engine", 3.0f);
    granular.patch.set ("aEnvS", 0.5f);
    granular.refresh();
    granular.voice->noteOn (60, 1.0f, false);
    EXPECT_FALSE (granular.voice->sourceExhausted());
    granular.voice->noteOff (60);
    EXPECT_TRUE (granular.voice->sourceExhausted());
    // Set without a refresh, so sourceExhausted must read the current sub level from the patch.
    granular.patch.set ("subLevel", 0.2f);
    EXPECT_FALSE (granular.voice->sourceExhausted()); // the sub oscillator still sounds
}
