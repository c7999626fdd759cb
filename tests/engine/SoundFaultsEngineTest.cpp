#include "support/EngineRig.h"

#include <cmath>
#include <functional>

// Part level, pan, mute and output gain as heard: a change glides instead of stepping, so a jump
// does not click and slow automation does not zipper at any block size.
namespace
{
using CQ7Test::largestStep;
using EngineRig::Rig;

constexpr double kRate = 48000.0;

// A low, nearly pure sine: a triangle at 82 Hz through a closed 24 dB low-pass, no drive.
void lowSine (Rig& rig, int block = 512)
{
    rig.layout (false);
    rig.prepare (kRate, block);
    rig.fixture (0);
    rig.publish (0, { { "osc1Wave", 2.0f },
                      { "filterType", 1.0f },
                      { "filterCutoff", 120.0f },
                      { "filterReso", 0.0f },
                      { "filterKeyTrk", 0.0f },
                      { "driveAmount", 0.0f },
                      { "aEnvR", 5.0f } });
}

} // namespace

TEST (SoundFaults, GainJumpsDoNotClick)
{
    struct Row
    {
        const char* what;
        std::function<void (Rig&)> before, after;
        bool rightChannel;
    };
    const auto level = CQ7IDs::partLevelParamIds()[0];
    const auto pan = CQ7IDs::partPanParamIds()[0];
    const Row rows[] = {
        { "level -24 to 0 dB", [&] (Rig& r) { r.host (level, -24.0f); }, [&] (Rig& r) { r.host (level, 0.0f); },
          false },
        { "level 12 to -24 dB", [&] (Rig& r) { r.host (level, 12.0f); }, [&] (Rig& r) { r.host (level, -24.0f); },
          false },
        { "pan hard left to hard right", [&] (Rig& r) { r.host (pan, -1.0f); }, [&] (Rig& r) { r.host (pan, 1.0f); },
          true },
        { "output gain -24 to 0 dB", [] (Rig& r) { r.patch (0, "outputGain", -24.0f); },
          [] (Rig& r) { r.patch (0, "outputGain", 0.0f); }, false },
        { "mute off", [] (Rig& r) { r.host (CQ7IDs::partMuteParamIds()[0], 1.0f); },
          [] (Rig& r) { r.host (CQ7IDs::partMuteParamIds()[0], 0.0f); }, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Rig rig;
        lowSine (rig);
        row.before (rig);
        const auto held = rig.note (40, 40); // about 0.43 s: the note has settled
        row.after (rig);
        const auto changed = rig.render (20);
        auto x = row.rightChannel ? held.right : held.left;
        const size_t change = x.size();
        const auto& tail = row.rightChannel ? changed.right : changed.left;
        x.insert (x.end(), tail.begin(), tail.end());

        // The steady steps of the louder side of the change are the reference.
        const auto ms = [] (double t) { return (size_t) (t * 0.001 * kRate); };
        const float atChange = largestStep (x, change, change + ms (5));
        const float steady =
            std::max (largestStep (x, change - ms (100), change), largestStep (x, change + ms (50), change + ms (150)));
        ASSERT_GT (steady, 1e-4f);
        EXPECT_LE (atChange, steady) << "step near the change " << atChange << ", steady " << steady;
    }
}

TEST (SoundFaults, SlowLevelAutomationDoesNotZipper)
{
    // Level from -30 to +6 dB over two seconds, handed over once per block.
    const auto automate = [] (int block)
    {
        Rig rig;
        lowSine (rig, block);
        rig.note (1, 40);
        const int blocks = (int) (2.0 * kRate) / block;
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b)
        {
            rig.host (CQ7IDs::partLevelParamIds()[0], -30.0f + 36.0f * (float) b / (float) blocks);
            const auto out = rig.render (1);
            left.insert (left.end(), out.left.begin(), out.left.end());
        }
        return CQ7Test::energyAbove (left, 2000.0, kRate, left.size() / 10);
    };
    const double small = automate (32), large = automate (512);
    EXPECT_LE (large, small + 1.0) << "block 512: " << large << " dB, block 32: " << small << " dB";
}

// The shortest amp release still fades: a note-off at the release's minimum setting does not click.
TEST (SoundFaults, ShortestReleaseDoesNotClick)
{
    Rig rig;
    lowSine (rig);
    rig.patch (0, "aEnvR", 0.0001f); // the parameter's minimum
    const int offAt = 300;           // inside the block
    const auto out = rig.render (30,
                                 [&] (int b, juce::MidiBuffer& midi)
                                 {
                                     if (b == 0)
                                         midi.addEvent (juce::MidiMessage::noteOn (1, 40, (juce::uint8) 100), 0);
                                     if (b == 20)
                                         midi.addEvent (juce::MidiMessage::noteOff (1, 40), offAt);
                                 });
    const size_t off = (size_t) (20 * rig.block + offAt);
    const auto ms = [] (double t) { return (size_t) (t * 0.001 * kRate); };
    const double signal = CQ7Test::power (out.left, off - ms (100), off);
    const double click = CQ7Test::energyAbove (out.left, 4000.0, kRate, off - ms (1), off + ms (10));
    EXPECT_LT (click - signal, -55.0) << "energy above 4 kHz around the note-off " << click - signal
                                      << " dB against the signal";
    EXPECT_GT (std::abs (out.left[off + ms (0.5)]), 0.0f) << "still fading 0.5 ms after the note-off";
}

// A drive amount change ramps the drive's gains over a control chunk. Oversampled, the stage must
// move as it does at 1x: the largest sample step around the change, against the steady steps of
// the driven sine before and after it, stays within the steady steps or where it is at 1x (a
// large change over a short chunk steps a little beyond the sine's own). Rows cross the fully wet
// threshold (0.1) both ways, leave the untouched bypass (0), and move within the fully wet range.
TEST (SoundFaults, DriveAmountStepsMatchAtEveryOversampling)
{
    struct Row
    {
        float from, to, type; // drive type: 0 Tape, 1 Tube, 3 Fuzz
    };
    const Row rows[] = {
        { 0.2f, 0.05f, 0.0f }, { 0.05f, 0.5f, 0.0f }, { 0.0f, 0.5f, 1.0f }, { 0.3f, 0.07f, 1.0f }, { 0.5f, 0.2f, 3.0f }
    };
    const auto ms = [] (double t) { return (size_t) (t * 0.001 * kRate); };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "drive " << row.from << " to " << row.to << ", type " << row.type);
        float ratio[3] = {};
        for (int factor = 0; factor < 3; ++factor)
        {
            Rig rig;
            rig.host (CQ7IDs::oversampling, (float) factor);
            lowSine (rig);
            rig.publish (0, { { "driveAmount", row.from }, { "driveType", row.type } });
            const auto held = rig.note (40, 40);
            rig.patch (0, "driveAmount", row.to);
            const auto changed = rig.render (20);
            auto x = held.left;
            const size_t change = x.size();
            x.insert (x.end(), changed.left.begin(), changed.left.end());
            const float steady = std::max (largestStep (x, change - ms (100), change),
                                           largestStep (x, change + ms (50), change + ms (150)));
            ASSERT_GT (steady, 1e-5f);
            ratio[factor] = largestStep (x, change, change + ms (10)) / steady;
        }
        const float allowed = std::max (ratio[0], 1.0f) + 0.05f;
        EXPECT_LE (ratio[1], allowed) << "against the steady steps: 2x " << ratio[1] << ", 1x " << ratio[0];
        EXPECT_LE (ratio[2], allowed) << "against the steady steps: 4x " << ratio[2] << ", 1x " << ratio[0];
    }
}
