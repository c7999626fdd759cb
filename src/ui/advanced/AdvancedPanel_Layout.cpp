// Which cards a page shows, how tall they are, where everything on the SYNTH and MOD pages sits, and
// how the cards, the slot grid and the titles are drawn.

#include "ui/advanced/AdvancedPanel.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/controls/ParamControl.h"
#include "ui/editor/ElevationShadow.h"

#include <algorithm>
#include <limits>

namespace
{
using Rect = juce::Rectangle<int>;

constexpr int kContentX = 12; // the content box inside the panel
constexpr int kContentY = 10;
constexpr int kCardGap = 10;
constexpr int kCardRadius = 10;
constexpr int kSurfaceInset = 4;
// The 4 pixels above a graph plus the fixed 125 that graphRectFor gives it on the MOD page; the
// two must change together.
constexpr int kModGraphAllowance = 129;
// The same 4 pixels plus the minimum graph height of 48 from graphRectFor.
constexpr int kGraphAllowance = 52;
constexpr int kModSlotPitch = 38;
// Centred in a row of 38, a control of 22 leaves 8 pixels above and below.
constexpr int kModSlotControlHeight = 22;
constexpr int kModArrowWidth = 18; // the gap after a slot's source, where its arrow goes
// Colours are ARGB: the inactive variants keep the RGB part and lower the alpha, here from 0xff to
// 0x66, or 40 percent.
constexpr juce::uint32 kTitleColour = 0xfff3f6f9;
constexpr juce::uint32 kTitleInactiveColour = 0x66f3f6f9;
constexpr juce::uint32 kSecondaryText = 0xffaeb6c1;
constexpr juce::uint32 kArrowColour = 0xe6aeb6c1;
constexpr juce::uint32 kArrowInactiveColour = 0x66aeb6c1;
constexpr juce::uint32 kSeparatorColour = 0x0fffffff;

// Matches cards whose visibility rule compares the "engine" value; collectActive sorts them right
// behind the pinned ones.
bool isEngineBandCard (const AdvancedPanel::Section& s)
{
    return s.ruleKind == AdvancedPanel::Section::RuleKind::ValueEquals && s.ruleId == "engine";
}

// These rows share the surface and shadow of the grid, so paint skips them when it draws single
// cards.
bool isModSlotRow (const AdvancedPanel::Section& s)
{
    return s.page == AdvancedPanel::modPage && s.modRole == 2;
}

// The card's surface: its rectangle less the room its shadows need.
juce::Rectangle<float> surfaceOf (Rect r)
{
    // A 100 by 50 card gives a 92 by 42 surface. The clamp keeps a card narrower than 8 pixels
    // from getting a negative size.
    return Rect (r.getX() + kSurfaceInset, r.getY() + kSurfaceInset, std::max (r.getWidth() - 2 * kSurfaceInset, 0),
                 std::max (r.getHeight() - 2 * kSurfaceInset, 0))
        .toFloat();
}

void drawCardShadow (juce::Graphics& g, Rect r, bool dimmed)
{
    const float depth = CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), 14.0f);
    // The layer fades the whole shadow to half as one image, so its overlapping parts do not add
    // up. Begin and end must stay paired under the same condition.
    if (dimmed)
        g.beginTransparencyLayer (0.5f);
    CQ7Elevation::draw (g, surfaceOf (r), static_cast<float> (kCardRadius), depth);
    if (dimmed)
        g.endTransparencyLayer();
}

bool hasArea (Rect r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}
} // namespace

// Tells whether a card's controls are placed from a knob plan or, on the SYNTH page, stacked in
// rows. sectionHeight and layoutSynthPage both branch on it, so a card is measured the way it is
// laid out.
bool AdvancedPanel::isKnobCard (const Section& s)
{
    if (s.fxSlot >= 0)
        return false;
    if (s.page == synthPage)
        return ! s.rowLayout;
    return s.page == modPage && (s.modRole == 1 || s.modRole == 3);
}

std::vector<int> AdvancedPanel::collectActive() const
{
    std::vector<std::pair<int, int>> keyed; // (sort key, section index)
    for (int i = 0; i < static_cast<int> (sections.size()); ++i)
    {
        if (! isOnActivePage (i))
            continue;
        const auto& s = sections[static_cast<size_t> (i)];
        // Pinned cards come first, then engine cards, then those with an order: order 0 gets key 2
        // and order 5 gets key 7. A negative order means unordered and goes to the end with 1000.
        const int key = s.pinned ? 0 : isEngineBandCard (s) ? 1 : s.order < 0 ? 1000 : s.order + 2;
        keyed.emplace_back (key, i);
    }
    // The sort must be stable so that cards with equal keys keep the order in which their sections
    // were added.
    std::stable_sort (keyed.begin(), keyed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> active;
    for (const auto& entry : keyed)
        active.push_back (entry.second);
    return active;
}

int AdvancedPanel::sectionHeight (const Section& s, int width)
{
    if (s.fxSlot >= 0)
        return 429;
    const int graph = s.graphKind == Section::GraphKind::None ? 0
                      : s.page == modPage                     ? kModGraphAllowance
                                                              : kGraphAllowance;
    // Side titles sit beside the knobs, so such a card needs 3 pixels less.
    if (isKnobCard (s))
        return knobCardPlan (s, width).height + (s.sideTitle ? 0 : 3) + 5 + graph;
    // The pitch is the control height in layoutSynthPage plus its gap of 2: 32 + 2 or 30 + 2.
    // Three controls in row layout without a graph need 3 * 34 + 34 = 136; they start at 26 and
    // end at 126, which leaves 10 below.
    const int row = s.rowLayout ? 34 : 32;
    return row * static_cast<int> (s.controls.size()) + 34 + graph;
}

int AdvancedPanel::getRequiredHeight() const
{
    const auto active = collectActive();
    if (currentPage == fxPage)
        return computeFxFlow (active, getWidth() - 2 * kContentX).height + 2 * kContentY;
    // With no card to show, the height is just the two margins, 20 pixels.
    if (active.empty())
        return 2 * kContentY;
    const int width = getWidth() - 2 * kContentX;
    if (currentPage == modPage)
    {
        int height = 0;
        computeModLayout (active, width, height, nullptr);
        return height + 2 * kContentY;
    }
    // Height 0 is passed here because the real height is not settled yet; layoutSynthPage passes
    // the actual content height.
    return computeSynthLayout (active, width, 0).totalHeight + 2 * kContentY;
}

juce::Rectangle<int> AdvancedPanel::graphRectFor (const Section& s, juce::Rectangle<int> card, int top)
{
    if (s.graphKind == Section::GraphKind::None)
        return {};
    // On the MOD page the height is fixed. Elsewhere the graph fills the card down to 8 pixels
    // above its bottom: with 100 pixels left below top it starts 4 down and is 88 tall. It stays
    // at least 48 tall even if the card is too short.
    const int height = s.page == modPage ? 125 : std::max (48, card.getBottom() - top - 12);
    return { card.getX() + 8, top + 4, card.getWidth() - 16, height };
}

void AdvancedPanel::placeGraph (Section& s, juce::Rectangle<int> card, int top)
{
    if (s.graph == nullptr)
        return;
    s.graphRect = graphRectFor (s, card, top);
    s.graph->setBounds (s.graphRect);
    // The step view takes exactly the graph's place, so the two can be swapped without a new
    // layout.
    if (s.stepView != nullptr)
        s.stepView->setBounds (s.graphRect);
}

void AdvancedPanel::resized()
{
    // The size is clamped to 0 so that a panel smaller than its margins does not produce a
    // negative content box.
    const Rect content (kContentX, kContentY, std::max (getWidth() - 2 * kContentX, 0),
                        std::max (getHeight() - 2 * kContentY, 0));
    if (currentPage == aiPage)
        return;
    if (currentPage == mixPage)
    {
        mixer.setBounds (content);
        return;
    }
    const auto active = collectActive();
    if (currentPage == fxPage)
    {
        layoutFxPage (active);
        return;
    }
    if (active.empty())
        return;
    if (currentPage == modPage)
    {
        layoutModPage (content, active);
        return;
    }
    layoutSynthPage (content, active);
    applySwapVisibility(); // the knob of each swap pair that the switch selects, in its shared cell
}

void AdvancedPanel::placeCardHeader (int index, Rect card, int titleWidth)
{
    auto& s = sections[static_cast<size_t> (index)];
    // The toggle takes 22 pixels off the title. In a card 200 wide, a title of 180 shrinks to 158
    // and ends at 168, just where the toggle begins.
    const int width = s.headerToggle != nullptr ? titleWidth - 22 : titleWidth;
    s.titleRect = { card.getX() + 10, card.getY() + 8, width, 14 };
    placeHeaderToggle (index, card);
}

void AdvancedPanel::placeHeaderToggle (int index, Rect card)
{
    auto& s = sections[static_cast<size_t> (index)];
    if (s.headerToggle == nullptr)
        return;
    // Takes its height from titleRect, so the title has to be placed first.
    s.headerToggle->setBounds (card.getRight() - 32, s.titleRect.getY() - 1, 22, 18);
    s.headerToggle->setVisible (isOnActivePage (index));
}

void AdvancedPanel::layoutSynthPage (Rect content, const std::vector<int>& active)
{
    const auto layout = computeSynthLayout (active, content.getWidth(), content.getHeight());
    for (const int index : active)
    {
        // A card without a rectangle in the layout is passed over and keeps its earlier bounds.
        const auto found = layout.rects.find (index);
        if (found == layout.rects.end())
            continue;
        auto& s = sections[static_cast<size_t> (index)];
        // The layout works relative to the content box, so its position is added here; cardRect is
        // in panel coordinates.
        const Rect card = found->second + content.getPosition();
        s.cardRect = card;

        // Lies between 40 and 88: a card 300 wide gives 88, one of 60 gives 50.
        const int column = std::min (std::max (card.getWidth(), 50) - 10, 88); // beside an FM diagram
        if (s.sideTitle)
            s.titleRect = { card.getX() + 10, card.getY() + 34, 29, 14 };
        else
            placeCardHeader (index, card, s.fmView != nullptr ? column - 5 : card.getWidth() - 20);

        if (isKnobCard (s))
        {
            const auto plan = placedKnobCardPlan (s, card.getWidth(), card.getHeight());
            // Stops at the shorter of the two lists, so a plan with fewer rectangles than controls
            // is not read past its end.
            for (size_t k = 0; k < s.controls.size() && k < plan.rects.size(); ++k)
                s.controls[k]->setBounds (plan.rects[k] + card.getPosition());
            placeGraph (s, card, card.getY() + plan.height);
            // Starts 11 pixels right of the column and ends 8 before the card's edge: in a card
            // 300 wide it runs from 99 to 292.
            if (s.fmView != nullptr)
                s.fmView->setBounds (card.getX() + column + 11, card.getY() + 8,
                                     std::max (card.getWidth() - column - 19, 0), std::max (card.getHeight() - 16, 0));
        }
        else
        {
            const int row = s.rowLayout ? 32 : 30;
            int y = card.getY() + 26;
            for (auto* control : s.controls)
            {
                control->setBounds (card.getX() + 8, y, card.getWidth() - 16, row);
                y += row + 2;
            }
            // y has already moved past the gap after the last control, so 2 is taken off again to
            // get that control's bottom edge.
            placeGraph (s, card, y - 2);
        }
    }
}

// Serves both getRequiredHeight, which wants just the height and passes no gridRect, and
// layoutModPage, so the measured and the placed layout agree. The placements are relative to the
// content box and stand in the same order as active.
std::vector<AdvancedPanel::ModPlacement> AdvancedPanel::computeModLayout (const std::vector<int>& active, int width,
                                                                          int& height, Rect* gridRect) const
{
    const int w = std::max (width, 1);
    std::vector<ModPlacement> placements (active.size());
    std::vector<size_t> stretched, slots, ownHeight; // positions in active
    for (size_t p = 0; p < active.size(); ++p)
    {
        const int role = sections[static_cast<size_t> (active[p])].modRole;
        if (role == 1)
            stretched.push_back (p);
        else if (role == 2)
            slots.push_back (p);
        else if (role == 3)
            ownHeight.push_back (p);
    }
    const auto byOrder = [&] (size_t a, size_t b)
    { return sections[static_cast<size_t> (active[a])].modOrder < sections[static_cast<size_t> (active[b])].modOrder; };
    std::stable_sort (stretched.begin(), stretched.end(), byOrder);
    std::stable_sort (slots.begin(), slots.end(), byOrder);
    std::stable_sort (ownHeight.begin(), ownHeight.end(), byOrder);
    // modOrder sorts within a group only: stretched cards stand left of those with their own
    // height, whatever their order numbers.
    auto firstRow = stretched;
    firstRow.insert (firstRow.end(), ownHeight.begin(), ownHeight.end());

    // The first row: widths by weight, the last card taking the remainder; stretched cards as tall as
    // the tallest of the row.
    int o = 0;
    if (! firstRow.empty())
    {
        const int m = static_cast<int> (firstRow.size());
        // A weight below 1 counts as 1, so the sum cannot be 0 in the division below and no card
        // is left without a share.
        const auto weightOf = [&] (size_t p)
        { return std::max (sections[static_cast<size_t> (active[p])].modWeight, 1); };
        int sum = 0;
        for (const size_t p : firstRow)
            sum += weightOf (p);
        const int usable = w - kCardGap * (m - 1);
        std::vector<int> widths, heights;
        int used = 0;
        for (size_t j = 0; j < firstRow.size(); ++j)
        {
            // Integer division rounds down, so the last card takes what is left. With weights 1
            // and 2 and 100 usable pixels the first gets 33 and the last 67; by its share alone it
            // would get 66 and leave a gap.
            const int cardWidth = j + 1 < firstRow.size() ? usable * weightOf (firstRow[j]) / sum : usable - used;
            used += cardWidth;
            widths.push_back (cardWidth);
            heights.push_back (sectionHeight (sections[static_cast<size_t> (active[firstRow[j]])], cardWidth));
            // Cards that keep their own height count for the row height too, since the grid starts
            // below the tallest card.
            o = std::max (o, heights.back());
        }
        int x = 0;
        for (size_t j = 0; j < firstRow.size(); ++j)
        {
            const bool keepsOwn = sections[static_cast<size_t> (active[firstRow[j]])].modRole == 3;
            placements[firstRow[j]] = { Rect (x, 0, widths[j], keepsOwn ? heights[j] : o), false };
            x += widths[j] + kCardGap;
        }
    }

    // The slot grid: two columns, the left one taking the odd row.
    const int count = static_cast<int> (slots.size());
    const int rows = std::max ((count + 1) / 2, 1);
    // 26 pixels for the captions above the rows and 4 below them. Five slots make 3 rows and a
    // grid of 38 * 3 + 30 = 144.
    const int gridHeight = kModSlotPitch * rows + 30;
    const int gridTop = firstRow.empty() ? 0 : o + 6;
    if (count > 0 && gridRect != nullptr)
        *gridRect = { 0, gridTop, w, gridHeight };
    const int column = (w - kCardGap) / 2;
    for (int k = 0; k < count; ++k)
    {
        // Slots run down the left column first: with 3 rows, slots 0 to 2 go left and 3 and 4 go
        // right. The right column takes the odd pixel: at a width of 621 the columns are 305 and
        // 306.
        const int x = (column + kCardGap) * (k / rows);
        placements[slots[static_cast<size_t> (k)]] = {
            Rect (x, gridTop + 26 + kModSlotPitch * (k % rows), k / rows == 0 ? column : w - x, kModSlotPitch), true
        };
    }

    const int zones = std::max ((firstRow.empty() ? 0 : 1) + (count > 0 ? 1 : 0), 1);
    // Adds 6 pixels per zone. A first row of 200 and a grid of 144 give 356: the grid starts at
    // 206 and ends at 350, with 6 below it.
    height = (count > 0 ? gridHeight : 0) + o + 6 * zones;
    return placements;
}

void AdvancedPanel::layoutModPage (Rect area, const std::vector<int>& active)
{
    int height = 0;
    Rect grid;
    const auto placements = computeModLayout (active, area.getWidth(), height, &grid);
    // Must be set before the slot rows are laid out, because their captions take their height from
    // it. Without slots it becomes empty, and paint then draws no grid.
    modGridRect = hasArea (grid) ? grid + area.getPosition() : Rect();
    // The labels are appended row by row below, so the old ones have to go first or they would
    // pile up on each resize.
    modHeaderLabels.clear();

    // Finds the top row of the grid. The first slot of each column sits at that height, so both
    // columns get captions.
    int firstRowY = std::numeric_limits<int>::max();
    for (const auto& p : placements)
        if (p.inGrid)
            firstRowY = std::min (firstRowY, p.rect.getY());

    for (size_t i = 0; i < active.size(); ++i)
    {
        const int index = active[i];
        auto& s = sections[static_cast<size_t> (index)];
        const auto& p = placements[i];
        const Rect card = p.rect + area.getPosition();
        s.cardRect = card;

        if (p.inGrid)
        {
            // Just wide enough for the slot's number, which is what paint draws for such a row,
            // and centred in its height.
            s.titleRect = { card.getX() + 10, card.getY() + (card.getHeight() - 14) / 2, 12, 14 };
            placeHeaderToggle (index, card);
        }
        else
            placeCardHeader (index, card, card.getWidth() - 20);

        // An empty card still gets its rectangles and title above; the code below needs at least
        // one control.
        if (s.controls.empty())
            continue;
        if (p.inGrid)
            layoutModSlotRow (s, card, p.rect.getY() == firstRowY);
        else if (s.modRole == 1 || s.modRole == 3)
        {
            const auto plan = placedKnobCardPlan (s, p.rect.getWidth(), p.rect.getHeight());
            for (size_t k = 0; k < s.controls.size() && k < plan.rects.size(); ++k)
                s.controls[k]->setBounds (plan.rects[k] + card.getPosition());
            placeGraph (s, card, card.getY() + plan.height);
        }
    }
}

void AdvancedPanel::layoutModSlotRow (Section& s, Rect card, bool captioned)
{
    // Sliders get 11 parts of the row, menus and switches 6; the source is followed by the arrow's gap.
    const int n = static_cast<int> (s.controls.size());
    std::vector<int> weights;
    int total = 0;
    for (const auto* control : s.controls)
    {
        weights.push_back (control->slider != nullptr ? 11 : 6);
        total += weights.back();
    }
    // 30 pixels on the left and 8 on the right are fixed, then come the gaps. A row 305 wide with
    // three controls has 305 - 38 - 24 = 243 to share.
    const int available = card.getWidth() - 38 - (n >= 2 ? kModArrowWidth + 6 * (n - 2) : 0);
    const int y = card.getY() + (card.getHeight() - kModSlotControlHeight) / 2;
    std::vector<Rect> bounds;
    int x = card.getX() + 30, used = 0;
    for (int k = 0; k < n; ++k)
    {
        // Two menus and a slider share 243 pixels as 6, 6 and 11 of 23: 63, 63 and the remaining
        // 117. Giving the last control the remainder makes the row end exactly 8 pixels before the
        // card's edge, at 297.
        const int w = k + 1 < n ? available * weights[static_cast<size_t> (k)] / total : available - used;
        used += w;
        bounds.emplace_back (x, y, w, kModSlotControlHeight);
        s.controls[static_cast<size_t> (k)]->setBounds (bounds.back());
        x += w + (k == 0 ? kModArrowWidth : 6);
    }
    // With fewer than two controls there is nothing to point at, and the empty rectangle makes
    // paintModGrid skip the arrow.
    s.arrowRect = n >= 2 ? Rect (bounds.front().getRight(), y, kModArrowWidth, kModSlotControlHeight) : Rect();

    if (! captioned)
        return;
    const int labelY = modGridRect.getY() + 8;
    modHeaderLabels.emplace_back (Rect (s.titleRect.getX(), labelY, 18, 14), "#");
    static const char* const captions[] = { "Source", "Destination", "Amount" };
    // Captions follow the order of the controls, so a row must hold source, destination and amount
    // in that order. Further controls get no caption.
    for (int k = 0; k < std::min (n, 3); ++k)
    {
        const auto& r = bounds[static_cast<size_t> (k)];
        modHeaderLabels.emplace_back (Rect (r.getX(), labelY, r.getWidth(), 14), captions[k]);
    }
}

void AdvancedPanel::paint (juce::Graphics& g)
{
    if (currentPage == fxPage)
    {
        paintFxPage (g);
        return;
    }
    if (currentPage != synthPage && currentPage != modPage)
        return; // the AI and MIX pages have no cards

    std::vector<int> shown;
    for (int i = 0; i < static_cast<int> (sections.size()); ++i)
        if (isOnActivePage (i))
            shown.push_back (i);

    // modGridRect keeps its value when the page changes, so the page is checked as well.
    const bool grid = currentPage == modPage && hasArea (modGridRect);
    if (grid)
        drawCardShadow (g, modGridRect, false);
    // The shadows are drawn in a pass of their own before any surface, otherwise the shadow of one
    // card would fall on the surface of its neighbour.
    for (const int i : shown)
    {
        const auto& s = sections[static_cast<size_t> (i)];
        if (! isModSlotRow (s))
            drawCardShadow (g, s.cardRect, s.dimmed);
    }
    if (grid)
        paintModGrid (g, shown);

    for (const int i : shown)
    {
        const auto& s = sections[static_cast<size_t> (i)];
        if (! isModSlotRow (s))
            CQ7Neu::fillSurface (g, surfaceOf (s.cardRect), static_cast<float> (kCardRadius), s.dimmed ? 0.5f : 1.0f);
    }

    // Set after the grid, because paintModGrid leaves its own font in the graphics context.
    g.setFont (cardTitleFont());
    for (const int i : shown)
    {
        const auto& s = sections[static_cast<size_t> (i)];
        if (! hasArea (s.titleRect))
            continue;
        const bool slotRow = isModSlotRow (s);
        g.setColour (juce::Colour (s.enabled && ! s.dimmed ? kTitleColour : kTitleInactiveColour));
        // A slot row shows just the last word of its title, so "Slot 3" would give "3". A title
        // without a space is kept whole.
        const auto title = slotRow ? s.title.fromLastOccurrenceOf (" ", false, false) : s.title;
        g.drawFittedText (title.toUpperCase(), s.titleRect,
                          slotRow ? juce::Justification::centredLeft : juce::Justification::topLeft, 1, kTitleMinScale);
    }
}

juce::Font AdvancedPanel::cardTitleFont()
{
    return CQ7Fonts::bold (11.5f).withExtraKerningFactor (0.04f);
}

void AdvancedPanel::paintModGrid (juce::Graphics& g, const std::vector<int>& shown)
{
    const auto well = surfaceOf (modGridRect);
    CQ7Neu::fillSurface (g, well, static_cast<float> (kCardRadius), 1.0f);

    // Separators: one above every row but the first of a column, one between the columns.
    g.setColour (juce::Colour (kSeparatorColour));
    int secondColumn = std::numeric_limits<int>::max();
    for (const int i : shown)
    {
        const auto& s = sections[static_cast<size_t> (i)];
        if (! isModSlotRow (s))
            continue;
        // The line is 1 pixel high, centred on the row's top edge and inset by 10 on both sides,
        // so a row of 20 pixels or less has no room for one.
        const auto r = s.cardRect.toFloat();
        if (r.getY() > well.getY() + 1.0f && r.getWidth() > 20.0f)
            g.fillRect (r.getX() + 10.0f, r.getY() - 0.5f, r.getWidth() - 20.0f, 1.0f);
        if (r.getX() > well.getX() + 1.0f)
            secondColumn = std::min (secondColumn, s.cardRect.getX());
    }
    // The columns are 10 apart, so the middle of the gap is 5 left of the second one; another half
    // pixel centres the line on it. With a single column secondColumn keeps its maximum and no
    // line is drawn.
    if (secondColumn != std::numeric_limits<int>::max() && well.getHeight() > 20.0f)
        g.fillRect (static_cast<float> (secondColumn) - 5.5f, well.getY() + 10.0f, 1.0f, well.getHeight() - 20.0f);

    g.setFont (CQ7Fonts::body (9.5f).withExtraKerningFactor (0.02f));
    g.setColour (juce::Colour (kSecondaryText));
    for (const auto& [area, text] : modHeaderLabels)
        g.drawText (text.toUpperCase(), area,
                    text == "#" ? juce::Justification::centredLeft : juce::Justification::centred, false);

    for (const int i : shown)
    {
        const auto& s = sections[static_cast<size_t> (i)];
        if (! isModSlotRow (s) || ! hasArea (s.arrowRect))
            continue;
        // The shaft leaves 4 pixels free at both ends of the 18 pixel gap and is 10 long; the two
        // short strokes meet at its right end to form the head.
        const auto a = s.arrowRect;
        const float cy = static_cast<float> (a.getY() + a.getHeight() / 2);
        const float x0 = static_cast<float> (a.getX() + 4);
        const float x1 = static_cast<float> (a.getRight() - 4);
        g.setColour (juce::Colour (s.enabled ? kArrowColour : kArrowInactiveColour));
        g.drawLine (x0, cy, x1, cy, 1.4f);
        g.drawLine (x1 - 3.5f, cy - 3.5f, x1, cy, 1.4f);
        g.drawLine (x1 - 3.5f, cy + 3.5f, x1, cy, 1.4f);
    }
}
