// The FX page: the chain model's wiring, the effect cards (one per occupied slot), the frame readers,
// the page's layout from its flow, and the pointer: hit test, hover, clicks, menus and drag-reordering.

#include "ui/advanced/AdvancedPanel.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/advanced/CQ7SynthCard.h"
#include "ui/advanced/FxChainModel.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Popups.h"
#include "ui/controls/PopupSafeMouse.h"

#include <algorithm>
#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;

constexpr int kContentX = 12;
constexpr int kContentY = 10;
// Selects the fixed grid in fxPlanOf and the centred LEDs in rebuildFxCards. paintFxCardAndNode
// tests the same kind as a plain 7, so the two must change together.
constexpr int kEqKind = 7;
// Matches the layer opacity paintFxCardAndNode uses for a slot that is off, so child components
// fade as far as the painted card around them.
constexpr float kPowerDimAlpha = 0.32f;

bool hasArea (Rect r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

bool validSlot (int slot)
{
    return slot >= 0 && slot < CQ7Limits::kFxSlots;
}
} // namespace

//==============================================================================
void AdvancedPanel::buildFxChain()
{
    fxChain = std::make_unique<FxChainModel> (processor);
    // The kind passed in is ignored and the row is read from the model, so selectedRow must be set
    // before this callback is fired.
    fxChain->onSelectionChanged = [this] (int) { setFxSlot (fxChain->selectedRow); };
    fxChain->onChainChanged = [this]
    {
        rebuildFxCards();
        // The first resized places the new cards before the owner hears of the change; the one
        // after the callback lays them out again in whatever bounds the owner has given the panel.
        resized();
        if (onLayoutChange)
            onLayoutChange();
        resized();
        repaint();
    };
    fxChain->onPowerChanged = [this] { refreshFxPower(); };
}

// A chain changed elsewhere (undo, a preset, an AI sound, a restored state, another edited part).
void AdvancedPanel::resyncFxChain()
{
    if (fxChain == nullptr)
        return;
    const auto now = fxChain->signature();
    // The part is compared as well as the chain: two parts can hold the same effects in the same
    // slots, yet the cards were built for the part edited at that time.
    if (now != fxChain->signatureAdopted || fxCardsPart != processor.getEditedPart())
    {
        fxChain->signatureAdopted = now;
        // If the new chain leaves the selected row empty, the selection moves before the cards are
        // rebuilt, because rebuildFxCards reads selectedRow.
        if (fxChain->kindAt (fxChain->selectedRow) == 0)
            fxChain->selectFirstOccupiedRow (0);
        if (fxChain->onChainChanged)
            fxChain->onChainChanged();
        if (fxChain->onSelectionChanged)
            fxChain->onSelectionChanged (fxChain->kindAt (fxChain->selectedRow));
    }
    // Runs even when the chain matches, since the text recorded in rebuildFxCards holds only the
    // kinds and would not reveal a slot switched on or off.
    refreshFxPower();
}

void AdvancedPanel::rebuildFxCards()
{
    if (fxChain == nullptr)
        return;

    endGraphGestures (false); // an open EQ drag closes while its card and controls still exist
    // Erasing moves the next card into index i, so i advances only past cards that stay.
    for (size_t i = 0; i < sections.size();)
    {
        if (sections[i].fxSlot < 0)
        {
            ++i;
            continue;
        }
        // The pointers are copied out because the section's own list goes with the erase. The
        // controls array owns the controls and deletes them last, when no section refers to them
        // any longer.
        const auto gone = sections[i].controls;
        sections.erase (sections.begin() + (std::ptrdiff_t) i);
        for (auto* c : gone)
            controls.removeObject (c, true);
        // Counted for every card removed and again for every card added, so replacing three cards
        // with three others still moves the number, by six.
        ++cardGeneration;
    }
    // The hover fields hold section indices, which the erasing has just shifted.
    fxHoverRemove = fxHoverKindBox = -1;
    fxHoverScroll = 0;

    // The chain as these cards show it: a restore on another thread may move the patch on between
    // an earlier look and this one, and the next look must see that the cards are behind.
    juce::String built;
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        const int kind = fxChain->kindAt (slot);
        // Kinds 7, 0 and 2 give "7,0,2,". The commas keep 1 and 12 distinct from 11 and 2.
        // resyncFxChain compares this text with signature(), so a different format here would make
        // every check rebuild the cards.
        built << kind << ",";
        if (kind == 0)
            continue;
        Section s;
        s.page = fxPage;
        s.fxKind = kind;
        s.fxSlot = slot;
        s.title = CQ7Choices::fxSlot[kind];
        // The frame table decides how many controls a kind gets: the loop ends at the first
        // missing frame. A kind must not have more than kFramesPerSlot frames, or the index below
        // would run into the next slot's IDs.
        for (int k = 0;; ++k)
        {
            const auto* frame = CQ7Fx::frameFor (kind, k);
            if (frame == nullptr)
                break;
            const auto& id = CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + k)];
            auto* c = controls.add (std::make_unique<ParamControl> (processor, id, *frame));
            c->setSynthKnob (CQ7SynthCard::fxTierOf (frame->legacyId));
            if (kind == kEqKind)
                c->centreLed = true;
            addAndMakeVisible (c);
            // Controls are stored in frame order. fxTiersOf relies on this when it uses a
            // control's index as its frame number.
            s.controls.push_back (c);
        }
        makeFxCardGraph (s);
        sections.push_back (std::move (s));
        ++cardGeneration;
    }
    fxCardsPart = processor.getEditedPart();
    fxChain->signatureAdopted = built;

    setFxSlot (fxChain->selectedRow);
    // No mask of slots equals -1, so the refresh cannot return early and the new controls get
    // their dimming.
    fxPowerMask = -1;
    refreshFxPower();
}

void AdvancedPanel::refreshFxPower()
{
    if (fxChain == nullptr)
        return;
    // One bit per slot: slots 0 and 2 on give 1 + 4 = 5. Comparing it with the stored mask makes
    // repeated calls cheap, as nothing is touched or repainted while the power states stay the
    // same.
    int mask = 0;
    for (int row = 0; row < CQ7Limits::kFxSlots; ++row)
        if (fxChain->onAt (row))
            mask |= 1 << row;
    if (mask == fxPowerMask)
        return;
    fxPowerMask = mask;

    for (auto& s : sections)
    {
        if (s.fxSlot < 0 || s.page != fxPage)
            continue;
        const bool off = (mask & (1 << s.fxSlot)) == 0;
        for (auto* c : s.controls)
        {
            if (c->powerDimmed == off)
                continue;
            c->powerDimmed = off;
            // A control dimmed for its own reason stays dimmed when its slot is switched on.
            const float alpha = off || c->dimmed ? kPowerDimAlpha : 1.0f;
            // For example, 0.32 is stored as 82 of 255 and reads back as about 0.3216. The
            // half-step tolerance treats that as equal and avoids setting it again.
            if (std::abs (c->getAlpha() - alpha) > 0.5f / 255.0f) // alpha is kept in 8 bits
                c->setAlpha (alpha);
        }
        if (s.graph != nullptr)
        {
            const float alpha = off ? kPowerDimAlpha : 1.0f;
            if (std::abs (s.graph->getAlpha() - alpha) > 0.5f / 255.0f)
                s.graph->setAlpha (alpha);
        }
    }
    repaint();
}

void AdvancedPanel::setFxSlot (int slot)
{
    // The slot is clamped, so callers may pass any number.
    fxSelectedSlot = juce::jlimit (0, CQ7Limits::kFxSlots - 1, slot);
    if (fxChain != nullptr)
    {
        fxSelectedKind = fxChain->kindAt (fxSelectedSlot);
        // Carries a selection made here over to the model. The callback enters this method again,
        // but by then selectedRow equals the slot, so the nested call skips this block and the
        // recursion ends. An empty slot is kept in the panel only, and the model's row stays where
        // it was.
        if (fxSelectedSlot != fxChain->selectedRow && fxSelectedKind != 0)
        {
            fxChain->selectedRow = fxSelectedSlot;
            if (fxChain->onSelectionChanged)
                fxChain->onSelectionChanged (fxSelectedKind);
        }
    }
    else
    {
        fxSelectedKind = 0;
    }

    showActivePageParts();
    resized();
    if (onLayoutChange)
        onLayoutChange();
    resized();
    repaint();
    refreshGraphs();
}

//==============================================================================
float AdvancedPanel::readFrameReal (int slot, FxKind kind, int frame, float fallback) const
{
    const auto* f = CQ7Fx::frameFor (kind, frame);
    // The fallback covers only a missing frame or an invalid slot. A parameter that is not a patch
    // value reads as 0 and is still converted by plainValue.
    if (f == nullptr || ! validSlot (slot))
        return fallback;
    const auto& id = CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + frame)];
    auto& ref = readRefFor (id);
    const float v = ref.isPatch ? readScoped (ref, id, 0.0f) : 0.0f;
    return CQ7Fx::plainValue (*f, v);
}

CQ7Graph::EqParams AdvancedPanel::readEqParams (int slot) const
{
    const CQ7Graph::EqParams d;
    // The numbers passed to this helper are positions in the EQ's frame table, where band 4 (3 and
    // 4) comes before bands 2 and 3. Reordering that table means renumbering here. Switches arrive
    // as numbers and count as on above 0.5.
    const auto real = [&] (int k, float fallback) { return readFrameReal (slot, FxKind::EQ, k, fallback); };
    CQ7Graph::EqParams p;
    p.hpLpOn = real (0, d.hpLpOn ? 1.0f : 0.0f) > 0.5f;
    p.b1Freq = real (1, d.b1Freq);
    p.b1Q = real (2, d.b1Q);
    p.b4Freq = real (3, d.b4Freq);
    p.b4Q = real (4, d.b4Q);
    p.on = real (5, d.on ? 1.0f : 0.0f) > 0.5f;
    p.b2Freq = real (6, d.b2Freq);
    p.b2Gain = real (7, d.b2Gain);
    p.b2Q = real (8, d.b2Q);
    p.b3Freq = real (9, d.b3Freq);
    p.b3Gain = real (10, d.b3Gain);
    p.b3Q = real (11, d.b3Q);
    return p;
}

std::vector<CQ7SynthCard::Tier> AdvancedPanel::fxTiersOf (const Section& s)
{
    std::vector<CQ7SynthCard::Tier> tiers;
    for (size_t i = 0; i < s.controls.size(); ++i)
    {
        const auto* frame = CQ7Fx::frameFor (s.fxKind, (int) i);
        tiers.push_back (frame != nullptr ? CQ7SynthCard::fxTierOf (frame->legacyId) : CQ7SynthCard::Tier::None);
    }
    return tiers;
}

CQ7FxCard::CardPlan AdvancedPanel::fxPlanOf (const Section& s, int width)
{
    // The rectangles are relative to the card's own corner. computeFxFlow takes the height from
    // this plan and layoutFxPage the positions, so both must ask with the same card width.
    auto plan = CQ7FxCard::plan (fxTiersOf (s), s.graphKind != Section::GraphKind::None, width,
                                 CQ7FxCard::Head::badgeAndTitle, s.fxKind == kEqKind ? &CQ7FxCard::eqGrid() : nullptr);
    return plan;
}

int AdvancedPanel::fxFocusedIndex (const std::vector<int>& cards) const
{
    // Returns a position in the given list, neither a slot nor a section index. With slots 0, 2
    // and 5 occupied, a selected slot 2 gives 1. A selected slot without a card falls back to the
    // model's row, then to the first card; -1 means the list is empty.
    if (cards.empty())
        return -1;
    for (size_t i = 0; i < cards.size(); ++i)
        if (sections[(size_t) cards[i]].fxSlot == fxSelectedSlot)
            return (int) i;
    if (fxChain != nullptr)
        for (size_t i = 0; i < cards.size(); ++i)
            if (sections[(size_t) cards[i]].fxSlot == fxChain->selectedRow)
                return (int) i;
    return 0;
}

//==============================================================================
void AdvancedPanel::layoutFxPage (const std::vector<int>& active)
{
    const int width = std::max (getWidth() - 2 * kContentX, 0);
    const auto flow = computeFxFlow (active, width);
    // Flow coordinates start at 0,0 and are moved by the page margin here. A rectangle the flow
    // never set stays at the origin instead of becoming an empty one at 12,10.
    const auto shift = [] (Rect r)
    { return r.isEmpty() && r.getPosition().isOrigin() ? r : r.translated (kContentX, kContentY); };
    const auto shiftPoints = [] (std::vector<juce::Point<int>> points)
    {
        for (auto& p : points)
            p += { kContentX, kContentY };
        return points;
    };

    fxStrip = shift (flow.strip);
    fxStripHeader = shift (flow.stripHeader);
    fxAddTile = shift (flow.addTile);
    fxWindowMark = shift (flow.windowMark);
    fxScrollLeft = shift (flow.scrollLeft);
    fxScrollRight = shift (flow.scrollRight);
    fxNodeLinks = shiftPoints (flow.nodeLinks);
    fxCardLinks = shiftPoints (flow.cardLinks);
    // The window start is written back, so the next computeFxFlow begins from what is on screen
    // now.
    fxFirstCard = std::max (0, flow.firstCard);
    // Turns a position in the active list into a section index. Out of range gives -1, which the
    // hit test and the painting take as nowhere to scroll.
    const auto sectionAt = [&active] (int i) { return i >= 0 && i < (int) active.size() ? active[(size_t) i] : -1; };
    fxScrollLeftSection = sectionAt (flow.scrollLeftTo);
    fxScrollRightSection = sectionAt (flow.scrollRightTo);

    const int ns = flow.nodeSize;
    for (size_t i = 0; i < active.size() && i < flow.nodes.size(); ++i)
    {
        auto& s = sections[(size_t) active[i]];
        auto plan = fxPlanOf (s, flow.cardWidth);
        if (! plan.onGrid)
            CQ7FxCard::compactRows (plan);

        const auto n = flow.nodes[i].translated (kContentX, kContentY);
        s.cardRect = n;
        // With an 80 pixel node the title runs from 25 to 55 below the top, ending exactly where
        // the kind and remove boxes begin. At 50 pixels or less it has no height.
        s.titleRect = { n.getX() + 5, n.getY() + 25, ns - 10, std::max (ns, 50) - 50 };
        s.badgeRect = { n.getX() + 5, n.getY() + 6, 18, 18 };
        s.removeRect = { n.getX() + ns - 27, n.getY() + ns - 25, 22, 20 };
        // The grip covers the whole node, including the small boxes, so fxHitTest has to try those
        // first.
        s.gripRect = n;
        s.powerRect = { n.getX() + ns - 27, n.getY() + 5, 22, 20 };
        s.kindRect = { n.getX() + 5, n.getY() + ns - 25, 22, 20 };

        // Cards outside the scroll window have an empty entry in the flow. Their rectangles are
        // cleared below and their controls hidden, so no stale area is left to be hit or painted.
        const bool shown = i < flow.cards.size() && hasArea (flow.cards[i]);
        if (shown)
        {
            const auto k = flow.cards[i].translated (kContentX, kContentY);
            s.fxCardRect = k;
            s.cardBadgeRect = plan.badge.translated (k.getX(), k.getY());
            s.cardTitleRect = plan.title.translated (k.getX(), k.getY());
            s.graphRect = plan.graph.isEmpty() ? Rect() : plan.graph.translated (k.getX(), k.getY());
            for (size_t c = 0; c < s.controls.size() && c < plan.rects.size(); ++c)
                s.controls[c]->setBounds (plan.rects[c].translated (k.getX(), k.getY()));
        }
        else
        {
            s.fxCardRect = s.cardBadgeRect = s.cardTitleRect = s.graphRect = {};
        }
        for (auto* c : s.controls)
            c->setVisible (shown);
        if (s.headerToggle != nullptr)
            s.headerToggle->setVisible (shown);
        if (s.graph != nullptr)
        {
            if (shown)
                s.graph->setBounds (s.graphRect);
            s.graph->setVisible (shown);
        }
    }
}

//==============================================================================
AdvancedPanel::FxHit AdvancedPanel::fxHitTest (juce::Point<int> p) const
{
    FxHit hit;
    if (currentPage != fxPage)
        return hit;
    if (fxAddTile.contains (p))
    {
        hit.kind = FxHitKind::Add;
        return hit;
    }
    const auto scroll = [this, &hit] (int section, int direction)
    {
        // A zone with nothing to scroll to reports no hit, which keeps the normal cursor and makes
        // a click do nothing.
        if (section < 0)
            return hit;
        hit.kind = FxHitKind::Scroll;
        hit.section = section;
        hit.slot = sections[(size_t) section].fxSlot;
        hit.direction = direction;
        return hit;
    };
    if (fxScrollLeft.contains (p))
        return scroll (fxScrollLeftSection, -1);
    if (fxScrollRight.contains (p))
        return scroll (fxScrollRightSection, 1);

    const auto cards = collectActive();
    for (const int i : cards)
    {
        const auto& s = sections[(size_t) i];
        const std::pair<Rect, FxHitKind> boxes[] = { { s.removeRect, FxHitKind::Remove },
                                                     { s.powerRect, FxHitKind::Power },
                                                     { s.kindRect, FxHitKind::Kind },
                                                     { s.gripRect, FxHitKind::Grip } };
        for (const auto& [r, kind] : boxes)
            if (r.contains (p))
                return { kind, i, s.fxSlot, 0 };
    }
    const int focused = fxFocusedIndex (cards);
    for (size_t j = 0; j < cards.size(); ++j)
    {
        const auto& s = sections[(size_t) cards[j]];
        // The focused card is already selected, so a click on its background is no hit. mouseDown
        // finds that card by its rectangles when it needs it for a menu.
        if ((int) j != focused && s.fxCardRect.contains (p))
            return { FxHitKind::Card, cards[j], s.fxSlot, 0 };
    }
    return hit;
}

void AdvancedPanel::mouseMove (const juce::MouseEvent& e)
{
    if (currentPage != fxPage)
        return;
    const auto hit = fxHitTest (e.getPosition());
    setMouseCursor (hit.kind != FxHitKind::None ? juce::MouseCursor::PointingHandCursor
                                                : juce::MouseCursor::NormalCursor);
    // fxHoverRemove doubles as the add tile's hover state: a section index for a remove box, -2
    // for the add tile, -1 for neither. paintFxPage tests for the -2.
    const int remove = hit.kind == FxHitKind::Remove ? hit.section : hit.kind == FxHitKind::Add ? -2 : -1;
    const int kindBox = hit.kind == FxHitKind::Kind ? hit.section : -1;
    const int scroll = hit.kind == FxHitKind::Scroll ? (fxScrollLeft.contains (e.getPosition()) ? -1 : 1) : 0;
    if (remove != fxHoverRemove || kindBox != fxHoverKindBox || scroll != fxHoverScroll)
    {
        fxHoverRemove = remove;
        fxHoverKindBox = kindBox;
        fxHoverScroll = scroll;
        repaint();
    }
}

void AdvancedPanel::mouseExit (const juce::MouseEvent&)
{
    if (fxHoverRemove != -1 || fxHoverKindBox != -1 || fxHoverScroll != 0)
    {
        fxHoverRemove = fxHoverKindBox = -1;
        fxHoverScroll = 0;
        repaint();
    }
}

void AdvancedPanel::selectFxRow (int slot)
{
    if (fxChain == nullptr || ! validSlot (slot) || fxChain->kindAt (slot) == 0)
        return;
    // Set before the callback, which reads the row from the model.
    fxChain->selectedRow = slot;
    if (fxChain->onSelectionChanged)
        fxChain->onSelectionChanged (fxChain->kindAt (slot));
}

void AdvancedPanel::showFxPowerMenu (const Section& s)
{
    const auto& id = CQ7IDs::fxSlotOnIds()[(size_t) s.fxSlot];
    const auto target = CQ7ParamMenu::makeTarget (processor, id, true, this);
    const auto menu = CQ7ParamMenu::build (target);
    if (! CQ7ParamMenu::hasRealItems (menu))
        return;
    // When a test has installed a sink, it receives the menu and nothing opens on screen.
    if (auto& sink = CQ7ParamMenu::globalSinkForTests())
        sink (id, menu);
    else
        CQ7Popups::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                       localAreaToGlobal (s.powerRect)));
}

void AdvancedPanel::mouseDown (const juce::MouseEvent& e)
{
    if (currentPage != fxPage || fxChain == nullptr)
        return;
    const auto p = e.getPosition();
    const auto hit = fxHitTest (p);
    // Tested before the popup check, so a popup click on the tile opens the add menu as well.
    if (hit.kind == FxHitKind::Add)
    {
        fxChain->showAddMenu (*this, fxAddTile);
        return;
    }

    if (CQ7PopupClick::is (e) && hit.kind != FxHitKind::Scroll)
    {
        // The focused card's background gives no hit and therefore no section, so the card under
        // the pointer is looked up here to let it open its menu too.
        int section = hit.section;
        if (section < 0)
            for (const int i : collectActive())
                if (sections[(size_t) i].cardRect.contains (p) || sections[(size_t) i].fxCardRect.contains (p))
                {
                    section = i;
                    break;
                }
        if (section < 0)
            return;
        const auto& s = sections[(size_t) section];
        if (! validSlot (s.fxSlot) || fxChain->kindAt (s.fxSlot) == 0)
            return;
        if (hit.kind == FxHitKind::Power)
            showFxPowerMenu (s);
        else
            fxChain->showCardMenu (s.fxSlot, *this, s.gripRect);
        return;
    }

    const int slot = hit.slot;
    switch (hit.kind)
    {
        case FxHitKind::Remove:
            fxChain->removeAt (slot);
            break;
        case FxHitKind::Power:
            fxChain->togglePower (slot);
            // If the model has already reported the change, the mask matches and this returns at
            // once.
            refreshFxPower();
            break;
        case FxHitKind::Kind:
            fxChain->showKindMenu (slot, *this, sections[(size_t) hit.section].kindRect);
            break;
        case FxHitKind::Grip:
            // A press both selects the card and arms a drag. mouseDrag and mouseUp do nothing
            // until fxDragSlot is set, so presses elsewhere cannot start a reorder.
            fxDragSlot = slot;
            fxChain->dragRow = validSlot (slot) && fxChain->kindAt (slot) != 0 ? slot : -1;
            selectFxRow (slot);
            break;
        case FxHitKind::Scroll:
            scrollFxWindow (hit.direction);
            break;
        case FxHitKind::Card:
            selectFxRow (slot);
            break;
        case FxHitKind::Add:
        case FxHitKind::None:
            break;
    }
}

void AdvancedPanel::scrollFxWindow (int direction)
{
    const auto cards = collectActive();
    const int n = (int) cards.size();
    if (n == 0 || fxChain == nullptr)
        return;
    const int v = std::min (n, CQ7FxCard::kCardsShown);
    const int f = fxFocusedIndex (cards);
    const int s = CQ7FxCard::windowStart (n, f, fxFirstCard);
    // The last possible start is n - v: six cards with three shown allow starts 0 to 3. At either
    // end t equals s and nothing happens.
    const int t = juce::jlimit (0, n - v, s + direction);
    if (t == s)
        return;
    // Stored before the selection changes, because selectFxRow leads to a new layout that reads
    // it.
    fxFirstCard = t;
    // Keeps the focus inside the new window. With three cards shown, moving the start from 0 to 1
    // while card 0 has focus passes it to card 3, the one that just appeared; moving from 3 to 2
    // with focus on 5 passes it to card 2.
    const int g = f < t ? t + v - 1 : f < t + v ? f : t;
    if (g != f)
        selectFxRow (sections[(size_t) cards[(size_t) g]].fxSlot);
    // Needed when the focus did not move, as no selection callback has laid the page out then.
    resized();
    repaint();
}

void AdvancedPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (fxDragSlot < 0 || fxChain == nullptr)
        return;
    for (const int i : collectActive())
    {
        const auto& s = sections[(size_t) i];
        // Only the nodes in the strip are drop targets. Over a gap or a large card nothing is
        // reported to the model.
        if (s.cardRect.contains (e.getPosition()))
        {
            fxChain->dragOver (s.fxSlot);
            return;
        }
    }
}

void AdvancedPanel::mouseUp (const juce::MouseEvent&)
{
    if (fxDragSlot < 0)
        return;
    // Cleared first, so anything endDrag sets off already sees the drag as finished.
    fxDragSlot = -1;
    if (fxChain != nullptr)
        fxChain->endDrag();
}
