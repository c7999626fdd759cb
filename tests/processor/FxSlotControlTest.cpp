#include "support/ProcessorRig.h"

#include "dsp/fx/FxUnit.h"
#include "engine/CQ7EngineStats.h"
#include "params/CQ7FxTemplates.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace
{
using ProcessorRig::Rig;

// A unit of a fixed kind and hold time that records what the block loop hands it.
struct StubUnit final : FxUnit
{
    StubUnit (FxKind k, float hold = 0.25f) : fixedKind ((int) k), holdSeconds (hold) {}

    int kind() const override { return fixedKind; }
    void setOversample (int factor) override { oversample = factor; }
    float silenceHoldSeconds() const override { return holdSeconds; }
    void resetUnit() override { ++resets; }
    void applyParams (const CQ7Fx::SlotReader&, double, double) override { ++applies; }
    void prepare (double, int) override {}
    Stereo processSample (float left, float right) override { return { left, right }; }
    void processSteady (float*, float*, int) override {}

    int fixedKind;
    float holdSeconds;
    int oversample = 0;
    int resets = 0;
    int applies = 0;
};

juce::String slotId (int slot)
{
    return "fxSlot" + juce::String (slot + 1);
}
juce::String slotValueId (int slot, int p)
{
    return slotId (slot) + "P" + juce::String (p);
}

// Part 1 at 48 kHz with the fixture sound. Its slot units come from the lifecycle, made by a
// factory that makes stubs: of the asked kind, of another kind, or none at all.
struct Bench
{
    Rig rig;
    std::set<FxKind> withoutUnit;    // kinds the factory makes nothing for
    std::map<FxKind, FxKind> madeAs; // kinds the factory makes a unit of another kind for
    float nextHold = 0.25f;

    explicit Bench (double rate = 48000.0)
    {
        rig.processor->setFxUnitFactoryForTests (
            [this] (FxKind k) -> std::unique_ptr<FxUnit>
            {
                if (withoutUnit.count (k) != 0)
                    return nullptr;
                const auto as = madeAs.count (k) != 0 ? madeAs[k] : k;
                return std::make_unique<StubUnit> (as, nextHold);
            });
        rig.layout (false);
        rig.prepare (rate);
        rig.fixture (0);
    }

    SynthPart& part() { return *rig.processor->getPart (0); }
    const SynthEngine::BlockFxFlags& fx() { return rig.processor->getEngine().getPartRun (0).fx; }

    // Written as the editor writes it: the lifecycle makes the slot's unit at once.
    void kind (int slot, FxKind k) { ASSERT_TRUE (rig.processor->setPatchValue (0, slotId (slot), (float) k)); }

    // The kind as the audio thread reads it, before any reconcile has seen it.
    void liveKind (int slot, FxKind k) { part().patch[part().patch.indexOf (slotId (slot))].store ((float) k); }

    StubUnit* unit (int slot) { return static_cast<StubUnit*> (part().fxOwnedUnits[slot].get()); }

    // Blocks as the message thread sees them: reconcile messages are never delivered here.
    void blocks (int count) { rig.render (count); }
    // One block of n samples.
    void shortBlock (int n)
    {
        rig.render (
            1, [] (int, juce::MidiBuffer&) {}, n);
    }
};

int requests()
{
    return CQ7EngineStats::fxReconcileRequestsForTests.load();
}
int swaps()
{
    return CQ7EngineStats::fxSwapStartsForTests.load();
}

TEST (FxSlotControl, SlotUnitAgainstSlotKind)
{
    struct Row
    {
        const char* name;
        FxKind slotKind;
        FxKind unitKind; // None: no unit published
        bool mismatch;
    };
    const Row rows[] = {
        { "empty slot, no unit", FxKind::None, FxKind::None, false },
        { "kind without unit", FxKind::Delay, FxKind::None, true },
        { "unit of another kind", FxKind::Delay, FxKind::Reverb, true },
        { "unit in an empty slot", FxKind::None, FxKind::Delay, true },
        { "matching unit", FxKind::Delay, FxKind::Delay, false },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        Bench bench;
        const int slot = 3;
        if (row.slotKind == FxKind::None && row.unitKind != FxKind::None)
        {
            bench.kind (slot, row.unitKind);
            bench.liveKind (slot, FxKind::None);
        }
        else
        {
            if (row.unitKind == FxKind::None)
                bench.withoutUnit.insert (row.slotKind);
            else
                bench.madeAs[row.slotKind] = row.unitKind;
            bench.kind (slot, row.slotKind);
        }
        StubUnit* unit = bench.unit (slot);
        ASSERT_EQ (unit != nullptr, row.unitKind != FxKind::None);
        if (unit != nullptr)
        {
            ASSERT_EQ (unit->kind(), (int) row.unitKind);
        }
        const int before = requests();
        bench.blocks (1);

        EXPECT_EQ ((bench.part().fxReconcileMask.load() >> slot) & 1u, row.mismatch ? 1u : 0u);
        EXPECT_EQ (bench.part().fxReconcileMask.load() & ~(1u << slot), 0u);
        EXPECT_EQ (requests() - before, row.mismatch ? 1 : 0);
        EXPECT_EQ (bench.fx().units[slot], row.mismatch ? nullptr : unit);
        EXPECT_EQ (bench.fx().hasUnits, ! row.mismatch && unit != nullptr);
        if (unit != nullptr)
        {
            EXPECT_EQ (unit->applies, row.mismatch ? 0 : 1);
        }
    }
}

TEST (FxSlotControl, ARepeatedMismatchAsksAgainOnlyWhenItsMessageWasLost)
{
    Bench bench;
    for (int k = 1; k < CQ7Limits::kFxKinds; ++k)
        bench.withoutUnit.insert ((FxKind) k);
    bench.kind (2, FxKind::Reverb);
    const int before = requests();
    bench.blocks (1);
    EXPECT_EQ (requests() - before, 1);
    EXPECT_TRUE (bench.rig.processor->getEngine().fxReconcilePendingForTests());

    bench.blocks (3);
    EXPECT_EQ (requests() - before, 1) << "a pending message already carries the request";

    bench.rig.processor->getEngine().dropFxReconcileMessageForTests();
    bench.blocks (1);
    EXPECT_EQ (requests() - before, 2);
    bench.blocks (1);
    EXPECT_EQ (requests() - before, 2);

    // Another slot is a new bit: asked for even though a message is pending.
    bench.kind (5, FxKind::Delay);
    bench.part().fxReconcileMask.fetch_or (1u << 2); // the kind write reconciled; the reverb is still missing
    bench.blocks (1);
    EXPECT_EQ (requests() - before, 3);
    EXPECT_EQ (bench.part().fxReconcileMask.load(), (1u << 2) | (1u << 5));
}

TEST (FxSlotControl, BeforeTheRateIsKnownOnlyNewBitsAsk)
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    const int before = requests();
    processor.getEngine().requestFxReconcileForTests (0, 1u);
    EXPECT_EQ (requests() - before, 1);
    processor.getEngine().dropFxReconcileMessageForTests();
    processor.getEngine().requestFxReconcileForTests (0, 1u);
    EXPECT_EQ (requests() - before, 1);
    processor.getEngine().requestFxReconcileForTests (0, 2u);
    EXPECT_EQ (requests() - before, 2);
    EXPECT_EQ (processor.getPart (0)->fxReconcileMask.load(), 3u);
}

TEST (FxSlotControl, ASwitchedOffSlotsUnitStillFollowsThePatch)
{
    Bench bench;
    bench.kind (0, FxKind::Delay);
    ASSERT_TRUE (bench.rig.processor->setPatchValue (0, "fxSlot1On", 0.0f));
    auto* unit = bench.unit (0);
    ASSERT_NE (unit, nullptr);
    bench.blocks (2);
    EXPECT_EQ (unit->applies, 1) << "the second block's values were the same: not taken again";
    EXPECT_EQ (unit->oversample, bench.rig.processor->getEngine().getBlockOversampleFactor());
    EXPECT_EQ (unit->sampleRate, 48000.0);
    EXPECT_EQ (bench.fx().units[0], unit);

    int k = 0;
    while (CQ7Fx::frameFor (FxKind::Delay, k) != nullptr && ! CQ7Fx::frameFor (FxKind::Delay, k)->isContinuous)
        ++k;
    const auto* frame = CQ7Fx::frameFor (FxKind::Delay, k);
    ASSERT_NE (frame, nullptr);
    const float was = unit->current[k];
    const float value = was < 0.5f ? 0.8f : 0.2f;
    ASSERT_TRUE (bench.rig.processor->setPatchValue (0, slotValueId (0, k + 1),
                                                     CQ7FxTemplates::forFrame (*frame)->convertFrom0to1 (value)));
    bench.blocks (1);
    EXPECT_EQ (unit->applies, 2);
    // The unit did not run, so there is nothing to glide from: the value is taken at once.
    EXPECT_NEAR (unit->target[k], value, 1e-5f);
    EXPECT_EQ (unit->current[k], unit->target[k]);
    EXPECT_FALSE (unit->gliding[k]);
}

TEST (FxSlotControl, DelayToReverbWhileThePartPlays)
{
    Bench bench;
    bench.kind (0, FxKind::Delay);
    auto* delay = bench.unit (0);
    ASSERT_NE (delay, nullptr);
    bench.rig.note (2);
    auto& part = bench.part();
    EXPECT_EQ (part.fxOutgoing[0], nullptr);

    const int swapsBefore = swaps();
    const int requestsBefore = requests();
    // Blocks of half a crossfade (240 of 480 samples): the swap starts at 0 with the block and
    // the chain moves it on sample by sample. The kind write's reconcile cannot make the reverb
    // yet: the slot is empty and the delay retired.
    bench.withoutUnit.insert (FxKind::Reverb);
    bench.kind (0, FxKind::Reverb);
    EXPECT_EQ (bench.unit (0), nullptr);
    ASSERT_EQ (part.retiredFxUnits.size(), 1u);
    EXPECT_EQ (part.retiredFxUnits[0].unit.get(), delay);
    bench.shortBlock (240);
    EXPECT_EQ (bench.fx().units[0], nullptr);
    EXPECT_EQ (part.fxOutgoing[0], delay);
    EXPECT_EQ (part.fxOutgoingPublished[0].load(), delay);
    EXPECT_NEAR (part.fxSwapLevel[0], 0.5f, 1e-4f);
    EXPECT_EQ (part.fxReconcileMask.load(), 1u);
    EXPECT_EQ (requests() - requestsBefore, 1);
    EXPECT_EQ (swaps() - swapsBefore, 1);

    // The reconcile the request asked for publishes the reverb.
    bench.withoutUnit.clear();
    bench.rig.processor->reconcileFxUnits (0, false);
    auto* reverb = bench.unit (0);
    ASSERT_NE (reverb, nullptr);
    EXPECT_EQ (part.fxReconcileMask.load(), 0u);
    ASSERT_EQ (part.retiredFxUnits.size(), 1u) << "the delay fades out in this block";
    bench.shortBlock (240);
    EXPECT_EQ (bench.fx().units[0], reverb);
    EXPECT_EQ (part.fxOutgoing[0], nullptr);
    EXPECT_EQ (part.fxOutgoingPublished[0].load(), nullptr);
    EXPECT_NEAR (part.fxSwapLevel[0], 0.5f, 1e-4f);
    EXPECT_EQ (swaps() - swapsBefore, 2);
    EXPECT_EQ (requests() - requestsBefore, 1);

    bench.blocks (1);
    EXPECT_EQ (swaps() - swapsBefore, 2) << "an unchanged unit starts nothing";
}

TEST (FxSlotControl, NoCrossfadeAfterPrepareOrReset)
{
    const char* const rows[] = { "prepareToPlay", "reset" };
    for (const auto* row : rows)
    {
        SCOPED_TRACE (row);
        Bench bench;
        bench.kind (0, FxKind::Delay);
        auto* first = bench.unit (0);
        bench.rig.note (2);
        ASSERT_EQ (first->applies, 1);

        // A new unit of the same kind: a forced reconcile, or the one every prepare makes.
        StubUnit* second = nullptr;
        if (std::string (row) == "reset")
        {
            bench.rig.processor->reconcileFxUnits (0, true);
            second = bench.unit (0);
            bench.rig.processor->reset();
        }
        else
        {
            bench.rig.prepare();
            second = bench.unit (0);
        }
        ASSERT_NE (second, nullptr);
        EXPECT_NE (second, first);
        EXPECT_GE (second->resets, 1) << "a live unit is reset with the part";

        const int swapsBefore = swaps();
        bench.blocks (1);
        EXPECT_EQ (swaps() - swapsBefore, 0);
        EXPECT_EQ (bench.part().fxOutgoing[0], nullptr);
        EXPECT_EQ (bench.part().fxSwapLevel[0], 1.0f);
        EXPECT_EQ (bench.fx().units[0], second);
        EXPECT_FALSE (second->fresh) << "the reset unit snapped to its values";
        EXPECT_EQ (second->activeGlides, 0);
    }
}

TEST (FxSlotControl, HoldSamplesFromTheLongestUnitTail)
{
    struct Row
    {
        double rate;
        std::vector<float> holds; // one Delay unit per entry, slots in order
        std::int64_t expected;
    };
    const Row rows[] = {
        { 48000.0, { 0.75f }, 36000 },
        { 48000.0, { 0.25f, 0.75f, 0.5f }, 36000 },
        { 44100.0, { 0.375f }, 16538 },
        { 48000.0, { 0.0f }, 0 },
        { 48000.0, {}, -1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.rate << " " << row.holds.size() << " " << row.expected);
        Bench bench (row.rate);
        for (int s = 0; s < (int) row.holds.size(); ++s)
        {
            bench.nextHold = row.holds[(size_t) s];
            bench.kind (s, FxKind::Delay);
        }
        bench.blocks (1);
        EXPECT_EQ (bench.fx().holdSamples, row.expected);
        EXPECT_EQ (bench.fx().hasUnits, ! row.holds.empty());
    }
}
} // namespace
