/*
 * Checks SynthVoice through its parameters, its public fields and the private state that
 * VoiceTest::Access exposes. Most tests build a Rig, change its Patch, call refresh so that the
 * voice reads the new values, and then inspect the voice or render it. The oversampling, Karplus
 * and seed tests prepare a bare SynthVoice instead, because they need only what prepare and direct
 * calls set. Expected numbers depend on the sample rate given to the voice, 48 kHz for a default
 * Rig. A patch change has no effect on the checked state until refresh has run.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/CQ7VoiceRandom.h"
#include "dsp/voice/SynthVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using VoiceTest::Access;
using VoiceTest::Rig;

TEST (Voice, Note69At440)
{
    Rig rig;
    SynthVoice& voice = *rig.voice;
    voice.noteOn (69, 1.0f, false);
    std::vector<float> out;
    VoiceTest::renderPreFilter (voice, 1 << 17, 256, out);
    // renderPreFilter stops early when the voice yields a short chunk, so the full length shows
    // that the held note kept sounding through all 512 windows.
    ASSERT_EQ (out.size(), (size_t) (1 << 17));

    float peak = 0.0f;
    for (float x : out)
    {
        ASSERT_TRUE (std::isfinite (x));
        peak = std::max (peak, std::abs (x));
    }
    EXPECT_GT (peak, 0.1f);
    // The bins are 48000 / 131072 = 0.37 Hz apart, so a tolerance of 0.5 Hz accepts an error of
    // little more than one bin.
    EXPECT_NEAR (VoiceTest::peakFrequency (out, 48000.0, 1 << 17), 440.0, 0.5);
}

TEST (Voice, ParameterIntake)
{
    // One row per rule: arrange changes a fresh rig, and check reads the voice after the next
    // refresh. The name appears in the failure message.
    struct Row
    {
        const char* name;
        std::function<void (Rig&)> arrange;
        std::function<void (const SynthVoice&)> check;
    };
    const Row rows[] = {
        { "filter attack 0 takes the 0.5 ms floor", [] (Rig& r) { r.patch.set ("fEnvA", 0.0f); },
          [] (const SynthVoice& v)
          {
              EXPECT_EQ (v.filterEnv.attackSeconds, 0.0005f);
              // 0.5 ms at 48 kHz is 24 samples, hence the 24 in the one-pole coefficient, which
              // comes to about 0.041.
              EXPECT_FLOAT_EQ (v.filterEnv.attackCoef, 1.0f - std::exp (-1.0f / 24.0f));
          } },
        { "operator attack 0 has no floor", [] (Rig& r) { r.patch.set ("fmOp1A", 0.0f); },
          [] (const SynthVoice& v) { EXPECT_FLOAT_EQ (v.fm.ops[0].env.attackCoef, 1.0f - std::exp (-1.0f)); } },
        { "glide below 0.5 ms is off", [] (Rig& r) { r.patch.set ("glideTime", 0.49f); },
          [] (const SynthVoice& v) { EXPECT_EQ (Access::glideCoef (v), 1.0f); } },
        { "glide at 0.5 ms is on", [] (Rig& r) { r.patch.set ("glideTime", 0.5f); },
          [] (const SynthVoice& v) { EXPECT_LT (Access::glideCoef (v), 1.0f); } },
        { "LFO rate 0 rises to 0.01", [] (Rig& r) { r.patch.set ("lfoRate", 0.0f); },
          [] (const SynthVoice& v) { EXPECT_EQ (Access::lfo1 (v).rateHz, 0.01f); } },
        { "LFO rate 100 falls to 40", [] (Rig& r) { r.patch.set ("lfoRate", 100.0f); },
          [] (const SynthVoice& v) { EXPECT_EQ (Access::lfo1 (v).rateHz, 40.0f); } },
        { "a sync override replaces the rate",
          [] (Rig& r)
          {
              // Both LFOs ask for 7 Hz, so the check can tell that the override reaches the first
              // LFO only.
              r.patch.set ("lfoRate", 7.0f);
              r.patch.set ("lfo2Rate", 7.0f);
              r.voice->lfoRateOverride = 2.0f;
          },
          [] (const SynthVoice& v)
          {
              EXPECT_EQ (Access::lfo1 (v).rateHz, 2.0f);
              EXPECT_EQ (Access::lfo2 (v).rateHz, 7.0f);
          } },
        { "pitch envelope decay 0 ms is fast", [] (Rig& r) { r.patch.set ("pitchEnvDecay", 0.0f); },
          [] (const SynthVoice& v) { EXPECT_TRUE (Access::fastPitchEnv (v)); } },
        { "pitch envelope decay 1 ms is fast", [] (Rig& r) { r.patch.set ("pitchEnvDecay", 1.0f); },
          [] (const SynthVoice& v) { EXPECT_TRUE (Access::fastPitchEnv (v)); } },
        { "pitch envelope decay 2 ms is not", [] (Rig& r) { r.patch.set ("pitchEnvDecay", 2.0f); },
          [] (const SynthVoice& v)
          {
              EXPECT_FALSE (Access::fastPitchEnv (v));
              // 2 ms at 48 kHz is 96 samples, so the per-sample decay factor is exp(-1/96), about
              // 0.9896.
              EXPECT_FLOAT_EQ (Access::pitchEnvCoef (v), std::exp (-1.0f / 96.0f));
          } },
        { "pitch envelope unbound falls back",
          [] (Rig& r)
          {
              // A decay of 0 would select the fast envelope by itself. Setting it here proves that
              // the missing amount binding takes precedence and leads to the fixed 0.999
              // coefficient.
              r.patch.set ("pitchEnvDecay", 0.0f);
              r.patch.unbind ("pitchEnvAmt");
          },
          [] (const SynthVoice& v)
          {
              EXPECT_FALSE (Access::fastPitchEnv (v));
              EXPECT_EQ (Access::pitchEnvCoef (v), 0.999f);
          } },
        { "lfo2 keeps its own steps",
          [] (Rig& r)
          {
              r.patch.set ("lfo2Shape", 7.0f);
              // The lfoStep values belong to the first LFO. Filling them with 0.9, a value absent
              // from the expected table, exposes any mix-up between the two step sets.
              for (int k = 1; k <= 8; ++k)
                  r.patch.set (("lfoStep" + juce::String (k)).toRawUTF8(), 0.9f);
          },
          [] (const SynthVoice& v)
          {
              const float expected[8] = { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f };
              // A copy, because the voice is const here and the loop moves the phase.
              SynthVoice::Lfo lfo = Access::lfo2 (v);
              ASSERT_EQ (lfo.shape, SynthVoice::step);
              for (int k = 0; k < 8; ++k)
              {
                  // Samples the middle of each step, for example 0.4375 for k = 3, so rounding at
                  // a step boundary cannot pick the neighbour.
                  lfo.phase = (k + 0.5) / 8.0;
                  EXPECT_EQ (SynthVoice::lfoValue (lfo), expected[k]) << k;
                  EXPECT_EQ (Access::lfo1 (v).steps[k], 0.9f);
              }
          } },
        { "unbound warp keeps its value, unbound modal position takes its default",
          [] (Rig& r)
          {
              // The warp must be written before the refresh: an unbound slot leaves the field
              // alone, so 0.2 survives, whereas the modal position is replaced by 0.25.
              Access::osc1 (*r.voice).warp = 0.2f;
              r.patch.unbind ("osc1Warp");
              r.patch.unbind ("modalExcitePos");
          },
          [] (const SynthVoice& v)
          {
              EXPECT_EQ (Access::osc1 (v).warp, 0.2f);
              EXPECT_EQ (Access::modalExcitePos (v), 0.25f);
          } },
        { "out-of-range choices are clamped",
          [] (Rig& r)
          {
              // Values beyond either end land on the nearest valid choice: wave 9 becomes 3,
              // filter type -3 becomes 0, source 40 becomes 11 and destination 40 becomes 15.
              r.patch.set ("osc1Wave", 9.0f);
              r.patch.set ("filterType", -3.0f);
              r.patch.set ("mod1Src", 40.0f);
              r.patch.set ("mod1Dst", 40.0f);
              r.patch.set ("noiseColor", 2.0f);
          },
          [] (const SynthVoice& v)
          {
              EXPECT_EQ (Access::osc1 (v).wave, 3);
              EXPECT_EQ (v.filter1L.mode, 0);
              EXPECT_EQ (v.filter1R.mode, 0);
              EXPECT_EQ (Access::matrix (v).src[0], 11);
              EXPECT_EQ (Access::matrix (v).dst[0], 15);
              EXPECT_TRUE (Access::breathOn (v));
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A new rig for each row keeps one row's settings and unbound slots from leaking into the
        // next.
        Rig rig;
        row.arrange (rig);
        rig.refresh();
        row.check (*rig.voice);
        // The voice keeps a pointer to the cache it last read, so the patch has to outlive its use
        // by the voice.
        EXPECT_EQ (rig.voice->cache, &rig.patch.cache());
    }
}

TEST (Voice, UnisonChoiceSetsCopiesAndClearsTheRest)
{
    const int copies[4] = { 1, 3, 5, 7 };
    for (int index = 0; index < 4; ++index)
    {
        Rig rig;
        // Marks every copy with leftover sync state, so that clearing and keeping can both be
        // observed after the refresh.
        for (int k = 0; k < Oscillator::kMaxCopies; ++k)
        {
            Access::osc1 (*rig.voice).syncPending[k] = true;
            Access::osc1 (*rig.voice).syncCarry[k] = 0.25f;
        }
        rig.patch.set ("osc1Unison", (float) index);
        rig.refresh();
        EXPECT_EQ (Access::osc1 (*rig.voice).unisonCount, copies[index]);
        for (int k = 0; k < Oscillator::kMaxCopies; ++k)
        {
            // Copies below the new count keep their state and the rest are zeroed: index 1 keeps
            // copies 0 to 2. The last choice clears nothing, so even slots from 7 up keep their
            // marks.
            const bool kept = k < copies[index] || index == 3;
            EXPECT_EQ (Access::osc1 (*rig.voice).syncPending[k], kept) << index << " copy " << k;
            EXPECT_EQ (Access::osc1 (*rig.voice).syncCarry[k], kept ? 0.25f : 0.0f) << index << " copy " << k;
        }
    }
}

TEST (Voice, OversamplingFactorsOfFmAndDrives)
{
    struct Case
    {
        double rate;
        int partFactor;
        int fmFactor;
    };
    // With a part factor of 2 or 4 the FM engine runs at 192 kHz whatever the host rate: 4x at 48
    // kHz, 2x at 96 kHz, 1x at 192 kHz. A part factor of 1 keeps it at the host rate.
    const Case cases[] = { { 48000.0, 4, 4 }, { 48000.0, 2, 4 },  { 48000.0, 1, 1 }, { 96000.0, 2, 2 },
                           { 96000.0, 4, 2 }, { 192000.0, 2, 1 }, { 192000.0, 4, 1 } };
    for (const auto& c : cases)
    {
        SynthVoice voice;
        voice.prepare (c.rate, 0);
        voice.setOversampleFactor (c.partFactor);
        EXPECT_EQ (voice.fm.oversampleFactor(), c.fmFactor) << c.rate << " x" << c.partFactor;
        EXPECT_EQ (voice.fm.ops[5].sampleRate, c.rate * c.fmFactor);
        // Preparing again keeps the part's factor.
        voice.prepare (c.rate, 0);
        EXPECT_EQ (voice.fm.oversampleFactor(), c.fmFactor);
    }

    SynthVoice voice;
    voice.prepare (48000.0, 0);
    voice.setOversampleFactor (2);
    // The flags are set by hand, so the checks below show whether the factor change itself cleared
    // them.
    voice.drive2.upPrimed = voice.drive1.upPrimed = true;
    voice.setOversampleFactor (4);
    EXPECT_TRUE (voice.drive2.upPrimed && voice.drive1.upPrimed); // 2x to 4x keeps the state
    voice.setOversampleFactor (1);
    EXPECT_FALSE (voice.drive2.upPrimed || voice.drive1.upPrimed);
    EXPECT_EQ (voice.filter1L.oversample, 1);
    voice.setOversampleFactor (2);
    EXPECT_EQ (voice.filter2R.oversample, 2);
}

TEST (Voice, ModalRebuildOnlyBeyondFloatPrecision)
{
    Rig rig;
    // A reference into the voice, so it follows each refresh and can be cleared by hand between
    // steps.
    auto& dirty = Access::modalDirty (*rig.voice);
    const float decay = rig.patch.get ("modalDecay");

    dirty = 0;
    rig.refresh();
    EXPECT_EQ (dirty, 0); // nothing changed

    // Moves the value by a single representable float step, the smallest change the patch can
    // store.
    rig.patch.set ("modalDecay", std::nextafter (decay, 2.0f));
    rig.refresh();
    EXPECT_EQ (dirty, 0); // within float precision

    rig.patch.set ("modalDecay", decay + 0.001f);
    rig.refresh();
    EXPECT_EQ (dirty, 1);

    dirty = 0;
    rig.patch.set ("modalSpread", rig.patch.get ("modalSpread") + 0.01f);
    rig.refresh();
    EXPECT_EQ (dirty, 1);
}

TEST (Voice, KarplusStrongLoopAt44100)
{
    SynthVoice voice;
    voice.prepare (44100.0, 0);
    // Read straight after prepare, with no note and no parameter refresh, so the buffers must
    // already have their size for this rate.
    EXPECT_EQ (Access::karplusLoopLen (voice), 2213);
    EXPECT_EQ (Access::karplusLoop (voice).size(), 2213u);
    EXPECT_EQ (Access::karplusBurst (voice).size(), 2213u);
    EXPECT_EQ (Access::karplusTail (voice).size(), 515u);
    EXPECT_NEAR (Access::karplusDelay (voice), 168.56f, 0.005f);
}

TEST (Voice, SeedsFollowTheSlotIndex)
{
    constexpr std::uint64_t cq7v =
        ((std::uint64_t) 'C' << 24) | ((std::uint64_t) 'Q' << 16) | ((std::uint64_t) '7' << 8) | 'V';
    SynthVoice voice;
    voice.prepare (48000.0, 3);
    // The tag fills the upper 32 bits and leaves the lower ones for the slot: 192 is 3 * 64, with
    // 3 the index given to prepare.
    const std::uint64_t base = (cq7v << 32) + 192;
    EXPECT_EQ (Access::baseSeed (voice), base);
    // The order matters: entry k must equal base + k, which gives each consumer its own seed, up
    // to base + 8 for the string.
    const std::uint64_t streams[9] = { Access::baseSeed (voice),     Access::osc1 (voice).stream,
                                       Access::osc2 (voice).stream,  Access::noiseState (voice),
                                       Access::lfo1 (voice).seed,    Access::lfo2 (voice).seed,
                                       Access::randomSeed (voice),   Access::granularStream (voice),
                                       Access::karplusStream (voice) };
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ (streams[k], base + (std::uint64_t) k) << k;
    EXPECT_EQ (Access::randomValue (voice), 0.7425065f);
    const std::uint64_t modalTag = 0x4351372D4D4FULL; // "CQ7-MO"
    // The bow seed mixes in the slot index 3, while the strike seed is the bare tag and holds no
    // slot.
    EXPECT_EQ (Access::modalBowSeed (voice), CQ7VoiceRandom::mix (3 * CQ7VoiceRandom::kGolden) ^ modalTag);
    EXPECT_EQ (Access::modalStrikeSeed (voice), modalTag);

    // The wavetable engine's start phases: 14 draws from its tag, alternating layers A and B.
    std::uint64_t wt = 0x4351372D5754ULL; // "CQ7-WT"
    for (int k = 0; k < 7; ++k)
    {
        // nextDouble advances wt, so the two draws must stay in this order, A before B for each k.
        // After the loop wt holds the state the engine should have reached.
        EXPECT_EQ (Access::wavetablePhasesA (voice)[(size_t) k], CQ7VoiceRandom::nextDouble (wt)) << k;
        EXPECT_EQ (Access::wavetablePhasesB (voice)[(size_t) k], CQ7VoiceRandom::nextDouble (wt)) << k;
    }
    EXPECT_EQ (Access::wavetableStream (voice), wt);
    // Overwrites a phase so that reset has something to restore. The last check rules out a
    // starting phase that happens to be 0.5.
    Access::wavetablePhasesA (voice)[0] = 0.5;
    voice.reset();
    EXPECT_EQ (Access::wavetablePhasesA (voice)[0], Access::wavetableInitPhasesA (voice)[0]);
    EXPECT_NE (Access::wavetablePhasesA (voice)[0], 0.5);
}

TEST (Voice, ResetRepeatsEveryRandomSequence)
{
    // A sound that draws from several streams: drift, noise, an S&H LFO and the Random source;
    // a negative note takes no per-note keys, so everything comes from the streams.
    Rig rig (48000.0, 5);
    rig.patch.set ("noiseLevel", 0.3f);
    rig.patch.set ("noiseColor", 1.0f);
    rig.patch.set ("lfoShape", 3.0f);
    // 4800 samples are 0.1 s, so at 40 Hz the LFO completes four cycles within one run.
    rig.patch.set ("lfoRate", 40.0f);
    rig.patch.set ("lfoDest", 1.0f);
    rig.patch.set ("lfoAmount", 0.5f);
    rig.route (1, 8, 14, 0.5f); // Random -> Pan
    SynthVoice& v = *rig.voice;
    // Set on the oscillator after route has refreshed, as the fixture patch holds a drift of 0 and
    // no later refresh follows.
    Access::osc1 (v).driftAmount = 1.0f;

    auto run = [&]
    {
        v.noteOn (-1, 0.9f, false);
        std::vector<float> out;
        VoiceTest::renderPreFilter (v, 4800, 256, out);
        // Adds the Random value and the first left pan sample, so the Random source and its route
        // are compared along with the audio.
        out.push_back (Access::randomValue (v));
        out.push_back (v.panLBuf[0]);
        return out;
    };
    const auto first = run();
    v.reset();
    const auto second = run();
    // The three-iterator std::equal reads as many elements from second as first has, so the sizes
    // must match before it runs.
    ASSERT_EQ (first.size(), second.size());
    EXPECT_TRUE (std::equal (first.begin(), first.end(), second.begin()));

    Rig other (48000.0, 6);
    EXPECT_NE (Access::osc1 (*other.voice).stream, Access::osc1 (v).stream);
}
