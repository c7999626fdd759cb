// The FX page's live overlays in a ticking editor while the host's own thread first plays held notes,
// then prepares, restores states with other slot kinds and releases: every kind with a reading shows
// its overlay while notes play, no card ever shows another kind's overlay, and the ticks neither wait
// for nor read a unit being freed (the sanitizer runs see that).

#include "PanelRig.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7IDs.h"
#include "ui/advanced/CQ7SectionGraph.h"

#include "support/EditorRig.h"
#include "support/HostThreads.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using CQ7Graph::SectionGraph;

// The overlay each effect kind's figure shows of a live reading, by kind.
constexpr int kOverlayOf[] = {
    SectionGraph::kNoOverlay,     SectionGraph::kNoOverlay,  // None, Modulation
    SectionGraph::kNoOverlay,     SectionGraph::kNoOverlay,  // Delay, Reverb
    SectionGraph::kTransferPair,  SectionGraph::kLevelPoint, // Distortion, Compressor
    SectionGraph::kFrequencyLine, SectionGraph::kNoOverlay,  // Auto-Wah, EQ
    SectionGraph::kFrequencyLine,                            // Filter
};

// Every overlay kind the visible effect figures showed, by the card's effect kind.
struct SeenOverlays
{
    std::map<int, std::set<int>> byKind;

    void look (AdvancedPanel& panel)
    {
        for (auto& s : Access::sections (panel))
            if (s.graph != nullptr && s.graphKind == Section::GraphKind::FxFigure && s.graph->isVisible())
                byKind[s.fxKind].insert (s.graph->overlayKind);
    }

    // Cards showed nothing or their own kind's overlay, never another's.
    void expectOnlyOwnKinds() const
    {
        for (const auto& [kind, overlays] : byKind)
        {
            ASSERT_TRUE (kind > 0 && kind < (int) std::size (kOverlayOf)) << kind;
            for (const int o : overlays)
                EXPECT_TRUE (o == SectionGraph::kNoOverlay || o == kOverlayOf[kind]) << "kind " << kind << ": " << o;
        }
    }
};

// The overlay kind of the visible figure of the card in `slot`, -1 without one.
int overlayInSlot (AdvancedPanel& panel, int slot)
{
    for (auto& s : Access::sections (panel))
        if (s.fxSlot == slot && s.graph != nullptr && s.graph->isVisible())
            return s.graph->overlayKind;
    return -1;
}
} // namespace

TEST (AdvOverlayLive, EachKindShowsItsOverlayWhileNotesPlayAndNothingBreaksAsTheHostFreesUnits)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    p.getPart (0)->assigned.store (true);
    const FxKind kinds[] = { FxKind::Distortion, FxKind::Compressor, FxKind::AutoWah, FxKind::Filter };
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE (p.setPatchValue (0, CQ7IDs::fxSlotIds()[(size_t) slot], (float) kinds[slot]));

    auto editor = rig.open();
    auto& panel = editor->getDrawer().getPanel();
    panel.setPage (AdvancedPanel::fxPage);

    // Held notes: each card, brought into the window of three by selecting its slot, shows its overlay.
    SeenOverlays playing;
    {
        CQ7Test::HeldNote note (p);
        for (int slot = 0; slot < 4; ++slot)
        {
            SCOPED_TRACE (slot);
            panel.setFxSlot (slot);
            const int wanted = kOverlayOf[(int) kinds[slot]];
            EXPECT_TRUE (CQ7Test::pumpUntil (
                [&]
                {
                    editor->ticks (1);
                    playing.look (panel);
                    return note.blocks.load() > 20 && overlayInSlot (panel, slot) == wanted;
                },
                20000))
                << "overlay " << overlayInSlot (panel, slot);
        }
    }
    for (const auto kind : kinds)
        EXPECT_EQ (playing.byKind[(int) kind].count (kOverlayOf[(int) kind]), 1u) << "kind " << (int) kind;
    playing.expectOnlyOwnKinds();

    // The host's thread prepares, plays, restores states with other slot kinds and releases while the
    // editor ticks; every card it shows follows the restored chain.
    const std::vector<CQ7Test::SlotKinds> kindSets {
        { 5, 4, 8, 6, 0, 0, 0, 0 },
        { 6, 5, 4, 8, 2, 3, 1, 7 },
        { 8, 0, 5, 0, 4, 0, 6, 0 },
    };
    const auto states = CQ7Test::statesWithSlotKinds (kindSets);
    SeenOverlays cycling;
    int ticks = 0;
    int cycles = 0;
    {
        CQ7Test::HostCycles host (p, states);
        const auto start = juce::Time::getMillisecondCounter();
        while ((juce::Time::getMillisecondCounter() - start < 2000 || host.cycles.load() < 20 || ticks <= 100) &&
               juce::Time::getMillisecondCounter() - start < 60000)
        {
            editor->ticks (1);
            cycling.look (panel);
            ++ticks;
            CQ7Test::pumpMessages();
        }
        host.join();
        cycles = host.cycles.load();
    }
    std::printf ("CQ7 overlay live: %d host cycles, %d ticks\n", cycles, ticks);
    EXPECT_GE (cycles, 20);
    EXPECT_GT (ticks, 100);
    cycling.expectOnlyOwnKinds();

    // Released: the cards are the last restored chain's, and none in view shows an overlay.
    editor->ticks (3);
    const auto& last = kindSets[(size_t) (cycles - 1) % kindSets.size()];
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        SCOPED_TRACE (slot);
        const int kind = last[(size_t) slot];
        const Section* card = nullptr;
        for (auto& s : Access::sections (panel))
            if (s.fxSlot == slot)
                card = &s;
        ASSERT_EQ (card != nullptr, kind != 0);
        if (card == nullptr)
            continue;
        EXPECT_EQ (card->fxKind, kind);
        ASSERT_NE (card->graph, nullptr);
        if (card->graph->isVisible())
        {
            EXPECT_EQ (card->graph->overlayKind, SectionGraph::kNoOverlay);
        }
    }
    rig.close (editor);
}
