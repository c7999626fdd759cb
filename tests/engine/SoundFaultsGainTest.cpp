#include "support/EngineRig.h"

#include <cmath>
#include <functional>

// Part level, pan, mute and output gain as heard: a change glides instead of stepping, so a jump
// does not click and slow automation does not zipper at any block size.
namespace
{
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

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// Energy above about 2 kHz in dB: two cascaded second-order high-passes (Butterworth sections).
double energyAbove2k (const std::vector<float>& x)
{
    const double w = 2.0 * 3.141592653589793 * 2000.0 / kRate;
    const double q[2] = { 0.5411961, 1.3065630 };
    std::vector<double> y (x.begin(), x.end());
    for (double qk : q)
    {
        const double alpha = std::sin (w) / (2.0 * qk), c = std::cos (w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double in = v;
            const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    double sum = 1e-30;
    for (size_t i = y.size() / 10; i < y.size(); ++i) // past the filters' own start
        sum += y[i] * y[i];
    return 10.0 * std::log10 (sum / (double) y.size());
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
        { "level -24 to 0 dB", [&] (Rig& r) { r.host (level, -24.0f); }, [&] (Rig& r) { r.host (level, 0.0f); }, false },
        { "level 12 to -24 dB", [&] (Rig& r) { r.host (level, 12.0f); }, [&] (Rig& r) { r.host (level, -24.0f); }, false },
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
        const float steady = std::max (largestStep (x, change - ms (100), change),
                                       largestStep (x, change + ms (50), change + ms (150)));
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
        return energyAbove2k (left);
    };
    const double small = automate (32), large = automate (512);
    EXPECT_LE (large, small + 1.0) << "block 512: " << large << " dB, block 32: " << small << " dB";
}
