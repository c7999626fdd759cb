/*
 * Renders one held note dry and then through a reverb at several mixes and pre-delays, and finds
 * where the reverb's share begins. Subtracting the scaled dry render from the wet one leaves only
 * that share, so its first sample can be checked against the pre-delay. This relies on both
 * renders being identical apart from the reverb, which is why play() builds a new rig on each
 * call.
 */
#include "support/ProcessorRig.h"

#include "dsp/fx/CQ7Fx.h"

#include <cmath>

namespace
{
using ProcessorRig::Rig;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
// Not at the block start, so a note that ignored its offset in the block would be caught as early.
constexpr int kNoteAt = 100; // sample of the first block where the note starts
constexpr int kReverb = 3;

// Part 1 plays one sustained saw, with a reverb in slot 1 or with every slot empty.
ProcessorRig::Output play (bool reverb, float mix, float preDelayMs, int blocks)
{
    Rig rig;
    rig.layout (false);
    rig.prepare (kRate, kBlock);
    rig.fixture (0);
    if (reverb)
    {
        EXPECT_TRUE (rig.processor->setPatchValue (0, "fxSlot1", (float) kReverb));
        const auto kind = CQ7Fx::kindFromValue ((float) kReverb);
        for (auto [p, plain] : { std::pair { 3, mix }, std::pair { 7, preDelayMs } })
        {
            // Parameter IDs count from 1 and frames from 0, so fxSlot1P3 uses frame 2.
            const auto* frame = CQ7Fx::frameFor (kind, p - 1);
            EXPECT_NE (frame, nullptr);
            const auto normalised = (float) CQ7Fx::frameValueForLegacy (frame->legacyId, plain);
            EXPECT_TRUE (rig.processor->setPatchValue (0, "fxSlot1P" + juce::String (p), normalised));
        }
    }
    return rig.render (blocks,
                       [] (int b, juce::MidiBuffer& midi)
                       {
                           if (b == 0)
                               midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), kNoteAt);
                       });
}

// The earlier onset of the two channels, or -1 when both are silent.
int firstNonZero (const ProcessorRig::Output& out)
{
    const int l = ProcessorRig::firstAbove (out.left, 0.0f);
    const int r = ProcessorRig::firstAbove (out.right, 0.0f);
    return l < 0 ? r : (r < 0 ? l : std::min (l, r));
}

// A reverb's pre-delay holds back only its wet share: the note speaks at its start at every mix,
// and the reverb joins it the pre-delay later.
TEST (ReverbOnset, TheNoteSpeaksOnTimeAndTheWetShareWaitsForThePreDelay)
{
    const float preDelays[] = { 0.0f, 50.0f, 200.0f };
    const float mixes[] = { 0.0f, 0.5f, 1.0f };
    // 14500 samples round up to 29 blocks, or 14848 samples. The latest onset allowed, with 200 ms
    // of pre-delay, is near 11141, so it fits.
    const int blocks = (int) std::ceil ((0.3 * kRate + kNoteAt) / kBlock);

    const auto dry = play (false, 0.0f, 0.0f, blocks);
    const int start = firstNonZero (dry);
    ASSERT_GE (start, kNoteAt);
    // One sample of slack, since an opening sample of exactly zero is not counted as sound.
    ASSERT_LE (start, kNoteAt + 1) << "the plain note starts at its event";
    const float dryPeak = std::max (ProcessorRig::peak (dry.left), ProcessorRig::peak (dry.right));
    ASSERT_GT (dryPeak, 0.01f);

    for (float preDelayMs : preDelays)
        for (float mix : mixes)
        {
            SCOPED_TRACE (testing::Message() << "pre-delay " << preDelayMs << " ms, mix " << mix);
            const auto out = play (true, mix, preDelayMs, blocks);
            ASSERT_TRUE (ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right));
            // Holds even at mix 1, where the dry share is still 1 - 0.5 * 1 = 0.5.
            EXPECT_EQ (firstNonZero (out), start) << "the note starts at its event";

            // What is left after the dry share is the wet share (the part's gains are linear).
            const float dryGain = 1.0f - 0.5f * mix;
            // Scaled to the note's peak, so rounding differences between the two renders do not
            // pass for reverb.
            const float noise = 1e-6f * dryPeak;
            int wetStart = -1;
            for (size_t i = 0; i < out.left.size() && wetStart < 0; ++i)
                if (std::abs (out.left[i] - dryGain * dry.left[i]) > noise ||
                    std::abs (out.right[i] - dryGain * dry.right[i]) > noise)
                    wetStart = (int) i;

            if (mix == 0.0f)
            {
                EXPECT_EQ (wetStart, -1) << "mix 0 is the dry note alone";
                // With no wet share, wetStart stays -1 and the onset checks below would fail.
                continue;
            }
            // 50 ms gives 2400 samples, so the reverb must enter between 2400 and 3840 samples
            // after the note.
            const int preDelay = (int) std::lround (preDelayMs * 0.001 * kRate);
            ASSERT_GE (wetStart, 0) << "the reverb joins in";
            EXPECT_GE (wetStart, start + preDelay) << "the wet share waits for the pre-delay";
            EXPECT_LE (wetStart, start + preDelay + (int) (0.03 * kRate)) << "and comes right after it";
        }
}
} // namespace
