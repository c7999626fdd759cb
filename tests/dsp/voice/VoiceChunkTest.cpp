/*
 * Renders single voices and checks what a window leaves behind: gain buffers, per-sample route
 * flags, coefficient tracks, chunk markers and the signal before the filters. Patch values and
 * matrix routes go in through a Rig, a note is started, and renderPhase1 splits the window into
 * chunks. A chunk's length and values are stored at the index of its first sample, where route
 * flag 0x20 is set as well. The first chunk of a note is one sample long, and several expectations
 * depend on that. Buffers are often filled with an impossible value beforehand, so that a missing
 * write can be told from a written one.
 */
#include "VoiceTestSupport.h"

#include "dsp/voice/CQ7ControlRate.h"
#include "dsp/voice/CQ7EngineLevels.h"
#include "dsp/voice/SynthVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using VoiceTest::Access;
using VoiceTest::Rig;

namespace
{
// Modulation choice values used below.
constexpr int srcModWheel = 6;
constexpr int dstPitch = 1, dstOscMix = 6, dstPan = 14, dstVol = 15;

// A sounding voice whose first (one-sample) chunk is behind it.
void startNote (SynthVoice& v, int note = 57)
{
    v.noteOn (note, 1.0f, false);
    v.renderPhase1 (1);
}
} // namespace

TEST (VoiceChunk, FirstChunkOfANoteHasNoRamp)
{
    Rig rig;
    // At amount 1 the volume gain is 1 plus the wheel: wheel 0 gives 1.0, 0.5 gives 1.5 and 1
    // gives 2.0.
    rig.route (1, srcModWheel, dstVol, 1.0f);
    SynthVoice& v = *rig.voice;
    Access::modWheel (v) = 0.0f;
    startNote (v);
    v.renderPhase1 (256);
    EXPECT_EQ (v.volumeBuf[255], 1.0f);

    // The wheel moves and a new note starts: its first chunk is one sample at the new value.
    Access::modWheel (v) = 0.5f;
    v.noteOn (60, 1.0f, false);
    v.renderPhase1 (256);
    EXPECT_EQ (v.chunkLen[0], 1);
    EXPECT_EQ (v.volumeBuf[0], 1.5f);
    // The second chunk takes the other 255 samples of the window. It starts where the one-sample
    // chunk landed, so there is nothing left to ramp.
    EXPECT_EQ (v.chunkLen[1], 255);
    EXPECT_EQ (v.volumeBuf[1], 1.5f);
    // Chunks begin at samples 0 and 1; sample 2 lies inside the second chunk and must not carry
    // the start flag.
    EXPECT_EQ (v.routeFlags[0] & 0x20, 0x20);
    EXPECT_EQ (v.routeFlags[1] & 0x20, 0x20);
    EXPECT_EQ (v.routeFlags[2] & 0x20, 0);

    // A later change ramps across the chunk and lands exactly on the new value.
    Access::modWheel (v) = 1.0f;
    v.renderPhase1 (100);
    // Sample i has gone (i + 1) / 100 of the way from 1.5 to 2.0, so sample 49 is at 1.75. The
    // comparison is exact, so the expression has to keep its grouping. The last sample is checked
    // apart, because it must be 2.0 without rounding error.
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ (v.volumeBuf[i], 1.5f + ((float) (i + 1) * (1.0f / 100.0f)) * 0.5f) << i;
    EXPECT_EQ (v.volumeBuf[99], 2.0f);
}

TEST (VoiceChunk, LfoPitchMovesOscillatorOneMatrixPitchMovesBoth)
{
    const float base = SynthVoice::noteFrequency (57);
    {
        Rig rig;
        rig.patch.set ("lfoDest", 1.0f);
        rig.patch.set ("lfoShape", 2.0f); // square: +1 in the first half
        rig.patch.set ("lfoAmount", 1.0f);
        rig.patch.set ("lfoRate", 0.01f);
        rig.refresh();
        startNote (*rig.voice);
        // Note 57 is 220 Hz, and 200 cents up is a factor of about 1.1225, or roughly 246.9 Hz.
        // The second oscillator has to stay at the base pitch.
        EXPECT_FLOAT_EQ (Access::chunkState (*rig.voice).freq1, base * std::pow (2.0f, 200.0f / 1200.0f));
        EXPECT_FLOAT_EQ (Access::chunkState (*rig.voice).freq2, base);
    }
    for (float amount : { 1.0f, -1.0f })
    {
        Rig rig;
        rig.route (1, srcModWheel, dstPitch, amount);
        Access::modWheel (*rig.voice) = 1.0f;
        startNote (*rig.voice);
        // 2400 cents are two octaves, so 220 Hz becomes 880 Hz or 55 Hz.
        const float ratio = amount > 0.0f ? 4.0f : 0.25f; // +-2400 cents
        EXPECT_FLOAT_EQ (Access::chunkState (*rig.voice).freq1, base * ratio);
        EXPECT_FLOAT_EQ (Access::chunkState (*rig.voice).freq2, base * ratio);
    }
}

TEST (VoiceChunk, OscMixMovesLevelFromOneToTwo)
{
    Rig rig;
    rig.patch.set ("mixOsc1", 0.5f);
    rig.patch.set ("mixOsc2", 0.5f);
    rig.route (1, srcModWheel, dstOscMix, 1.0f);
    Access::modWheel (*rig.voice) = 1.0f;
    startNote (*rig.voice);
    // Full modulation takes the whole 0.5 from the first level and adds it to the second, which
    // gives exactly 0 and 1.
    EXPECT_EQ (Access::chunkState (*rig.voice).levels[0], 0.0f);
    EXPECT_EQ (Access::chunkState (*rig.voice).levels[1], 1.0f);
}

TEST (VoiceChunk, PanAndVolumeGains)
{
    // The left and right gains are compared only when panActive is set; in the other rows their
    // zeros are placeholders.
    struct Case
    {
        int destination;
        float amount;
        bool panActive;
        float left, right, volume;
    };
    // A pan route with amount 0 must count as no pan. Hard right expects a cosine instead of a
    // literal 0 because the float half pi is slightly off: the product is a tiny nonzero number,
    // and ASSERT_FLOAT_EQ measures in units of the last place, so it would not accept 0 for it.
    const Case cases[] = {
        { dstPan, 0.0f, false, 0.0f, 0.0f, 1.0f },
        { dstPan, -1.0f, true, 1.4142135f, 0.0f, 1.0f },
        { dstPan, 1.0f, true, 1.4142135f * std::cos (0.5f * 3.1415927f), 1.4142135f, 1.0f },
        { dstVol, -1.0f, false, 0.0f, 0.0f, 0.0f },
        { dstVol, 1.0f, false, 0.0f, 0.0f, 2.0f },
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.route (1, srcModWheel, c.destination, c.amount);
        SynthVoice& v = *rig.voice;
        Access::modWheel (v) = 1.0f;
        // The marker must be written before the render and has to lie outside the expected gains,
        // or an untouched buffer could not be recognised.
        std::fill (std::begin (v.panLBuf), std::end (v.panLBuf), -7.0f);
        // The wheel is already in place when the note starts, so the gains hold from sample 0 and
        // all 64 samples can be compared with one value.
        v.noteOn (57, 1.0f, false);
        v.renderPhase1 (64);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ ((v.routeFlags[i] & 0x10) != 0, c.panActive) << i;
            ASSERT_EQ (v.volumeBuf[i], c.volume) << i;
            if (c.panActive)
            {
                ASSERT_FLOAT_EQ (v.panLBuf[i], c.left) << i;
                ASSERT_FLOAT_EQ (v.panRBuf[i], c.right) << i;
            }
            else
            {
                ASSERT_EQ (v.panLBuf[i], -7.0f) << i; // no pan buffers written
            }
        }
    }
}

TEST (VoiceChunk, RingBelowThresholdAddsNothing)
{
    auto render = [] (float ring)
    {
        // A new rig for each render gives both runs the same starting state, which the exact
        // comparison of whole buffers needs.
        Rig rig;
        rig.patch.set ("mixOsc2", 0.7f);
        rig.patch.set ("osc2Tune", 7.0f);
        rig.patch.set ("oscRingMix", ring);
        rig.refresh();
        rig.voice->noteOn (57, 1.0f, false);
        std::vector<float> out;
        VoiceTest::renderPreFilter (*rig.voice, 2048, 256, out);
        return out;
    };
    const auto dry = render (0.0f);
    // A mix of exactly 0.001 still counts as off, while 0.0011 must already change the output.
    EXPECT_EQ (render (0.001f), dry);
    EXPECT_NE (render (0.0011f), dry);
}

TEST (VoiceChunk, FilterTwoRecordsOnlyWhenRouted)
{
    for (int routing : { 0, 1, 2 })
    {
        Rig rig;
        rig.patch.set ("filterRouting", (float) routing);
        rig.refresh();
        SynthVoice& v = *rig.voice;
        // 123 stands for an untouched row. It lets the check below notice coefficients written
        // sample by sample, which need not raise segmentCount.
        for (auto& row : v.coefTrack2L.perSample)
            row.g = 123.0f;
        v.noteOn (57, 1.0f, false);
        v.renderPhase1 (256);
        const bool on = routing != 0;
        EXPECT_EQ (v.windowSummary[3], on ? 1 : 0) << routing;
        EXPECT_EQ (v.windowSummary[0], on ? 1 : 2) << routing;
        // Coefficients can be left as segments or as per-sample rows, so either trace counts as
        // recorded.
        const bool recorded = v.coefTrack2L.segmentCount > 0 || v.coefTrack2L.perSample[0].g != 123.0f;
        EXPECT_EQ (recorded, on) << routing;
        for (int i = 0; i < 256; ++i)
        {
            const bool chunkStart = (v.routeFlags[i] & 0x20) != 0;
            // With the second filter running, the mark is 1 on all samples. Without it, the mark
            // is 2 at the start of a chunk and 0 in between, and route flag 0x04 shows up at those
            // same starts. The low two flag bits hold the routing value itself.
            const int expected = on ? 1 : (chunkStart ? 2 : 0);
            ASSERT_EQ (v.filter2Marks[i], expected) << routing << " " << i;
            ASSERT_EQ (v.routeFlags[i] & 0x03, routing) << i;
            ASSERT_EQ ((v.routeFlags[i] & 0x04) != 0, ! on && chunkStart) << i;
        }
    }
}

TEST (VoiceChunk, SideSignalOnlyWhereItIsNotZero)
{
    struct Case
    {
        int unisonIndex;
        float width;
        bool side;
    };
    // The first case has width but unison index 0, the third has unison but no width. Only the two
    // together may produce a side signal.
    const Case cases[] = { { 0, 1.0f, false }, { 1, 1.0f, true }, { 1, 0.0f, false } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.patch.set ("osc1Unison", (float) c.unisonIndex);
        rig.patch.set ("osc1Spread", 20.0f);
        rig.patch.set ("oscUnisonWidth", c.width);
        rig.refresh();
        SynthVoice& v = *rig.voice;
        v.noteOn (57, 1.0f, false);
        v.renderPhase1 (256);
        int sides = 0;
        for (int i = 0; i < 256; ++i)
        {
            const bool bit = (v.routeFlags[i] & 0x08) != 0;
            sides += bit ? 1 : 0;
            // The marks mirror flag 0x08: 1 where there is a side signal, 2 where there is none,
            // so no sample is left at 0.
            ASSERT_EQ (v.side1Marks[i], bit ? 1 : 2) << i;
        }
        if (c.side)
        {
            // Not all 256 samples have to carry a side signal; up to 55 may go without. For the
            // same reason only the low bit of the summary is tested here, while a window with no
            // side at all must read exactly 2.
            EXPECT_GT (sides, 200);
            EXPECT_EQ (v.windowSummary[1] & 1, 1);
            EXPECT_EQ (v.coefTrack1R.segmentCount > 0, true);
        }
        else
        {
            EXPECT_EQ (sides, 0);
            EXPECT_EQ (v.windowSummary[1], 2);
        }
    }
}

// Every window starts with empty coefficient tracks, also for the second filter and the side channel
// after a window that recorded them and one that no longer runs them.
TEST (VoiceChunk, EveryWindowStartsWithEmptyTracks)
{
    Rig rig;
    rig.patch.set ("filterRouting", 1.0f);
    rig.patch.set ("osc1Unison", 1.0f);
    rig.patch.set ("osc1Spread", 20.0f);
    rig.patch.set ("oscUnisonWidth", 1.0f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    v.noteOn (57, 1.0f, false);
    v.renderPhase1 (256);
    // The tracks must be filled first. Otherwise the zero counts after the second window would
    // prove nothing about clearing.
    for (const auto* track : { &v.coefTrack2L, &v.coefTrack1R, &v.coefTrack2R })
        ASSERT_GT (track->segmentCount, 0);

    // The held note goes on without the second filter and without width, so nothing records into
    // these tracks again. Their counts can only reach 0 if the new window empties them.
    rig.patch.set ("filterRouting", 0.0f);
    rig.patch.set ("oscUnisonWidth", 0.0f);
    rig.refresh();
    v.renderPhase1 (256);
    EXPECT_EQ (v.windowSummary[3], 0);
    EXPECT_EQ (v.coefTrack2L.segmentCount, 0);
    EXPECT_EQ (v.coefTrack1R.segmentCount, 0);
    EXPECT_EQ (v.coefTrack2R.segmentCount, 0);
}

TEST (VoiceChunk, EngineSevenRendersSubtractiveWithUnitTrim)
{
    auto render = [] (float engine, std::vector<float>& out)
    {
        Rig rig;
        rig.patch.set ("engine", engine);
        rig.patch.set ("subLevel", 0.3f);
        rig.refresh();
        rig.voice->noteOn (57, 1.0f, false);
        VoiceTest::renderPreFilter (*rig.voice, 1024, 256, out);
        // This is the trim of the first chunk in the last rendered window, since renderPhase1
        // reuses the marker arrays.
        return rig.voice->chunkTrim[0];
    };
    std::vector<float> subtractive, seven, modal;
    EXPECT_EQ (render (0.0f, subtractive), 1.0f);
    EXPECT_EQ (render (7.0f, seven), 1.0f);
    // The whole buffers are compared sample by sample with no tolerance, so engine 7 must take the
    // same path as engine 0, sub oscillator included.
    EXPECT_EQ (seven, subtractive);
    EXPECT_EQ (render (5.0f, modal), CQ7EngineLevels::kPost[5]);
}

TEST (VoiceChunk, SubAndNoiseSitAtTheSameLevelOnEveryEngine)
{
    // The sub oscillator alone: the engine's own sound is taken out by subtracting a render
    // without the sub (the modal body repeats its strike exactly). After the post trim the modal
    // engine's sub matches the subtractive engine's.
    auto render = [] (float engine, float sub, std::vector<float>& out)
    {
        Rig rig;
        rig.patch.set ("engine", engine);
        rig.patch.set ("mixOsc1", 0.0f);
        rig.patch.set ("subLevel", sub);
        rig.refresh();
        rig.voice->noteOn (57, 1.0f, false);
        VoiceTest::renderPreFilter (*rig.voice, 4800, 256, out);
        return rig.voice->chunkTrim[0];
    };
    auto subOnly = [&] (float engine)
    {
        std::vector<float> with, without;
        const float trim = render (engine, 1.0f, with);
        render (engine, 0.0f, without);
        float peak = 0.0f;
        // The peak is taken from the second half of the 4800 samples, away from the onset of the
        // note.
        for (size_t i = 2400; i < with.size(); ++i)
            peak = std::max (peak, std::abs (with[i] - without[i]));
        return peak * trim;
    };
    EXPECT_NEAR (subOnly (5.0f), subOnly (0.0f), 0.02f);
}

TEST (VoiceChunk, FmRecordsItsRangeAndRendersNothingHere)
{
    Rig rig;
    rig.patch.set ("engine", 1.0f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    // FM only notes which samples it owes. If the marker value survives in preFilterA, nothing was
    // rendered during this phase.
    std::fill (std::begin (v.preFilterA), std::end (v.preFilterA), -3.0f);
    v.noteOn (57, 1.0f, false);
    v.renderPhase1 (256);
    EXPECT_EQ (v.fmRangeBegin, 0);
    EXPECT_EQ (v.fmRangeEnd, 256);
    EXPECT_EQ (v.fmBatchState, SynthVoice::fmWhole);
    // The first sample reports a frequency change, and the frequency then stays at the note's
    // pitch to the end of the window.
    EXPECT_EQ (v.fm.frequencyChanges()[0], 1);
    EXPECT_EQ (v.fm.frequencies()[0], SynthVoice::noteFrequency (57));
    EXPECT_EQ (v.fm.frequencies()[255], SynthVoice::noteFrequency (57));
    for (float x : v.preFilterA)
        ASSERT_EQ (x, -3.0f);

    // A window shorter than the round, or one whose range starts late, is partial.
    v.releaseVoice();
    // A level this close to silence with a quick release lets the voice run out inside the window.
    // That leaves chunkLength below 256, so the batch can no longer be whole.
    v.ampEnv.level = 0.00002f;
    v.ampEnv.releaseCoef = 0.5f;
    v.renderPhase1 (256);
    EXPECT_LT (v.chunkLength, 256);
    EXPECT_EQ (v.fmBatchState, SynthVoice::fmPartial);

    // Leaving FM inside a window renders the pending range at once.
    Rig mixed;
    mixed.patch.set ("engine", 1.0f);
    mixed.refresh();
    SynthVoice& m = *mixed.voice;
    m.noteOn (57, 1.0f, false);
    // A window of zero samples sets up the state without rendering, so the chunks below can be
    // placed by hand: ten samples from 0, then ten from 10.
    m.renderPhase1 (0);
    Access::renderChunk (m, 10, 0);
    EXPECT_EQ (m.fmRangeEnd, 10);
    // No refresh follows, so the next chunk must notice the engine change from the patch value
    // itself.
    mixed.patch.set ("engine", 0.0f);
    Access::renderChunk (m, 10, 10);
    // Once the ten owed samples are rendered, the range is empty again, written as 0 to 0.
    EXPECT_EQ (m.fmRangeBegin, 0);
    EXPECT_EQ (m.fmRangeEnd, 0);
}

TEST (VoiceChunk, FastOnsetsRenderSampleBySample)
{
    Rig rig;
    rig.patch.set ("fEnvA", 0.001f);
    rig.refresh();
    SynthVoice& v = *rig.voice;
    // The counter may already hold samples from other renders, so only the difference is
    // meaningful.
    const auto before = CQ7ControlRate::fastSamplesForTests().load();
    v.noteOn (57, 1.0f, false);
    v.renderPhase1 (256);
    int ones = 0;
    // While chunks are one sample long, the next chunk starts one index further, so stepping by
    // one visits real chunk starts. The count ends at the first longer chunk.
    while (ones < 256 && v.chunkLen[ones] == 1)
        ++ones;
    // One millisecond is 48 samples at 48 kHz; 40 leaves some margin. If the count reached 256,
    // the voice would never have returned to longer chunks.
    EXPECT_GT (ones, 40); // the 1 ms attack
    EXPECT_LT (ones, 256);
    EXPECT_EQ (v.filterEnv.stage != EnvelopeADSR::attack, true);
    // The note's first chunk is one sample too but is not a fast onset.
    EXPECT_EQ (CQ7ControlRate::fastSamplesForTests().load() - before, (std::uint64_t) (ones - 1));
}

TEST (VoiceChunk, NothingRendersWithoutParameters)
{
    // The voice is prepared but has no patch bound to it, unlike the one in a Rig. Rendering must
    // then end with no samples and no FM batch, even though a note was started.
    SynthVoice voice;
    voice.prepare (48000.0, 0);
    voice.noteOn (60, 1.0f, false);
    voice.renderPhase1 (256);
    EXPECT_EQ (voice.chunkLength, 0);
    EXPECT_EQ (voice.fmBatchState, SynthVoice::fmNone);
}

TEST (VoiceChunk, FilterTargetsFollowKeyEnvelopeAndMatrix)
{
    struct Case
    {
        const char* name;
        float keyTrack;
        float matrixCutoff;
        float timbre;
        float expected1, expected2;
    };
    // Note 69 is two octaves above 110 Hz: full key tracking adds 24 semitones.
    const Case cases[] = {
        { "flat", 0.0f, 0.0f, 0.5f, 1000.0f, 500.0f },
        { "key tracking", 1.0f, 0.0f, 0.5f, 4000.0f, 2000.0f },
        { "matrix cutoff", 0.0f, 0.25f, 0.5f, 2000.0f, 500.0f },
        { "timbre", 0.0f, 0.0f, 1.0f, 2000.0f, 500.0f },
    };
    // Note 69 is 440 Hz, four times 110 Hz, so full tracking turns 1000 into 4000 and 500 into
    // 2000. A matrix amount of 0.25 and a timbre of 1.0 each raise the first filter by one octave
    // and must leave the second at 500. Timbre 0.5 is neutral.
    for (const auto& c : cases)
    {
        Rig rig;
        rig.patch.set ("filterCutoff", 1000.0f);
        rig.patch.set ("filterKeyTrk", c.keyTrack);
        rig.patch.set ("filterRouting", 1.0f);
        rig.patch.set ("filter2Cutoff", 500.0f);
        rig.patch.set ("filter2KeyTrk", c.keyTrack);
        // Without an envelope share, the second cutoff depends on its base value and key tracking
        // alone.
        rig.patch.set ("filter2EnvAmt", 0.0f);
        rig.route (1, srcModWheel, 2, c.matrixCutoff); // "Cutoff"
        SynthVoice& v = *rig.voice;
        Access::modWheel (v) = 1.0f;
        Access::timbre (v) = c.timbre;
        v.noteOn (69, 1.0f, false);
        // One sample is the whole first chunk, which starts on its targets instead of ramping
        // towards them.
        v.renderPhase1 (1);
        EXPECT_FLOAT_EQ (v.filter1L.cutoffHz, c.expected1) << c.name;
        EXPECT_FLOAT_EQ (v.filter2L.cutoffHz, c.expected2) << c.name;
    }
}

TEST (VoiceChunk, ChunkMarkersCarryFoldDriveAndTrim)
{
    Rig rig;
    rig.patch.set ("oscFoldAmount", 0.4f);
    rig.patch.set ("driveAmount", 0.3f);
    rig.route (1, srcModWheel, 9, 0.5f); // "Drive Amt"
    SynthVoice& v = *rig.voice;
    Access::modWheel (v) = 1.0f;
    v.noteOn (60, 1.0f, false);
    v.renderPhase1 (100);
    // Walk the chunks by their lengths: each start carries the chunk's values.
    int start = 0, chunks = 0;
    // The test for a positive length ends the walk at an empty marker, which would otherwise keep
    // start in place forever.
    while (start < 100 && v.chunkLen[start] > 0)
    {
        EXPECT_EQ (v.chunkFold[start], 0.4f) << start;
        // Drive is the patch value plus wheel times amount: 0.3 + 1.0 * 0.5 = 0.8. Fold has no
        // route and stays at 0.4.
        EXPECT_EQ (v.chunkDrive[start], 0.8f) << start;
        EXPECT_EQ (v.chunkTrim[start], 1.0f) << start;
        EXPECT_NE (v.routeFlags[start] & 0x20, 0) << start;
        start += v.chunkLen[start];
        ++chunks;
    }
    // The lengths must cover the window without gap or overlap, with at least the one-sample first
    // chunk and one more.
    EXPECT_EQ (start, 100);
    EXPECT_GE (chunks, 2);
}

TEST (VoiceChunk, DcBlockerCentresAnAsymmetricPulse)
{
    for (float width : { 0.2f, 0.5f })
    {
        Rig rig;
        rig.patch.set ("osc1Wave", 1.0f);
        rig.patch.set ("osc1Pw", width);
        rig.refresh();
        rig.voice->noteOn (45, 1.0f, false);
        std::vector<float> out;
        VoiceTest::renderPreFilter (*rig.voice, 96000, 256, out);
        double mean = 0.0;
        // The first 48000 samples are left out so that the blocker can settle before the mean is
        // taken. Width 0.5 is the symmetric case that needs no correction.
        for (size_t i = 48000; i < out.size(); ++i)
            mean += out[i];
        mean /= 48000.0;
        EXPECT_NEAR (mean, 0.0, 0.01) << width; // uncorrected, 0.2 would sit at -0.25
    }
}

TEST (VoiceChunk, SubOscillatorSitsOneOrTwoOctavesBelow)
{
    for (int octave : { 0, 1 })
    {
        Rig rig;
        rig.patch.set ("mixOsc1", 0.0f);
        rig.patch.set ("subLevel", 1.0f);
        rig.patch.set ("subOctave", (float) octave);
        rig.refresh();
        rig.voice->noteOn (69, 1.0f, false);
        std::vector<float> out;
        VoiceTest::renderPreFilter (*rig.voice, 1 << 16, 256, out);
        // Note 69 is 440 Hz, so one octave down is 220 Hz and two are 110 Hz. The first oscillator
        // is muted above to keep its own peak out of the spectrum.
        EXPECT_NEAR (VoiceTest::peakFrequency (out, 48000.0, 1 << 17), octave == 0 ? 220.0 : 110.0, 0.5);
    }
}

TEST (VoiceChunk, BreathNoiseFollowsTheSignal)
{
    auto energy = [] (float oscLevel)
    {
        Rig rig;
        rig.patch.set ("mixOsc1", oscLevel);
        rig.patch.set ("noiseLevel", 1.0f);
        rig.patch.set ("noiseColor", 2.0f);
        rig.refresh();
        rig.voice->noteOn (57, 1.0f, false);
        std::vector<float> out;
        VoiceTest::renderPreFilter (*rig.voice, 9600, 256, out);
        double e = 0.0;
        for (float x : out)
            e += (double) x * x;
        return e;
    };
    // The noise is at full level in both renders. It scales with the oscillator signal, so a muted
    // oscillator must give exact silence and not merely a low level.
    EXPECT_EQ (energy (0.0f), 0.0); // nothing to breathe on
    EXPECT_GT (energy (1.0f), 0.0);
}
