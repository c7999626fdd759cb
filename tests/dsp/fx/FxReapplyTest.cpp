// Taking the same slot values again must leave every kind of unit as it was: the engine skips the
// hand-over of a block whose values, tempo and rate did not change, so a unit that takes them
// every block and one that takes them only when they change play the same bits.

#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/CQ7FxUnits.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

namespace
{
using FxTest::Values;

// One scenario. The test lays plain over the kind's defaults to get the first value set, then lays
// changedPlain over that first set, so a frame that changedPlain doesn't name keeps its earlier
// value. For "chorus" frame 2 goes from 0.9 to 0.4 while frame 3 stays at 0.5.
struct Row
{
    const char* name;
    FxKind kind;
    std::vector<std::pair<int, float>> plain;        // frame index, plain value
    std::vector<std::pair<int, float>> changedPlain; // what moves mid-run: glides and switches
    // Handed to setOversample on both units in every block; rows that leave it out run at 1.
    int oversample = 1;
};

const std::vector<Row>& rows()
{
    static const std::vector<Row> list {
        { "chorus", FxKind::Modulation, { { 0, 0.0f }, { 3, 0.5f }, { 2, 0.9f } }, { { 1, 3.0f }, { 2, 0.4f } } },
        { "chorus synced", FxKind::Modulation, { { 0, 0.0f }, { 6, 3.0f }, { 2, 0.9f } }, { { 4, 0.8f } } },
        { "chorus to flanger", FxKind::Modulation, { { 0, 0.0f }, { 2, 0.9f } }, { { 1, 3.0f }, { 0, 1.0f } } },
        { "flanger synced", FxKind::Modulation, { { 0, 1.0f }, { 6, 2.0f }, { 4, 0.5f } }, { { 0, 2.0f } } },
        { "phaser", FxKind::Modulation, { { 0, 2.0f }, { 3, 0.9f }, { 1, 3.0f } }, { { 0, 0.0f }, { 2, 0.2f } } },
        { "delay", FxKind::Delay, { { 0, 1.0f }, { 2, 0.6f }, { 3, 0.5f } }, { { 4, 300.0f }, { 6, 1.0f } } },
        { "delay wow", FxKind::Delay, { { 0, 2.0f }, { 7, 3.0f }, { 8, 0.7f } }, { { 0, 4.0f } } },
        { "reverb hall", FxKind::Reverb, { { 0, 1.0f }, { 1, 0.7f }, { 2, 0.5f } }, { { 1, 0.2f }, { 3, 0.9f } } },
        { "reverb low cut", FxKind::Reverb, { { 7, 300.0f }, { 6, 30.0f }, { 2, 0.6f } }, { { 7, 20.0f } } },
        { "reverb low cut on", FxKind::Reverb, { { 2, 0.6f }, { 4, 0.5f } }, { { 7, 500.0f }, { 0, 2.0f } } },
        { "reverb shimmer", FxKind::Reverb, { { 0, 3.0f }, { 5, 0.6f }, { 2, 0.6f } }, { { 5, 0.0f } } },
        { "tape 2x", FxKind::Distortion, { { 1, 0.0f }, { 2, 0.7f }, { 4, 0.6f } }, { { 2, 0.2f } }, 2 },
        { "tube 4x", FxKind::Distortion, { { 1, 1.0f }, { 5, -0.6f }, { 0, 0.8f } }, { { 1, 2.0f } }, 4 },
        { "bitcrusher", FxKind::Distortion, { { 1, 3.0f }, { 2, 0.8f }, { 4, 0.8f } }, { { 1, 4.0f } }, 2 },
        { "exciter", FxKind::Distortion, { { 1, 4.0f }, { 2, 0.6f }, { 4, 0.9f } }, { { 3, 0.1f } } },
        { "compressor", FxKind::Compressor, { { 0, -30.0f }, { 2, 6.0f }, { 1, 150.0f } }, { { 2, 21.0f } } },
        { "auto-wah", FxKind::AutoWah, { { 0, 0.8f }, { 1, 0.7f }, { 4, 0.9f } }, { { 5, 100.0f }, { 4, 0.2f } } },
        { "eq all bands", FxKind::EQ, { { 0, 1.0f }, { 5, 1.0f }, { 7, 6.0f }, { 10, -4.0f } }, { { 7, 0.0f } } },
        { "eq switched", FxKind::EQ, { { 0, 1.0f }, { 1, 200.0f } }, { { 5, 1.0f }, { 0, 0.0f } } },
        { "filter swept", FxKind::Filter, { { 0, 0.0f }, { 3, 0.9f }, { 4, 5.0f }, { 5, 0.7f } }, { { 0, 2.0f } } },
    };
    return list;
}

// Takes v by value, so the caller's base set stays as it was and can serve as the starting point
// of another set.
Values valuesOf (FxKind kind, const std::vector<std::pair<int, float>>& plain, Values v)
{
    for (auto [k, value] : plain)
        FxTest::setPlain (v, kind, k, value);
    return v;
}

// One block as the chain runs it: sample by sample while the unit moves, else in one piece.
void runBlock (FxUnit& unit, std::vector<float>& l, std::vector<float>& r)
{
    // The choice is made once, after the hand-over, because the hand-over is what starts a glide
    // or a fade. If one ends midway, the rest of the block still goes sample by sample.
    if (unit.activeGlides != 0 || unit.fadeState != FxUnit::Idle)
    {
        for (size_t i = 0; i < l.size(); ++i)
        {
            const auto out = unit.process (l[i], r[i]);
            l[i] = out.left;
            r[i] = out.right;
        }
        return;
    }
    // An inactive unit at rest isn't run at all; its buffers keep the input.
    if (unit.isActive())
        FxTest::runSteady (unit, l, r);
}
} // namespace

// Each row plays 600 blocks of 160 samples, two seconds at 48 kHz: new values from block 200, a
// new tempo from block 400, resets at 203 and 500. Both units get the same calls in the same order
// except for applyCurrent against applyIfChanged, so a difference in the output can only come from
// there.
TEST (FxUnitReapply, UnchangedValuesTakenAgainChangeNoBit)
{
    juce::ScopedNoDenormals noDenormals;
    for (const auto& row : rows())
    {
        SCOPED_TRACE (row.name);
        const auto first = valuesOf (row.kind, row.plain, FxTest::defaults (row.kind));
        const auto second = valuesOf (row.kind, row.changedPlain, first);

        std::unique_ptr<FxUnit> units[2] { CQ7Fx::makeUnit (row.kind), CQ7Fx::makeUnit (row.kind) };
        for (auto& unit : units)
            unit->prepare (48000.0, 512);

        FxTest::Noise noise;
        constexpr int kBlock = 160;
        bool same = true;
        float loudest = 0.0f;
        // Stops at the first block that differs, so a failure names where the units part and not
        // every block after it.
        for (int block = 0; block < 600 && same; ++block)
        {
            const auto& v = block < 200 ? first : second;
            // Tempo moves once, so the synced kinds hear a new tempo too; resets start afresh, one
            // of them in the middle of the glides and fades.
            const double bpm = block < 400 ? 120.0 : 96.0;
            // Block 203 starts 3 x 160 = 480 samples after the values changed, when a glide of
            // 2400 samples is only a fifth of the way through.
            if (block == 203 || block == 500)
                for (auto& unit : units)
                    unit->resetRunState();

            std::vector<float> l ((size_t) kBlock), r ((size_t) kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                // The input falls silent for 40 blocks out of every 120 (80 to 119, 200 to 239 and
                // so on), so tails are compared without input on top, and the change at block 200
                // lands in silence.
                const float gate = (block / 40) % 3 == 2 ? 0.0f : 0.5f;
                l[(size_t) i] = gate * noise.next();
                r[(size_t) i] = gate * noise.next();
            }
            // Copied before anything runs, since runBlock overwrites its buffers in place.
            auto l2 = l, r2 = r;

            units[0]->setTargets (v.data(), bpm, 48000.0, false);
            units[0]->applyCurrent();
            units[0]->setOversample (row.oversample);
            units[1]->setTargets (v.data(), bpm, 48000.0, false);
            units[1]->applyIfChanged();
            units[1]->setOversample (row.oversample);

            runBlock (*units[0], l, r);
            runBlock (*units[1], l2, r2);
            same = FxTest::sameBits (l, l2) && FxTest::sameBits (r, r2);
            EXPECT_TRUE (same) << "block " << block;
            loudest = std::max (loudest, CQ7Test::peak (l));
        }
        // Two silent units would match as well; this makes sure there was a signal to compare.
        EXPECT_GT (loudest, 0.01f);
    }
}

TEST (FxUnitReapply, ChangedValuesTempoOrRateAreTaken)
{
    auto unit = CQ7Fx::makeUnit (FxKind::Delay);
    unit->prepare (48000.0, 512);
    const auto synced =
        valuesOf (FxKind::Delay, { { 0, 2.0f }, { 3, 1.0f }, { 2, 0.0f } }, FxTest::defaults (FxKind::Delay));
    unit->setTargets (synced.data(), 120.0, 48000.0, false);
    unit->applyIfChanged();
    // Sends a single impulse through one second of silence and returns the index of the loudest
    // sample after it. The search starts at 1 to leave out the impulse itself, and the echo has to
    // fall within the 48000 samples at both tempos.
    const auto echoAt = [&unit]
    {
        std::vector<float> l (48000), r (48000);
        l[0] = r[0] = 1.0f;
        // resetUnit and not resetRunState, which would also mark the unit fresh; the measurement
        // should rest on the hand-over just made.
        unit->resetUnit();
        FxTest::runSteady (*unit, l, r);
        size_t at = 1;
        for (size_t i = 1; i < l.size(); ++i)
            if (std::abs (l[i]) > std::abs (l[at]))
                at = i;
        return at;
    };
    const auto at120 = echoAt();
    unit->setTargets (synced.data(), 60.0, 48000.0, false); // a new tempo doubles a synced time
    // The slot values are the same as before, so a check of the values alone would skip this apply
    // and leave the echo where it was at 120.
    unit->applyIfChanged();
    const auto at60 = echoAt();
    // at120 is a whole sample index, and doubling it doubles its rounding too: half a sample off
    // becomes one. The tolerance of 4 leaves room for that.
    EXPECT_NEAR ((double) at60, 2.0 * (double) at120, 4.0);
}
