// What every effect unit but the reverb and the EQ (which have their own) must do alike: one table
// of their kinds and types, run by one test per kind.

#include "support/AllocationCounting.h"
#include "support/FxUnitRig.h"
#include "support/Signal.h"

#include "dsp/fx/CQ7FxUnits.h"
#include "dsp/fx/DistortionFxUnit.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <memory>
#include <random>

namespace
{
using FxTest::Values;

// One setup of a unit. Frames that are not listed keep the kind's defaults.
struct Row
{
    const char* name;
    FxKind kind;
    // Values are in the frame's own unit or an item index, not normalised; valuesOf converts them.
    std::vector<std::pair<int, float>> plain; // frame index, plain value
    int oversample = 1;
};

// Built on first use and then shared. Each kind needs at least three rows, because the allocation
// test checks that it has more than two to switch between. In the distortion rows frame 1 carries
// the type, from 0 for tape to 4 for the exciter; in the modulation and filter rows frame 0 does.
const std::vector<Row>& rows()
{
    static const std::vector<Row> list {
        { "delay straight", FxKind::Delay, { { 0, 1.0f }, { 2, 0.6f }, { 3, 0.5f }, { 1, 0.6f } } },
        { "delay ping-pong", FxKind::Delay, { { 0, 0.0f }, { 2, 0.8f }, { 6, 1.0f }, { 4, 400.0f } } },
        { "delay wow and flutter", FxKind::Delay, { { 0, 2.0f }, { 7, 3.0f }, { 8, 0.7f }, { 3, 1.0f } } },
        { "tape 1x", FxKind::Distortion, { { 1, 0.0f }, { 2, 0.7f }, { 0, 0.2f } } },
        { "tape 4x", FxKind::Distortion, { { 1, 0.0f }, { 2, 0.7f }, { 4, 0.4f } }, 4 },
        { "tube 2x", FxKind::Distortion, { { 1, 1.0f }, { 5, -0.6f }, { 3, 0.1f } }, 2 },
        { "tape 2x bright full wet",
          FxKind::Distortion,
          { { 1, 0.0f }, { 2, 0.6f }, { 3, 0.8f }, { 4, 1.0f }, { 0, 0.8f } },
          2 },
        { "fuzz 2x bright",
          FxKind::Distortion,
          { { 1, 2.0f }, { 2, 0.5f }, { 3, 0.7f }, { 4, 0.6f }, { 0, 0.3f } },
          2 },
        { "fuzz 4x full wet", FxKind::Distortion, { { 1, 2.0f }, { 2, 1.0f }, { 4, 1.0f }, { 0, 0.9f } }, 4 },
        { "bitcrusher", FxKind::Distortion, { { 1, 3.0f }, { 2, 0.8f }, { 3, 0.3f }, { 4, 0.8f } } },
        { "exciter", FxKind::Distortion, { { 1, 4.0f }, { 2, 0.6f }, { 3, 0.7f }, { 4, 0.9f } } },
        { "chorus", FxKind::Modulation, { { 0, 0.0f }, { 3, 0.5f }, { 2, 0.9f } } },
        { "chorus without feedback", FxKind::Modulation, { { 0, 0.0f }, { 2, 0.7f }, { 4, 0.6f } } },
        { "flanger synced", FxKind::Modulation, { { 0, 1.0f }, { 3, 0.8f }, { 6, 2.0f }, { 4, 0.5f } } },
        { "phaser", FxKind::Modulation, { { 0, 2.0f }, { 3, 0.9f }, { 5, 0.3f }, { 1, 3.0f } } },
        { "compressor", FxKind::Compressor, { { 0, -30.0f }, { 2, 6.0f }, { 1, 150.0f }, { 5, 3.0f } } },
        { "limiter", FxKind::Compressor, { { 0, -20.0f }, { 2, 21.0f }, { 4, 50.0f } } },
        { "compressor slow", FxKind::Compressor, { { 0, -40.0f }, { 2, 3.0f }, { 3, 80.0f }, { 4, 600.0f } } },
        { "auto-wah", FxKind::AutoWah, { { 0, 0.8f }, { 1, 0.7f }, { 4, 0.9f }, { 5, 1.0f } } },
        { "auto-wah wide", FxKind::AutoWah, { { 0, 1.0f }, { 1, 1.0f }, { 2, 100.0f }, { 3, 8000.0f } } },
        { "auto-wah slow", FxKind::AutoWah, { { 0, 0.3f }, { 2, 600.0f }, { 5, 150.0f }, { 6, 900.0f } } },
        { "filter low-pass swept", FxKind::Filter, { { 0, 0.0f }, { 3, 0.9f }, { 4, 5.0f }, { 5, 0.7f } } },
        { "filter high-pass", FxKind::Filter, { { 0, 1.0f }, { 2, 2000.0f }, { 1, 0.6f } } },
        { "filter band-pass resonant",
          FxKind::Filter,
          { { 0, 2.0f }, { 2, 300.0f }, { 3, 1.0f }, { 5, 1.0f }, { 4, 0.5f } } },
    };
    return list;
}

// Starts from the kind's defaults and lays the row's values over them in order, so the last entry
// for a frame would win.
Values valuesOf (const Row& row)
{
    auto v = FxTest::defaults (row.kind);
    for (auto [k, plain] : row.plain)
        FxTest::setPlain (v, row.kind, k, plain);
    return v;
}

// Makes a unit ready to play: prepared for blocks of up to 512 samples at 48 kHz, then given its
// targets, then oversampling. The allocation test hands over each block in the same order of
// setTargets, applyCurrent and setOversample.
std::unique_ptr<FxUnit> unitFor (const Row& row, const Values& v, double bpm = 120.0)
{
    auto unit = CQ7Fx::makeUnit (row.kind);
    unit->prepare (48000.0, 512);
    unit->setTargets (v.data(), bpm, 48000.0, false);
    unit->applyCurrent();
    unit->setOversample (row.oversample);
    return unit;
}

// Per-sample process and processSteady in random sub-chunks give the same bits, before and after a
// reset.
void expectSteadyMatchesProcess (FxKind kind)
{
    // Denormals are flushed for both runs alike; bit-for-bit results need the same floating-point
    // mode on both sides.
    juce::ScopedNoDenormals noDenormals;
    for (const auto& row : rows())
    {
        if (row.kind != kind)
            continue;
        SCOPED_TRACE (row.name);
        const auto v = valuesOf (row);
        // Two units with the same settings, one for each way of running, so that neither sees the
        // other's state.
        auto perSample = unitFor (row, v), steady = unitFor (row, v);
        // The chunk sizes and the noise come from generators that live across both rounds, so the
        // second round gets other input and other chunk borders than the first.
        std::mt19937 random (7);
        FxTest::Noise noise;
        for (int round = 0; round < 2; ++round)
        {
            const int n = 60000;
            std::vector<float> l ((size_t) n), r ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Noise in stretches of 9000 samples with every third one silent: 18000 to 26999
                // and 45000 to 53999. Tails and envelopes thus get to fall and rise again within
                // the run.
                const float gate = (i / 9000) % 3 == 2 ? 0.0f : 0.6f;
                l[(size_t) i] = gate * noise.next();
                r[(size_t) i] = gate * noise.next();
            }
            // The per-sample run writes over its copies; l and r stay untouched as input for the
            // steady run.
            auto la = l, ra = r;
            for (int i = 0; i < n; ++i)
            {
                const auto out = perSample->process (la[(size_t) i], ra[(size_t) i]);
                la[(size_t) i] = out.left;
                ra[(size_t) i] = out.right;
            }
            for (int i = 0; i < n;)
            {
                // Chunks of 1 to 256 samples, cut short at the end of the buffer. State carried
                // wrongly from one chunk to the next would show up as a difference.
                const int m = std::min (n - i, 1 + (int) (random() % 256));
                steady->ran = true;
                steady->processSteady (l.data() + i, r.data() + i, m);
                i += m;
            }
            EXPECT_TRUE (FxTest::sameBits (la, l) && FxTest::sameBits (ra, r)) << "round " << round;
            // The tail level is compared too, since two units could agree on their output so far
            // and still differ in what they hold.
            EXPECT_TRUE (FxTest::sameBits (perSample->hiddenTailLevel(), steady->hiddenTailLevel()))
                << "round " << round;
            // Guards against a hollow pass: two silent outputs would also match bit for bit.
            EXPECT_GT (CQ7Test::peak (la), 0.01f);
            // Both units are reset, so the second round shows that a reset brings them to the same
            // state.
            perSample->resetUnit();
            steady->resetUnit();
        }
    }
}

// One test per kind, so that a failure names the unit; the shared function picks that kind's rows
// from the table.
TEST (DelayUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::Delay);
}
TEST (DistortionUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::Distortion);
}
TEST (ModulationUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::Modulation);
}
TEST (CompressorUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::Compressor);
}
TEST (AutoWahUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::AutoWah);
}
TEST (FilterUnit, SteadyBlocksGiveWhatEverySampleGives)
{
    expectSteadyMatchesProcess (FxKind::Filter);
}

// NaN and infinities in every frame, as the values and as targets of glides and fades, and a tempo
// that is not a number: the output stays finite.
void expectFiniteWithBrokenSlotValues (FxKind kind)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& row : rows())
    {
        if (row.kind != kind)
            continue;
        // Three broken values with three tempos make nine runs for each row, each with a fresh
        // unit.
        for (const float broken : { nan, inf, -inf })
            for (const double bpm : { 120.0, (double) nan, (double) inf })
            {
                SCOPED_TRACE (testing::Message() << row.name << ", value " << broken << ", tempo " << bpm);
                Values all;
                // Every frame is broken at once, including those that choose a type or switch
                // something on.
                all.fill (broken);
                auto unit = unitFor (row, all, bpm);
                FxTest::Noise noise;
                // Gathered over the whole run and checked once at the end, in place of one check
                // per sample.
                bool finite = true;
                // Plays n samples one at a time and then a block of 256 through the steady path,
                // so that both ways of running are covered in each phase.
                const auto play = [&] (int n)
                {
                    for (int i = 0; i < n; ++i)
                    {
                        const auto out = unit->process (0.5f * noise.next(), 0.5f * noise.next());
                        finite = finite && std::isfinite (out.left) && std::isfinite (out.right);
                    }
                    std::vector<float> l (256), r (256);
                    for (size_t i = 0; i < l.size(); ++i)
                        l[i] = r[i] = 0.5f * noise.next();
                    FxTest::runSteady (*unit, l, r);
                    finite = finite && CQ7Test::allFinite (l) && CQ7Test::allFinite (r);
                };
                play (3000);
                const auto fine = valuesOf (row);
                // The tempo passed is still the broken one; only the frame values become good in
                // this phase.
                unit->setTargets (fine.data(), bpm, 48000.0, false); // glides and fades away from them
                unit->applyCurrent();
                play (3000);
                unit->setTargets (all.data(), bpm, 48000.0, false); // and back
                unit->applyCurrent();
                play (3000);
                EXPECT_TRUE (finite);
            }
    }
}

TEST (DelayUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::Delay);
}
TEST (DistortionUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::Distortion);
}
TEST (ModulationUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::Modulation);
}
TEST (CompressorUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::Compressor);
}
TEST (AutoWahUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::AutoWah);
}
TEST (FilterUnit, BrokenSlotValuesGiveFiniteOutput)
{
    expectFiniteWithBrokenSlotValues (FxKind::Filter);
}

// Blocks as the engine runs them: hand-over, then process or processSteady, with glides, type
// switches and oversampling changes, none of which may allocate.
void expectNoAllocationWhilePlaying (FxKind kind)
{
    juce::ScopedNoDenormals noDenormals;
    std::vector<Values> sequence;
    // Done before the counting starts, as are the units and buffers below.
    for (const auto& row : rows())
        if (row.kind == kind)
            sequence.push_back (valuesOf (row)); // worked out first: finding a frame builds a string
    // The first unit runs sample by sample throughout. The second takes the steady path whenever
    // it may.
    std::vector<std::unique_ptr<FxUnit>> units;
    for (int u = 0; u < 2; ++u)
    {
        units.push_back (CQ7Fx::makeUnit (kind));
        units.back()->prepare (48000.0, 512);
    }

    std::vector<float> l (256), r (256);
    FxTest::Noise noise;
    // From here until end() anything that allocates counts against the units, so test macros,
    // traces and strings have to stay out of the loop.
    AllocationCounting::begin();
    for (int b = 0; b < 120; ++b)
    {
        // A new row every 10 blocks; with three rows the sequence starts again at block 30.
        const auto& v = sequence[(size_t) (b / 10) % sequence.size()];
        // The factor changes every 7 blocks: 1 for blocks 0 to 6, 2 for 7 to 13, 4 for 14 to 20.
        // As 7 and 10 share no factor, the changes of oversampling fall at differing points within
        // a row.
        const int factor = (b / 7) % 3 == 0 ? 1 : (b / 7) % 3 == 1 ? 2 : 4;
        for (auto& unit : units)
        {
            // The tempo rises by one each block, from 100 to 219, so tempo-dependent settings keep
            // moving.
            unit->setTargets (v.data(), 100.0 + b, 48000.0, false);
            unit->applyCurrent();
            unit->setOversample (factor);
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            l[i] = 0.5f * noise.next();
            r[i] = 0.5f * noise.next();
        }
        for (size_t i = 0; i < l.size(); ++i)
        {
            // The output goes back into the buffers, so the second unit is fed with what the first
            // one made.
            const auto out = units[0]->process (l[i], r[i]);
            l[i] = out.left;
            r[i] = out.right;
        }
        // The steady path is meant for settings at rest: no glide under way and no fade. While
        // either runs, the block has to go through process sample by sample.
        if (units[1]->activeGlides == 0 && units[1]->fadeState == FxUnit::Idle)
            FxTest::runSteady (*units[1], l, r);
        else
            for (size_t i = 0; i < l.size(); ++i)
                units[1]->process (l[i], r[i]);
        // A reset in the middle of playing falls inside the counted stretch too, so it must not
        // allocate either.
        if (b == 60)
            for (auto& unit : units)
                unit->resetRunState();
    }
    // The count is taken before the remaining check runs, which keeps gtest's own work out of it.
    EXPECT_EQ (AllocationCounting::end(), 0);
    // With fewer rows there would be little switching, and the count of zero would say less.
    EXPECT_GT (sequence.size(), 2u);
}

TEST (DelayUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::Delay);
}
TEST (DistortionUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::Distortion);
}
TEST (ModulationUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::Modulation);
}
TEST (CompressorUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::Compressor);
}
TEST (AutoWahUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::AutoWah);
}
TEST (FilterUnit, NothingAllocatesWhileItPlays)
{
    expectNoAllocationWhilePlaying (FxKind::Filter);
}
} // namespace
