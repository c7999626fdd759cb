#include "WorkersFixture.h"
#include "support/EngineRig.h"

#include "platform/CQ7Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
using EngineRig::Rig;
using WorkersRig::Workers;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kBlocks = 40;

// Every part busy, with most of what crosses parts or splits chunks: chords on every channel at
// offsets that move from block to block, note-offs, controllers, a sustain pedal, and one burst
// too large for the op queue, so that a direct round runs too.
void scriptedMidi (int block, juce::MidiBuffer& midi)
{
    for (int ch = 1; ch <= CQ7Limits::kNumParts; ++ch)
    {
        const int at = (block * 37 + ch * 11) % kBlock;
        const int root = 48 + (block * 5 + ch * 3) % 24;
        const int oldRoot = 48 + ((block - 2) * 5 + ch * 3) % 24;
        if ((block + ch) % 3 == 0)
            for (int k : { 0, 4, 7 })
                midi.addEvent (juce::MidiMessage::noteOn (ch, root + k, (juce::uint8) (60 + (block * 7 + ch) % 60)),
                               at);
        if (block >= 2 && (block - 2 + ch) % 3 == 0)
            for (int k : { 0, 4, 7 })
                midi.addEvent (juce::MidiMessage::noteOff (ch, oldRoot + k), (at + 90) % kBlock);
        midi.addEvent (juce::MidiMessage::controllerEvent (ch, 1, (block * 13 + ch) % 128), (at + 40) % kBlock);
        midi.addEvent (juce::MidiMessage::pitchWheel (ch, (block * 977 + ch * 131) % 16384), (at + 17) % kBlock);
        if (ch % 4 == 2)
            midi.addEvent (juce::MidiMessage::controllerEvent (ch, 64, block % 8 < 4 ? 127 : 0), (at + 5) % kBlock);
        if (ch % 5 == 0)
            midi.addEvent (juce::MidiMessage::channelPressureChange (ch, (block * 3 + ch) % 128), (at + 60) % kBlock);
    }
    if (block == 21)
        for (int k = 0; k < 300; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (6, 20 + k % 100, (juce::uint8) 90), 100);
}

struct Setting
{
    bool multicore;
    int workers;
};

// Renders the script with `setting.workers` helpers (cores = workers + 1). Fills the helper jobs
// the pool's stats counted while it ran.
EngineRig::Output renderScript (const Setting& setting, std::int64_t& helperJobs, int& directRounds)
{
    CQ7Platform::setPerformanceCoreCountOverrideForTests (setting.workers + 1);
    Rig rig;
    rig.layout (true);
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        rig.host (CQ7IDs::partOutputParamIds()[(size_t) p], p % 2 == 0 ? (float) (p + 1) : 0.0f);
    rig.prepare (kRate, kBlock);
    EXPECT_EQ (rig.engine.getWorkersForTests().workerCount(), setting.workers);
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        rig.fixture (p);
    // FM on every fourth part, one with feedback and a modulator, so the four-lane FM groups run
    // on whichever thread takes the part.
    for (int p = 1; p < CQ7Limits::kNumParts; p += 4)
        rig.patch (p, "engine", 1.0f);
    rig.publish (5, { { "fmFeedback", 0.3f }, { "fmAlgo", 0.0f }, { "fmOp2Level", 0.6f } });
    rig.patch (3, "arpEnabled", 1.0f);
    rig.patch (3, "arpGate", 0.3f);
    rig.publish (5, { { "engine", 2.0f }, { "ksExcite", 1.0f } });      // plucked strings
    rig.publish (9, { { "engine", 2.0f }, { "ksExcite", 2.0f } });      // bowed strings
    rig.publish (7, { { "engine", 5.0f }, { "modalExciter", 0.0f } });  // struck bodies
    rig.publish (11, { { "engine", 5.0f }, { "modalExciter", 3.0f } }); // blown bodies
    // Grains (the shared library is read from every thread), partials and both wavetable layers.
    rig.publish (2, { { "engine", 3.0f }, { "grDensity", 80.0f }, { "grPitchSpread", 200.0f }, { "grSource", 6.0f } });
    rig.publish (14, { { "engine", 3.0f }, { "grSize", 20.0f }, { "grReverse", 1.0f }, { "grTexture", 0.8f } });
    rig.publish (4,
                 { { "engine", 4.0f }, { "addShimmer", 0.6f }, { "addPreset", 7.0f }, { "addInharmonicity", 0.3f } });
    rig.publish (6, { { "engine", 6.0f },
                      { "wtUnison", 3.0f },
                      { "wtLevelB", 0.6f },
                      { "wtFormant", 0.8f },
                      { "wtWarp", 0.3f },
                      { "wtMorphDepth", 0.5f } });
    rig.engine.setMaxVoices (CQ7Limits::kMinMaxVoices); // three-note chords on 16 parts steal
    rig.engine.setMulticore (setting.multicore);

    auto& rounds = SynthEngine::roundStatsForTests();
    rounds.directRounds = 0;
    rounds.enabled = true;
    auto& stats = PartWorkers::statsForTests;
    const auto jobsBefore = stats.helperJobs.load();
    auto out = rig.render (kBlocks, scriptedMidi);
    helperJobs = stats.helperJobs.load() - jobsBefore;
    rounds.enabled = false;
    directRounds = rounds.directRounds.load();

    EXPECT_EQ (rig.engine.getWorkersForTests().activeHelperCount(), 0) << "left allowed after the block";
    return out;
}

// The first sample whose bits differ (the shorter length when only the lengths do), or -1.
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    const size_t n = std::min (a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return (long) i;
    return a.size() == b.size() ? -1 : (long) n;
}

// The parts of a window touch only themselves, so where they run must not change a single bit.
TEST_F (Workers, DeterministicAcrossWorkerCounts)
{
    std::int64_t helperJobs = 0;
    int directRounds = 0;
    const auto reference = renderScript ({ false, PartWorkers::maxWorkers }, helperJobs, directRounds);
    EXPECT_EQ (helperJobs, 0) << "multicore off still used the helpers";
    EXPECT_EQ (directRounds, 1);
    ASSERT_GT (EngineRig::peak (reference.left), 0.0f);
    for (int p = 0; p < CQ7Limits::kNumParts; p += 2)
        ASSERT_GT (EngineRig::peak (reference.parts[(size_t) (2 * p)]), 0.0f) << "part bus " << p + 1;

    for (int count = 0; count <= PartWorkers::maxWorkers; ++count)
    {
        SCOPED_TRACE (testing::Message() << count << " workers");
        const auto out = renderScript ({ true, count }, helperJobs, directRounds);
        EXPECT_EQ (directRounds, 1);
        if (count == 0)
            EXPECT_EQ (helperJobs, 0);
        else
            EXPECT_GT (helperJobs, 0) << "the helpers never took a job, so nothing ran in parallel";

        EXPECT_EQ (firstDifference (out.left, reference.left), -1);
        EXPECT_EQ (firstDifference (out.right, reference.right), -1);
        for (size_t c = 0; c < out.parts.size(); ++c)
            EXPECT_EQ (firstDifference (out.parts[c], reference.parts[c]), -1) << "part bus channel " << c;
    }
}

TEST_F (Workers, ProcessorPrepareKeepsItsHelpersUntilTheCountChangesOrRelease)
{
    CQ7Platform::setPerformanceCoreCountOverrideForTests (4);
    Rig rig;
    rig.layout (false);
    rig.prepare (kRate, 512);
    const auto& pool = rig.engine.getWorkersForTests();
    ASSERT_EQ (pool.workerCount(), 3);
    std::vector<juce::Thread::ThreadID> ids;
    for (int n = 1; n <= 3; ++n)
        ids.push_back (pool.getWorker (n)->getThreadId());

    // A kept helper keeps the period it was built with; only a rebuilt one takes the new block.
    rig.prepare (44100.0, 256);
    ASSERT_EQ (pool.workerCount(), 3);
    for (int n = 1; n <= 3; ++n)
    {
        EXPECT_EQ (pool.getWorker (n)->getThreadId(), ids[(size_t) n - 1]) << n;
        EXPECT_NEAR (pool.getWorker (n)->periodMs, 512.0 * 1000.0 / kRate, 1e-9) << n;
    }

    CQ7Platform::setPerformanceCoreCountOverrideForTests (2);
    rig.prepare (44100.0, 256);
    ASSERT_EQ (pool.workerCount(), 1);
    EXPECT_NEAR (pool.getWorker (1)->periodMs, 256.0 * 1000.0 / 44100.0, 1e-9);

    rig.engine.stopWorkers();
    EXPECT_EQ (pool.workerCount(), 0);
    EXPECT_EQ (pool.getWorker (1), nullptr);
}
} // namespace
