/*
 * Checks the card layout as plain geometry, with no component created or painted. A frame's legacy
 * id is looked up for its tier, the tiers of one effect kind go to the planner in frame order, and
 * the rectangles that come back stand in that same order. The tests then read row tops, cell sizes
 * and heights from the plan. Row compaction is a second step that changes a finished plan in
 * place, so it is tested on copies made by the same helper.
 */
#include "FxChainSetup.h"
#include "PanelRig.h"

#include "dsp/fx/CQ7Fx.h"
#include "ui/advanced/CQ7FxCard.h"
#include "ui/advanced/CQ7SynthCard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Tier = CQ7SynthCard::Tier;
using Rect = juce::Rectangle<int>;

std::vector<Tier> tiersOfKind (int kind)
{
    std::vector<Tier> tiers;
    // frameFor ends the loop by returning null past the kind's last frame, so index k of the
    // result is frame k, and later rects[k].
    for (int k = 0; const auto* f = CQ7Fx::frameFor (kind, k); ++k)
        tiers.push_back (CQ7SynthCard::fxTierOf (f->legacyId));
    return tiers;
}

CQ7FxCard::CardPlan planOf (int kind, int width)
{
    // Kind 7, the EQ, is the one that brings a grid; the others pass null and are laid out in
    // rows.
    return CQ7FxCard::plan (tiersOfKind (kind), true, width, CQ7FxCard::Head::badgeAndTitle,
                            kind == 7 ? &CQ7FxCard::eqGrid() : nullptr);
}

std::set<int> topsOf (const CQ7FxCard::CardPlan& p)
{
    std::set<int> tops;
    // An empty rectangle marks a control without a place, so it must not count as a row at its y.
    for (const auto& r : p.rects)
        if (! r.isEmpty())
            tops.insert (r.getY());
    return tops;
}
} // namespace

TEST (AdvFxPlan, EveryFrameHasOneTierRow)
{
    std::map<Tier, int> counts;
    std::set<std::string> ids;
    for (const auto& row : CQ7SynthCard::fxTierTable())
    {
        ++counts[row.tier];
        // insert reports false for a repeated id, so a frame listed under two tiers fails here by
        // name.
        EXPECT_TRUE (ids.insert (row.id).second) << row.id;
    }
    EXPECT_EQ (counts[Tier::Primary], 20);
    EXPECT_EQ (counts[Tier::Secondary], 32);
    EXPECT_EQ (counts[Tier::Selector], 6);
    EXPECT_EQ (counts[Tier::Switch], 3);

    int frames = 0;
    for (int kind = 1; kind <= 8; ++kind)
        for (int k = 0; const auto* f = CQ7Fx::frameFor (kind, k); ++k, ++frames)
            EXPECT_EQ (ids.count (f->legacyId), 1u) << f->legacyId;
    // Table and frames both number 61 (20 + 32 + 6 + 3), and each frame was found above. With
    // distinct legacy ids this leaves no table row without a frame.
    EXPECT_EQ (frames, 61);
    EXPECT_EQ (ids.size(), 61u);

    EXPECT_EQ (CQ7SynthCard::fxTierOf ("fxNoSuchFrame"), Tier::None);
    EXPECT_EQ (CQ7SynthCard::fxTierOf ({}), Tier::None);
    // A frame without a tier keeps its slot, with an empty rectangle, so the indices after it do
    // not shift.
    const auto p = CQ7FxCard::plan ({ Tier::None, Tier::Primary }, true, 300, CQ7FxCard::Head::badgeAndTitle, nullptr);
    EXPECT_TRUE (p.rects[0].isEmpty());
    EXPECT_FALSE (p.rects[1].isEmpty());
}

TEST (AdvFxPlan, ColumnsCellsAndHeights)
{
    struct Columns
    {
        int width, columns;
    };
    // n columns need 8 for the margins, 62 per cell and 4 between cells: 136 = 8 + 2 * 62 + 4 and
    // 268 = 8 + 4 * 62 + 12. At 69 only 61 remain, yet one column of at least 62 is still planned.
    for (const auto& c : { Columns { 69, 1 }, Columns { 70, 1 }, Columns { 136, 2 }, Columns { 268, 4 } })
    {
        const auto p = planOf (3, c.width);
        EXPECT_EQ (p.columns, c.columns) << c.width;
        EXPECT_GE (p.cellWidth, 62) << c.width;
        EXPECT_LE (p.cellWidth, 70) << c.width;
    }

    // At 300: one pair row 142..172, a Primary row of 87 from 178, Secondary rows of 73 from 271 at a
    // pitch of 79; the EQ on its grid: switches 142..162, rows at 165, 255 and 345.
    const std::map<int, int> heights { { 1, 350 }, { 2, 429 }, { 3, 429 }, { 4, 350 },
                                       { 5, 350 }, { 6, 350 }, { 7, 424 }, { 8, 350 } };
    // A height is the bottom of the last row plus 6: 271 + 73 + 6 = 350, with a second Secondary
    // row 350 + 73 + 6 = 429, on the EQ's grid 345 + 73 + 6 = 424.
    for (const auto& [kind, height] : heights)
    {
        const auto p = planOf (kind, 300);
        EXPECT_EQ (p.height, height) << kind;
        EXPECT_EQ (p.badge, Rect (4, 7, 18, 18));
        EXPECT_EQ (p.title, Rect (28, 4, 268, 24));
        EXPECT_EQ (p.graph, Rect (4, 32, 292, 104));
    }
    EXPECT_EQ (topsOf (planOf (2, 300)), (std::set<int> { 142, 152, 178, 271, 350 }));
    EXPECT_EQ (topsOf (planOf (7, 300)), (std::set<int> { 142, 165, 255, 345 }));
}

TEST (AdvFxPlan, RowsAreCentredAndAWrongGridFallsBackToRows)
{
    // Five Secondary knobs on 4 columns: rows of 3 and 2, each centred.
    const std::vector<Tier> five (5, Tier::Secondary);
    const auto p = CQ7FxCard::plan (five, true, 300, CQ7FxCard::Head::badgeAndTitle, nullptr);
    ASSERT_EQ (p.columns, 4);
    // At width 300 the cell is (292 - 12) / 4 = 70, so the pitch is 74. The row of three starts at
    // 4 + 37 = 41, the row of two at 4 + 74 = 78. Both rows keep their standard tops although
    // nothing stands above them.
    const int pitch = p.cellWidth + 4;
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (p.rects[(size_t) j], Rect (4 + (300 - 8 - 3 * pitch + 4) / 2 + j * pitch, 271, 70, 73));
    for (int j = 0; j < 2; ++j)
        EXPECT_EQ (p.rects[(size_t) (3 + j)], Rect (4 + (300 - 8 - 2 * pitch + 4) / 2 + j * pitch, 350, 70, 73));

    // One cell fewer than the EQ has controls: a grid that does not match the tiers is ignored as
    // a whole.
    std::vector<CQ7FxCard::GridCell> shortGrid (CQ7FxCard::eqGrid().begin(), CQ7FxCard::eqGrid().end() - 1);
    const auto rows = CQ7FxCard::plan (tiersOfKind (7), true, 300, CQ7FxCard::Head::badgeAndTitle, &shortGrid);
    EXPECT_FALSE (rows.onGrid);
    EXPECT_EQ (rows.rects[0], Rect (4, 152, 144, 20)); // the first switch of the pair row
}

TEST (AdvFxPlan, RowCompactionAndTheEqOnNarrowCards)
{
    // Delay fills every standard row: nothing moves.
    auto delay = planOf (2, 300);
    CQ7FxCard::compactRows (delay);
    EXPECT_EQ (topsOf (delay), (std::set<int> { 142, 152, 178, 271, 350 }));

    // A Compressor has no pair row: its knobs start at 142, the Secondary row 93 px lower.
    auto comp = planOf (5, 300);
    CQ7FxCard::compactRows (comp);
    EXPECT_EQ (topsOf (comp), (std::set<int> { 142, 235 }));

    // Below 4 columns the EQ's grid would give its low-pass cells no width: rows then, every control
    // with a place. At 4 columns the grid stays.
    for (const int width : { 136, 200, 267 })
    {
        SCOPED_TRACE (width);
        const auto eq = planOf (7, width);
        EXPECT_FALSE (eq.onGrid);
        for (size_t i = 0; i < eq.rects.size(); ++i)
            EXPECT_FALSE (eq.rects[i].isEmpty()) << i;
    }
    // 297 leaves 289 inside the margins, enough for four cells of 69.
    const auto wide = planOf (7, 297);
    EXPECT_TRUE (wide.onGrid);
    for (const auto& r : wide.rects)
        EXPECT_FALSE (r.isEmpty());
}
