/*
 * Checks what preparing, resetting and releasing do to the parts' voices, pending requests and
 * rate-dependent sizes. Each test builds its own Rig and then looks straight into the parts' pools
 * and switch fields. Only the reset test also renders, to show that silence follows.
 */
#include "support/ProcessorRig.h"

namespace
{
using ProcessorRig::Rig;

TEST (Prepare, RetriggerGuardAndScratchBuffersFollowThePreparedSizes)
{
    struct Row
    {
        double rate;
        int block;
        std::uint64_t guard;
        int scratch;
    };
    // The guard is 20 ms in samples, so 44100 gives 882. The scratch size is the block size but at
    // least 8192, so only the 10000 block raises it.
    const Row rows[] = { { 44100.0, 512, 882, 8192 }, { 48000.0, 10000, 960, 10000 }, { 96000.0, 64, 1920, 8192 } };
    for (const auto& row : rows)
    {
        Rig rig;
        rig.layout (false);
        rig.prepare (row.rate, row.block);
        EXPECT_EQ (rig.processor->getEngine().getScratchBufferSamples(), row.scratch) << row.rate << " " << row.block;
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        {
            const auto& pool = rig.processor->getPart (p)->pool;
            EXPECT_EQ (pool.retriggerGuard, row.guard);
            EXPECT_EQ (pool.sampleRate, row.rate);
        }
        EXPECT_TRUE (rig.processor->isPrepared());
    }
}

TEST (Prepare, ResetSilencesTheNextBlockAndForgetsArpeggiatorAndSwitch)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    // With a three second release the note could not fade out by itself this soon, so the silence
    // must come from reset().
    rig.patch (0, "aEnvR", 3.0f);
    rig.note (4, 60);
    auto& part = *rig.processor->getPart (0);
    part.arp.noteOn (64, 0.5f);
    // A request ahead of switchSeen counts as pending; reset() has to mark it as seen.
    part.switchRequest.store (part.switchRequest.load() + 1);
    ASSERT_TRUE (part.switchPending());

    rig.processor->reset();

    EXPECT_TRUE (part.arp.held.empty());
    EXPECT_FALSE (part.switchPending());
    EXPECT_EQ (part.switchSeen, part.switchRequest.load());
    EXPECT_EQ (part.switchState.load(), SynthPart::SwitchState::idle);
    const auto out = rig.render (2);
    EXPECT_EQ (ProcessorRig::peak (out.left), 0.0f);
    EXPECT_EQ (ProcessorRig::peak (out.right), 0.0f);
}

TEST (Prepare, ResetBeforeAnyPrepareKeepsTheRateWithAOneSampleGuard)
{
    Rig rig;
    rig.processor->reset();
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        EXPECT_EQ (rig.processor->getPart (p)->pool.retriggerGuard, 1u);
        EXPECT_EQ (rig.processor->getPart (p)->pool.sampleRate, 48000.0);
    }
}

TEST (Prepare, ReleaseStopsThePlayingStateAndThePreparedFlag)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.note (2);
    rig.processor->releaseResources();
    EXPECT_FALSE (rig.processor->isPrepared());
    for (const auto& slot : rig.processor->getPart (0)->pool.slots)
        EXPECT_EQ (slot.voice.ampEnv.stage, EnvelopeADSR::idle);
}
} // namespace
