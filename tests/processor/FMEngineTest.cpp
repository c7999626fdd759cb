/*
 * Two tests play FM patches through the whole processor. The first checks pitch, DC offset and the
 * FM engine's own oversampling at several rates, reading the factor from the voice that is still
 * sounding. The second counts, through the batch renderer's global test counters, how a chord was
 * grouped. Those counters must be cleared and switched on before the render and off again before
 * they are read.
 */
#include "support/ProcessorRig.h"

#include "dsp/voice/FMBatch.h"
#include "dsp/voice/VoiceTestSupport.h"
#include "engine/CQ7Output.h"

#include <cmath>

namespace
{
using ProcessorRig::Rig;

// The first voice of part 1 that plays.
const SynthVoice* firstSounding (Rig& rig)
{
    // Searches in slot order and returns a pointer into the rig's own pool, so it must not outlive
    // the rig. The result is null once every voice is idle.
    for (const auto& slot : rig.processor->getPart (0)->pool.slots)
        if (! slot.voice.isIdle())
            return &slot.voice;
    return nullptr;
}

// Engine.NoteOnPitch's fixture switched to FM at its defaults (operator 1 alone at ratio 1,
// feedback 0) sounds the note's pitch, without offset, at every FM factor.
TEST (FMEngine, FixtureSoundPlaysItsPitchAtEveryFactor)
{
    struct Row
    {
        double rate;
        float oversampling; // choice: 0 Off, 1 2x
        int fmFactor;
    };
    // With 2x chosen, FM runs at 192 kHz at both rates: 4 * 48000 and 2 * 96000. With oversampling
    // off it stays at the host rate.
    const Row rows[] = { { 48000.0, 0.0f, 1 }, { 48000.0, 1.0f, 4 }, { 96000.0, 1.0f, 2 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " Hz, oversampling " << row.oversampling);
        Rig rig;
        rig.layout (true);
        rig.host (CQ7IDs::oversampling, row.oversampling);
        rig.prepare (row.rate, 512);
        rig.fixture (0);
        rig.patch (0, "engine", 1.0f);

        // The length grows with the rate, 48 at 48 kHz and 96 at 96 kHz, so both renders last
        // equally long.
        const auto out = rig.note ((int) (48 * row.rate / 48000.0));
        ASSERT_TRUE (ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right));
        EXPECT_GT (ProcessorRig::peak (out.left), 0.01f);
        const auto* voice = firstSounding (rig);
        ASSERT_NE (voice, nullptr);
        EXPECT_EQ (voice->fm.oversampleFactor(), row.fmFactor);

        const size_t start = (size_t) (0.1 * row.rate);
        const std::vector<float> steady (out.left.begin() + (long) start, out.left.begin() + (long) start + 16384);
        EXPECT_NEAR (VoiceTest::peakFrequency (steady, row.rate, 16384), 440.0, 1.0);
        double sum = 0.0, power = 0.0;
        for (float x : steady)
        {
            sum += x;
            power += (double) x * x;
        }
        // The mean is measured against the signal's RMS, so the limit of one thousandth does not
        // depend on how loud the patch is.
        EXPECT_LT (std::abs (sum / (double) steady.size()), 1e-3 * std::sqrt (power / (double) steady.size()));
    }
}

// Four notes struck together render as one group in lanes, chunk after chunk.
TEST (FMEngine, ChordRendersInLanes)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (48000.0, 512);
    rig.fixture (0);
    rig.patch (0, "engine", 1.0f);
    rig.patch (0, "fmFeedback", 0.2f);
    rig.patch (0, "fmOp2Level", 0.5f);
    rig.patch (0, "fmAlgo", 0.0f);

    // The counters are shared by the whole program, so values left by earlier renders have to be
    // cleared first.
    auto& stats = FMBatch::statsForTests();
    stats.laneVoices = 0;
    stats.spareLanes = 0;
    stats.partialRanges = 0;
    stats.enabled = 1;
    constexpr int kBlocks = 20;
    const auto out = rig.render (kBlocks,
                                 [] (int b, juce::MidiBuffer& midi)
                                 {
                                     if (b == 0)
                                         for (int note : { 57, 60, 64, 67 })
                                             midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                                 });
    stats.enabled = 0;

    ASSERT_TRUE (ProcessorRig::allFinite (out.left));
    EXPECT_GT (ProcessorRig::peak (out.left), 0.01f);
    // 20 blocks of 512 are 10240 samples, divided by the chunk length. All four notes start at
    // sample 0 of the first block, so each chunk should add four voices, with no spare lane or
    // partial range.
    const int chunks = kBlocks * 512 / CQ7Output::maxChunk (48000.0);
    EXPECT_EQ (stats.laneVoices.load(), 4 * chunks);
    EXPECT_EQ (stats.spareLanes.load(), 0);
    EXPECT_EQ (stats.partialRanges.load(), 0);
}
} // namespace
