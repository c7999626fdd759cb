#include "support/ProcessorRig.h"

#include "dsp/fx/FxUnit.h"
#include "engine/CQ7EngineStats.h"
#include "platform/CQ7Platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace
{
using ProcessorRig::Rig;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr std::uint32_t kAlive = 0x5EED1E55u;
constexpr auto kRunTime = std::chrono::milliseconds (2000);

std::atomic<int> deadCalls { 0 };
std::atomic<int> liveCalls { 0 };

// Every stub unit that exists, so the final check never reads freed memory.
std::mutex liveMutex;
std::set<const FxUnit*> liveUnits;

bool isLive (const FxUnit* unit)
{
    const std::lock_guard<std::mutex> lock (liveMutex);
    return liveUnits.count (unit) != 0;
}

// A unit of a fixed kind whose every method checks it has not been deleted.
struct StressUnit final : FxUnit
{
    explicit StressUnit (int k) : fixedKind (k)
    {
        const std::lock_guard<std::mutex> lock (liveMutex);
        liveUnits.insert (this);
    }

    ~StressUnit() override
    {
        magic.store (0, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock (liveMutex);
        liveUnits.erase (this);
    }

    int kind() const override
    {
        check();
        return fixedKind;
    }
    void setOversample (int factor) override
    {
        check();
        oversample = factor;
    }
    float silenceHoldSeconds() const override
    {
        check();
        return 0.05f;
    }
    void resetUnit() override
    {
        check();
        ++resets;
    }
    void applyParams (const CQ7Fx::SlotReader&, double, double) override
    {
        check();
        ++applies;
    }

    void prepare (double, int) override { check(); }
    Stereo processSample (float left, float right) override
    {
        check();
        return { left, right };
    }
    void processSteady (float*, float*, int) override { check(); }

    void prepare (double rate)
    {
        resetRunState();
        resetUnit();
        sampleRate = rate;
    }

    void check() const
    {
        if (magic.load (std::memory_order_relaxed) != kAlive)
            deadCalls.fetch_add (1, std::memory_order_relaxed);
        else
            liveCalls.fetch_add (1, std::memory_order_relaxed);
    }

    std::atomic<std::uint32_t> magic { kAlive };
    int fixedKind;
    int oversample = 0;
    int resets = 0;
    int applies = 0;
};

struct Retired
{
    StressUnit* unit;
    int part;
    std::uint64_t block;
};

// Publishes and retires units the way the message thread will. Declared before the rig, so it
// outlives every read of the processor.
struct UnitKeeper
{
    std::vector<Retired> retired;
    int published = 0;
    int deleted = 0;

    ~UnitKeeper()
    {
        for (auto& r : retired)
            delete r.unit;
    }

    // Under the patch lock: a new unit (or none for an empty slot) replaces the slot's unit.
    void publish (CaldrixAudioProcessor& processor, int part, int slot, int kind)
    {
        const juce::ScopedLock lock (processor.getPatchLock());
        StressUnit* unit = nullptr;
        if (kind != 0)
        {
            unit = new StressUnit (kind);
            unit->prepare (kRate);
            ++published;
        }
        auto& cell = processor.getPart (part)->fxUnits[slot];
        auto* old = static_cast<StressUnit*> (cell.load (std::memory_order_relaxed));
        cell.store (unit, std::memory_order_release);
        if (old != nullptr)
            retired.push_back ({ old, part, processor.getEngine().getProcessedBlocks() });
    }

    // Deletes the retired units no block can still reach.
    void sweep (CaldrixAudioProcessor& processor)
    {
        const juce::ScopedLock lock (processor.getPatchLock());
        const auto now = processor.getEngine().getProcessedBlocks();
        for (size_t i = 0; i < retired.size();)
        {
            const auto& r = retired[i];
            bool outgoing = false;
            for (auto& cell : processor.getPart (r.part)->fxOutgoingPublished)
                outgoing = outgoing || cell.load (std::memory_order_acquire) == r.unit;
            if (now >= r.block + 2 && ! outgoing)
            {
                delete r.unit;
                ++deleted;
                retired[i] = retired.back();
                retired.pop_back();
            }
            else
            {
                ++i;
            }
        }
    }
};

struct CoreOverride
{
    explicit CoreOverride (int cores) { CQ7Platform::setPerformanceCoreCountOverrideForTests (cores); }
    ~CoreOverride() { CQ7Platform::setPerformanceCoreCountOverrideForTests (0); }
};

// Notes on every channel, staggered so parts start and stop at different blocks.
void notes (int block, juce::MidiBuffer& midi)
{
    for (int ch = 1; ch <= CQ7Limits::kNumParts; ++ch)
    {
        const int phase = (block + ch) % 8;
        const int note = 48 + (ch * 5 + block / 8) % 24;
        const int at = (ch * 13 + block * 7) % kBlock;
        if (phase == 0)
            midi.addEvent (juce::MidiMessage::noteOn (ch, note, (juce::uint8) 100), at);
        else if (phase == 5)
            midi.addEvent (juce::MidiMessage::noteOff (ch, 48 + (ch * 5 + (block - 5) / 8) % 24), at);
    }
}

// Slot kinds and units change on one thread while 16 parts render on the audio thread and seven
// helpers; no unit a block can reach is ever deleted.
TEST (FxUnitStress, WorkersAndReconcileRace)
{
    const CoreOverride cores (8);
    UnitKeeper keeper;
    Rig rig;
    rig.layout (false);
    rig.prepare (kRate, kBlock);
    ASSERT_EQ (rig.processor->getEngine().getWorkersForTests().workerCount(), 7);
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        rig.fixture (p);
    rig.processor->setMulticore (true);
    auto& processor = *rig.processor;

    const int deadBefore = deadCalls.load();
    const int liveBefore = liveCalls.load();
    const int swapsBefore = CQ7EngineStats::fxSwapStartsForTests.load();

    std::atomic<bool> stop { false };
    std::atomic<int> kindWrites { 0 };
    std::thread messageThread (
        [&]
        {
            std::mt19937 random (11);
            while (! stop.load())
            {
                const int part = (int) (random() % CQ7Limits::kNumParts);
                const int slot = (int) (random() % CQ7Limits::kFxSlots);
                const int kind = (int) (random() % 9);
                processor.setPatchValue (part, ("fxSlot" + juce::String (slot + 1)).toRawUTF8(), (float) kind);
                kindWrites.fetch_add (1, std::memory_order_relaxed);
                // Mostly the slot's kind; sometimes another, which the block must refuse.
                const int unitKind = random() % 5 == 0 ? (int) (random() % 9) : kind;
                keeper.publish (processor, part, slot, unitKind);
                keeper.sweep (processor);
                std::this_thread::sleep_for (std::chrono::microseconds (50));
            }
        });

    bool finite = true;
    float loudest = 0.0f;
    int blocks = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kRunTime)
    {
        const int b = blocks++;
        const auto out = rig.render (1, [b] (int, juce::MidiBuffer& midi) { notes (b, midi); });
        finite = finite && ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right);
        loudest = std::max (loudest, ProcessorRig::peak (out.left));
    }
    stop.store (true);
    messageThread.join();

    // A few quiet blocks so the last retirements can be swept.
    rig.render (4);
    keeper.sweep (processor);

    EXPECT_TRUE (finite);
    EXPECT_GT (loudest, 0.0f);
    EXPECT_GT (blocks, 20);
    EXPECT_GT (kindWrites.load(), 100);
    EXPECT_GT (keeper.published, 50);
    EXPECT_GT (keeper.deleted, 0) << "nothing was ever swept";
    EXPECT_GT (CQ7EngineStats::fxSwapStartsForTests.load() - swapsBefore, 0) << "no crossfade ever started";
    EXPECT_GT (liveCalls.load() - liveBefore, 0) << "the blocks never used a unit";
    EXPECT_EQ (deadCalls.load() - deadBefore, 0) << "a deleted unit was called";

    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        auto& part = *processor.getPart (p);
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            SCOPED_TRACE (testing::Message() << "part " << p << " slot " << s);
            const FxUnit* referenced[] = { part.fxUnits[s].load(), part.fxOutgoingPublished[s].load(),
                                           part.fxLastUnits[s] };
            for (const auto* unit : referenced)
                EXPECT_TRUE (unit == nullptr || isLive (unit)) << "a referenced unit was deleted";
        }
    }

    // The processor never owns the units: empty the slots before the keeper deletes the rest.
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
            keeper.publish (processor, p, s, 0);
}
} // namespace
