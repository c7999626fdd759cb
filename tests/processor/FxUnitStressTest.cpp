/*
 * Races slot kind changes against multicore rendering and checks that no effect unit is used after
 * its deletion. One thread writes random kinds, which makes the processor create and retire stub
 * units through the test factory, while the main thread renders blocks with helper threads. Each
 * stub reports its calls to process-wide counters and keeps its address in a locked set while it
 * exists. Once the writer has been joined, a few more blocks and a sweep let the retired units go,
 * and the counters and the slots' remaining pointers are checked.
 */
#include "support/ProcessorRig.h"
#include "support/StressTraffic.h"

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

// These totals outlive a single test, so the test compares them with values taken at its start.
// Relaxed increments are enough because no other data is published through them.
std::atomic<int> deadCalls { 0 };
std::atomic<int> madeUnits { 0 };
std::atomic<int> deletedUnits { 0 };
std::atomic<int> liveCalls { 0 };

// Every stub unit that exists, so the final check never reads freed memory.
std::mutex liveMutex;
// Guarded by liveMutex. Lookups compare addresses only and do not dereference the unit.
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
        madeUnits.fetch_add (1, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock (liveMutex);
        liveUnits.insert (this);
    }

    ~StressUnit() override
    {
        magic.store (0, std::memory_order_relaxed);
        deletedUnits.fetch_add (1, std::memory_order_relaxed);
        const std::lock_guard<std::mutex> lock (liveMutex);
        // Removed while the destructor still runs, before the memory can be handed to a new unit
        // that would insert the same address.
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
        // At 48 kHz this is 0.05 * 48000 = 2400 samples, a little over nine blocks.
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

    void prepare (double rate, int) override
    {
        check();
        sampleRate = rate;
    }
    Stereo processSample (float left, float right) override
    {
        check();
        return { left, right };
    }
    void processSteady (float*, float*, int) override { check(); }

    // Counts instead of asserting, because it runs on the audio, helper and reconciling threads;
    // the test judges the totals at the end.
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

using CQ7Test::CoreOverride;

void notes (int block, juce::MidiBuffer& midi)
{
    CQ7Test::staggeredNotes (block, kBlock, midi);
}

// Slot kinds change on one thread, whose reconciles make, retire and sweep units, while 16 parts
// render on the audio thread and seven helpers; no unit a block can reach is ever deleted.
TEST (FxUnitStress, WorkersAndReconcileRace)
{
    // Set before the rig exists, so the engine sees eight cores: the audio thread plus the seven
    // helpers asserted below.
    const CoreOverride cores (8);
    Rig rig;
    auto& processor = *rig.processor;
    // Mostly the slot's kind; sometimes another, which the block must refuse. Only the thread that
    // reconciles calls the factory.
    std::mt19937 unitRandom (5);
    // Installed before layout and prepare, so the units made from there on are stubs.
    processor.setFxUnitFactoryForTests (
        [&unitRandom] (FxKind k) -> std::unique_ptr<FxUnit>
        {
            // One draw in five picks from kinds 1 to 8, never 0. That pick can still equal the
            // asked kind, so about 1/5 * 7/8 = 17.5% of units mismatch.
            const int kind = unitRandom() % 5 == 0 ? 1 + (int) (unitRandom() % 8) : (int) k;
            return std::make_unique<StressUnit> (kind);
        });
    rig.layout (false);
    rig.prepare (kRate, kBlock);
    ASSERT_EQ (processor.getEngine().getWorkersForTests().workerCount(), 7);
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        rig.fixture (p);
    processor.setMulticore (true);

    // Taken after the setup, which may already have made units, so the differences cover only the
    // race.
    const int deadBefore = deadCalls.load();
    const int liveBefore = liveCalls.load();
    const int swapsBefore = CQ7EngineStats::fxSwapStartsForTests.load();
    const int madeBefore = madeUnits.load();
    const int deletedBefore = deletedUnits.load();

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
                // 0 is the empty slot, so units are also retired without a successor.
                const int kind = (int) (random() % 9);
                processor.setPatchValue (part, ("fxSlot" + juce::String (slot + 1)).toRawUTF8(), (float) kind);
                kindWrites.fetch_add (1, std::memory_order_relaxed);
                // Called by hand because the main thread is busy rendering and delivers no
                // messages. Doing it only now and then leaves mismatched units in place for some
                // blocks.
                if (random() % 4 == 0)
                    processor.handleAsyncUpdate(); // the requests of mismatched units
                // Caps the writer at about 20,000 kind changes a second.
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
        // Each call renders a single block, so the running count b moves the note pattern on, not
        // the callback's own index.
        const auto out = rig.render (1, [b] (int, juce::MidiBuffer& midi) { notes (b, midi); });
        finite = finite && ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right);
        loudest = std::max (loudest, ProcessorRig::peak (out.left));
    }
    stop.store (true);
    // Joined before the sweep and the checks, so nothing changes the slots or the retired lists
    // while they are read.
    messageThread.join();

    // A few quiet blocks so the last retirements can be swept.
    rig.render (4);
    {
        const juce::ScopedLock lock (processor.getPatchLock());
        processor.sweepRetiredFxUnits();
    }

    EXPECT_TRUE (finite);
    EXPECT_GT (loudest, 0.0f);
    // The lower bounds show that the race took place; without them, zero dead calls would also
    // pass on a run that did nothing. They are loose because the number of blocks in two seconds
    // depends on the machine.
    EXPECT_GT (blocks, 20);
    EXPECT_GT (kindWrites.load(), 100);
    EXPECT_GT (madeUnits.load() - madeBefore, 50);
    EXPECT_GT (deletedUnits.load() - deletedBefore, 0) << "nothing was ever swept";
    EXPECT_GT (CQ7EngineStats::fxSwapStartsForTests.load() - swapsBefore, 0) << "no crossfade ever started";
    EXPECT_GT (liveCalls.load() - liveBefore, 0) << "the blocks never used a unit";
    EXPECT_EQ (deadCalls.load() - deadBefore, 0) << "a deleted unit was called";

    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
    {
        auto& part = *processor.getPart (p);
        EXPECT_TRUE (part.retiredFxUnits.empty()) << "part " << p;
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            SCOPED_TRACE (testing::Message() << "part " << p << " slot " << s);
            // The raw pointer the blocks read must match the one the part owns, whatever the last
            // kind write was.
            EXPECT_EQ (part.fxUnits[s].load(), part.fxOwnedUnits[s].get());
            // The places a part can still point to a unit: the published one, the one fading out
            // and the last one used.
            const FxUnit* referenced[] = { part.fxUnits[s].load(), part.fxOutgoingPublished[s].load(),
                                           part.fxLastUnits[s] };
            for (const auto* unit : referenced)
                EXPECT_TRUE (unit == nullptr || isLive (unit)) << "a referenced unit was deleted";
        }
    }
}
} // namespace
