/*
 * Runs the envelope alone to check its curve sample by sample, then runs the voice's control step,
 * which moves the amp envelope, LFOs, glide, pitch envelope and velocity smoothing together. Tests
 * write coefficients, levels and stages straight into the fields and then ask for a run. The amp
 * envelope sets the length of a control run: where it falls idle the run stops, and the other
 * controls may move by that many samples and no more. Where two paths must do the same arithmetic,
 * they are compared for exact equality.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/EnvelopeADSR.h"
#include "dsp/voice/SynthVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

using VoiceTest::Access;

namespace
{
EnvelopeADSR attackingFromZero (float attackCoef, float sustain = 0.5f)
{
    EnvelopeADSR env;
    env.attackCoef = attackCoef;
    env.decayCoef = 0.01f;
    env.sustain = sustain;
    env.noteOn();
    return env;
}

// A sounding voice with a running LFO, glide, pitch envelope and velocity smoothing.
void setUpMovingControls (SynthVoice& voice)
{
    voice.prepare (48000.0, 0);
    voice.ampEnv.stage = EnvelopeADSR::sustainStage;
    voice.ampEnv.sustain = 0.8f;
    Access::lfo1 (voice).rateHz = 3.3f;
    Access::lfo2 (voice).rateHz = 7.1f;
    Access::lfo2 (voice).shape = SynthVoice::sampleHold;
    Access::currentFreq (voice) = 220.0f;
    Access::targetFreq (voice) = 440.0f;
    Access::glideCoef (voice) = 0.01f;
    Access::pitchEnvValue (voice) = 1.0f;
    Access::pitchEnvCoef (voice) = 0.99f;
    Access::velocityTarget (voice) = 1.0f;
    Access::velocitySmoothed (voice) = 0.2f;
    Access::velocitySmoothCoef (voice) = 0.05f;
}
} // namespace

TEST (Envelope, CoefficientOneReachesOneInOneSample)
{
    auto env = attackingFromZero (1.0f);
    float out[3];
    EXPECT_EQ (env.processRun (out, 3, false), 3);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_LT (out[1], 1.0f); // already decaying
    EXPECT_EQ (env.stage, EnvelopeADSR::decay);
}

TEST (Envelope, HalfMillisecondAttackEndsExactlyAtSample44)
{
    // The coefficient is 1 - exp (-1 / (seconds * rate)), and 0.0005 s at 48000 Hz is 24 samples.
    // A curve aimed at exactly 1 would stand at 1 - exp (-44 / 24), about 0.84, after 44 samples,
    // so reaching 1 there also depends on the attack aiming higher.
    const float coef = EnvelopeADSR::coefficientFor (0.0005, 48000.0);
    EXPECT_FLOAT_EQ (coef, 1.0f - std::exp (-1.0f / 24.0f));
    auto env = attackingFromZero (coef);
    float out[64];
    env.processRun (out, 64, false);
    for (int i = 0; i < 43; ++i)
        ASSERT_LT (out[i], 1.0f) << i;
    EXPECT_EQ (out[43], 1.0f);
    EXPECT_LT (out[44], 1.0f);
}

TEST (Envelope, SustainOfOneEndsTheDecayAtOnce)
{
    auto env = attackingFromZero (1.0f, 1.0f);
    float out[4];
    env.processRun (out, 4, false);
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 1.0f);
    EXPECT_EQ (env.stage, EnvelopeADSR::sustainStage);
    // Sustain is read live: a change acts at the next run.
    env.sustain = 0.25f;
    env.processRun (out, 2, false);
    EXPECT_EQ (out[0], 0.25f);
}

TEST (Envelope, ReleaseEndsAtTheFirstSampleBelowTheFloor)
{
    for (float c : { 0.5f, 0.01f, 0.001f, 0.0002f })
    {
        EnvelopeADSR env;
        env.level = 1.0f;
        env.stage = EnvelopeADSR::releaseStage;
        env.releaseCoef = c;
        // Each sample multiplies the level by 1 - c, so the floor of 0.00001 is passed after log
        // (0.00001) / log (1 - c) samples. For c = 0.5 that is 16.6, so the 17th sample is the
        // first below it.
        const double estimate = std::log (0.00001) / std::log (1.0 - (double) c);
        const int room = (int) estimate + 8;
        // A release from 1 to 0 can't produce -1, so it marks samples that were not written. The 8
        // extra entries leave room for out[done].
        std::vector<float> out ((size_t) room, -1.0f);
        const int done = env.processRun (out.data(), room, true);
        EXPECT_EQ (env.stage, EnvelopeADSR::idle);
        // The tolerance grows with the length because float rounding adds up over the run: about 2
        // samples for c = 0.5, about 7.8 for c = 0.0002, where the estimate is near 57559.
        EXPECT_NEAR (done, estimate, 2.0 + estimate * 1e-4) << c;
        EXPECT_EQ (out[(size_t) done - 1], 0.0f);
        EXPECT_GE (out[(size_t) done - 2], 0.00001f);
        EXPECT_EQ (out[(size_t) done], -1.0f); // nothing written after the end
    }
}

TEST (Envelope, RunControlStopsWithTheAmpEnvelopeAndMovesEverythingAlike)
{
    SynthVoice ending, steady;
    setUpMovingControls (ending);
    setUpMovingControls (steady);

    // Release that falls below the floor at its 40th sample.
    ending.ampEnv.stage = EnvelopeADSR::releaseStage;
    ending.ampEnv.releaseCoef = 0.1f;
    // Puts the floor half a step between two samples: after 39 samples the level is about 1.05e-5
    // and after 40 about 0.95e-5, so rounding is too small to move the end to a neighbour.
    ending.ampEnv.level = (float) (0.00001 / std::pow (0.9, 39.5));

    SynthVoice::ControlTick tick;
    float amp[256];
    EXPECT_EQ (ending.runControl (256, amp, tick), 40);
    EXPECT_EQ (tick.lastAmp, 0.0f);
    // The twin rests in its sustain and is asked for just the 40 samples the ending voice got
    // through, so a control that ran on towards 256 would differ below. The amp buffer may be null
    // when the values aren't wanted.
    EXPECT_EQ (steady.runControl (40, nullptr, tick), 40);

    EXPECT_EQ (Access::lfo1 (ending).phase, Access::lfo1 (steady).phase);
    EXPECT_EQ (Access::lfo2 (ending).phase, Access::lfo2 (steady).phase);
    EXPECT_EQ (Access::lfo2 (ending).heldValue, Access::lfo2 (steady).heldValue);
    EXPECT_EQ (Access::currentFreq (ending), Access::currentFreq (steady));
    EXPECT_EQ (Access::pitchEnvValue (ending), Access::pitchEnvValue (steady));
    EXPECT_EQ (Access::velocitySmoothed (ending), Access::velocitySmoothed (steady));
    EXPECT_NEAR (Access::lfo1 (steady).phase, 40 * (double) 3.3f / 48000.0, 1e-12);
    EXPECT_NEAR (Access::pitchEnvValue (steady), std::pow (0.99, 40), 1e-5);

    // renderPhase1 stops at that chunk.
    VoiceTest::Patch patch;
    patch.useSubtractiveFixture();
    SynthVoice rendering;
    setUpMovingControls (rendering);
    rendering.updateFromParameters (patch.cache());
    rendering.singleSampleNext = false;
    rendering.ampEnv.stage = EnvelopeADSR::releaseStage;
    rendering.ampEnv.releaseCoef = 0.1f;
    rendering.ampEnv.level = (float) (0.00001 / std::pow (0.9, 39.5));
    rendering.renderPhase1 (256);
    EXPECT_EQ (rendering.chunkLength, 40);
}

TEST (Envelope, IdleAmpEnvelopeMovesNothing)
{
    SynthVoice voice;
    setUpMovingControls (voice);
    voice.ampEnv.clear();
    const double phase = Access::lfo1 (voice).phase;
    SynthVoice::ControlTick tick;
    // A value other than 0, so the check below sees that an empty run still writes lastAmp.
    tick.lastAmp = 0.5f;
    float amp[256];
    EXPECT_EQ (voice.runControl (256, amp, tick), 0);
    EXPECT_EQ (tick.lastAmp, 0.0f);
    EXPECT_EQ (Access::lfo1 (voice).phase, phase);
    EXPECT_EQ (Access::currentFreq (voice), 220.0f);
    EXPECT_EQ (Access::pitchEnvValue (voice), 1.0f);
    EXPECT_EQ (Access::velocitySmoothed (voice), 0.2f);
}

TEST (Envelope, SampleAndHoldAt40HzDrawsEvery1200Samples)
{
    SynthVoice voice;
    voice.prepare (48000.0, 2);
    voice.ampEnv.stage = EnvelopeADSR::sustainStage;
    voice.ampEnv.sustain = 1.0f;
    Access::lfo1 (voice).shape = SynthVoice::sampleHold;
    Access::lfo1 (voice).rateHz = 40.0f;

    std::vector<int> draws;
    SynthVoice::ControlTick tick;
    float previous = Access::lfo1 (voice).heldValue;
    for (int i = 1; i <= 120000; ++i)
    {
        voice.runControl (1, nullptr, tick);
        // A draw shows as a changed held value, and i is the number of samples run so far. The
        // first is due at 48000 / 40 = 1200 and the hundredth at about 120000, the very end of the
        // loop.
        if (Access::lfo1 (voice).heldValue != previous)
            draws.push_back (i);
        previous = Access::lfo1 (voice).heldValue;
    }
    ASSERT_EQ (draws.size(), 100u);
    EXPECT_NEAR (draws.front(), 1200, 1);
    for (size_t k = 1; k < draws.size(); ++k)
        EXPECT_NEAR (draws[k] - draws[k - 1], 1200, 1) << k;

    // Chunked runs draw at the same samples.
    SynthVoice chunked;
    chunked.prepare (48000.0, 2);
    chunked.ampEnv.stage = EnvelopeADSR::sustainStage;
    chunked.ampEnv.sustain = 1.0f;
    Access::lfo1 (chunked).shape = SynthVoice::sampleHold;
    Access::lfo1 (chunked).rateHz = 40.0f;
    // 250 does not divide 1200, so draws fall inside chunks: the first comes 200 samples into the
    // fifth chunk.
    for (int i = 0; i < 120000 / 250; ++i)
        chunked.runControl (250, nullptr, tick);
    EXPECT_EQ (Access::lfo1 (chunked).heldValue, Access::lfo1 (voice).heldValue);
    EXPECT_EQ (Access::lfo1 (chunked).phase, Access::lfo1 (voice).phase);
}

TEST (Envelope, ThreeRunsSideBySideMatchTheRunsOneByOne)
{
    // Short and long times (long decays rest just short of their sustain), sustains at 0, between
    // and at 1, with releases, new notes and new times between runs of every length: the
    // side-by-side runs must leave the same bits everywhere.
    std::uint32_t seed = 12345;
    auto next = [&seed] (std::uint32_t range)
    {
        // A linear congruential step that relies on unsigned wrap-around. The low 8 bits are
        // dropped because they repeat soonest, and range must not be 0.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    int runs = 0, stageChanges = 0;
    for (double longest : { 0.003, 0.05, 2.0, 5.0 })
        for (int trial = 0; trial < 40; ++trial)
        {
            EnvelopeADSR one[3], side[3];
            for (int k = 0; k < 3; ++k)
            {
                const auto time = [&] { return 0.0001 + longest * (double) next (1000) / 1000.0; };
                // The compiler chooses the order in which these arguments draw their numbers, so
                // the times can differ between builds. The comparison doesn't depend on it,
                // because side is copied from one.
                one[k].setTimes (time(), time(), (float) next (5) / 4.0f, time());
                one[k].noteOn();
                side[k] = one[k];
            }
            for (int at = 0; at < (longest > 1.0 ? 480000 : 48000);)
            {
                const int n = 1 + (int) next (256);
                if (next (6) == 0)
                {
                    const auto k = next (3);
                    one[k].release();
                    side[k].release();
                }
                if (next (20) == 0)
                {
                    const auto k = next (3);
                    one[k].noteOn();
                    side[k].noteOn();
                }
                if (next (9) == 0)
                {
                    // New times and sustain, as a parameter change gives them.
                    const auto k = next (3);
                    const double attack = 0.0001 + longest * (double) next (1000) / 1000.0;
                    const double decay = 0.0001 + longest * (double) next (1000) / 1000.0;
                    const float sustain = (float) next (5) / 4.0f;
                    one[k].setTimes (attack, decay, sustain, decay);
                    side[k].setTimes (attack, decay, sustain, decay);
                }
                // Packs the stages with three bits each, so one comparison sees a change in any of
                // them: stages 1, 2 and 3 give 1 + 16 + 192 = 209.
                const std::int32_t stagesBefore = one[0].stage + 8 * one[1].stage + 64 * one[2].stage;
                // Zeroed because a run that ends early leaves the samples after count unwritten,
                // and the memcmp below covers the whole arrays.
                float outOne[256] {}, outSide[256] {};
                // The first envelope may cut the run short; the other two then move by its count,
                // not by n. processRuns has to do the same in one call.
                const int count = one[0].processRun (outOne, n, true);
                one[1].processRun (nullptr, count, false);
                one[2].processRun (nullptr, count, false);
                ASSERT_EQ (EnvelopeADSR::processRuns (side[0], outSide, n, side[1], side[2]), count);
                ASSERT_EQ (std::memcmp (outOne, outSide, sizeof (outOne)), 0) << runs;
                for (int k = 0; k < 3; ++k)
                {
                    ASSERT_EQ (std::memcmp (&one[k].level, &side[k].level, sizeof (float)), 0) << runs << " " << k;
                    ASSERT_EQ (one[k].stage, side[k].stage);
                }
                stageChanges += stagesBefore != one[0].stage + 8 * one[1].stage + 64 * one[2].stage ? 1 : 0;
                ++runs;
                at += n;
                if (count == 0)
                    break;
            }
        }
    EXPECT_GT (runs, 10000);
    EXPECT_GT (stageChanges, 300);
}
