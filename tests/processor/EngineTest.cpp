/*
 * These tests run the processor block by block and compare its output, or the state the engine
 * keeps, with worked-out values. They cover pitch, bus routing, the mono mix, bypass, empty
 * blocks, host tempo, master gain and oversampling. Settings made before the rig is prepared are
 * in force from the first sample, while later ones arrive through a ramp, a fade or a pending
 * patch, so the order of the set-up calls is part of what several tests check. Tables of rows
 * build a new rig for each case.
 */
#include "support/ProcessorRig.h"

#include "dsp/voice/VoiceTestSupport.h"
#include "support/ClockPin.h"

namespace
{
using ProcessorRig::Rig;

// Reports a position that carries nothing but the tempo. With bpm left empty the position still
// exists but has no tempo, which differs from having no play head at all.
struct FixedTempo : juce::AudioPlayHead
{
    juce::Optional<double> bpm;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }
};

TEST (Engine, NoteOnPitch)
{
    Rig rig;
    rig.layout (true);
    rig.prepare (48000.0, 512);
    rig.fixture (0);

    const auto out = rig.note (48);
    ASSERT_TRUE (ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right));
    EXPECT_GT (ProcessorRig::peak (out.left), 0.01f);
    // Skipping 4096 samples, about 85 ms, keeps the attack out of the analysis. The render must
    // hold at least 4096 + 16384 = 20480 samples for these iterators to be valid.
    const std::vector<float> steady (out.left.begin() + 4096, out.left.begin() + 4096 + 16384);
    EXPECT_NEAR (VoiceTest::peakFrequency (steady, 48000.0, 16384), 440.0, 1.0);
    for (const auto& channel : out.parts)
        EXPECT_TRUE (ProcessorRig::allZero (channel));
}

// A part routed to bus 3 plays there only while the bus can carry it, with the main bus's gain
// per sample and a clip of its own.
TEST (Engine, PartBusRoutingFollowsTheBusLayout)
{
    // busSounds is compared only when the bus is enabled.
    struct Row
    {
        bool busEnabled;
        float partLevelDb;
        float masterDb;
        bool mainSounds, busSounds;
    };
    const Row rows[] = {
        { false, 0.0f, 0.0f, true, false },
        { true, 0.0f, 0.0f, false, true },
        { true, 12.0f, 12.0f, false, true },  // far above full scale: the bus's own clip holds it
        { true, 0.0f, -59.5f, false, false }, // master gain reaches the bus
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.busEnabled << " " << row.partLevelDb << " " << row.masterDb);
        Rig rig;
        rig.layout (false, false, row.busEnabled ? std::vector<int> { 3 } : std::vector<int> {});
        rig.host (CQ7IDs::partOutputParamIds()[0], 3.0f);
        rig.host (CQ7IDs::partLevelParamIds()[0], row.partLevelDb);
        // Set before the rig is prepared, so the gain starts at its target. A later change would
        // ramp for 20 ms, and the -59.5 dB row would hear the start of the chord instead of
        // silence.
        rig.host (CQ7IDs::masterVolume, row.masterDb);
        rig.prepare();
        rig.fixture (0);
        rig.patch (0, "mixOsc2", 1.0f);
        const auto out =
            rig.render (20,
                        [] (int b, juce::MidiBuffer& midi)
                        {
                            if (b == 0)
                                for (int note : { 48, 55, 60, 64, 67 })
                                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
                        });
        EXPECT_EQ (ProcessorRig::peak (out.left) > 0.0f, row.mainSounds);
        // The part channels lie in stereo pairs, so bus 3 has its left at (3 - 1) * 2 = 4 and its
        // right at 5.
        const auto& busLeft = out.parts[4];
        if (row.busEnabled)
        {
            EXPECT_EQ (ProcessorRig::peak (busLeft) > 0.0f, row.busSounds);
            EXPECT_LT (ProcessorRig::peak (busLeft), 1.0f);
            EXPECT_LT (ProcessorRig::peak (out.parts[5]), 1.0f);
        }
        if (row.partLevelDb > 0.0f)
        {
            // Shows that the 24 dB of added gain really drove the bus into its clip; without this
            // the upper limit above could pass on a quiet signal.
            EXPECT_GT (ProcessorRig::peak (busLeft), 0.95f);
        }
    }
}

TEST (Engine, MonoMainGetsTheMeanOfTheClippedChannels)
{
    // Both rigs get the same settings and notes and differ only in the main bus layout, so their
    // samples can be compared one by one.
    Rig stereo, mono;
    stereo.layout (false);
    mono.layout (false, true);
    for (auto* rig : { &stereo, &mono })
    {
        // Panning off centre makes left and right differ, so the mean cannot be mistaken for
        // either channel.
        rig->host (CQ7IDs::partPanParamIds()[0], -0.6f);
        rig->host (CQ7IDs::partLevelParamIds()[0], 12.0f);
        rig->prepare();
        rig->fixture (0);
        rig->patch (0, "outputGain", 12.0f);
    }
    const auto chord = [] (int block, juce::MidiBuffer& midi)
    {
        if (block == 0)
            for (int note : { 48, 55, 60, 64 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), 0);
    };
    const auto a = stereo.render (8, chord);
    const auto b = mono.render (8, chord);
    ASSERT_TRUE (b.right.empty());
    ASSERT_EQ (a.left.size(), b.left.size());
    EXPECT_GT (ProcessorRig::peak (a.left), 0.95f); // the clip is in play
    // The clip is not linear, so averaging first and clipping afterwards would give other samples
    // wherever only one channel is limited.
    for (size_t i = 0; i < a.left.size(); ++i)
        ASSERT_NEAR (b.left[i], (a.left[i] + a.right[i]) * 0.5f, 1e-6f) << i;
}

TEST (Engine, BypassFadesToSilenceIn240SamplesAt48kHz)
{
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.note (8);
    rig.host (CQ7IDs::hostBypass, 1.0f);
    const auto out = rig.render (2);
    // Starting at -1 makes a fully silent render count as 0 sounding samples, since the length is
    // the last index plus one.
    int lastSounding = -1;
    for (size_t i = 0; i < out.left.size(); ++i)
        if (out.left[i] != 0.0f)
            lastSounding = (int) i;
    // 240 samples at 48 kHz are 5 ms; one sample either way is allowed.
    EXPECT_NEAR (lastSounding + 1, 240, 1);

    rig.host (CQ7IDs::hostBypass, 0.0f);
    const auto back = rig.render (2);
    EXPECT_GT (ProcessorRig::peak (back.left, 300), 0.01f); // rendering went on underneath
}

TEST (Engine, ZeroSampleBlockAppliesPatchesAndCounts)
{
    // The write below must find the audio running; on the machine's clock a stall longer than the
    // writer's patience would make it apply the patch itself.
    const CQ7Test::ClockPin clock;
    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.fixture (0);
    rig.render (1);
    // With audio running the write only leaves the value pending; the next block has to pick it
    // up.
    ASSERT_TRUE (rig.processor->setPatchValue (0, "filterCutoff", 1234.0f));
    auto& part = *rig.processor->getPart (0);
    ASSERT_TRUE (part.handoff.isPending());
    const auto before = rig.processor->getEngine().getProcessedBlocks();

    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    rig.processor->processBlock (empty, midi);

    // The pending patch must be taken even though there is no sample to render, and the block
    // still adds one to the processed count.
    EXPECT_FALSE (part.handoff.isPending());
    EXPECT_EQ (part.patch[part.patch.indexOf ("filterCutoff")].load(), 1234.0f);
    EXPECT_EQ (rig.processor->getEngine().getProcessedBlocks(), before + 1);
}

// The synced LFO plays quarter notes, one per beat, so its rate is bpm / 60: 90 bpm gives 1.5 Hz.
// A missing or infinite tempo leaves the host tempo at 0 and both users at 120 bpm. At 0.5 bpm the
// host value is kept as reported, the arpeggiator stays at 120, and the LFO's 0.5 / 60 = 0.0083 Hz
// is raised to 0.01.
TEST (Engine, HostTempoReachesArpeggiatorLfosAndTheChangeCounter)
{
    struct Row
    {
        bool playHead;
        double bpm; // NaN: the play head reports none
        double hostBpm;
        double arpBpm;
        float lfoHz;
    };
    const double none = std::nan ("");
    const Row rows[] = {
        { false, 0.0, 0.0, 120.0, 2.0f },
        { true, none, 0.0, 120.0, 2.0f },
        { true, std::numeric_limits<double>::infinity(), 0.0, 120.0, 2.0f },
        { true, 0.5, 0.5, 120.0, 0.01f },
        { true, 90.0, 90.0, 90.0, 1.5f },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.bpm);
        Rig rig;
        rig.layout (false);
        FixedTempo head;
        if (! std::isnan (row.bpm))
            head.bpm = row.bpm;
        if (row.playHead)
            rig.processor->setPlayHead (&head);
        rig.prepare();
        rig.fixture (0);
        rig.patch (0, "lfoSync", 1.0f);
        rig.patch (0, "lfoSyncNote", 3.0f); // "1/4"
        rig.render (1);
        // Read after the first block, so that the tempo's first arrival is not counted; only the
        // blocks that repeat the same tempo are.
        const int counter = rig.processor->getChangeCounter();
        rig.note (3);

        EXPECT_EQ (rig.processor->getHostBpm(), row.hostBpm);
        EXPECT_EQ (rig.processor->getChangeCounter(), counter); // a steady tempo is no change
        auto& part = *rig.processor->getPart (0);
        EXPECT_EQ (part.arp.bpm, row.arpBpm);
        EXPECT_NEAR (part.pool.slots[7].voice.lfoRateOverride, row.lfoHz, 1e-6f);
        // The play head was declared after the rig and is destroyed before it, so the processor
        // has to let go of the pointer first.
        rig.processor->setPlayHead (nullptr);
    }
}

TEST (Engine, MasterVolumeSetAtPrepareAndRampedIn20ms)
{
    struct Row
    {
        float db, gain;
    };
    // Gains follow 10^(dB / 20) inside the range: -6 dB gives 0.5012. Above it +20 dB is held at
    // +12 dB, 10^(12 / 20) = 3.981, and -59.5 dB already counts as silence instead of 0.00106.
    const Row rows[] = {
        { 0.0f, 1.0f }, { -59.5f, 0.0f }, { -80.0f, 0.0f }, { 20.0f, 3.9810717f }, { -6.0f, 0.5011872f }
    };
    for (const auto& row : rows)
    {
        Rig rig;
        rig.layout (false);
        rig.host (CQ7IDs::masterVolume, row.db);
        rig.prepare();
        EXPECT_NEAR (rig.processor->getEngine().getMasterGain(), row.gain, 1e-6f) << row.db;
        if (row.db == 0.0f)
        {
            // Unity must be exact, not merely within the tolerance above.
            EXPECT_EQ (rig.processor->getEngine().getMasterGain(), 1.0f);
        }
    }

    Rig rig;
    rig.layout (false);
    rig.prepare();
    rig.host (CQ7IDs::masterVolume, -59.5f);
    // 20 ms at 48 kHz are 960 samples, so a 480-sample block stops the linear ramp from 1 to 0 at
    // half way.
    rig.render (
        1, [] (int, juce::MidiBuffer&) {}, 480);
    EXPECT_NEAR (rig.processor->getEngine().getMasterGain(), 0.5f, 1e-3f);
    rig.render (
        1, [] (int, juce::MidiBuffer&) {}, 481); // one sample of rounding slack
    EXPECT_EQ (rig.processor->getEngine().getMasterGain(), 0.0f);
}

TEST (Engine, OversamplingFactorOfTheBlock)
{
    struct Row
    {
        float choice;
        double rate;
        int factor;
    };
    // Choices 0, 1 and 2 ask for 1x, 2x and 4x, but the factor times the rate stays within 192
    // kHz: 4x holds at 48 kHz, drops to 2 at 96 kHz and to 1 at 192 kHz.
    const Row rows[] = { { 2.0f, 48000.0, 4 },  { 2.0f, 96000.0, 2 }, { 2.0f, 192000.0, 1 },
                         { 1.0f, 192000.0, 1 }, { 1.0f, 44100.0, 2 }, { 0.0f, 48000.0, 1 } };
    for (const auto& row : rows)
    {
        Rig rig;
        rig.layout (false);
        rig.host (CQ7IDs::oversampling, row.choice);
        rig.prepare (row.rate, 256);
        rig.fixture (0);
        // The factor belongs to a block, so one must be rendered before it can be read; the part's
        // voice pool has to agree with the engine.
        rig.note (1);
        EXPECT_EQ (rig.processor->getEngine().getBlockOversampleFactor(), row.factor) << row.choice << " " << row.rate;
        EXPECT_EQ (rig.processor->getPart (0)->pool.oversampleFactor, row.factor);
    }
}
} // namespace
