// Where the controls of a knob card go: selectors and switches in rows, knobs in cells sized by tier,
// for one card at one width. Plans read no parameter values, only the card's controls and hints.

#include "ui/advanced/AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "ui/advanced/CQ7SynthCard.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/ParamControl.h"

#include <algorithm>
#include <set>
#include <utility>

namespace
{
using Tier = CQ7SynthCard::Tier;
using Rect = juce::Rectangle<int>;

// The floor keeps the width arithmetic of the narrow forms positive: at 50 the two knob columns of
// narrowPlan are still (50 - 12) / 2 = 19 wide.
constexpr int kMinPlanWidth = 50;   // narrower cards are planned as this wide
constexpr int kWideCardWidth = 224; // from here selectors share rows and knobs a column grid
constexpr int kContentTop = 26;     // below the title
constexpr int kCaptionLine = 25;    // caption and value text under a knob
constexpr int kSecondarySide = 48;  // knob side of every knob but a Primary one
constexpr int kPrimaryMinSide = 52;
constexpr int kPrimaryMaxSide = 62;
constexpr int kSelectorHeight = 30;
constexpr int kSwitchHeight = 20;
constexpr int kRowGap = 4;

// Null gives Tier::None, which isKnob rejects. adsrGroupOf relies on this: it reads paramId after
// the isKnob test alone.
Tier tierOfControl (const ParamControl* control)
{
    return control != nullptr ? CQ7SynthCard::tierOf (control->paramId) : Tier::None;
}

bool isKnob (Tier tier)
{
    return tier == Tier::Primary || tier == Tier::Secondary;
}

int primarySide (int width)
{
    return juce::jlimit (kPrimaryMinSide, kPrimaryMaxSide, width);
}

// The cell height of a knob of this tier whose side would be side before clamping.
int knobCell (Tier tier, int side)
{
    // The side of a Primary knob follows its column between 52 and 62, so its cell is 77 to 87
    // high. Any other tier gives 48 + 25 = 73, whatever the side passed in.
    return (tier == Tier::Primary ? primarySide (side) : kSecondarySide) + kCaptionLine;
}

int nonKnobHeight (Tier tier)
{
    return tier == Tier::Switch ? kSwitchHeight : kSelectorHeight;
}

// The natural width of a switch's LED, 0 for a control without a toggle.
int ledWidthOf (const ParamControl* control)
{
    return control != nullptr && control->toggle != nullptr
               ? CQ7LookAndFeel::ledNaturalWidth (control->toggle->getButtonText())
               : 0;
}

// The distinct tops of the plan's non-empty rectangles, ascending.
std::vector<int> rowTops (const AdvancedPanel::KnobCardPlan& plan)
{
    // Controls without a place keep an empty rectangle at y 0. Skipping those stops them from
    // counting as a row at the top of the card, and the set merges controls that share a top.
    std::set<int> tops;
    for (const auto& r : plan.rects)
        if (r.getWidth() > 0 && r.getHeight() > 0)
            tops.insert (r.getY());
    return { tops.begin(), tops.end() };
}

// A plan with an empty cell for every control of the card.
AdvancedPanel::KnobCardPlan emptyPlanFor (const AdvancedPanel::Section& card)
{
    AdvancedPanel::KnobCardPlan plan;
    plan.rects.assign (card.controls.size(), {});
    return plan;
}

// Gives the swap alternates their cells and the plan its height: the bottom of the last row placed
// (y is the top of the next row), or y itself when nothing was placed.
AdvancedPanel::KnobCardPlan finished (const AdvancedPanel::Section& card, AdvancedPanel::KnobCardPlan plan, int y,
                                      bool placed)
{
    // The alternates copy cells that must already be set, so this runs after all placing. Each
    // placed row moved y past itself and one gap, and the gap after the last row is taken back: a
    // single selector row takes y from 26 to 60, and the height becomes 56.
    AdvancedPanel::placeSwapAlternates (card, plan);
    plan.height = placed ? y - kRowGap : y;
    return plan;
}

// Form 2: one row of knobs beside a title drawn at the card's left side.
AdvancedPanel::KnobCardPlan sideTitlePlan (const AdvancedPanel::Section& card, int e)
{
    auto plan = emptyPlanFor (card);
    std::vector<size_t> placed;
    // Swap alternates and swap switches stay out of n, so the controls that do get a cell share
    // the whole width.
    for (size_t i = 0; i < card.controls.size(); ++i)
        if (! AdvancedPanel::isSwapUnplaced (card.controls[i]))
            placed.push_back (i);
    if (placed.empty())
        return plan;

    const int n = static_cast<int> (placed.size());
    // The 44 covers the title strip and right margin, less the gap counted after the last knob.
    // With e = 200 and n = 3 a knob is (200 - 6 - 44) / 3 = 50 wide, the cells start at 41, 93 and
    // 145, and the last one ends at 195, 5 short of the edge.
    const int knob = (e - 2 * n - 44) / n; // left unclamped: a card this narrow has no good answer
    int cell = 0;
    // The row uses one height, that of its tallest cell. At a knob width of 50, a Primary beside a
    // Secondary makes both cells 77 high, since the Primary side is clamped up to 52.
    for (const size_t i : placed)
        cell = std::max (cell, knobCell (tierOfControl (card.controls[i]), knob));
    for (int j = 0; j < n; ++j)
        plan.rects[placed[static_cast<size_t> (j)]] = { 41 + j * (knob + 2), 5, knob, cell };
    AdvancedPanel::placeSwapAlternates (card, plan);
    plan.height = cell + 5;
    return plan;
}

// Form 3: one column beside the FM algorithm diagram.
AdvancedPanel::KnobCardPlan columnPlan (const AdvancedPanel::Section& card, int e)
{
    auto plan = emptyPlanFor (card);
    const int l = e - 10;
    // The column stops growing at 88 and a knob at 52, which leaves the rest of the card to the
    // diagram. For e = 120 the column spans 5 to 93 and knobX is (88 - 52) / 2 + 5 = 23, so knobs
    // are centred in it.
    const int column = std::min (l, 88);
    const int kw = std::min (l, 52);
    const int knobX = (column - kw) / 2 + 5;
    int y = kContentTop;
    for (size_t i = 0; i < card.controls.size(); ++i)
    {
        const auto tier = tierOfControl (card.controls[i]);
        const Rect r = isKnob (tier) ? Rect (knobX, y, kw, (tier == Tier::Primary ? 52 : kSecondarySide) + kCaptionLine)
                                     : Rect (8, y, column - 3, nonKnobHeight (tier));
        plan.rects[i] = r;
        y += r.getHeight() + kRowGap;
    }
    plan.height = card.controls.empty() ? kContentTop : y - kRowGap;
    return plan;
}

// Form 4: selector rows, then knobs in two columns by tier, then an envelope block.
AdvancedPanel::KnobCardPlan narrowPlan (const AdvancedPanel::Section& card, int e)
{
    auto plan = emptyPlanFor (card);
    const size_t count = card.controls.size();
    int y = kContentTop;
    bool placed = false;

    const auto group = AdvancedPanel::adsrGroupOf (card);
    // The block is needed only when the four envelope stages differ in tier, because placing knobs
    // tier by tier would then tear them apart. Stages of one tier go through placeKnobs with the
    // other knobs. Testing group[0] is enough, as adsrGroupOf returns either four valid indices or
    // four times -1.
    bool useBlock = false;
    if (group[0] >= 0)
    {
        const auto first = tierOfControl (card.controls[static_cast<size_t> (group[0])]);
        for (const int index : group)
            useBlock = useBlock || tierOfControl (card.controls[static_cast<size_t> (index)]) != first;
    }
    const auto inBlock = [&] (size_t i)
    { return useBlock && std::find (group.begin(), group.end(), static_cast<int> (i)) != group.end(); };

    // Selector rows of c columns.
    const int c = std::max (card.selectorColumns, 1);
    // The columns run from 8 to e - 8 with gaps of 2, apart from rounding. With e = 200 and c = 2
    // each is (200 - 4 - 14) / 2 = 91 wide, spanning 8 to 99 and 101 to 192.
    const int sw = (e - 2 * c - 14) / c;
    std::vector<size_t> row;
    const auto placeRow = [&]
    {
        // The closing call after the loop may find nothing left over. Returning here keeps y from
        // gaining a stray gap and leaves placed false on a card without selectors.
        if (row.empty())
            return;
        int r = 0;
        for (const size_t i : row)
            r = std::max (r, nonKnobHeight (tierOfControl (card.controls[i])));
        int x = 8;
        for (const size_t i : row)
        {
            const bool isSwitch = tierOfControl (card.controls[i]) == Tier::Switch;
            // Switches are aligned to the bottom of the row: next to a selector the row is 30 high
            // and the 20 high switch starts 10 lower, while in a row of switches alone it starts
            // at y.
            plan.rects[i] =
                isSwitch ? Rect (x, y + r - kSwitchHeight, sw, kSwitchHeight) : Rect (x, y, sw, kSelectorHeight);
            x += sw + 2;
        }
        y += r + kRowGap;
        placed = true;
        row.clear();
    };
    for (size_t i = 0; i < count; ++i)
    {
        if (isKnob (tierOfControl (card.controls[i])) || AdvancedPanel::isSwapUnplaced (card.controls[i]))
            continue;
        row.push_back (i);
        if (static_cast<int> (row.size()) == c)
            placeRow();
    }
    // Places the last row when it holds fewer than c controls. It must come before the knobs,
    // which start at the y it leaves behind.
    placeRow();

    // Knobs of one tier in two columns; a lone knob is centred.
    const int u = (e - 12) / 2;
    const auto placeKnobs = [&] (Tier tier, int cell)
    {
        std::vector<size_t> knobs;
        for (size_t i = 0; i < count; ++i)
            if (tierOfControl (card.controls[i]) == tier && ! AdvancedPanel::isSwapUnplaced (card.controls[i]) &&
                ! inBlock (i))
                knobs.push_back (i);
        for (size_t k = 0; k < knobs.size(); ++k)
        {
            // With e = 200, u is 94: pairs span 5 to 99 and 101 to 195, and a lone knob starts at
            // (190 - 94) / 2 + 5 = 53. Only a tier with exactly one knob is centred; the last of
            // three goes in the left column.
            const int x = knobs.size() == 1 ? ((e - 10) - u) / 2 + 5 : (k % 2 == 0 ? 5 : u + 7);
            plan.rects[knobs[k]] = { x, y, u, cell };
            // y moves on after the right-hand knob or after the last one, so an odd count still
            // closes its row and the next tier starts below it.
            if (k % 2 == 1 || k + 1 == knobs.size())
                y += cell + kRowGap;
        }
        placed = placed || ! knobs.empty();
    };
    // The Primary knobs go first, and each call continues from the y the previous one left, so the
    // two tiers never share a row.
    placeKnobs (Tier::Primary, primarySide (u) + kCaptionLine);
    placeKnobs (Tier::Secondary, kSecondarySide + kCaptionLine);

    if (useBlock)
    {
        const auto sideOf = [&] (int stage)
        {
            const auto tier = tierOfControl (card.controls[static_cast<size_t> (group[static_cast<size_t> (stage)])]);
            return tier == Tier::Primary ? primarySide (u) : kSecondarySide;
        };
        const auto put = [&] (int stage, int x, int top)
        {
            plan.rects[static_cast<size_t> (group[static_cast<size_t> (stage)])] = { x, top, u,
                                                                                     sideOf (stage) + kCaptionLine };
        };
        put (0, 5, y);
        put (1, u + 7, y);
        // Each row of the block is as high as its taller knob. With u = 94, a Primary beside a
        // Secondary gives max (62, 48) + 25 + 4, so the second row starts 91 below the first.
        const int second = y + std::max (sideOf (0), sideOf (1)) + kCaptionLine + kRowGap;
        put (2, 5, second);
        put (3, u + 7, second);
        y = second + std::max (sideOf (2), sideOf (3)) + kCaptionLine + kRowGap;
        placed = true;
    }

    return finished (card, std::move (plan), y, placed);
}

// Form 5: selectors and switches in rows that share a column grid, then the knobs on one grid.
AdvancedPanel::KnobCardPlan widePlan (const AdvancedPanel::Section& card, int width)
{
    auto plan = emptyPlanFor (card);
    const size_t count = card.controls.size();
    int y = kContentTop;
    bool placed = false;
    const auto isSwitchAt = [&] (size_t i) { return tierOfControl (card.controls[i]) == Tier::Switch; };

    std::vector<size_t> selectors;
    for (size_t i = 0; i < count; ++i)
        if (! isKnob (tierOfControl (card.controls[i])) && ! AdvancedPanel::isSwapUnplaced (card.controls[i]))
            selectors.push_back (i);

    if (! selectors.empty())
    {
        // Each selector needs 102 of width to earn a column. The narrowest wide card, 224, gives
        // (224 - 14) / 102 = 2, so per is at least 1 and can be divided by below.
        const int per = std::min (static_cast<int> (selectors.size()), (width - 14) / 102);
        std::vector<std::vector<size_t>> rows;
        for (const size_t i : selectors)
        {
            bool open = rows.empty();
            if (! open)
            {
                // The counts include the candidate control, while row.size() does not, so 2 *
                // row.size() is exactly the gaps the row would have with it added. Filling is
                // greedy in card order: a control joins the last row or opens a new one, and
                // earlier rows are never revisited.
                const auto& row = rows.back();
                int others = isSwitchAt (i) ? 0 : 1;
                int leds = isSwitchAt (i) ? ledWidthOf (card.controls[i]) : 0;
                for (const size_t j : row)
                {
                    others += isSwitchAt (j) ? 0 : 1;
                    leds += isSwitchAt (j) ? ledWidthOf (card.controls[j]) : 0;
                }
                // A selector is assumed to need at least 80 here. At width 300 a selector and a
                // switch with a 60 wide LED need 2 + 60 + 80 = 142 of the 284 available, so they
                // share a row.
                open = others > per || 2 * static_cast<int> (row.size()) + leds + 80 * others > width - 16;
            }
            if (open)
                rows.emplace_back();
            rows.back().push_back (i);
        }

        for (const auto& row : rows)
        {
            int r = 0, leds = 0, n = 0;
            for (const size_t i : row)
            {
                r = std::max (r, nonKnobHeight (tierOfControl (card.controls[i])));
                leds += isSwitchAt (i) ? ledWidthOf (card.controls[i]) : 0;
                n += isSwitchAt (i) ? 0 : 1;
            }
            const bool hasSwitches = n < static_cast<int> (row.size());
            // What the LEDs and gaps leave is split among the selectors of a mixed row. At width
            // 300, one selector and a 60 wide LED leave 286 - 4 - 60 = 222 for the selector, and
            // the switch ends at 292.
            const int free = (width - 14) - 2 * static_cast<int> (row.size()) - leds;
            int x = 8, seen = 0;
            for (const size_t i : row)
            {
                int w = 0;
                if (isSwitchAt (i))
                    w = std::min (width - 16, ledWidthOf (card.controls[i]));
                else if (hasSwitches)
                    w = ++seen < n ? free / n : free - (free / n) * (n - 1);
                else
                    w = ((width - 14) - 2 * per) / per; // every selector-only row on one column grid
                // A width of zero would make the cell empty, and rowTops and spreadRowsEvenly
                // would then pass over it.
                w = std::max (w, 1);
                plan.rects[i] = isSwitchAt (i) ? Rect (x, y + r - kSwitchHeight, w, kSwitchHeight)
                                               : Rect (x, y, w, kSelectorHeight);
                x += w + 2;
            }
            y += r + kRowGap;
            placed = true;
        }
    }

    const auto group = AdvancedPanel::adsrGroupOf (card);
    const auto inGroup = [&] (size_t i)
    { return std::find (group.begin(), group.end(), static_cast<int> (i)) != group.end(); };
    // Knobs are ordered Primary, then Secondary, each in card order. A complete envelope group is
    // held back and appended in stage order, so its four knobs stay consecutive even when their
    // tiers differ.
    std::vector<size_t> knobs;
    for (const auto tier : { Tier::Primary, Tier::Secondary })
        for (size_t i = 0; i < count; ++i)
            if (tierOfControl (card.controls[i]) == tier && ! AdvancedPanel::isSwapUnplaced (card.controls[i]) &&
                ! inGroup (i))
                knobs.push_back (i);
    if (group[0] >= 0)
        for (const int index : group)
            knobs.push_back (static_cast<size_t> (index));

    if (! knobs.empty())
    {
        const int e = std::max (width, kMinPlanWidth);
        // The count of knobs or knobColumns, whichever is larger, sets the columns, up to one per
        // 54 of width. At 224 that is at most 216 / 54 = 4 columns of (224 - 8 - 8) / 4 = 52, so a
        // column is never narrower than the smallest Primary side.
        const int cols = std::min (std::max (card.knobColumns, static_cast<int> (knobs.size())), (e - 8) / 54);
        const int kw = (width - 2 * cols - 8) / cols;
        for (size_t start = 0; start < knobs.size(); start += static_cast<size_t> (cols))
        {
            int tallest = 0;
            for (size_t m = 0; m < static_cast<size_t> (cols) && start + m < knobs.size(); ++m)
            {
                const size_t i = knobs[start + m];
                const int cell = knobCell (tierOfControl (card.controls[i]), kw);
                plan.rects[i] = { 5 + static_cast<int> (m) * (kw + 2), y, kw, cell };
                tallest = std::max (tallest, cell);
            }
            y += tallest + kRowGap;
        }
        placed = true;
    }

    return finished (card, std::move (plan), y, placed);
}
} // namespace

// Picks one layout form from the card's own settings and the width. The tests run in order, so a
// side title wins over an FM diagram, and both win over the choice by width. The result depends on
// no component bounds, which lets placedKnobCardPlan also call it for other cards.
AdvancedPanel::KnobCardPlan AdvancedPanel::knobCardPlan (const Section& section, int width)
{
    // An engine-band card of plain knobs takes its widest band form that fits, else its narrowest.
    if (section.page == synthPage && ! section.pinned && section.ruleKind == Section::RuleKind::ValueEquals &&
        section.ruleId == "engine" && ! section.sideTitle && section.fmView == nullptr)
    {
        auto forms = bandForms (section);
        // The first form that fits wins, so bandForms has to list them from widest to narrowest
        // and return at least one, because back() is the fallback.
        for (auto& form : forms)
            if (form.width <= width)
                return std::move (form.plan);
        return std::move (forms.back().plan);
    }
    const int e = std::max (width, kMinPlanWidth);
    if (section.sideTitle)
        return sideTitlePlan (section, e);
    if (section.fmView != nullptr)
        return columnPlan (section, e);
    if (e < kWideCardWidth)
        return narrowPlan (section, e);
    return widePlan (section, e);
}

// Starts from the plain plan and, for ordinary cards of the mod page, moves the rows down to use
// the given height. Cells change only their y here, never their size or column.
AdvancedPanel::KnobCardPlan AdvancedPanel::placedKnobCardPlan (const Section& section, int width, int height) const
{
    auto plan = knobCardPlan (section, width);
    if (section.page != modPage || section.graphKind != Section::GraphKind::None || section.sideTitle ||
        section.fmView != nullptr)
        return plan;

    if (section.columnGroup > 0)
    {
        // Align the rows with the card of the group that has the most of them.
        const auto ownRows = rowTops (plan);
        const Section* reference = nullptr;
        size_t referenceRows = ownRows.size();
        for (const auto& other : sections)
        {
            if (&other == &section || other.page != section.page || other.columnGroup != section.columnGroup)
                continue;
            const size_t rows = rowTops (knobCardPlan (other, width)).size();
            // The strict comparison means a card that already has the most rows, or ties for it,
            // finds no reference and spreads its own rows below.
            if (rows > referenceRows)
            {
                reference = &other;
                referenceRows = rows;
            }
        }
        if (reference != nullptr)
        {
            auto referencePlan = knobCardPlan (*reference, width);
            // The reference is spread with the same height it would use for itself, so its tops
            // match its own placement when both cards get the same width and height.
            spreadRowsEvenly (referencePlan, height);
            const auto targetRows = rowTops (referencePlan);
            for (auto& r : plan.rects)
            {
                if (r.getWidth() <= 0 || r.getHeight() <= 0)
                    continue;
                // The rank of a cell's row among this card's tops selects the reference row: with
                // own tops 26 and 60 and targets 40, 90 and 140, the second row moves to 90 and
                // the third target goes unused.
                const auto rank =
                    static_cast<size_t> (std::lower_bound (ownRows.begin(), ownRows.end(), r.getY()) - ownRows.begin());
                if (rank < targetRows.size())
                    r.setY (targetRows[rank]);
            }
            return plan;
        }
    }
    spreadRowsEvenly (plan, height);
    return plan;
}

void AdvancedPanel::spreadRowsEvenly (KnobCardPlan& plan, int height)
{
    const auto rows = rowTops (plan);
    const int k = static_cast<int> (rows.size());
    // The 8 is kept free below the rows. When nothing is left over, the plan stays as it was and
    // the rows are not squeezed.
    const int extra = height - plan.height - 8;
    if (extra <= 0 || k == 0)
        return;
    for (auto& r : plan.rects)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            continue;
        const int i = static_cast<int> (std::lower_bound (rows.begin(), rows.end(), r.getY()) - rows.begin());
        // The extra height is split into k + 1 shares, one above each row and one below the last.
        // With height 200, a plan of 100 and two rows, extra is 92, the rows move by 30 and 61,
        // and the plan becomes 161 high. Controls with equal tops move together, so an alternate
        // stays on the cell it shares.
        r.translate (0, ((i + 1) * extra) / (k + 1));
    }
    plan.height += (extra * k) / (k + 1);
}

// Finds the first envelope group whose stages all have a knob on this card and returns their
// control indices in stage order, not card order. An incomplete group gives four times -1, so its
// knobs are placed like any others. If two knobs claim the same stage, the later one is used.
std::array<int, 4> AdvancedPanel::adsrGroupOf (const Section& section)
{
    std::array<std::array<int, CQ7Limits::kEnvelopeStages>, CQ7Limits::kEnvelopeGroups> found {};
    for (auto& stages : found)
        stages.fill (-1);
    for (size_t i = 0; i < section.controls.size(); ++i)
    {
        const auto* control = section.controls[i];
        if (! isKnob (tierOfControl (control)))
            continue;
        const auto role = CQ7IDs::adsrRoleOf (control->paramId);
        if (role.group >= 0 && role.group < CQ7Limits::kEnvelopeGroups && role.stage >= 0 &&
            role.stage < CQ7Limits::kEnvelopeStages)
            found[static_cast<size_t> (role.group)][static_cast<size_t> (role.stage)] = static_cast<int> (i);
    }
    for (const auto& stages : found)
        if (std::all_of (stages.begin(), stages.end(), [] (int index) { return index >= 0; }))
            return { stages[0], stages[1], stages[2], stages[3] };
    return { -1, -1, -1, -1 };
}

// True for both the alternate and the switch of a swap rule. The forms that skip such controls
// leave their cells empty; placeSwapAlternates then fills the alternate's, while the switch's
// stays empty.
bool AdvancedPanel::isSwapUnplaced (const ParamControl* control)
{
    if (control == nullptr)
        return false;
    const auto id = control->paramId.toStdString();
    return CQ7SynthCard::swapRuleForAlternate (id) != nullptr || CQ7SynthCard::swapRuleForSwitch (id) != nullptr;
}

// Gives each alternate the same rectangle as the control named by its rule's shownId, so the two
// can trade places without a new layout. If that control is not on the card, the alternate keeps
// the cell it had.
void AdvancedPanel::placeSwapAlternates (const Section& section, KnobCardPlan& plan)
{
    for (size_t i = 0; i < section.controls.size() && i < plan.rects.size(); ++i)
    {
        const auto* rule = CQ7SynthCard::swapRuleForAlternate (section.controls[i]->paramId.toStdString());
        if (rule == nullptr)
            continue;
        for (size_t j = 0; j < section.controls.size() && j < plan.rects.size(); ++j)
            if (section.controls[j]->paramId.toStdString() == rule->shownId)
            {
                plan.rects[i] = plan.rects[j];
                break;
            }
    }
}
