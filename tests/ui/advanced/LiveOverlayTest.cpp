// The live overlay read from a running part: a stub unit's reading, shown only while the part ran a
// block in the last 250 ms (across the counter's wrap too), only for a unit of the card's kind, never
// waiting for a lock another thread holds.

#include "ui/advanced/CQ7LiveOverlay.h"

#include "ReadingUnit.h"
#include "dsp/fx/FxUnit.h"
#include "processor/PluginProcessor.h"
#include "support/ClockPin.h"
#include "support/FreshUserSettings.h"
#include "support/LockHeldElsewhere.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace
{
using Graph = CQ7Graph::SectionGraph;
// The effect kind as a plain int, since the slot's patch value is written as a float of it and
// liveOverlay() takes the card's kind as an int.
constexpr int kCompressor = (int) FxKind::Compressor;

using CQ7Test::ReadingUnit;

// Part 1 with a compressor in slot 1 whose level the test sets; blocks stamped at pinned times.
struct Bench
{
    // Members are built in this order and destroyed in reverse: settings and pinned clock exist
    // before the processor, and `reading` outlives the rig whose stub units report it.
    CQ7Test::FreshUserSettings home;
    CQ7Test::ClockPin clock { 1000 };
    std::atomic<float> reading { -18.0f };
    ProcessorRig::Rig rig;
    // Ignores the frame index and hands back the fallback, so no parameter value of the patch
    // affects the figure.
    const CQ7FxFig::FrameReader frames = [] (int, float fallback) { return fallback; };

    Bench()
    {
        // Set before the slot is filled below, so the compressor is created as a stub. The lambda
        // captures `this`, so a Bench has to stay where it was built.
        rig.processor->setFxUnitFactoryForTests ([this] (FxKind k)
                                                 { return std::make_unique<ReadingUnit> (k, reading); });
        rig.layout (false);
        rig.prepare (48000.0, 256);
        rig.fixture (0);
        // EXPECT rather than ASSERT: the fatal macros return from the function, which a
        // constructor does not allow.
        EXPECT_TRUE (rig.processor->setPatchValue (0, "fxSlot1", (float) kCompressor));
    }

    // Sets the clock first, so the rendered block is stamped with `ms`.
    void blockAt (std::uint32_t ms)
    {
        clock.set (ms);
        rig.render (1);
    }

    // Moves the clock without rendering, so only the age of the last block changes between two
    // calls.
    int kindAt (std::uint32_t ms, int kind = kCompressor, int slot = 0)
    {
        clock.set (ms);
        return CQ7FxFig::liveOverlay (*rig.processor, slot, kind, frames).kind;
    }
};

TEST (AdvOverlay, AReadingShowsFor250MsAfterTheLastBlock)
{
    Bench b;
    EXPECT_EQ (b.kindAt (1000), Graph::kNoOverlay) << "no block since prepare";

    struct Case
    {
        std::uint32_t block, now;
        bool shown;
    };
    // The limit is inclusive: an age of 250 shows, 251 does not. A time before the block (4999 -
    // 5000) wraps to a huge unsigned age. Across the wrap, 0x80 ms remain up to zero and 0x7a
    // follow: 128 + 122 = 250.
    const Case cases[] { { 5000, 5000, true },         { 5000, 5250, true },         { 5000, 5251, false },
                         { 5000, 4999, false },        { 0xffffff80u, 0x7au, true }, // 250 ms across the wrap
                         { 0xffffff80u, 0x7bu, false } };
    for (const auto& c : cases)
    {
        b.blockAt (c.block);
        EXPECT_EQ (b.kindAt (c.now), c.shown ? Graph::kLevelPoint : Graph::kNoOverlay) << c.block << " -> " << c.now;
    }

    // The first argument is now, the second the block's stamp: 250 - 1 = 249 is within the limit.
    // An age of 100 would be too, but a stamp of 0 is reserved for no block.
    EXPECT_TRUE (CQ7FxFig::isRecent (250, 1)) << "a block stamped 1";
    EXPECT_FALSE (CQ7FxFig::isRecent (100, 0)) << "0 is no block at all";
}

TEST (AdvOverlay, OnlyAUnitOfTheCardsKindInTheEditedPartsSlotShows)
{
    Bench b;
    b.blockAt (5000);
    const auto shown = CQ7FxFig::liveOverlay (*b.rig.processor, 0, kCompressor, b.frames);
    EXPECT_EQ (shown.kind, Graph::kLevelPoint);
    // -18 + 60 = 42, and 42 / 60 puts the point at 0.7 of the axis.
    EXPECT_FLOAT_EQ (shown.values[0], 42.0f / 60.0f) << "the -18 dB level on the input axis";

    EXPECT_EQ (b.kindAt (5000, (int) FxKind::Distortion), Graph::kNoOverlay) << "another kind in the slot";
    EXPECT_EQ (b.kindAt (5000, kCompressor, 1), Graph::kNoOverlay) << "an empty slot";
    EXPECT_EQ (b.kindAt (5000, kCompressor, 8), Graph::kNoOverlay) << "no such slot";
    // The reading changes without a new block, and the block stays recent, so the unit's answer
    // alone removes the overlay.
    b.reading = FxUnit::kNothingToShow;
    EXPECT_EQ (b.kindAt (5000), Graph::kNoOverlay) << "the unit has nothing to show";
    b.reading = -18.0f;
    // Last in the test, since the edited part is not set back.
    b.rig.processor->setEditedPart (1);
    EXPECT_EQ (b.kindAt (5000), Graph::kNoOverlay) << "the edited part has no such unit";
}

TEST (AdvOverlay, ALockHeldElsewhereGivesNothingWithoutWaiting)
{
    Bench b;
    b.blockAt (5000);
    // Without an overlay beforehand, the empty results under the lock would prove nothing.
    ASSERT_EQ (b.kindAt (5000), Graph::kLevelPoint);
    std::chrono::steady_clock::duration took {};
    {
        // Held until the end of this block, so the final check runs with the lock released.
        const CQ7Test::LockHeldElsewhere held (b.rig.processor->getPatchLock());
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ (b.kindAt (5000), Graph::kNoOverlay);
        took = std::chrono::steady_clock::now() - start;
    }
    // 50 reads in under 200 ms leave less than 4 ms for each on average, so a wait of even a few
    // milliseconds per read would show.
    EXPECT_LT (std::chrono::duration_cast<std::chrono::milliseconds> (took).count(), 200);
    EXPECT_EQ (b.kindAt (5000), Graph::kLevelPoint) << "free again";
}
} // namespace
