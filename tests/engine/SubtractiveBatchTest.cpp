#include "dsp/voice/SubtractiveBatch.h"
#include "dsp/voice/VoiceTestSupport.h"
#include "support/PartRunRig.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Patch
{
    const char* name;
    float wave1, wave2;       // 0 saw, 1 pulse, 2 triangle, 3 wavetable
    float unison1, unison2;   // choice index: 1, 3, 5, 7 copies
    float spread, drift, pw1; // cents, 0..1, width of oscillator 1
    float sync, width, ring, sub;
    bool batched;       // whether the chunks of whole held voices go to the batch
    float glide = 0.0f; // ms: the chord's glides end inside the run, the late note's does not
    int chord = 5;      // notes held from the start, a late one joining them
    int transpose = 0;  // semitones added to every note
};

// Every voice's first-filter input over a run of chunks of unequal length, with a new note and a
// pitch and width change in the middle.
std::vector<float> renderRun (PartRunRig::Rig& rig, const Patch& patch, bool batch)
{
    const int p = 0;
    rig.plainSound (p);
    rig.set (p, "polyVoices", 2.0f); // 8 voices
    rig.set (p, "mixOsc2", 0.55f);
    rig.set (p, "osc1Wave", patch.wave1);
    rig.set (p, "osc2Wave", patch.wave2);
    rig.set (p, "osc1Unison", patch.unison1);
    rig.set (p, "osc2Unison", patch.unison2);
    rig.set (p, "osc1Spread", patch.spread);
    rig.set (p, "osc2Spread", patch.spread * 0.5f);
    rig.set (p, "osc1Pw", patch.pw1);
    rig.set (p, "osc2Pw", 0.5f);
    rig.set (p, "osc1Tune", 0.0f);
    rig.set (p, "oscSync", patch.sync);
    rig.set (p, "oscUnisonWidth", patch.width);
    rig.set (p, "oscRingMix", patch.ring);
    rig.set (p, "subLevel", patch.sub);
    rig.set (p, "glideTime", patch.glide);

    auto& pool = rig.pool (p);
    pool.reset (48000.0);
    rig.refresh (p);
    pool.batchOscillators = batch;
    auto setDrift = [&]
    {
        for (auto& slot : pool.slots)
            slot.voice.setDriftAndDriveType (patch.drift, 0);
    };
    setDrift();

    const int notes[] = { 48, 55, 60, 64, 67, 52, 59 };
    for (int i = 0; i < std::min (patch.chord, 7); ++i)
        pool.noteOn (notes[i] + patch.transpose, 0.8f);

    std::vector<float> out;
    float bus[CQ7Limits::kMaxChunkSamples] {};
    // The last chunks are one drift segment long and cross a segment's end, the chord's walks at
    // one place in their segments and the late note's at another.
    const int lengths[] = { 256, 256, 37, 1, 100, 256, 64, 256, 256, 32, 32, 32 };
    int step = 0;
    for (int n : lengths)
    {
        if (step == 3)
        {
            pool.noteOn (71 + patch.transpose, 0.7f);
            rig.set (p, "osc1Tune", 0.37f);
            rig.set (p, "osc1Pw", patch.pw1 == 0.5f ? 0.5f : 0.42f);
            rig.refresh (p);
            setDrift();
        }
        pool.renderPhase1 (n, bus);
        for (auto& slot : pool.slots)
        {
            const auto& v = slot.voice;
            out.push_back ((float) v.chunkLength);
            out.insert (out.end(), v.preFilterA, v.preFilterA + v.chunkLength);
        }
        ++step;
    }
    pool.batchOscillators = true;
    return out;
}

// A part value changed, and the voices take it as the block set-up gives it.
void setAndRefresh (PartRunRig::Rig& rig, const char* id, float value)
{
    rig.set (0, id, value);
    rig.refresh (0);
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

TEST (SubtractiveBatch, LanesEqualVoiceByVoice)
{
    const Patch patches[] = {
        { "defaults: saw x3, saw, drift", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0, true },
        { "saw x7 and square x5", 0, 1, 3, 2, 25, 0.6f, 0.5f, 0, 0, 0, 0, true },
        { "squares, no drift", 1, 1, 0, 1, 5, 0.0f, 0.5f, 0, 0, 0, 0, true },
        { "full drift, wide detune", 0, 0, 2, 3, 30, 1.0f, 0.5f, 0, 0, 0, 0, true },
        { "pulse away from 0.5", 1, 0, 1, 0, 10, 0.18f, 0.3f, 0, 0, 0, 0, false },
        { "hard sync", 0, 0, 1, 0, 10, 0.18f, 0.5f, 1, 0, 0, 0, false },
        { "unison width", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0.7f, 0, 0, false },
        { "ring", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0.5f, 0, false },
        { "sub", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0.4f, false },
        { "triangle", 2, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0, false },
        { "gliding and steady pitches side by side", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0, true, 20.0f },
        { "gliding squares, no drift", 1, 1, 0, 1, 5, 0.0f, 0.5f, 0, 0, 0, 0, true, 20.0f },
        // Edges in nearly every block of every lane: the corrections of many copies at once.
        { "high saws x7 and x5", 0, 0, 3, 2, 25, 0.6f, 0.5f, 0, 0, 0, 0, true, 0.0f, 5, 48 },
        { "high gliding saws x7 and x3", 0, 0, 3, 1, 30, 1.0f, 0.5f, 0, 0, 0, 0, true, 20.0f, 7, 36 },
        { "high squares x7 and x5", 1, 1, 3, 2, 25, 0.6f, 0.5f, 0, 0, 0, 0, true, 0.0f, 5, 48 },
    };

    PartRunRig::Rig rig;
    auto& batched = SubtractiveBatch::voicesForTests();
    for (const auto& patch : patches)
    {
        SCOPED_TRACE (patch.name);
        const auto before = batched.load();
        const auto lanes = renderRun (rig, patch, true);
        const auto laneVoices = batched.load() - before;
        const auto alone = renderRun (rig, patch, false);
        EXPECT_EQ (batched.load() - before, laneVoices) << "the voice-by-voice run used the batch";
        if (patch.batched)
        {
            EXPECT_GT (laneVoices, 30);
        }
        else
        {
            EXPECT_EQ (laneVoices, 0);
        }
        float peak = 0.0f;
        for (float x : alone)
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.01f) << "silent run";
        EXPECT_TRUE (sameBits (lanes, alone));
        EXPECT_TRUE (sameBits (alone, renderRun (rig, patch, false))) << "the run repeats";
    }
}

// Every chord size from one note to a full part, so the vectors hold every mix of waves and
// copies: groups alone and side by side, with their own copy counts or unequal ones, lanes idle.
TEST (SubtractiveBatch, EveryChordSizeEqualsVoiceByVoice)
{
    const Patch patches[] = {
        { "saw x3 and saw", 0, 0, 1, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0, true },
        { "saw x7 and square x5", 0, 1, 3, 2, 25, 0.6f, 0.5f, 0, 0, 0, 0, true },
        { "square x3 and square", 1, 1, 1, 0, 5, 0.0f, 0.5f, 0, 0, 0, 0, true },
        { "square x5 and saw x7", 1, 0, 2, 3, 30, 1.0f, 0.5f, 0, 0, 0, 0, true },
        { "gliding saws x5 and x1", 0, 0, 2, 0, 10, 0.18f, 0.5f, 0, 0, 0, 0, true, 20.0f },
    };

    PartRunRig::Rig rig;
    auto& batched = SubtractiveBatch::voicesForTests();
    for (Patch patch : patches)
        for (int chord = 1; chord <= 7; ++chord)
        {
            patch.chord = chord;
            SCOPED_TRACE (std::string (patch.name) + ", chord of " + std::to_string (chord));
            const auto before = batched.load();
            const auto lanes = renderRun (rig, patch, true);
            EXPECT_GT (batched.load() - before, 4 * chord) << "the chord's chunks went to the batch";
            EXPECT_TRUE (sameBits (lanes, renderRun (rig, patch, false)));
        }
}

// Between chunks the batch keeps the oscillators' state in its lanes; whatever touches an
// oscillator in between takes that state back first, and the batch reads it anew. Each case
// touches the oscillators twice in a run of one-segment chunks, the vectors staying or changing.
TEST (SubtractiveBatch, TouchedBetweenChunksEqualsVoiceByVoice)
{
    using Access = VoiceTest::Access;
    using Rig = PartRunRig::Rig;
    struct Case
    {
        const char* name;
        void (*touch) (Rig&, VoicePool&, int time); // time: 1, then 2
    };
    const Case cases[] = {
        { "struck again with phase reset",
          [] (Rig& rig, VoicePool& pool, int)
          {
              setAndRefresh (rig, "oscPhaseReset", 1.0f);
              pool.noteOn (55, 0.6f);
          } },
        { "a note off and a new note",
          [] (Rig&, VoicePool& pool, int time)
          {
              pool.noteOff (64);
              pool.noteOn (68 + time, 0.7f);
          } },
        { "voices stolen",
          [] (Rig&, VoicePool& pool, int time)
          {
              for (int i = 0; i < 3; ++i)
                  pool.noteOn (70 + 3 * time + i, 0.7f);
          } },
        { "wave", [] (Rig& rig, VoicePool&, int time) { setAndRefresh (rig, "osc2Wave", time == 1 ? 0.0f : 1.0f); } },
        { "unison count",
          [] (Rig& rig, VoicePool&, int time) { setAndRefresh (rig, "osc1Unison", time == 1 ? 2.0f : 1.0f); } },
        { "spread", [] (Rig& rig, VoicePool&, int time) { setAndRefresh (rig, "osc1Spread", 10.0f + 7.0f * time); } },
        { "drift on and off",
          [] (Rig&, VoicePool& pool, int time)
          {
              for (auto& slot : pool.slots)
                  slot.voice.setDriftAndDriveType (time == 1 ? 0.0f : 0.5f, 0);
          } },
        { "sample rate", [] (Rig&, VoicePool& pool, int time)
          { Access::osc1 (pool.slots[1].voice).sampleRate = time == 1 ? 44100.0 : 48000.0; } },
        { "a phase written", [] (Rig&, VoicePool& pool, int) { Access::osc2 (pool.slots[2].voice).phase[0] = 0.25; } },
        { "a walk restarted", [] (Rig&, VoicePool& pool, int) { Access::osc1 (pool.slots[0].voice).resetDrift(); } },
        // A pending sync correction keeps the voice out of the batch until it is cleared.
        { "one voice to the one-voice path and back",
          [] (Rig&, VoicePool& pool, int time) { Access::osc1 (pool.slots[3].voice).syncPending[0] = time == 1; } },
        { "every voice to the one-voice path and back",
          [] (Rig&, VoicePool& pool, int time) { pool.batchOscillators = time == 2; } },
    };

    Rig rig;
    auto& batched = SubtractiveBatch::voicesForTests();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto render = [&] (bool batch)
        {
            const int p = 0;
            rig.plainSound (p);
            rig.set (p, "polyVoices", 2.0f); // 8 voices
            rig.set (p, "mixOsc2", 0.55f);
            rig.set (p, "osc1Wave", 0.0f);
            rig.set (p, "osc2Wave", 1.0f);
            rig.set (p, "osc1Unison", 1.0f);
            rig.set (p, "osc2Unison", 0.0f);
            rig.set (p, "osc1Spread", 10.0f);
            rig.set (p, "oscPhaseReset", 0.0f);
            auto& pool = rig.pool (p);
            pool.reset (48000.0);
            rig.refresh (p);
            pool.batchOscillators = batch;
            for (auto& slot : pool.slots)
                slot.voice.setDriftAndDriveType (0.3f, 0);
            // Every voice sounds: a new note steals one.
            for (int note : { 48, 55, 60, 64, 67, 52, 59, 71 })
                pool.noteOn (note, 0.8f);
            std::vector<float> out;
            float bus[CQ7Limits::kMaxChunkSamples] {};
            for (int step = 0; step < 14; ++step)
            {
                if (step == 4 || step == 9)
                {
                    c.touch (rig, pool, step == 4 ? 1 : 2);
                    // The comparison runs voice by voice throughout.
                    pool.batchOscillators = pool.batchOscillators && batch;
                }
                pool.renderPhase1 (32, bus);
                for (auto& slot : pool.slots)
                {
                    const auto& v = slot.voice;
                    out.push_back ((float) v.chunkLength);
                    out.insert (out.end(), v.preFilterA, v.preFilterA + v.chunkLength);
                }
            }
            pool.batchOscillators = true;
            return out;
        };
        const auto before = batched.load();
        const auto lanes = render (true);
        EXPECT_GT (batched.load() - before, 40) << "the chunks went to the batch";
        const auto laneVoices = batched.load();
        const auto alone = render (false);
        EXPECT_EQ (batched.load(), laneVoices) << "the voice-by-voice run used the batch";
        float peak = 0.0f;
        for (float x : alone)
            peak = std::max (peak, std::abs (x));
        ASSERT_GT (peak, 0.01f) << "silent run";
        EXPECT_TRUE (sameBits (lanes, alone));
    }
}
