// The slot lifecycle against the block loop with real effect units: run it in the ThreadSanitizer
// and AddressSanitizer builds (CQ7_SANITIZE=thread / address) as well as the plain one.

#include "support/ProcessorRig.h"
#include "support/StressTraffic.h"

#include "dsp/fx/FxUnit.h"
#include "platform/CQ7Platform.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

namespace
{
using ProcessorRig::Rig;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// At least this long and this much traffic, which a sanitizer build may need longer for.
constexpr auto kRunTime = std::chrono::milliseconds (2000);
// Ends the loop even if the minimums below are never reached; the checks after the loop then fail
// instead of the test hanging.
constexpr auto kLongestRun = std::chrono::seconds (60);
constexpr int kLeastBlocks = 400, kLeastWrites = 400;

using CQ7Test::CoreOverride;

// Fills a block's MIDI with the shared note pattern at this test's block length, which must stay
// the one passed to prepare.
void notes (int block, juce::MidiBuffer& midi)
{
    CQ7Test::staggeredNotes (block, kBlock, midi);
}

// A "message" thread switches kinds, slots and whole parts, reconciles, sweeps and reads the
// units' live readings under the patch lock, as the editor and the timer do; the "audio" thread
// renders 16 parts on the part workers meanwhile.
TEST (FxLifecycleStress, KindsSlotsAndPartsChangeWhileBlocksRun)
{
    // The counter is shared by all units, so the checks below work on the difference from this
    // value.
    const int liveBefore = FxUnit::liveUnitsForTests.load();
    {
        const CoreOverride cores (8);
        Rig rig;
        auto& processor = *rig.processor;
        rig.layout (false);
        rig.prepare (kRate, kBlock);
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            rig.fixture (p);
        processor.setMulticore (true);

        std::atomic<bool> stop { false };
        std::atomic<int> kindWrites { 0 }, switches { 0 }, assignments { 0 }, readings { 0 }, shown { 0 };
        std::thread messageThread (
            [&]
            {
                // The fixed seed repeats the same sequence of edits in each run; only how they
                // interleave with the blocks varies.
                std::mt19937 random (23);
                while (! stop.load())
                {
                    const int part = (int) (random() % CQ7Limits::kNumParts);
                    const int slot = 1 + (int) (random() % CQ7Limits::kFxSlots);
                    // Of 20 draws, 12 write a kind, 3 switch a slot, 2 toggle a part, 1 runs the
                    // async update and 2 sweep.
                    const int op = (int) (random() % 20);
                    if (op < 12)
                    {
                        processor.setPatchValue (part, "fxSlot" + juce::String (slot), (float) (random() % 9));
                        kindWrites.fetch_add (1);
                    }
                    else if (op < 15)
                    {
                        processor.setPatchValue (part, "fxSlot" + juce::String (slot) + "On", (float) (random() % 2));
                        switches.fetch_add (1);
                    }
                    else if (op < 17)
                    {
                        // "Set to Empty" and back.
                        auto& p = *processor.getPart (part);
                        const bool on = ! p.assigned.load();
                        p.assigned.store (on);
                        if (! on)
                            p.allNotesOffRequest.store (true);
                        // Comes after the store, because the reconcile goes by the flag to decide
                        // whether the part may hold units.
                        processor.reconcileFxUnits (part, false);
                        assignments.fetch_add (1);
                    }
                    else if (op < 18)
                    {
                        processor.handleAsyncUpdate();
                    }
                    else
                    {
                        const juce::ScopedLock lock (processor.getPatchLock());
                        processor.sweepRetiredFxUnits();
                    }

                    {
                        // Held from the null test through the reading, so an edit under the same
                        // lock can't replace or free a unit between the two.
                        const juce::ScopedLock lock (processor.getPatchLock());
                        for (const auto& unit : processor.getPart (part)->fxOwnedUnits)
                            if (unit != nullptr)
                            {
                                readings.fetch_add (1);
                                shown.fetch_add (unit->liveReading() > FxUnit::kNothingToShow ? 1 : 0);
                            }
                    }
                    // At 12 kind writes in 20 turns, 400 of them take about 667 turns, at least 67
                    // ms of sleeping, so in a fast build kRunTime decides the end.
                    std::this_thread::sleep_for (std::chrono::microseconds (100));
                }
            });

        bool finite = true;
        float loudest = 0.0f;
        int blocks = 0;
        const auto start = Clock::now();
        const auto enough = [&]
        {
            // The long limit is enough on its own; otherwise time, blocks and kind writes must all
            // have reached their minimum.
            const auto elapsed = Clock::now() - start;
            return elapsed >= kLongestRun ||
                   (elapsed >= kRunTime && blocks >= kLeastBlocks && kindWrites.load() >= kLeastWrites);
        };
        while (! enough())
        {
            const int b = blocks++;
            // Each call renders one block, so the running number is captured to move the note
            // pattern on, and the rig's own argument is ignored.
            const auto out = rig.render (1, [b] (int, juce::MidiBuffer& midi) { notes (b, midi); });
            finite = finite && ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right);
            loudest = std::max (loudest, ProcessorRig::peak (out.left));
        }
        // From the join on no more edits arrive from that thread, so the counts below are final
        // and the slots can be compared.
        stop.store (true);
        messageThread.join();
        const double seconds = std::chrono::duration<double> (Clock::now() - start).count();

        // Blocks without edits let the last crossfades end and the last retired units grow old
        // enough for the sweep that follows to free them.
        rig.render (4);
        int slotUnits = 0;
        {
            const juce::ScopedLock lock (processor.getPatchLock());
            processor.sweepRetiredFxUnits();
            for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            {
                auto& part = *processor.getPart (p);
                EXPECT_TRUE (part.retiredFxUnits.empty()) << "part " << p;
                for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
                {
                    EXPECT_EQ (part.fxUnits[s].load(), part.fxOwnedUnits[s].get());
                    slotUnits += part.fxOwnedUnits[s] != nullptr ? 1 : 0;
                }
            }
        }
        // With the retired lists empty, the units owned by slots are the only ones this rig may
        // still hold; a surplus means a leak.
        EXPECT_EQ (FxUnit::liveUnitsForTests.load() - liveBefore, slotUnits) << "every retired unit was freed";

        std::cout << "ran " << seconds << " s: " << blocks << " blocks of 16 parts, " << kindWrites.load()
                  << " kind writes, " << switches.load() << " slot switches, " << assignments.load()
                  << " part switches, " << readings.load() << " readings (" << shown.load() << " shown)" << std::endl;
        EXPECT_TRUE (finite);
        // Silence is finite too, so this shows that the parts really sounded.
        EXPECT_GT (loudest, 0.0f);
        EXPECT_GE (blocks, kLeastBlocks);
        EXPECT_GE (kindWrites.load(), kLeastWrites);
        // Two draws in 20 toggle a part, so 400 kind writes go with about 67 toggles; the limit of
        // 20 leaves room for chance.
        EXPECT_GT (assignments.load(), 20);
        EXPECT_GT (readings.load(), 400);
    }
    EXPECT_EQ (FxUnit::liveUnitsForTests.load(), liveBefore) << "nothing outlives the processor";
}
} // namespace
