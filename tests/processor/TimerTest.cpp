#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Timer : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    ~Timer() override
    {
        processor.releaseResources();
        CQ7Clock::setNowForTests (0);
    }

    void at (std::uint32_t ms) { CQ7Clock::setNowForTests (ms); }

    void block (std::uint32_t ms, int samples = 512)
    {
        at (ms);
        buffer.setSize (2, samples, false, false, true);
        processor.processBlock (buffer, midi);
    }

    void tick (std::uint32_t ms)
    {
        at (ms);
        processor.timerCallback();
    }

    bool pending (int part) { return processor.getPart (part)->handoff.isPending(); }

    float live (int part, const juce::String& id) { return processor.getPart (part)->patch.valueFor (id)->load(); }

    // A patch published while blocks run waits for the audio thread.
    void publishWhileRunning (int part, std::uint32_t ms)
    {
        at (ms);
        processor.setPatchValue (part, "filterReso", 0.9f);
        ASSERT_TRUE (pending (part));
    }
};

// Records the order in which parts have patches applied.
struct AppliedOrder
{
    std::vector<int> parts;

    struct Context
    {
        AppliedOrder* owner;
        int part;
    };
    std::vector<Context> contexts = std::vector<Context> (16);

    void watch (CaldrixAudioProcessor& processor, int part)
    {
        contexts[(size_t) part] = { this, part };
        processor.getPart (part)->onPatchApplied =
            [] (void* c, const std::atomic<float>*, const std::atomic<std::uint8_t>*)
        {
            auto* context = static_cast<Context*> (c);
            context->owner->parts.push_back (context->part);
        };
        processor.getPart (part)->onPatchAppliedContext = &contexts[(size_t) part];
    }
};
} // namespace

TEST_F (Timer, WatchdogThresholdFollowsBlockAndCallbackTiming)
{
    const struct
    {
        double rate;
        int blockSize;
        std::uint32_t interval; // between the host's callbacks
        std::uint32_t threshold;
    } cases[] = {
        { 44100.0, 512, 20, 100 },   // 3 x 20 = 60, raised to the floor
        { 44100.0, 512, 50, 150 },   // 3 x the interval
        { 44100.0, 4096, 20, 279 },  // 3 x 92.9 ms blocks
        { 44100.0, 512, 900, 2000 }, // a very slow host: the ceiling
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        processor.prepareToPlay (c.rate, c.blockSize);
        const std::uint32_t t0 = 100000;
        block (t0);
        block (t0 + c.interval);
        publishWhileRunning (0, t0 + c.interval);

        // The first tick that sees the patch starts timing it.
        const std::uint32_t seen = t0 + c.interval + 10;
        tick (seen);
        tick (seen + c.threshold - 1);
        EXPECT_TRUE (pending (0));
        EXPECT_NE (live (0, "filterReso"), 0.9f);

        tick (seen + c.threshold);
        EXPECT_FALSE (pending (0));
        EXPECT_EQ (live (0, "filterReso"), 0.9f);

        processor.setPatchValue (0, "filterReso", 0.2f);
        processor.releaseResources();
    }
}

TEST_F (Timer, PendingPatchIsNotFlushedWhileBlocksAdvance)
{
    processor.prepareToPlay (44100.0, 512);
    auto& part = *processor.getPart (0);

    // The part holds the patch back for a sound-switch fade; short blocks never finish the fade.
    part.assigned.store (true);
    part.switchRequest.store (1);
    block (50000, 32);
    publishWhileRunning (0, 50000);

    std::uint32_t t = 50000;
    for (int i = 0; i < 10; ++i)
    {
        tick (t + 250);
        block (t + 500, 32);
        t += 500;
        EXPECT_TRUE (pending (0)) << i;
    }

    // Once the blocks stop, the watchdog applies it.
    tick (t + 10);
    EXPECT_TRUE (pending (0));
    tick (t + 10 + 2000);
    EXPECT_FALSE (pending (0));
}

TEST_F (Timer, ANewerPatchRestartsTheTiming)
{
    processor.prepareToPlay (44100.0, 512);
    block (1000);
    block (1020);
    publishWhileRunning (2, 1020);
    tick (1030);
    tick (1100);
    publishWhileRunning (2, 1100); // the generation moved
    tick (1130);
    EXPECT_TRUE (pending (2));
    tick (1229);
    EXPECT_TRUE (pending (2));
    tick (1230);
    EXPECT_FALSE (pending (2));
}

TEST_F (Timer, AsyncUpdateRebuildsRequestingPartsInPartOrder)
{
    // Units need a rate: before it is known a request stays raised (below).
    processor.prepareToPlay (48000.0, 512);
    AppliedOrder order;
    for (int p : { 3, 6, 9 })
    {
        order.watch (processor, p);
        processor.getPart (p)->fxSyncedKinds[0] = 99; // whatever the part reconciles gets rewritten
    }

    // The audio thread asks for part 9 first, then part 3; part 6 asks for nothing.
    processor.getPart (9)->fxReconcileMask.store (1u << 0);
    processor.getPart (3)->fxReconcileMask.store ((1u << 0) | (1u << 5));

    processor.handleAsyncUpdate();
    EXPECT_EQ (order.parts, (std::vector<int> { 3, 9 }));
    EXPECT_EQ (processor.getPart (3)->fxReconcileMask.load(), 0u);
    EXPECT_EQ (processor.getPart (9)->fxReconcileMask.load(), 0u);
    EXPECT_EQ (processor.getPart (6)->fxSyncedKinds[0], 99);

    order.parts.clear();
    processor.handleAsyncUpdate();
    EXPECT_TRUE (order.parts.empty());
}

TEST_F (Timer, WithoutARateARequestStaysRaised)
{
    AppliedOrder order;
    order.watch (processor, 4);
    processor.getPart (4)->fxSyncedKinds[0] = 99;
    processor.getPart (4)->fxReconcileMask.store (1u << 2);

    const int updates = CaldrixAudioProcessor::fxUpdatesForTests.load();
    processor.handleAsyncUpdate();
    EXPECT_EQ (CaldrixAudioProcessor::fxUpdatesForTests.load() - updates, 1);
    EXPECT_EQ (order.parts, (std::vector<int> { 4 })) << "the frames are synced all the same";
    EXPECT_EQ (processor.getPart (4)->fxReconcileMask.load(), 1u << 2);

    processor.prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor.getPart (4)->fxReconcileMask.load(), 0u);
}

// The timer takes the audio side's request on the message thread and frees what may be freed.
TEST_F (Timer, TickTakesTheRequestAndSweeps)
{
    processor.prepareToPlay (48000.0, 512);
    auto& part = *processor.getPart (2);
    part.assigned.store (true);
    processor.reconcileFxUnits (2, false);
    ASSERT_NE (part.fxUnits[1].load(), nullptr); // the default reverb

    // A kind stored behind the lifecycle's back: the audio side sees the mismatch and asks.
    part.patch[part.patch.indexOf ("fxSlot2")].store ((float) FxKind::Delay);
    block (1000);
    EXPECT_EQ (part.fxReconcileMask.load(), 1u << 1);
    const int updates = CaldrixAudioProcessor::fxUpdatesForTests.load();
    tick (1010);
    EXPECT_EQ (CaldrixAudioProcessor::fxUpdatesForTests.load() - updates, 1);
    EXPECT_EQ (part.fxReconcileMask.load(), 0u);
    ASSERT_NE (part.fxUnits[1].load(), nullptr);
    EXPECT_EQ (part.fxUnits[1].load()->kind(), (int) FxKind::Delay);
    EXPECT_EQ (part.retiredFxUnits.size(), 1u);

    tick (1060);
    EXPECT_EQ (CaldrixAudioProcessor::fxUpdatesForTests.load() - updates, 1) << "nothing more was asked";
    EXPECT_EQ (part.retiredFxUnits.size(), 1u) << "no two blocks since";
    block (1070);
    block (1080);
    tick (1110);
    EXPECT_TRUE (part.retiredFxUnits.empty());
}

TEST_F (Timer, TickSendsQuickControlAndLearnedValuesFirst)
{
    processor.assignQuickControl (0, 0, "filterCutoff");
    auto& control = processor.getQuickControl (0, 0);
    CaldrixAudioProcessor::storeQuickControlNorm (control, 20000.0f);
    processor.getMidiLearn().bind (7, "masterVolume");
    processor.getMidiLearn().handleController (7, 0.0f);

    processor.timerCallback();
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (control.hostParam)->getValue(), 1.0f);
    EXPECT_FALSE (control.hostUpdatePending.load());
    EXPECT_EQ (processor.getParameterTree().getParameter ("masterVolume")->getValue(), 0.0f);
}
