/*
 * Checks the chunk renderer in stages, from the routing combine and the voice mix to the part's
 * output and the jobs that run whole windows. Many tests skip synthesis: handVoice writes a
 * voice's chunk buffers directly, then one stage is called and the buses or the rig's output are
 * compared with values worked out by hand. Others start real notes with voice ops and render them.
 * The fixture's rig lasts for one test, so loops over cases must put back whatever state the stage
 * under test carries from call to call.
 */
#include "support/PartRunRig.h"

#include "engine/CQ7Output.h"

#include <cmath>
#include <cstring>

namespace
{
using Op = SynthEngine::VoiceOp;
// This is -10 dB, 10^(-10/20). A mono voice at unit gain reaches busLeft scaled by it.
constexpr float kVoiceGain = 0.31622776f;

struct ChunkPipelineTest : ::testing::Test
{
    PartRunRig::Rig rig;

    void SetUp() override
    {
        rig.plainSound (0);
        rig.refresh (0);
    }

    // A voice whose chunk buffers the test writes: one control chunk of `length` samples starting
    // at sample 0, unit amp and volume, mono, no fold or drive.
    SynthVoice& handVoice (int length)
    {
        // This is the same slot on each call, and just the fields below are rewritten. Drives, pan
        // buffers and the second channel keep what the previous case left, so a test that depends
        // on them sets them itself.
        auto& v = rig.pool (0).slots[0].voice;
        v.chunkLength = length;
        for (int j = 0; j < length; ++j)
        {
            v.routeFlags[j] = 0;
            v.filter1OutA[j] = 0.1f;
            v.ampGainBuf[j] = 1.0f;
            v.volumeBuf[j] = 1.0f;
        }
        // Marks sample 0 as the start of the control chunk, whose fold, drive, trim and length are
        // then read from index 0. A test that rewrites the flags must keep this bit if it goes on
        // to the voice mix.
        v.routeFlags[0] = 0x20;
        v.chunkFold[0] = 0.0f;
        v.chunkDrive[0] = 0.0f;
        v.chunkTrim[0] = 1.0f;
        v.chunkLen[0] = (std::int16_t) length;
        return v;
    }
};

TEST_F (ChunkPipelineTest, RoutingCombineKeepsFilterOneSeriesTakesFilterTwoParallelTheMean)
{
    struct Case
    {
        int routing;
        bool side;
        float expectedA, expectedB;
    };
    // Filter 1 gives 0.2 / 0.4, filter 2 gives 0.6 / 1.0.
    const Case cases[] = {
        { 0, true, 0.2f, 0.4f },
        { 1, true, 0.6f, 1.0f },
        { 2, true, 0.4f, 0.7f },
        { 2, false, 0.4f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.routing);
        auto& v = handVoice (4);
        v.windowSummary[3] = 1;
        for (int j = 0; j < 4; ++j)
        {
            // The routing number sits in the low bits and 0x08 marks a second channel, so parallel
            // with a side is 0x0A. Plain assignment also drops the 0x20 from sample 0, which is
            // fine here because combineRouting is called alone, without the voice mix.
            v.routeFlags[j] = (std::uint8_t) (c.routing | (c.side ? 0x08 : 0));
            v.filter1OutA[j] = 0.2f;
            v.filter1OutB[j] = 0.4f;
            v.filter2OutA[j] = 0.6f;
            v.filter2OutB[j] = 1.0f;
        }
        rig.pool (0).combineRouting();
        for (int j = 0; j < 4; ++j)
        {
            EXPECT_FLOAT_EQ (v.filter1OutA[j], c.expectedA);
            EXPECT_FLOAT_EQ (v.filter1OutB[j], c.expectedB);
        }
    }
}

TEST_F (ChunkPipelineTest, RenderedRoutingOffNeverTouchesFilterTwoAndSeriesUsesIt)
{
    struct Case
    {
        float routing;
        bool filter2Used;
    };
    for (const auto& c : { Case { 0.0f, false }, Case { 1.0f, true }, Case { 2.0f, true } })
    {
        SCOPED_TRACE (c.routing);
        rig.set (0, "filterRouting", c.routing);
        rig.set (0, "filter2Cutoff", 500.0f);
        rig.refresh (0);
        auto& v = rig.pool (0).slots[0].voice;
        // A value that rendering will not produce, so an exact match afterwards means the buffer
        // was not written. It has to be filled in before the note starts, and again for each
        // routing, because the same voice slot is used throughout.
        constexpr float canary = 12345.0f;
        for (auto* buffer : { v.filter2InA, v.filter2InB, v.filter2OutA, v.filter2OutB })
            std::fill (buffer, buffer + SynthVoice::kBufferSize, canary);

        rig.engine.applyVoiceOp (rig.part (0), PartRunRig::op (Op::NoteOn, 60, 0.9f));
        auto& run = rig.run (0, 128);
        for (int chunk = 0; chunk < 4; ++chunk)
        {
            run.chunkLength = 32;
            rig.engine.renderPartChunk (run);
        }
        // Looking at 32 samples is enough, because a chunk is 32 long and is written from the
        // start of the voice's buffers. Routing off must leave both the input and the output of
        // filter 2 alone.
        const bool untouched = std::all_of (v.filter2OutA, v.filter2OutA + 32, [] (float x) { return x == canary; }) &&
                               std::all_of (v.filter2InA, v.filter2InA + 32, [] (float x) { return x == canary; });
        EXPECT_EQ (untouched, ! c.filter2Used);
        // Ends the note at once, so the next routing starts its own note in a free slot 0, the one
        // whose buffers are inspected.
        rig.engine.applyVoiceOp (rig.part (0), PartRunRig::op (Op::AllSoundOff, 0, 0.0f));
    }
}

TEST_F (ChunkPipelineTest, DriveGainsRampOverTheControlChunk)
{
    struct Case
    {
        int controlLength;
        int samplesRun;
        float fraction; // of the way from the old gains to the new
    };
    // The ramp is as long as the control chunk, not the samples rendered. Running 4 of 8 samples
    // leaves the input gain half way from 1 to 15.85, at about 8.42, and a control chunk of one
    // sample must arrive in a single step.
    const Case cases[] = { { 8, 4, 0.5f }, { 8, 8, 1.0f }, { 1, 1, 1.0f } };
    const float target = std::pow (10.0f, 24.0f / 20.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.controlLength) + "/" + juce::String (c.samplesRun));
        auto& v = handVoice (c.samplesRun);
        // The gains carry over between calls, so fresh drives are needed for each case to ramp
        // from 1 again.
        for (Drive* d : { &v.drive2, &v.drive1 })
        {
            *d = Drive {};
            d->prepare (48000.0);
        }
        v.chunkDrive[0] = 1.0f;
        // Replaces the length set by handVoice, which made the control chunk equal to the rendered
        // samples.
        v.chunkLen[0] = (std::int16_t) c.controlLength;
        ASSERT_EQ (v.drive2.inGain, 1.0f);

        auto& run = rig.run (0, 64);
        rig.engine.partChunkVoices (run);
        for (const Drive* d : { &v.drive2, &v.drive1 })
        {
            EXPECT_NEAR (d->inGain, 1.0f + (target - 1.0f) * c.fraction, 1e-4f);
            EXPECT_NEAR (d->amount, c.fraction, 1e-6f);
        }
    }
}

TEST_F (ChunkPipelineTest, FoldHalfAtAmpPointEightFoldsTwiceAtLevelPointFiveSix)
{
    auto& v = handVoice (1);
    v.chunkFold[0] = 0.5f;
    v.ampGainBuf[0] = 0.8f;
    v.filter1OutA[0] = 0.9f;

    // Copied before the mix runs, so the reference starts from the same state as the voice's own
    // drive. The two calls below then repeat what a one-sample control chunk with zero drive does
    // to it.
    Drive reference = v.drive2;
    reference.setAmountTarget (0.0f, 1);
    reference.advanceRamp();
    // A second copy, taken before process is called, so that the check without a fold does not
    // depend on anything the folded sample left behind.
    Drive unfolded = reference;
    const float expected = reference.process (0.9f * 0.8f, 0.56f, 2) * kVoiceGain;
    ASSERT_NE (expected, unfolded.process (0.9f * 0.8f, 0.0f, 0) * kVoiceGain) << "the fold must matter";

    auto& run = rig.run (0, 64);
    rig.engine.partChunkVoices (run);
    EXPECT_NEAR (run.busLeft[0], expected, 1e-6f);
    EXPECT_EQ (rig.pool (0).busSide[0], 0.0f);
}

// Plain voices mixed together give the buses, peak inputs and side levels of the voice-by-voice
// mix bit for bit, also around voices that are not plain (silent, folded, panned from inside the
// chunk), over lengths with and without a tail, and with runs of eight plain voices in
// consecutive slots (their peak levels leave as rows) at and off the lanes' halves.
TEST_F (ChunkPipelineTest, PlainVoicesMixedTogetherEqualTheVoiceByVoiceMix)
{
    struct Layout
    {
        const char* name;
        int length;
        int silent, folded, panned; // slots, -1 for none
    };
    // The slot numbers decide where a run of plain voices begins. In "eight from 3", slot 0 is
    // silent, 1 folds and 2 is panned, so the first plain voice is in slot 3. Lengths 37 and 35
    // leave 5 and 3 samples after the last full group of eight.
    const Layout layouts[] = {
        { "scattered", 37, 5, 9, 12 },     { "all plain", 32, -1, -1, -1 }, { "all plain, a tail", 37, -1, -1, -1 },
        { "eight from 1", 32, 0, -1, -1 }, { "eight from 3", 35, 0, 1, 2 }, { "eight, then a fold", 32, 15, 8, -1 },
    };
    // Comparing bit patterns also tells -0.0 from 0.0, which float equality would treat as the
    // same.
    const auto bits = [] (float x)
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };
    PartRunRig::Rig batched, single;
    // Turns off the shared mix on this rig, which makes it the voice-by-voice reference.
    single.engine.plainBatchMix = false;
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.name);
        // Both rigs go through the same layouts in the same order, so state left in the voices by
        // one layout is the same on both sides when the next begins.
        for (auto* r : { &batched, &single })
        {
            r->plainSound (0);
            r->refresh (0);
            auto& pool = r->pool (0);
            const int n = layout.length;
            for (int s = 0; s < VoicePool::kSlots; ++s)
            {
                auto& v = pool.slots[s].voice;
                v.chunkLength = s == layout.silent ? 0 : n;
                for (int j = 0; j < n; ++j)
                {
                    v.routeFlags[j] = 0;
                    // The 7 * s offset gives each slot its own phase, so swapped slots would show.
                    // Slot 3 is multiplied by -0.0, which yields zeros of both signs for the bit
                    // comparison.
                    v.filter1OutA[j] = std::sin (0.1f * (float) (j + 7 * s)) * (s == 3 ? -0.0f : 0.7f);
                    v.filter1OutB[j] = 0.2f;
                    v.ampGainBuf[j] = 0.5f + 0.01f * (float) j;
                    v.volumeBuf[j] = 0.9f - 0.02f * (float) s;
                    v.panLBuf[j] = 0.8f;
                    v.panRBuf[j] = 1.1f;
                }
                v.routeFlags[0] = 0x20;
                v.chunkFold[0] = s == layout.folded ? 0.5f : 0.0f; // folds: the sample loop
                v.chunkDrive[0] = 0.0f;
                v.chunkTrim[0] = s == 2 ? 0.75f : 1.0f;
                v.chunkLen[0] = (std::int16_t) n;
                if (s == layout.panned)
                    v.routeFlags[10] = 0x10; // panned from sample 10: the sample loop
            }
            std::fill (pool.busSide, pool.busSide + n, 0.0f);
            auto& run = r->run (0, 64);
            std::fill (run.busLeft, run.busLeft + n, 0.0f);
        }
        batched.engine.partChunkVoices (batched.run (0, 64));
        single.engine.partChunkVoices (single.run (0, 64));

        auto& a = batched.pool (0);
        auto& b = single.pool (0);
        for (int j = 0; j < layout.length; ++j)
        {
            EXPECT_EQ (bits (batched.engine.getPartRun (0).busLeft[j]), bits (single.engine.getPartRun (0).busLeft[j]))
                << j;
            EXPECT_EQ (bits (a.busSide[j]), bits (b.busSide[j])) << j;
            // The silent slot renders no samples in this chunk, so its peak inputs are left out of
            // the comparison.
            for (int s = 0; s < VoicePool::kSlots; ++s)
                if (s != layout.silent)
                {
                    EXPECT_EQ (bits (a.peakInputs[j][s]), bits (b.peakInputs[j][s])) << j << " " << s;
                }
        }
        for (int s = 0; s < VoicePool::kSlots; ++s)
        {
            EXPECT_EQ (bits (a.slots[s].voice.secondChannelOut), bits (b.slots[s].voice.secondChannelOut)) << s;
            EXPECT_EQ (bits (a.slots[s].voice.outputPeak), bits (b.slots[s].voice.outputPeak)) << s;
        }
    }
}

TEST_F (ChunkPipelineTest, APanMarkAnywhereInTheChunkTakesTheVoiceOffThePlainMix)
{
    // Chunk lengths with and without the scan of known length, the mark at the chunk start, inside
    // the first eight flags, at the edges of the later ones and at the last sample.
    struct Case
    {
        int length;
        int panned;
    };
    const Case cases[] = { { 32, 0 }, { 32, 1 }, { 32, 7 },  { 32, 8 },  { 32, 24 }, { 32, 31 },
                           { 37, 0 }, { 37, 9 }, { 37, 33 }, { 37, 36 }, { 5, 4 } };
    constexpr float kPanLeft = 0.8f, kPanRight = 1.1f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.length) + "/" + juce::String (c.panned));
        auto& v = handVoice (c.length);
        for (Drive* d : { &v.drive2, &v.drive1 })
        {
            *d = Drive {};
            d->prepare (48000.0);
        }
        v.driveChannelMode = 0;
        for (int j = 0; j < c.length; ++j)
        {
            v.panLBuf[j] = kPanLeft;
            v.panRBuf[j] = kPanRight;
        }
        // Or-ed in, because with the mark at sample 0 the flag byte must also keep the 0x20 that
        // starts the control chunk.
        v.routeFlags[c.panned] |= 0x10;
        auto& run = rig.run (0, 64);
        std::fill (run.busLeft, run.busLeft + c.length, 0.0f);
        std::fill (rig.pool (0).busSide, rig.pool (0).busSide + c.length, 0.0f);
        rig.engine.partChunkVoices (run);
        for (int j = 0; j < c.length; ++j)
        {
            // Just the marked sample is panned. The mid bus takes the mean of the two pan gains,
            // 0.5 * (0.8 + 1.1) = 0.95, so that sample drops by 5 percent, while its neighbours
            // ignore the pan buffers and keep a gain of 1. A mix that missed the mark would fail
            // at that index.
            const float pan = j == c.panned ? 0.5f * (kPanLeft + kPanRight) : 1.0f;
            EXPECT_NEAR (run.busLeft[j], 0.1f * kVoiceGain * pan, 1e-6f) << j;
        }
    }
}

TEST_F (ChunkPipelineTest, NonFiniteVoiceSampleIsSilencedAndFlagged)
{
    auto& v = handVoice (4);
    v.filter1OutA[3] = std::numeric_limits<float>::quiet_NaN();
    auto& run = rig.run (0, 64);
    run.chunkLength = 4;
    rig.part (0).nanFlags = 0;

    rig.engine.partChunkBack (run);
    EXPECT_EQ (rig.part (0).nanFlags & 2, 2);
    // The samples before the bad one must still sound: silencing works per sample, not per chunk.
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_GT (std::abs (rig.outLeft[(size_t) j]), 0.0f) << j;
        EXPECT_GT (std::abs (rig.outRight[(size_t) j]), 0.0f) << j;
    }
    EXPECT_EQ (rig.outLeft[3], 0.0f);
    EXPECT_EQ (rig.outRight[3], 0.0f);
    // The follower carries its value from sample to sample, so a NaN that got in would stay there.
    EXPECT_TRUE (std::isfinite (rig.part (0).levelFollower));
}

TEST_F (ChunkPipelineTest, PartSoftClipPassesUpToPointNineFiveAndBendsAbove)
{
    struct Case
    {
        float in, out, tolerance;
    };
    const Case cases[] = {
        { 0.5f, 0.5f, 1e-6f }, { 0.95f, 0.95f, 1e-6f }, { 1.5f, 1.0f, 1e-4f }, { -1.5f, -1.0f, 1e-4f }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.in);
        auto& run = rig.run (0, 64);
        run.chunkLength = 1;
        // Dividing by the output scale, 1 / (2 * sqrt (2)), makes the level that reaches the
        // clipper equal to c.in. No voice is sounding, so the hand-set bus is the whole signal.
        run.busLeft[0] = c.in / 0.35355339f; // mid only: both channels get it
        rig.pool (0).busSide[0] = 0.0f;
        rig.engine.partChunkBack (run);
        EXPECT_NEAR (rig.outLeft[0], c.out, c.tolerance);
        EXPECT_NEAR (rig.outRight[0], c.out, c.tolerance);
        // The tolerance above would accept exactly 1, so this holds the clipped output strictly
        // below full scale.
        EXPECT_LT (std::abs (rig.outLeft[0]), 1.0f);
    }
}

TEST_F (ChunkPipelineTest, AVoiceThatEndedAddsNothingFromItsLastChunk)
{
    // The voice's buffers still hold its last chunk, but its amp envelope is over.
    auto& v = handVoice (8);
    std::fill (v.preFilterA, v.preFilterA + 8, 0.5f);
    ASSERT_EQ (v.ampEnv.stage, EnvelopeADSR::idle);

    auto& run = rig.run (0, 64);
    run.chunkLength = 8;
    rig.engine.renderPartChunk (run);
    // Rendering must clear the length that handVoice set to 8. The mix goes by this length, so a
    // leftover value would play the 0.1 samples still in the filter output once more.
    EXPECT_EQ (v.chunkLength, 0);
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_EQ (rig.outLeft[(size_t) j], 0.0f) << j;
        EXPECT_EQ (rig.outRight[(size_t) j], 0.0f) << j;
    }
}

TEST_F (ChunkPipelineTest, WidthGainAndSwitchFadeShapeTheOutput)
{
    auto& run = rig.run (0, 64);
    run.chunkLength = 1;
    run.fx.width = 0.0f;
    rig.part (0).gainRamp.invalidate();
    // A ramp of one sample, so the targets already apply in full to the single sample rendered
    // below.
    rig.part (0).gainRamp.setTargets ({ 2.0f, 0.5f, 0.25f }, 1); // output gain, left and right mixer gains
    run.busLeft[0] = 0.1f;
    rig.pool (0).busSide[0] = 0.1f; // right channel 0: width 0 makes it the mean
    rig.engine.partChunkBack (run);
    // Left is mid plus side, 0.1 + 0.1, times the output scale, and right is mid minus side, which
    // is 0. Width 0 gives both channels the mean, about 0.0354, and the gains then make that
    // 0.0354 on the left and 0.0177 on the right. That is far below the clipper's bend at 0.95.
    const float left = 0.2f * 0.35355339f;
    EXPECT_NEAR (rig.outLeft[0], left * 0.5f * 2.0f * 0.5f, 1e-7f);
    EXPECT_NEAR (rig.outRight[0], left * 0.5f * 2.0f * 0.25f, 1e-7f);

    auto& part = rig.part (0);
    part.switchState.store (SynthPart::SwitchState::silent);
    run.busLeft[0] = 0.1f;
    rig.engine.partChunkBack (run);
    // Index 1, because the first call moved the output position on by its one-sample chunk.
    EXPECT_EQ (rig.outLeft[1], 0.0f) << "silent while a sound switch waits";
    part.switchState.store (SynthPart::SwitchState::idle);
}

TEST_F (ChunkPipelineTest, WindowJobRendersAHandFilledBlock)
{
    auto& run = rig.run (0, 512);
    run.fx.width = 1.0f;
    run.ops[0] = PartRunRig::op (Op::NoteOn, 60, 0.9f);
    run.opCount = 1;
    // The second and third values are the range of ops a chunk applies: 0 to 1 for the first
    // chunk, which starts the note, and the empty range 1 to 1 for the rest. The fourth is the
    // chunk's round. Sixteen chunks of 32 fill the block of 512.
    for (int c = 0; c < 16; ++c)
        run.chunks[c] = { 32, c == 0 ? 0 : 1, 1, c, c == 0 };
    run.chunkCount = 16;
    // Filled with NaN so that a sample the job fails to write is caught by the isfinite check
    // below.
    std::fill (rig.outLeft.begin(), rig.outLeft.end(), std::numeric_limits<float>::quiet_NaN());

    const std::int32_t partsInWindow[] = { 0 };
    CQ7Render::WindowJob window { &rig.engine, partsInWindow, 0, 16, false };
    SynthEngine::runWindowJob (&window, 0);

    EXPECT_EQ (run.chunkNext, 16);
    EXPECT_EQ (run.renderPos, 512);
    EXPECT_FALSE (run.rendering);
    EXPECT_TRUE (rig.part (0).audible.load());
    float peak = 0.0f;
    for (int j = 0; j < 512; ++j)
    {
        ASSERT_TRUE (std::isfinite (rig.outLeft[(size_t) j])) << j;
        ASSERT_TRUE (std::isfinite (rig.outRight[(size_t) j])) << j;
        peak = std::max (peak, std::abs (rig.outLeft[(size_t) j]));
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_GT (rig.engine.takePartPeak (0), 0.01f);
    EXPECT_EQ (rig.pool (0).slots[0].note, 60);
}

TEST_F (ChunkPipelineTest, WindowJobSkipsOpsTheAudioThreadAlreadyApplied)
{
    auto& run = rig.run (0, 64);
    run.ops[0] = PartRunRig::op (Op::NoteOn, 60, 0.9f);
    run.ops[1] = PartRunRig::op (Op::NoteOn, 64, 0.9f);
    run.opCount = 2;
    run.chunks[0] = { 32, 0, 1, 0, true };
    run.chunks[1] = { 32, 1, 2, 1, true };
    run.chunkCount = 2;

    // Only round 0 belongs to this window; its ops count as applied.
    const std::int32_t partsInWindow[] = { 0 };
    // The window covers rounds 0 up to but not including 1, and the final true says its ops were
    // already applied. The job must still render the chunk and step chunkNext, but not start note
    // 60. Nobody applied that op in this test, so the pool stays empty and shows that it was
    // skipped.
    CQ7Render::WindowJob window { &rig.engine, partsInWindow, 0, 1, true };
    SynthEngine::runWindowJob (&window, 0);
    EXPECT_EQ (run.chunkNext, 1);
    EXPECT_EQ (rig.pool (0).soundingCount(), 0);

    // With the flag false, round 1 applies its own range, op 1, so note 64 becomes the one
    // sounding voice. It is also the last chunk, which is why rendering must end up false.
    CQ7Render::WindowJob next { &rig.engine, partsInWindow, 1, 2, false };
    SynthEngine::runWindowJob (&next, 0);
    EXPECT_EQ (run.chunkNext, 2);
    EXPECT_EQ (rig.pool (0).soundingCount(), 1);
    EXPECT_EQ (rig.pool (0).slots[0].note, 64);
    EXPECT_FALSE (run.rendering);
}

TEST_F (ChunkPipelineTest, DirectRoundJobRendersOneChunkOfEachListedPart)
{
    auto& run = rig.run (0, 64);
    // The round job is given a chunk length but no ops, so the note has to be started beforehand.
    rig.engine.applyVoiceOp (rig.part (0), PartRunRig::op (Op::NoteOn, 60, 0.9f));
    run.chunkLength = 20;
    const std::int32_t due[] = { 0 };
    CQ7Render::DirectRoundJob round { &rig.engine, due };
    SynthEngine::runDirectRoundJob (&round, 0);
    EXPECT_EQ (run.renderPos, 20);
    // Only 20 of the 64 samples are done, so the run must stay open for further rounds. The pool's
    // clock counts the samples rendered so far.
    EXPECT_TRUE (run.rendering);
    EXPECT_EQ (rig.pool (0).clock, 20u);
}
} // namespace
