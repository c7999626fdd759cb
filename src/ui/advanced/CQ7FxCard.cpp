/*
 * Computes pixel rectangles for an effect card from control tiers and a width. plan() fixes the
 * columns and cell width first, then sends the controls to a fixed grid or to centred rows; both
 * report the lowest edge used, from which the card height follows. compactRows works afterwards on
 * a row plan, since it recognises rows by their standard y positions. windowStart is independent
 * of these.
 */
#include "CQ7FxCard.h"

#include <algorithm>

namespace CQ7FxCard
{
namespace
{
using Tier = CQ7SynthCard::Tier;
using Rect = juce::Rectangle<int>;

constexpr int kTop = 142; // below the header and the graph
constexpr int kPairRow = 30;
constexpr int kSwitchHeight = 20;
constexpr int kPrimaryHeight = 87;
constexpr int kSecondaryHeight = 73;
constexpr int kRowGap = 6;
// These tops build on one another: 142 + 30 + 6 = 178, 178 + 87 + 6 = 271, and the pitch is 73 + 6
// = 79. A changed height or gap must be carried through, because rowOf and standardTop read rows
// back from these numbers.
constexpr int kKnobRowsTop = 178;   // the first knob row below one pair row
constexpr int kSecondaryTop = 271;  // the first Secondary row below one Primary row
constexpr int kSecondaryPitch = 79; // Secondary rows
constexpr int kGraphBottom = 136;

int gridHeightOf (Tier t)
{
    switch (t)
    {
        case Tier::Primary:
            return kPrimaryHeight;
        case Tier::Secondary:
            return kSecondaryHeight;
        case Tier::Switch:
            return kSwitchHeight;
        default:
            return kPairRow;
    }
}

int spanOf (const GridCell& cell)
{
    return cell.columnSpan > 0 ? cell.columnSpan : 1;
}

bool gridFits (const std::vector<GridCell>& grid, int columns)
{
    return std::all_of (grid.begin(), grid.end(),
                        [columns] (const GridCell& c) { return c.column >= 0 && c.column + spanOf (c) <= columns; });
}

void placeGrid (CardPlan& p, const std::vector<Tier>& tiers, const std::vector<GridCell>& grid, int& bottom)
{
    int rows = 0;
    for (const auto& c : grid)
        rows = std::max (rows, c.row + 1);
    const int pitch = p.cellWidth + 4;
    // Centres the columns: at width 400 the pitch is 74, so (400 - 4 - 296) / 2 + 4 puts the first
    // column at 54.
    const int x0 = (p.width - 4 - p.columns * pitch) / 2 + 4;
    int y = kTop;
    for (int r = 0; r < rows; ++r)
    {
        int h = 0;
        for (size_t i = 0; i < grid.size(); ++i)
            if (grid[i].row == r)
                h = std::max (h, gridHeightOf (tiers[i]));
        if (h == 0)
            continue;
        for (size_t i = 0; i < grid.size(); ++i)
        {
            const auto& c = grid[i];
            if (c.row != r)
                continue;
            const int span = std::min (spanOf (c), p.columns - c.column);
            const int cw = span * pitch - 4;
            const int x = x0 + c.column * pitch;
            switch (tiers[i])
            {
                case Tier::Primary:
                    p.rects[i] = { x, y, cw, kPrimaryHeight };
                    break;
                case Tier::Secondary:
                    p.rects[i] = { x, y, cw, kSecondaryHeight };
                    break;
                case Tier::Switch:
                    // A switch keeps one cell's width in the middle of its span and sits on the
                    // row's bottom edge.
                    p.rects[i] = { x + (cw - p.cellWidth) / 2, y + h - kSwitchHeight, p.cellWidth, kSwitchHeight };
                    break;
                default:
                    p.rects[i] = { x, y, cw, kPairRow };
                    break;
            }
        }
        bottom = std::max (bottom, y + h);
        y += h + 3;
    }
}

// Rows of at most `columns` knobs, centred, as evenly filled as the count allows.
void placeKnobRows (CardPlan& p, const std::vector<int>& list, int rowHeight, int minRows, int& y, int& bottom)
{
    const int k = static_cast<int> (list.size());
    const int c = std::max (1, p.columns);
    // An empty list gives 0 rows, so the loop that divides by rows is not entered.
    const int rows = (k + c - 1) / c;
    const int pitch = p.cellWidth + 4;
    size_t next = 0;
    for (int r = 0; r < rows; ++r)
    {
        // The first rows take the remainder: 5 knobs in 4 columns make rows of 3 and 2, not 4 and
        // 1.
        const int m = k / rows + (r < k % rows ? 1 : 0);
        const int x0 = 4 + (p.width - 8 - m * pitch + 4) / 2;
        for (int j = 0; j < m; ++j)
            p.rects[(size_t) list[next++]] = { x0 + j * pitch, y, p.cellWidth, rowHeight };
        bottom = std::max (bottom, y + rowHeight);
        y += rowHeight + kRowGap;
    }
    // Reserves the height of absent rows, so Secondary knobs keep their place when there is no
    // Primary knob.
    for (int r = rows; r < minRows; ++r)
        y += rowHeight + kRowGap;
}

void placeRows (CardPlan& p, const std::vector<Tier>& tiers, int& bottom)
{
    std::vector<int> primary, secondary, paired;
    for (int i = 0; i < static_cast<int> (tiers.size()); ++i)
    {
        const auto t = tiers[(size_t) i];
        if (t == Tier::Primary)
            primary.push_back (i);
        else if (t == Tier::Secondary)
            secondary.push_back (i);
        else if (t == Tier::Selector || t == Tier::Switch)
            paired.push_back (i);
    }

    // Leaves 4 px at both edges and between the halves: width 268 gives 128 each, at x 4 and 136.
    const int half = (p.width - 12) / 2;
    int y = kTop;
    for (size_t j = 0; j < paired.size(); j += 2)
    {
        for (size_t q = j; q < std::min (j + 2, paired.size()); ++q)
        {
            const int x = q == j ? 4 : (p.width - 4) - half;
            const auto i = (size_t) paired[q];
            p.rects[i] =
                tiers[i] == Tier::Selector ? Rect (x, y, half, kPairRow) : Rect (x, y + 10, half, kSwitchHeight);
        }
        bottom = std::max (bottom, y + kPairRow);
        y += kPairRow + kRowGap;
    }
    if (paired.empty())
        y = kKnobRowsTop;

    placeKnobRows (p, primary, kPrimaryHeight, 1, y, bottom);
    placeKnobRows (p, secondary, kSecondaryHeight, 2, y, bottom);
}

// Relies on a plan from placeRows with at most one pair row and one Primary row. A switch, 10 px
// lower than a selector, still reads as row 0.
int rowOf (int y)
{
    if (y < kKnobRowsTop)
        return 0;
    if (y < kSecondaryTop)
        return 1;
    return 2 + (y - kSecondaryTop) / kSecondaryPitch;
}

int standardTop (int row)
{
    return row == 0 ? kTop : row == 1 ? kKnobRowsTop : kSecondaryTop - 2 * kSecondaryPitch + kSecondaryPitch * row;
}

int standardHeight (int row)
{
    return row == 0 ? kPairRow : row == 1 ? kPrimaryHeight : kSecondaryHeight;
}
} // namespace

// Cells reach column 3, so the grid needs four columns, which plan() grants from a width of 268.
const std::vector<GridCell>& eqGrid()
{
    static const std::vector<GridCell> grid { { 0, 0, 1 }, { 0, 1, 1 }, { 0, 2, 1 }, { 3, 1, 1 },
                                              { 3, 2, 1 }, { 1, 0, 2 }, { 1, 1, 1 }, { 1, 2, 1 },
                                              { 1, 3, 1 }, { 2, 1, 1 }, { 2, 2, 1 }, { 2, 3, 1 } };
    return grid;
}

CardPlan plan (const std::vector<Tier>& tiers, bool hasGraph, int width, Head, const std::vector<GridCell>* grid)
{
    CardPlan p;
    p.rects.assign (tiers.size(), {});
    // A column costs 62 + 4 px beside the 4 px left edge: width 268 gives 264 / 66 = 4.
    p.columns = width < 70 ? 1 : std::min (4, (width - 4) / 66);
    p.cellWidth = juce::jlimit (62, 70, (width - 4 * p.columns - 4) / p.columns);
    p.width = width;
    p.badge = { 4, 7, 18, 18 };
    p.title = { 28, 4, width - 32, 24 };
    if (hasGraph)
        p.graph = { 4, 32, width - 8, 104 };
    // The placers only raise this edge, so a card without controls ends below its graph or header.
    int bottom = hasGraph ? kGraphBottom : 28;

    // A grid whose cells do not all fit the columns would leave some controls without room: rows then.
    p.onGrid = grid != nullptr && grid->size() == tiers.size() && gridFits (*grid, p.columns);
    if (p.onGrid)
        placeGrid (p, tiers, *grid, bottom);
    else
        placeRows (p, tiers, bottom);
    p.height = bottom + kRowGap;
    return p;
}

void compactRows (CardPlan& p)
{
    std::vector<int> rows;
    for (const auto& r : p.rects)
        if (r.getWidth() > 0 && r.getHeight() > 0)
            rows.push_back (rowOf (r.getY()));
    std::sort (rows.begin(), rows.end());
    rows.erase (std::unique (rows.begin(), rows.end()), rows.end());

    std::vector<int> tops (rows.size());
    int t = kTop;
    for (size_t k = 0; k < rows.size(); ++k)
    {
        tops[k] = t;
        t += standardHeight (rows[k]) + kRowGap;
    }
    for (auto& r : p.rects)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            continue;
        const int row = rowOf (r.getY());
        const auto k = (size_t) (std::lower_bound (rows.begin(), rows.end(), row) - rows.begin());
        // Moving by the difference of row tops keeps a switch's offset inside its row. With only
        // rows 1 and 2 in use, tops 178 and 271 become 142 and 235, so both move up 36.
        r.translate (0, tops[k] - standardTop (row));
    }
}

int windowStart (int n, int focused, int storedStart)
{
    if (n <= kCardsShown)
        return 0;
    const int m = n - kCardsShown;
    const int s0 = juce::jlimit (0, m, storedStart);
    const int f = juce::jlimit (0, n - 1, focused);
    // Moves the window no further than needed: with 7 cards, start 1 and focus 5, the start
    // becomes 3 and cards 3 to 5 show.
    const int t = f < s0 ? f : f > s0 + 2 ? f - 2 : s0;
    return juce::jlimit (0, m, t);
}
} // namespace CQ7FxCard
