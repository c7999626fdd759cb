// The MOD page: the first row of cards by weight, the slot grid of two columns and its captions.

#include "ui/advanced/CardRig.h"

#include <gtest/gtest.h>

using Rect = juce::Rectangle<int>;

// Traces one layout with its pixels. Three gaps of 10 leave 970 px for the weights 5, 5, 3 and 3,
// 16 parts in all: 970 * 5 / 16 gives 303 and 970 * 3 / 16 gives 181, both rounded down. Arp
// starts at 626 + 181 + 10 = 817 and takes the remaining 183, so the rounding loss ends up in the
// last card.
TEST (ModLayout, TheWorkedExampleAtAThousandPixels)
{
    CQ7Test::CardRig rig; // the panel's own "Env 3"
    auto& panel = *rig.panel;
    panel.setPage (AdvancedPanel::modPage);
    // 12 px of margin on each side; the expected positions below rest on this width.
    ASSERT_EQ (panel.getWidth() - 24, 1000);

    struct FirstRow
    {
        const char* title;
        int x, width;
    };
    const FirstRow firstRow[] = {
        { "LFO 1", 0, 303 }, { "LFO 2", 313, 303 }, { "Env 3", 626, 181 }, { "Arp", 817, 183 }
    };
    // The row's height is that of its tallest card, each measured at its own width because the
    // height depends on it.
    int o = 0;
    for (const auto& c : firstRow)
        o = std::max (o, AdvancedPanel::sectionHeight (rig.card (c.title), c.width));
    const int arpHeight = AdvancedPanel::sectionHeight (rig.card ("Arp"), 183);
    // If Arp were the tallest, its own height and the row's would be equal and the check below
    // could not tell them apart.
    ASSERT_LT (arpHeight, o) << "the example needs a role-1 card taller than Arp";
    for (const auto& c : firstRow)
    {
        SCOPED_TRACE (c.title);
        // The other three are stretched to the row's height, while Arp keeps its own.
        const bool ownHeight = juce::String (c.title) == "Arp";
        EXPECT_EQ (rig.card (c.title).cardRect, Rect (12 + c.x, 10, c.width, ownHeight ? arpHeight : o));
    }

    for (int n = 1; n <= 8; ++n)
    {
        SCOPED_TRACE (n);
        const int k = n - 1;
        // Two columns of 495 with a gap of 10 fill the 1000 px, hence the step of 505. The 32 is a
        // gap of 6 plus 26 for the captions. MOD 6 has k = 5: second column, second row, so x = 12
        // + 505 and y = 10 + o + 32 + 38.
        EXPECT_EQ (rig.card ("MOD " + juce::String (n)).cardRect,
                   Rect (12 + 505 * (k / 4), 10 + o + 32 + 38 * (k % 4), 495, 38));
    }
    // The height of 182 is 26 above the rows, four rows of 38 and 4 beneath them.
    EXPECT_EQ (rig.modGridRect(), Rect (12, 10 + o + 6, 1000, 182));

    int height = 0;
    panel.computeModLayout (panel.collectActive(), 1000, height, nullptr);
    // The first row, 6, the grid's 182 and 6 more make o + 194. The grid rectangle is an optional
    // result, so null is accepted for it.
    EXPECT_EQ (height, o + 194);
    // The panel adds 10 above the layout and 10 beneath it.
    EXPECT_EQ (panel.getRequiredHeight(), o + 194 + 20);
}

TEST (ModLayout, ChosenActiveListsGiveTheirZonesAndHeights)
{
    CQ7Test::CardRig rig;
    auto& panel = *rig.panel;
    const int lfo1 = rig.index ("LFO 1"), lfo2 = rig.index ("LFO 2"), arp = rig.index ("Arp");
    std::vector<int> slots;
    for (int n = 1; n <= 8; ++n)
        slots.push_back (rig.index ("MOD " + juce::String (n)));
    const auto heightOf = [&] (int index, int width) { return AdvancedPanel::sectionHeight (rig.card (index), width); };
    // A marker no layout would produce: it is still there afterwards if computeModLayout() did not
    // write the grid, as is expected without slot rows.
    const Rect untouched (-1, -1, -1, -1);

    struct Case
    {
        const char* name;
        std::vector<int> active;
        // Relative to the layout's own origin, so without the panel's margins of 12 and 10.
        std::vector<Rect> rects; // per position
        int height;
        Rect grid;
    };
    // Three cards have two gaps, so 980 px are split by weights 5, 5 and 3: 980 * 5 / 13 gives
    // 376, Arp starts at 2 * 376 + 20 = 772 and takes the last 228.
    const int firstRowO = std::max ({ heightOf (lfo1, 376), heightOf (lfo2, 376), heightOf (arp, 228) });
    // Seven rows split into four and three, so the fuller left column sets the same 182 as eight
    // rows would.
    const int g7 = 4 * 38 + 30;
    // Measured here with the widths of the weighted case at the end of the test, 196 and 588.
    const int weightO = std::max ({ heightOf (lfo1, 196), heightOf (lfo2, 196), heightOf (arp, 588) });

    std::vector<Case> cases;
    {
        Case c { "seven slot rows", { lfo1, lfo2, arp }, {}, 0, {} };
        c.rects = { { 0, 0, 376, firstRowO }, { 386, 0, 376, firstRowO }, { 772, 0, 228, heightOf (arp, 228) } };
        for (int k = 0; k < 7; ++k)
        {
            c.active.push_back (slots[static_cast<size_t> (k)]);
            const int x = 505 * (k / 4);
            c.rects.emplace_back (x, firstRowO + 6 + 26 + 38 * (k % 4), 495, 38);
        }
        // The 12 is the gap of 6 between row and grid plus 6 below the grid.
        c.height = firstRowO + g7 + 12;
        c.grid = { 0, firstRowO + 6, 1000, g7 };
        cases.push_back (c);
    }
    cases.push_back ({ "no slot row",
                       { lfo1, lfo2, arp },
                       { { 0, 0, 376, firstRowO }, { 386, 0, 376, firstRowO }, { 772, 0, 228, heightOf (arp, 228) } },
                       firstRowO + 6,
                       untouched });
    {
        // Without a first row its gap goes too: the grid starts at 0 and only the 6 below it
        // remain.
        Case c { "no first row", slots, {}, 182 + 6, { 0, 0, 1000, 182 } };
        for (int k = 0; k < 8; ++k)
            c.rects.emplace_back (505 * (k / 4), 26 + 38 * (k % 4), 495, 38);
        cases.push_back (c);
    }
    cases.push_back ({ "nothing", {}, {}, 6, untouched });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int height = 0;
        // Reset for each case, or a grid written by an earlier case would pass for this one's.
        Rect grid = untouched;
        const auto placements = panel.computeModLayout (c.active, 1000, height, &grid);
        // Placements come back one per active index and in the same order, which the loop below
        // relies on.
        ASSERT_EQ (placements.size(), c.active.size());
        for (size_t i = 0; i < placements.size(); ++i)
        {
            EXPECT_EQ (placements[i].rect, c.rects[i]) << "position " << i;
            EXPECT_EQ (placements[i].inGrid, rig.card (c.active[i]).modRole == 2) << "position " << i;
        }
        EXPECT_EQ (height, c.height);
        EXPECT_EQ (grid, c.grid);
    }

    // Weights 0 and 1 both count as 1: 980 px in five parts, the last card taking the rest.
    rig.card (lfo1).modWeight = 0;
    // With Arp's 3 the weights make 1 + 1 + 3 = 5 parts of 196 px. Arp starts at 2 * 196 + 20 =
    // 412 and gets 588.
    rig.card (lfo2).modWeight = 1;
    int height = 0;
    const auto weighted = panel.computeModLayout ({ lfo1, lfo2, arp }, 1000, height, nullptr);
    EXPECT_EQ (weighted[0].rect, Rect (0, 0, 196, weightO));
    EXPECT_EQ (weighted[1].rect, Rect (206, 0, 196, weightO));
    EXPECT_EQ (weighted[2].rect, Rect (412, 0, 588, heightOf (arp, 588)));
}

TEST (ModLayout, SlotRowsSplitTheirColumnBetweenSourceArrowDestinationAndAmount)
{
    CQ7Test::CardRig rig;
    // A slot row with only an amount, sorted before the eight: first in the left column.
    auto& single = rig.add (AdvancedPanel::modPage, "MOD 0", { { "mod1Amt", "Amt" } });
    // The role and order are set before setPage() so that the layout it triggers already counts
    // this card as a slot row.
    single.modRole = 2;
    single.modOrder = 0;
    auto& panel = *rig.panel;
    panel.setPage (AdvancedPanel::modPage);
    const auto grid = rig.modGridRect();

    for (int n = 1; n <= 8; ++n)
    {
        SCOPED_TRACE (n);
        const auto& row = rig.card ("MOD " + juce::String (n));
        const auto c = row.cardRect;
        ASSERT_EQ (c.getWidth(), 495);
        ASSERT_EQ (row.controls.size(), 3u);
        // A control of 22 px in a row of 38 leaves 8 above and 8 below.
        const int y = c.getY() + 8;
        // The row is used up from left to right: source 30 to 142, arrow 142 to 160, destination
        // 160 to 272, a gap of 6, then the amount from 278 to 487, which is 8 short of 495.
        EXPECT_EQ (row.controls[0]->getBounds(), Rect (c.getX() + 30, y, 112, 22));
        EXPECT_EQ (row.controls[1]->getBounds(), Rect (c.getX() + 160, y, 112, 22));
        EXPECT_EQ (row.controls[2]->getBounds(), Rect (c.getX() + 278, y, 209, 22));
        EXPECT_EQ (row.controls[2]->getRight(), c.getRight() - 8);
        EXPECT_EQ (row.arrowRect, Rect (c.getX() + 142, y, 18, 22));
        EXPECT_EQ (row.titleRect, Rect (c.getX() + 10, c.getY() + 12, 12, 14));
    }

    const auto c = single.cardRect;
    EXPECT_EQ (c.getX(), 12);
    // A lone control takes the whole span from 30 to the same right margin of 8, hence the width
    // less 38.
    EXPECT_EQ (single.controls[0]->getBounds(), Rect (c.getX() + 30, c.getY() + 8, c.getWidth() - 38, 22));
    EXPECT_TRUE (single.arrowRect.isEmpty());

    // Captions over each column's first row: the single row gets "#" and "Source" only.
    const auto& right = rig.card ("MOD 5"); // nine rows: five on the left
    // The captions are compared by column, so MOD 5 has to head the right column level with the
    // single row on the left.
    ASSERT_EQ (right.cardRect.getY(), c.getY());
    const auto labels = rig.modHeaderLabels();
    using Label = std::pair<Rect, juce::String>;
    // 8 below the grid's top and 14 high, so the captions end at 22, before the rows begin at 26.
    const int ly = grid.getY() + 8;
    // (In card order: the test card was added after the eight.)
    const std::vector<Label> expected = {
        { { right.titleRect.getX(), ly, 18, 14 }, "#" },
        { { right.controls[0]->getX(), ly, 112, 14 }, "Source" },
        { { right.controls[1]->getX(), ly, 112, 14 }, "Destination" },
        { { right.controls[2]->getX(), ly, 209, 14 }, "Amount" },
        { { single.titleRect.getX(), ly, 18, 14 }, "#" },
        { { single.controls[0]->getX(), ly, single.controls[0]->getWidth(), 14 }, "Source" },
    };
    // Compares the whole list, so an extra caption, such as "Destination" over the single row,
    // fails as well.
    EXPECT_EQ (labels, expected);
}
