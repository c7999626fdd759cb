/*
 * Checks how effect units are made, published to the audio side, retired and freed, by driving a
 * real processor through a fixture that counts factory calls and lets a test supply its own units.
 * A kind write or a reconcile fills a slot and moves the displaced unit to a retired list, stamped
 * with the block count. Blocks advance that count, and a sweep under the patch lock frees what
 * neither a block nor a crossfade can still reach. A table of rows covers these rules; the later
 * tests hold a block open, edit in the middle of a reset, and empty a part during a crossfade.
 */
#include "support/ProcessorRig.h"

#include "dsp/fx/CQ7FxUnits.h"
#include "dsp/fx/FxUnit.h"
#include "engine/CQ7EngineStats.h"

#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <utility>

namespace
{
using ProcessorRig::Rig;

juce::String kindId (int slot) // 1-based
{
    return "fxSlot" + juce::String (slot);
}

// A unit that stops the block that runs it until the test lets it go.
struct GateUnit final : FxUnit
{
    // Fulfilled once, on the first call into the unit; the test waits on its future to know that a
    // block is inside.
    std::promise<void> entered;
    std::shared_future<void> open;
    std::atomic<bool> signalled { false };
    // Lives outside the unit, so it can be read once the unit is gone; it has to outlive the unit,
    // as the destructor writes to it.
    std::atomic<bool>* deleted = nullptr;

    explicit GateUnit (std::shared_future<void> gate, std::atomic<bool>* deletedFlag)
        : open (std::move (gate)), deleted (deletedFlag)
    {}
    ~GateUnit() override { deleted->store (true); }

    void wait()
    {
        // A block may call in many times, and setting a promise twice throws, so only the first
        // caller signals.
        if (! signalled.exchange (true))
            entered.set_value();
        open.wait();
    }

    int kind() const override { return (int) FxKind::Filter; }
    void prepare (double, int) override {}
    void resetUnit() override {}
    void applyParams (const CQ7Fx::SlotReader&, double, double) override {}
    Stereo processSample (float left, float right) override
    {
        wait();
        return { left, right };
    }
    // Both render paths go through the gate, so the block stops whichever of them the chain uses.
    void processSteady (float*, float*, int) override { wait(); }
};

// A unit that, the first time its signal state is cleared, runs an edit in the middle of it, as an
// editing thread may while the host prepares, releases or resets the processor.
struct EditMidResetUnit final : FxUnit
{
    // Empty until a test arms it, so the resets that come before that pass without effect.
    std::function<void()> edit;
    std::atomic<bool>* deleted = nullptr;

    explicit EditMidResetUnit (std::atomic<bool>* deletedFlag) : deleted (deletedFlag) {}
    ~EditMidResetUnit() override { deleted->store (true); }

    int kind() const override { return (int) FxKind::Filter; }
    void prepare (double, int) override {}
    // Moving the edit into a local empties the member first: a nested or later reset finds nothing
    // to run, and the callable stays alive while it runs even if the unit that held it is
    // destroyed.
    void resetUnit() override
    {
        // Nothing of this unit is touched after the edit: it may have been freed by it.
        if (auto run = std::exchange (edit, nullptr))
            run();
    }
    void applyParams (const CQ7Fx::SlotReader&, double, double) override {}
    Stereo processSample (float left, float right) override { return { left, right }; }
    void processSteady (float*, float*, int) override {}
};

// A unit whose preparation runs out of memory.
struct HungryUnit final : FxUnit
{
    int kind() const override { return (int) FxKind::Delay; }
    // Fails after construction, so the caller already owns a complete unit that it has to dispose
    // of.
    void prepare (double, int) override { throw std::bad_alloc(); }
    void resetUnit() override {}
    void applyParams (const CQ7Fx::SlotReader&, double, double) override {}
    Stereo processSample (float left, float right) override { return { left, right }; }
    void processSteady (float*, float*, int) override {}
};

// Part 1 of a processor at 48 kHz, assigned, with the default chain (Modulation, Reverb and EQ in
// slots 1-3). Units come from the real factory unless a row says otherwise.
struct Lifecycle
{
    Rig rig;
    int factoryCalls = 0;
    // Looked up at each factory call, so a test can assign another maker and the next unit made
    // comes from it.
    std::function<std::unique_ptr<FxUnit> (FxKind)> make = [] (FxKind k) { return CQ7Fx::makeUnit (k); };

    // The factory goes in before the preparation so that no unit escapes the count. It captures
    // this, so the object must stay where it was built. With prepare false there is no rate, and
    // the closing reconcile makes nothing.
    explicit Lifecycle (bool prepare = true)
    {
        processor().setFxUnitFactoryForTests (
            [this] (FxKind k)
            {
                // Counted before the maker runs, so an attempt that throws counts as well.
                ++factoryCalls;
                return make (k);
            });
        rig.layout (false);
        if (prepare)
            rig.prepare();
        part().assigned.store (true);
        processor().reconcileFxUnits (0, false);
    }

    CaldrixAudioProcessor& processor() { return *rig.processor; }
    SynthPart& part (int n = 0) { return *rig.processor->getPart (n); }
    // Takes the 1-based slot of the parameter names and returns the published pointer without
    // ownership; null means the slot has no unit.
    FxUnit* unit (int slot) { return part().fxUnits[slot - 1].load(); }
    std::vector<SynthPart::RetiredFxUnit>& retired() { return part().retiredFxUnits; }
    std::uint64_t blocks() { return processor().getEngine().getProcessedBlocks(); }

    void kind (int slot, FxKind k) { ASSERT_TRUE (processor().setPatchValue (0, kindId (slot), (float) k)); }

    // A block of no samples: counted, nothing rendered.
    void emptyBlock()
    {
        juce::AudioBuffer<float> buffer (2, 0);
        juce::MidiBuffer midi;
        processor().processBlock (buffer, midi);
    }
    // Only moves forward: with the count already reached it returns at once, so a test that needs
    // an exact count must ask for it before passing it.
    void blocksUntil (std::uint64_t count)
    {
        while (blocks() < count)
            emptyBlock();
    }

    void sweep()
    {
        const juce::ScopedLock lock (processor().getPatchLock());
        processor().sweepRetiredFxUnits();
    }

    // What every reconcile leaves behind: the published and the owned unit are one.
    void expectSlotsAgree()
    {
        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
            for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
                EXPECT_EQ (part (p).fxUnits[s].load(), part (p).fxOwnedUnits[s].get()) << "part " << p << " slot " << s;
    }
};

int countOf (const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find (what); at != std::string::npos; at = text.find (what, at + 1))
        ++n;
    return n;
}

TEST (FxLifecycle, SlotUnitsRetirementAndSweeps)
{
    struct Row
    {
        const char* name;
        // False builds the processor without a sample rate, a state in which no unit is made.
        bool prepared;
        std::function<void (Lifecycle&)> run;
    };
    const Row rows[] = {
        { "a matching kind is left alone", true,
          [] (Lifecycle& t)
          {
              FxUnit* before[3] { t.unit (1), t.unit (2), t.unit (3) };
              ASSERT_NE (before[0], nullptr);
              const int calls = t.factoryCalls;
              t.processor().reconcileFxUnits (0, false);
              for (int s = 1; s <= 3; ++s)
                  EXPECT_EQ (t.unit (s), before[s - 1]);
              EXPECT_EQ (t.unit (1)->kind(), (int) FxKind::Modulation);
              EXPECT_EQ (t.unit (2)->kind(), (int) FxKind::Reverb);
              EXPECT_EQ (t.unit (3)->kind(), (int) FxKind::EQ);
              EXPECT_EQ (t.unit (4), nullptr);
              EXPECT_TRUE (t.retired().empty());
              EXPECT_EQ (t.factoryCalls, calls);
          } },
        { "force replaces and retires every unit with the current block count", true,
          [] (Lifecycle& t)
          {
              t.blocksUntil (5);
              FxUnit* before[3] { t.unit (1), t.unit (2), t.unit (3) };
              t.processor().reconcileFxUnits (0, true);
              ASSERT_EQ (t.retired().size(), 3u) << "empty slots retire nothing";
              for (int s = 1; s <= 3; ++s)
              {
                  // The retired list still owns the old units, so their kind can be asked and a
                  // new unit can't have been given the same address.
                  EXPECT_NE (t.unit (s), before[s - 1]);
                  EXPECT_EQ (t.unit (s)->kind(), before[s - 1]->kind());
                  EXPECT_EQ (t.retired()[(size_t) s - 1].unit.get(), before[s - 1]);
                  EXPECT_EQ (t.retired()[(size_t) s - 1].retiredAt, 5u);
              }
              EXPECT_EQ (t.unit (4), nullptr);
          } },
        { "Reverb to None to Reverb", true,
          [] (Lifecycle& t)
          {
              auto* reverb = t.unit (2);
              t.kind (2, FxKind::None);
              EXPECT_EQ (t.unit (2), nullptr);
              ASSERT_EQ (t.retired().size(), 1u);
              EXPECT_EQ (t.retired()[0].unit.get(), reverb);
              t.kind (2, FxKind::Reverb);
              ASSERT_NE (t.unit (2), nullptr);
              EXPECT_NE (t.unit (2), reverb);
              EXPECT_EQ (t.unit (2)->kind(), (int) FxKind::Reverb);
              // Filling an empty slot displaces nothing, so the list still holds just the first
              // reverb.
              EXPECT_EQ (t.retired().size(), 1u);
          } },
        { "an unassigned part has no units but keeps its values", true,
          [] (Lifecycle& t)
          {
              ASSERT_TRUE (t.processor().setPatchValue (0, "fxSlot2P2", 0.3f));
              t.part().assigned.store (false);
              t.processor().reconcileFxUnits (0, false);
              for (int s = 1; s <= CQ7Limits::kFxSlots; ++s)
                  EXPECT_EQ (t.unit (s), nullptr);
              EXPECT_EQ (t.retired().size(), 3u);
              EXPECT_EQ (t.processor().getPatchValue (0, "fxSlot2"), (float) FxKind::Reverb);
              EXPECT_EQ (t.processor().getPatchValue (0, "fxSlot2P2"), 0.3f);
          } },
        { "with no rate there are no units, frame defaults are written and the mask stays raised", false,
          [] (Lifecycle& t)
          {
              t.kind (4, FxKind::Delay);
              // Frame index 0 belongs to the slot's first parameter, fxSlot4P1, whose default must
              // be stored although no unit exists.
              const auto* delayTime = CQ7Fx::frameFor (FxKind::Delay, 0);
              EXPECT_EQ (t.processor().getPatchValue (0, "fxSlot4P1"), CQ7Fx::normalisedDefault (*delayTime));
              for (int s = 1; s <= CQ7Limits::kFxSlots; ++s)
                  EXPECT_EQ (t.unit (s), nullptr);
              EXPECT_EQ (t.factoryCalls, 0);

              // Bit 3 stands for slot 4 and is raised by hand as a pending request. Neither call
              // below can serve it without a rate, so it has to stay raised until the prepare.
              t.part().fxReconcileMask.fetch_or (1u << 3);
              t.processor().reconcileFxUnits (0, false);
              t.processor().handleAsyncUpdate();
              EXPECT_EQ (t.part().fxReconcileMask.load(), 1u << 3);

              t.rig.prepare();
              EXPECT_EQ (t.part().fxReconcileMask.load(), 0u);
              ASSERT_NE (t.unit (4), nullptr);
              EXPECT_EQ (t.unit (4)->kind(), (int) FxKind::Delay);
          } },
        { "retiredAt 10 survives a sweep at 11 and is freed at 12", true,
          [] (Lifecycle& t)
          {
              // A record is freed once the block count reaches retiredAt + 2: for 10, a count of
              // 11 is one short and 12 is enough.
              t.retired().push_back ({ CQ7Fx::makeUnit (FxKind::Filter), 10 });
              t.blocksUntil (11);
              t.sweep();
              EXPECT_EQ (t.retired().size(), 1u);
              t.blocksUntil (12);
              t.sweep();
              EXPECT_TRUE (t.retired().empty());
          } },
        { "an outgoing unit survives every sweep, free-all too", true,
          [] (Lifecycle& t)
          {
              auto* outgoing =
                  t.retired().emplace_back (SynthPart::RetiredFxUnit { CQ7Fx::makeUnit (FxKind::Delay), 0 }).unit.get();
              // Poses as a crossfade on the sixth slot. By age alone a record from block 0 would
              // be freed at block 20, so only this pointer keeps it.
              t.part().fxOutgoingPublished[5].store (outgoing);
              t.blocksUntil (20);
              t.sweep();
              EXPECT_EQ (t.retired().size(), 1u);
              t.processor().suspendProcessing (true);
              t.sweep();
              EXPECT_EQ (t.retired().size(), 1u) << "processing suspended";
              t.processor().suspendProcessing (false);

              // The release ends every crossfade first, so its sweep frees everything.
              t.processor().releaseResources();
              EXPECT_TRUE (t.retired().empty());
              outgoing =
                  t.retired().emplace_back (SynthPart::RetiredFxUnit { CQ7Fx::makeUnit (FxKind::Delay), 0 }).unit.get();
              t.part().fxOutgoingPublished[5].store (outgoing);
              t.sweep();
              EXPECT_EQ (t.retired().size(), 1u) << "not prepared";
              t.part().fxOutgoingPublished[5].store (nullptr);
              t.sweep();
              EXPECT_TRUE (t.retired().empty());
          } },
        { "freeing the second of three records keeps the first and third in order", true,
          [] (Lifecycle& t)
          {
              // At block 3 a stamp of 0 is three blocks old and goes, while the two records
              // stamped 3 would have to wait for block 5.
              t.blocksUntil (3);
              auto first = CQ7Fx::makeUnit (FxKind::Filter), third = CQ7Fx::makeUnit (FxKind::EQ);
              auto* a = first.get();
              auto* c = third.get();
              t.retired().push_back ({ std::move (first), 3 });
              t.retired().push_back ({ CQ7Fx::makeUnit (FxKind::Delay), 0 });
              t.retired().push_back ({ std::move (third), 3 });
              t.sweep();
              ASSERT_EQ (t.retired().size(), 2u);
              EXPECT_EQ (t.retired()[0].unit.get(), a);
              EXPECT_EQ (t.retired()[1].unit.get(), c);
          } },
        { "a factory out of memory leaves the slot's unit and waits for a new kind or prepare", true,
          [] (Lifecycle& t)
          {
              // The maker captures this by reference, so clearing it later cures the factory
              // without installing a new one.
              bool hungry = true;
              t.make = [&hungry] (FxKind k) -> std::unique_ptr<FxUnit>
              {
                  if (hungry && k == FxKind::Delay)
                      throw std::bad_alloc();
                  return CQ7Fx::makeUnit (k);
              };
              auto* reverb = t.unit (2);
              int calls = t.factoryCalls;

              // The capture spans this one write, so the text holds only what was logged during
              // it.
              testing::internal::CaptureStderr();
              t.kind (2, FxKind::Delay);
              auto text = testing::internal::GetCapturedStderr();
              EXPECT_EQ (countOf (text, "CQ7 fx: "), 1) << text;
              EXPECT_EQ (countOf (text, "\n"), 1) << text;
              EXPECT_EQ (text.rfind ("CQ7 fx: ", 0), 0u) << text;
              EXPECT_EQ (t.unit (2), reverb) << "the slot keeps its unit";
              EXPECT_TRUE (t.retired().empty());
              EXPECT_EQ (t.factoryCalls, calls + 1);

              // The audio side keeps asking; nothing is tried again.
              testing::internal::CaptureStderr();
              // Rendering, the timer and a direct reconcile are each a chance to retry; the
              // remembered failure has to stop all of them before the factory is called.
              t.rig.render (2);
              t.processor().timerCallback();
              t.processor().reconcileFxUnits (0, false);
              text = testing::internal::GetCapturedStderr();
              EXPECT_EQ (text, "");
              EXPECT_EQ (t.factoryCalls, calls + 1);

              // Back to the slot's own kind and then the hungry one again: tried once more.
              t.kind (2, FxKind::Reverb);
              // Reverb matches the unit still in the slot, so nothing is made, yet the change of
              // kind clears the failure and lets the next Delay write try again.
              EXPECT_EQ (t.unit (2), reverb);
              testing::internal::CaptureStderr();
              t.kind (2, FxKind::Delay);
              text = testing::internal::GetCapturedStderr();
              EXPECT_EQ (countOf (text, "CQ7 fx: "), 1);
              EXPECT_EQ (t.factoryCalls, calls + 2);

              // Another kind is made; the hungry one is tried again once chosen again.
              calls = t.factoryCalls;
              t.kind (2, FxKind::Filter);
              EXPECT_EQ (t.factoryCalls, calls + 1);
              ASSERT_NE (t.unit (2), nullptr);
              EXPECT_EQ (t.unit (2)->kind(), (int) FxKind::Filter);
              testing::internal::CaptureStderr();
              t.kind (2, FxKind::Delay);
              text = testing::internal::GetCapturedStderr();
              EXPECT_EQ (countOf (text, "CQ7 fx: "), 1);
              EXPECT_EQ (t.factoryCalls, calls + 2);
              EXPECT_EQ (t.unit (2)->kind(), (int) FxKind::Filter);

              // The next prepare tries every slot afresh.
              hungry = false;
              calls = t.factoryCalls;
              t.rig.prepare();
              // One call each for Modulation, Delay and EQ in slots 1 to 3; the empty slots ask
              // for nothing.
              EXPECT_EQ (t.factoryCalls, calls + 3);
              ASSERT_NE (t.unit (2), nullptr);
              EXPECT_EQ (t.unit (2)->kind(), (int) FxKind::Delay);
          } },
        { "a unit whose preparation runs out of memory is deleted; the slot keeps its unit", true,
          [] (Lifecycle& t)
          {
              t.make = [] (FxKind k) -> std::unique_ptr<FxUnit>
              {
                  if (k == FxKind::Delay)
                      return std::make_unique<HungryUnit>();
                  return CQ7Fx::makeUnit (k);
              };
              auto* reverb = t.unit (2);
              // Taken after the fixture has its units, so an equal count after the failed write
              // shows that the half-prepared unit is gone.
              const int live = FxUnit::liveUnitsForTests.load();
              testing::internal::CaptureStderr();
              t.kind (2, FxKind::Delay);
              const auto text = testing::internal::GetCapturedStderr();
              EXPECT_EQ (countOf (text, "CQ7 fx: "), 1) << text;
              EXPECT_EQ (t.unit (2), reverb);
              EXPECT_EQ (FxUnit::liveUnitsForTests.load(), live);
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row gets its own processor, so block counts and retired lists do not carry over
        // between rows.
        Lifecycle t (row.prepared);
        t.expectSlotsAgree();
        row.run (t);
        t.expectSlotsAgree();
    }
}

// The host releases while a block still runs (nothing stops a host from overlapping them): the
// release's sweep must not free a unit that block is running.
TEST (FxLifecycle, FreeAllWaitsWhileABlockIsInProgress)
{
    std::promise<void> release;
    // Shared because the unit keeps its own copy and may wait on it repeatedly; once the promise
    // is set, every wait returns at once.
    std::shared_future<void> gate = release.get_future().share();
    // Declared before the fixture, so it still exists if the fixture's destruction frees a unit
    // that writes to it.
    std::atomic<bool> deleted { false };
    GateUnit* unit = nullptr;

    Lifecycle t;
    t.make = [&] (FxKind k) -> std::unique_ptr<FxUnit>
    {
        if (k != FxKind::Filter)
            return CQ7Fx::makeUnit (k);
        auto made = std::make_unique<GateUnit> (gate, &deleted);
        unit = made.get();
        return made;
    };
    t.rig.fixture (0);
    t.kind (4, FxKind::Filter);
    ASSERT_NE (unit, nullptr);
    auto entered = unit->entered.get_future();
    // Released only now, since without a rate the kind write above would have made no unit; the
    // one already in the slot stays published.
    t.processor().releaseResources();
    ASSERT_FALSE (t.processor().isPrepared());

    std::thread audio ([&] { t.rig.note (1); });
    // Without this wait the edit could come before the block has reached the unit, and the test
    // would prove nothing.
    ASSERT_EQ (entered.wait_for (std::chrono::seconds (10)), std::future_status::ready);

    t.kind (4, FxKind::None); // retires the running unit and sweeps
    EXPECT_EQ (t.unit (4), nullptr);
    t.sweep();
    EXPECT_FALSE (deleted.load()) << "freed while its block was running";
    EXPECT_EQ (t.retired().size(), 1u);

    // The order matters: the join would never return with the gate closed, and until it has
    // returned the block may still be using the unit.
    release.set_value();
    audio.join();
    t.sweep();
    EXPECT_TRUE (deleted.load());
    EXPECT_TRUE (t.retired().empty());
}

// Preparing, releasing and resetting clear the run state of the published units outside the patch
// lock; a kind switch from another thread in the middle of that retires the unit being cleared and
// sweeps. The unit must outlive the host call, whether or not the host is prepared.
TEST (FxLifecycle, AnEditDuringPrepareReleaseOrResetKeepsTheUnitItReaches)
{
    enum class HostCall
    {
        prepare,
        release,
        resetPrepared,
        resetReleased
    };
    for (const auto call : { HostCall::prepare, HostCall::release, HostCall::resetPrepared, HostCall::resetReleased })
    {
        SCOPED_TRACE ((int) call);
        std::atomic<bool> deleted { false };
        bool freedMidReset = false;
        // Holds the first Filter unit only; should the maker be called again, later ones are left
        // unarmed.
        EditMidResetUnit* armed = nullptr;

        Lifecycle t;
        t.make = [&] (FxKind k) -> std::unique_ptr<FxUnit>
        {
            if (k != FxKind::Filter)
                return CQ7Fx::makeUnit (k);
            auto made = std::make_unique<EditMidResetUnit> (&deleted);
            if (armed == nullptr)
                armed = made.get();
            return made;
        };
        t.rig.fixture (0);
        t.kind (4, FxKind::Filter);
        ASSERT_NE (armed, nullptr);
        // The release comes before the arming, since it clears units too and would otherwise use
        // up the edit ahead of the reset.
        if (call == HostCall::resetReleased)
            t.processor().releaseResources();
        armed->edit = [&]
        {
            t.kind (4, FxKind::None);
            // Read inside the edit, while the unit's reset is still on the call stack: true here
            // means the unit was destroyed under the host call.
            freedMidReset = deleted.load();
        };

        switch (call)
        {
            case HostCall::prepare:
                t.rig.prepare();
                break;
            case HostCall::release:
                t.processor().releaseResources();
                break;
            case HostCall::resetPrepared:
            case HostCall::resetReleased:
                t.processor().reset();
                break;
        }
        EXPECT_FALSE (freedMidReset) << "freed while the host call was clearing it";
        EXPECT_EQ (t.unit (4), nullptr);

        // Brings all four cases back to a prepared processor, and two blocks pass before the sweep
        // so that age no longer holds the record.
        t.rig.prepare();
        t.rig.render (2);
        t.sweep();
        EXPECT_TRUE (deleted.load()) << "freed once the host call is over";
        EXPECT_TRUE (t.retired().empty());
    }
}

// A part set to empty in the middle of a unit crossfade ends the crossfade in its next block, so
// the unit it faded from can be freed like any other.
TEST (FxLifecycle, AnEmptiedPartDropsItsCrossfades)
{
    Lifecycle t;
    t.rig.fixture (0);
    t.kind (1, FxKind::Delay);
    t.rig.note (2);
    auto* delay = t.unit (1);
    t.kind (1, FxKind::Reverb);
    // About 500 samples make a full crossfade, so after these 100 the old unit must still be
    // published as outgoing.
    t.rig.render (
        1, [] (int, juce::MidiBuffer&) {}, 100); // a fifth of the crossfade
    ASSERT_EQ (t.part().fxOutgoingPublished[0].load(), delay);

    t.part().assigned.store (false);
    t.processor().reconcileFxUnits (0, false);
    EXPECT_EQ (t.retired().size(), 2u);
    // The crossfade is ended by the audio side, so it takes a block, not the reconcile, to drop
    // the outgoing pointer.
    t.rig.render (1);
    EXPECT_EQ (t.part().fxOutgoingPublished[0].load(), nullptr);
    EXPECT_EQ (t.part().fxOutgoing[0], nullptr);
    EXPECT_EQ (t.part().fxSwapLevel[0], 1.0f);
    // With the block before it, this makes the two that a record needs after its retirement.
    t.rig.render (1);
    t.sweep();
    EXPECT_TRUE (t.retired().empty());

    // Back in use: the part starts without a crossfade from anything it held before.
    const int swaps = CQ7EngineStats::fxSwapStartsForTests.load();
    t.part().assigned.store (true);
    t.processor().reconcileFxUnits (0, false);
    t.rig.render (2);
    // Compared with the count of started crossfades taken before the part came back: equal means
    // that its new units simply began, with nothing to fade from.
    EXPECT_EQ (CQ7EngineStats::fxSwapStartsForTests.load(), swaps);
    EXPECT_EQ (t.part().fxOutgoing[0], nullptr);

    // A crossfade after that is dropped as the first was when the part is emptied again.
    auto* reverb = t.unit (1);
    t.kind (1, FxKind::Delay);
    t.rig.render (
        1, [] (int, juce::MidiBuffer&) {}, 100);
    // Confirms that a crossfade is running, now away from the reverb; otherwise the checks after
    // the part is emptied would pass without testing anything.
    ASSERT_EQ (t.part().fxOutgoingPublished[0].load(), reverb);
    t.part().assigned.store (false);
    t.processor().reconcileFxUnits (0, false);
    t.rig.render (1);
    EXPECT_EQ (t.part().fxOutgoingPublished[0].load(), nullptr);
    EXPECT_EQ (t.part().fxOutgoing[0], nullptr);
    EXPECT_EQ (t.part().fxSwapLevel[0], 1.0f);
}
} // namespace
