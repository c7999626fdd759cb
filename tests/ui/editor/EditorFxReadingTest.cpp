// The editor's one read of an effect unit: the processor hands out a slot unit's live figure under a
// lock it only tries, so the message thread never waits and never reads a unit being freed.

#include "ui/editor/AdvancedDrawer.h"

#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/FxUnit.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include "support/EditorRig.h"
#include "support/FreshUserSettings.h"
#include "support/HostThreads.h"
#include "support/LockHeldElsewhere.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace
{
constexpr float kNone = FxUnit::kNothingToShow;
constexpr int kCompressor = (int) FxKind::Compressor;

struct Driven
{
    CQ7Test::FreshUserSettings home;
    ProcessorRig::Rig rig;

    Driven()
    {
        rig.layout (false);
        rig.prepare (48000.0, 256);
        rig.fixture (0);
        EXPECT_TRUE (rig.processor->setPatchValue (0, CQ7IDs::fxSlotIds()[0], (float) kCompressor));
        rig.note (20);
    }

    CaldrixAudioProcessor& processor() { return *rig.processor; }
};
} // namespace

TEST (EditorFxReading, ACompressorDrivenByANoteShowsItsDetectorLevelAndNothingElseReads)
{
    Driven d;
    auto& p = d.processor();

    const float level = p.fxLiveReading (0, 0, kCompressor);
    EXPECT_GT (level, -60.0f) << "a sounding note drives the detector";
    EXPECT_LT (level, 30.0f);

    EXPECT_EQ (p.fxLiveReading (0, 0, (int) FxKind::Delay), kNone) << "another kind";
    EXPECT_EQ (p.fxLiveReading (0, 1, kCompressor), kNone) << "an empty slot";
    EXPECT_EQ (p.fxLiveReading (1, 0, kCompressor), kNone) << "a part without the unit";

    struct Case
    {
        int part, slot;
    };
    for (auto c : { Case { -1, 0 }, Case { 16, 0 }, Case { 0, -1 }, Case { 0, 8 }, Case { 1000, 1000 } })
    {
        EXPECT_EQ (p.fxLiveReading (c.part, c.slot, kCompressor), kNone) << c.part << ", " << c.slot;
    }
}

TEST (EditorFxReading, AnotherThreadHoldingThePatchLockGivesNothingAndNeverWaits)
{
    Driven d;
    auto& p = d.processor();
    ASSERT_GT (p.fxLiveReading (0, 0, kCompressor), -60.0f);

    std::chrono::steady_clock::duration took {};
    {
        const CQ7Test::LockHeldElsewhere held (p.getPatchLock());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
        {
            EXPECT_EQ (p.fxLiveReading (0, 0, kCompressor), kNone);
        }
        took = std::chrono::steady_clock::now() - start;
    }

    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), 200);
    EXPECT_GT (p.fxLiveReading (0, 0, kCompressor), -60.0f) << "free again";
}

// The live figures are polled from the editor's timer while the host's own thread prepares (rebuilding
// every unit), plays, restores states with other slot kinds and releases: units are freed under the
// patch lock there, so a read that did not hold it would touch freed memory (the sanitizer runs see it).
TEST (EditorFxReading, TheOverlaysPollEverySlotWhileTheHostThreadRebuildsAndFreesUnits)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    p.getPart (0)->assigned.store (true);

    // States whose part 1 holds other effect kinds in its slots.
    const auto states = CQ7Test::statesWithSlotKinds ({
        { 5, 4, 8, 6, 0, 0, 0, 0 },
        { 6, 5, 4, 8, 2, 3, 1, 7 },
        { 8, 0, 5, 0, 4, 0, 6, 0 },
    });

    auto editor = rig.open();
    CQ7Test::HostCycles host (p, states);
    const auto& cycles = host.cycles;

    auto& panel = editor->getDrawer().getPanel();
    const auto start = juce::Time::getMillisecondCounter();
    int polls = 0;
    while (juce::Time::getMillisecondCounter() - start < 2000 || cycles.load() < 20 || polls <= 100)
    {
        editor->ticks (1);
        panel.refreshLiveOverlays();
        ++polls;
        CQ7Test::pumpMessages();
        if (juce::Time::getMillisecondCounter() - start > 60000)
            break;
    }
    host.join();
    EXPECT_GE (cycles.load(), 20);
    EXPECT_GT (polls, 100);
    EXPECT_GT (panel.overlayRefreshes, polls);
    rig.close (editor);
    std::printf ("CQ7 fx reading: %d host cycles, %d polls in %u ms\n", cycles.load(), polls,
                 juce::Time::getMillisecondCounter() - start);
}
