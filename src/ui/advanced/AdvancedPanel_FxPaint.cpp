// The FX page's geometry (the chain strip over the window of effect cards) and its painting: strip,
// header, nodes, cards, links, window mark, add tile and scroll zones. Controls paint themselves.

#include "ui/advanced/AdvancedPanel.h"

#include "params/CQ7Choices.h"
#include "ui/advanced/FxChainModel.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

#include <algorithm>
#include <cmath>

namespace
{
using Rect = juce::Rectangle<int>;

// The header takes 24 pixels and 10 more separate it from the nodes. With 10 below them, this
// gives the strip its height of node size plus 44.
constexpr int kNodeTop = 34;
constexpr int kNodeGap = 12;
constexpr int kCardGap = 8;
constexpr int kZoneWidth = 30;
constexpr juce::uint32 kText = 0xfff3f6f9;
constexpr juce::uint32 kSecondaryText = 0xffaeb6c1;
constexpr juce::uint32 kAccent = 0xff9ccbf0;
constexpr juce::uint32 kDarkFill = 0xff13161a;
constexpr juce::uint32 kFaintLine = 0x0fffffff;

bool hasArea (Rect r)
{
    return r.getWidth() > 0 && r.getHeight() > 0;
}

juce::Font kerned (juce::Font f)
{
    return f.withExtraKerningFactor (0.04f);
}

juce::Colour textAt (float alpha)
{
    // The cast selects the withAlpha overload that takes a level from 0 to 255; without it the
    // number would not be read as a byte.
    return juce::Colour (kText).withAlpha ((juce::uint8) juce::jlimit (0, 255, (int) std::lround (alpha * 255.0f)));
}

// Outline geometry: the rectangle moved half a pixel in and one pixel smaller.
juce::Rectangle<float> hairline (Rect r)
{
    // A one pixel stroke centred on half coordinates fills whole pixels and stays sharp. A box at
    // 10,10 of 80 by 80 becomes 10.5,10.5 of 79 by 79, so the line stays inside it.
    return { r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
             std::max (r.getHeight() - 1.0f, 0.0f) };
}

void strokeChevron (juce::Graphics& g, float cx, float cy, float dx, float dy, float width)
{
    juce::Path p;
    // The sign of dx sets the direction: positive points right, negative mirrors the shape to
    // point left.
    p.startNewSubPath (cx - dx, cy - dy);
    p.lineTo (cx + dx, cy);
    p.lineTo (cx - dx, cy + dy);
    g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Slot badge, then the text beside or under it.
void drawBadgeAndTitle (juce::Graphics& g, Rect badge, Rect title, int slot, const juce::String& text,
                        const juce::Font& font, juce::Justification just, float alpha, bool focused)
{
    g.setColour (juce::Colour (focused ? kAccent : kDarkFill));
    g.fillRoundedRectangle (badge.toFloat(), 4.0f);
    if (! focused)
    {
        g.setColour (juce::Colour (kFaintLine));
        g.drawRoundedRectangle (hairline (badge), 4.0f, 1.0f);
    }
    g.setFont (kerned (CQ7Fonts::bold (9.5f)));
    g.setColour (focused ? juce::Colour (0xff10151b) : textAt (alpha));
    // Slots count from 0 in the code and from 1 on screen.
    g.drawText (juce::String (slot + 1), badge, juce::Justification::centred, true);
    g.setFont (font);
    g.setColour (textAt (focused ? 1.0f : alpha));
    g.drawText (text, title, just, true);
}
} // namespace

//==============================================================================
CQ7FxCard::Flow AdvancedPanel::computeFxFlow (const std::vector<int>& cards, int w) const
{
    // Computes positions from 0,0 without storing anything in the panel; layoutFxPage adds the
    // margin and keeps the results.
    CQ7FxCard::Flow flow;
    const int n = (int) cards.size();
    // The 88 is two margins of 36 and two card gaps of 8. At a width of 1000 a card is 304 wide,
    // and three of them start at 36, which leaves 6 pixels beside each 30 pixel scroll zone.
    flow.cardWidth = std::max (1, (w - 88) / 3);
    flow.cardHeight = CQ7FxCard::kMinCardHeight;
    // All cards share the tallest height, including those outside the window, so scrolling does
    // not change the page's height.
    for (const int i : cards)
        flow.cardHeight = std::max (flow.cardHeight, fxPlanOf (sections[(size_t) i], flow.cardWidth).height);
    const int f = fxFocusedIndex (cards);

    bool hasEmpty = false;
    if (fxChain != nullptr)
        for (int row = 0; row < FxChainModel::kRows; ++row)
            hasEmpty = hasEmpty || fxChain->kindAt (row) == 0;

    // The 104 is seven gaps of 12 and 10 pixels at each side, so eight nodes fit in one row. A
    // width of 600 gives 62; a width of 1000 would give 112 and is capped at 80.
    const int ns = std::min (80, std::max (1, (w - 104) / 8));
    flow.nodeSize = ns;
    flow.strip = { 0, 0, w, ns + 44 };
    flow.stripHeader = { 10, 0, w - 20, 24 };
    const int sb = ns + 44;

    const int k = n + (hasEmpty ? 1 : 0);
    // Centres the row. Adding one gap back cancels the one counted after the last tile: four tiles
    // of 80 in a width of 1000 start at 322 and end at 678, with 322 left on the right.
    const int x0 = k == 0 ? 0 : (w - k * (ns + kNodeGap) + kNodeGap) / 2;
    for (int i = 0; i < n; ++i)
    {
        const int x = x0 + i * (ns + kNodeGap);
        flow.nodes.emplace_back (x, kNodeTop, ns, ns);
        // Half of the 12 pixel gap, so the arrow sits midway between two nodes.
        if (i >= 1)
            flow.nodeLinks.emplace_back (x - 6, kNodeTop + ns / 2);
    }
    if (hasEmpty)
        flow.addTile = { x0 + n * (ns + kNodeGap), kNodeTop, ns, ns };
    // One entry per card, left empty unless the window covers it. layoutFxPage takes an empty
    // entry as hidden.
    flow.cards.assign ((size_t) n, {});

    // With no cards the page is just the strip. Returning here also keeps the window code below
    // from indexing an empty node list.
    if (n == 0)
    {
        flow.height = sb;
        return flow;
    }

    const int v = std::min (n, CQ7FxCard::kCardsShown);
    const int t = CQ7FxCard::windowStart (n, f, fxFirstCard);
    flow.firstCard = t;
    flow.visibleCards = v;
    const int cy = sb + 10;
    const int cx0 = (w - v * (flow.cardWidth + kCardGap) + kCardGap) / 2;
    for (int j = 0; j < v; ++j)
    {
        flow.cards[(size_t) (t + j)] = { cx0 + j * (flow.cardWidth + kCardGap), cy, flow.cardWidth, flow.cardHeight };
        if (j >= 1)
            flow.cardLinks.emplace_back (cx0 - 4 + j * (flow.cardWidth + kCardGap), cy + flow.cardHeight / 2);
    }
    const auto& first = flow.nodes[(size_t) t];
    const auto& last = flow.nodes[(size_t) (t + v - 1)];
    // Spans the nodes whose cards are on show, using 8 of the 10 pixels between the nodes and the
    // strip's lower edge.
    flow.windowMark = { first.getX(), first.getBottom() + 3, last.getRight() - first.getX(), 5 };
    flow.scrollLeft = { 0, cy, kZoneWidth, flow.cardHeight };
    flow.scrollRight = { w - kZoneWidth, cy, kZoneWidth, flow.cardHeight };
    // The target is the card just outside the window. With six cards, three shown and a start of
    // 2, left leads to 1 and right to 5; -1 means that end is reached.
    flow.scrollLeftTo = t > 0 ? t - 1 : -1;
    flow.scrollRightTo = t + v < n ? t + v : -1;
    flow.height = cy + flow.cardHeight;
    return flow;
}

//==============================================================================
void AdvancedPanel::paintCard (juce::Graphics& g, Rect r)
{
    // The surface is inset by 4 pixels on each side, which leaves room for the shadow within the
    // rectangle. A 30 pixel scroll zone therefore shows a surface 22 wide.
    const juce::Rectangle<float> area ((float) r.getX() + 4.0f, (float) r.getY() + 4.0f,
                                       (float) std::max (r.getWidth() - 8, 0), (float) std::max (r.getHeight() - 8, 0));
    if (area.getWidth() < 4.0f || area.getHeight() < 4.0f)
        return;
    CQ7Elevation::draw (g, area, 10.0f, CQ7Elevation::depthFactor (CQ7Neu::physicalScale (g), 14.0f));
    CQ7Neu::fillSurface (g, area, 10.0f, 1.0f);
}

void AdvancedPanel::paintFxCardAndNode (juce::Graphics& g, const Section& s, bool focused)
{
    const bool shown = hasArea (s.fxCardRect);
    const bool off = fxChain != nullptr && ! fxChain->onAt (s.fxSlot);
    bool eqBypassed = false;
    if (s.fxKind == 7)
    {
        const auto eq = readEqParams (s.fxSlot);
        // An EQ with both its switches off changes nothing in the sound, so it is faded although
        // its slot is on. A slot that is off takes precedence and fades further.
        eqBypassed = ! eq.hpLpOn && ! eq.on;
    }

    const bool layer = off || eqBypassed;
    // A layer fades shadow, surface and text as one picture; separate alphas would let the
    // overlaps show through. It must be closed under the same condition, before the focus outline
    // and the power lamp, which keep full strength.
    if (layer)
        g.beginTransparencyLayer (off ? 0.32f : 0.45f);
    paintCard (g, s.cardRect);
    if (shown)
        paintCard (g, s.fxCardRect);

    // The clamp keeps the lookup inside the table of names, whatever kind the section holds.
    const auto& shortName = CQ7Choices::fxSlotShort[juce::jlimit (0, CQ7Choices::fxSlotShort.size() - 1, s.fxKind)];
    drawBadgeAndTitle (g, s.badgeRect, s.titleRect, s.fxSlot, shortName.toUpperCase(), kerned (CQ7Fonts::bold (17.0f)),
                       juce::Justification::centred, 0.8f, focused);
    if (shown)
        drawBadgeAndTitle (g, s.cardBadgeRect, s.cardTitleRect, s.fxSlot, s.title.toUpperCase(),
                           kerned (CQ7Fonts::bold (11.5f)), juce::Justification::centredLeft, 1.0f, focused);

    // The index comes from the address, so s must refer to an element of sections and not to a
    // copy. It is compared with the section index that mouseMove stored.
    const int index = (int) (&s - sections.data());
    if (hasArea (s.kindRect))
    {
        const auto c = s.kindRect.toFloat().getCentre();
        juce::Path tri;
        tri.addTriangle (c.x - 4.0f, c.y - 2.0f, c.x + 4.0f, c.y - 2.0f, c.x, c.y + 3.0f);
        g.setColour (juce::Colour (fxHoverKindBox == index ? 0xf2f3f6f9 : 0x8cf3f6f9));
        g.fillPath (tri);
    }
    g.setFont (kerned (CQ7Fonts::bold (11.5f)));
    g.setColour (juce::Colour (fxHoverRemove == index ? 0xf2f3f6f9 : 0x66f3f6f9));
    g.drawText ("x", s.removeRect, juce::Justification::centred, true);
    if (layer)
        g.endTransparencyLayer();

    if (focused)
    {
        g.setColour (juce::Colour (0xb29ccbf0));
        g.drawRoundedRectangle (hairline (s.cardRect), 5.0f, 1.0f);
        if (shown)
        {
            g.setColour (juce::Colour (0xd99ccbf0));
            g.drawRoundedRectangle (hairline (s.fxCardRect), 10.0f, 1.5f);
        }
    }

    if (hasArea (s.powerRect))
    {
        const auto c = s.powerRect.toFloat().getCentre();
        if (off)
        {
            g.setColour (juce::Colour (kDarkFill));
            g.fillEllipse (c.x - 4.0f, c.y - 4.0f, 8.0f, 8.0f);
            g.setColour (juce::Colour (kFaintLine));
            g.drawEllipse (c.x - 3.5f, c.y - 3.5f, 7.0f, 7.0f, 1.0f);
        }
        else
        {
            // The glow fades to nothing at 10.4 pixels, the radius of the circle it fills, so no
            // edge is visible.
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x739ccbf0), c, juce::Colour (0x009ccbf0),
                                                     c.translated (10.4f, 0.0f), true));
            g.fillEllipse (c.x - 10.4f, c.y - 10.4f, 20.8f, 20.8f);
            g.setColour (juce::Colour (kAccent));
            g.fillEllipse (c.x - 4.0f, c.y - 4.0f, 8.0f, 8.0f);
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x8c));
            g.fillEllipse (c.x - 2.4f, c.y - 2.4f, 3.2f, 3.2f);
        }
    }
}

void AdvancedPanel::paintFxScrollZone (juce::Graphics& g, Rect zone, int section, int direction)
{
    if (! hasArea (zone))
        return;
    const bool target = section >= 0;
    const bool hovered = target && fxHoverScroll == direction;
    if (target)
    {
        paintCard (g, zone);
    }
    else
    {
        // With nowhere to scroll, the zone keeps its place as a faint outline with a pale arrow
        // and gets no label.
        g.setColour (juce::Colour (kFaintLine));
        g.drawRoundedRectangle (hairline (zone), 6.0f, 1.0f);
    }
    const auto c = zone.toFloat().getCentre();
    const float cx = (float) zone.getX() + (float) zone.getWidth() / 2.0f;
    const float cy = (float) zone.getY() + (float) zone.getHeight() / 2.0f;
    juce::ignoreUnused (c);
    g.setColour (juce::Colour (! target ? 0x2ef3f6f9 : hovered ? 0xf2f3f6f9 : 0x99f3f6f9));
    strokeChevron (g, cx, cy, 3.5f * (float) direction, 7.0f, 2.0f);
    if (! target)
        return;

    const auto& s = sections[(size_t) section];
    const auto& shortName = CQ7Choices::fxSlotShort[juce::jlimit (0, CQ7Choices::fxSlotShort.size() - 1, s.fxKind)];
    const auto label = juce::String (s.fxSlot + 1) + "  " + shortName.toUpperCase();
    // The label is laid out flat and then turned, so its length runs along the zone's height. A
    // zone 300 high gives 126, which after the turn fills the upper half with 12 pixels free above
    // it and 12 before the arrow's centre.
    const float length = (float) zone.getHeight() / 2.0f - 24.0f;
    const juce::Point<float> pivot (cx, cy - 12.0f - length / 2.0f);
    const juce::Rectangle<float> box (cx - length / 2.0f, pivot.y - (float) zone.getWidth() / 2.0f, length,
                                      (float) zone.getWidth());
    // Restores the transform on leaving the method, so whatever is painted next is not rotated.
    juce::Graphics::ScopedSaveState saved (g);
    // A quarter turn about the label's own centre: clockwise on the right, where it reads
    // downwards, and anticlockwise on the left, where it reads upwards.
    g.addTransform (
        juce::AffineTransform::rotation (juce::MathConstants<float>::halfPi * (float) direction, pivot.x, pivot.y));
    g.setFont (CQ7Fonts::bold (9.5f));
    g.setColour (juce::Colour (hovered ? 0xe6f3f6f9 : 0x8cf3f6f9));
    g.drawText (label, box, juce::Justification::centred, false);
}

void AdvancedPanel::paintFxPage (juce::Graphics& g)
{
    if (hasArea (fxStrip))
    {
        const auto area = hairline (fxStrip);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d0f12), area.getCentreX(), area.getY(),
                                                 juce::Colour (0xff191c21), area.getCentreX(), area.getBottom(),
                                                 false));
        g.fillRoundedRectangle (area, 10.0f);
        CQ7Neu::drawInset (g, area, 10.0f, 3.0f, 7.0f, juce::Colour (0xbf000000), 1.0f);
        if (area.getWidth() > 3.0f)
        {
            // The line lies 24 pixels down, at the lower edge of the header text.
            g.setColour (juce::Colour (0x75000000));
            g.fillRect (juce::Rectangle<float> (area.getX() + 1.0f, (float) fxStrip.getY() + 24.0f,
                                                area.getWidth() - 3.0f, 1.0f));
        }
    }

    // Counted from the model, not from the cards, so it follows the chain itself. The 8 in the
    // text below is fixed and has to agree with kRows.
    int occupied = 0;
    if (fxChain != nullptr)
        for (int row = 0; row < FxChainModel::kRows; ++row)
            occupied += fxChain->kindAt (row) != 0 ? 1 : 0;
    g.setFont (kerned (CQ7Fonts::bold (11.5f)));
    g.setColour (juce::Colour (kText));
    g.drawText ("FX CHAIN", fxStripHeader, juce::Justification::centredLeft, true);
    g.setFont (CQ7Fonts::body (10.5f));
    g.setColour (juce::Colour (kSecondaryText));
    g.drawText (juce::String (occupied) + " / 8 slots", fxStripHeader, juce::Justification::centredRight, true);

    const auto cards = collectActive();
    // A position in this list, hence the comparison with j and not with a slot.
    const int focused = fxFocusedIndex (cards);
    for (size_t j = 0; j < cards.size(); ++j)
        paintFxCardAndNode (g, sections[(size_t) cards[j]], (int) j == focused);

    // Links are drawn after all the cards, so no card's shadow covers them.
    g.setColour (juce::Colour (0xb2aeb6c1));
    for (const auto* links : { &fxNodeLinks, &fxCardLinks })
        for (const auto& p : *links)
            strokeChevron (g, (float) p.x, (float) p.y, 2.5f, 4.5f, 1.5f);

    if (hasArea (fxWindowMark))
    {
        const auto m = fxWindowMark.toFloat();
        juce::Path bracket;
        // Three sides only: the bracket is open at the top, towards the nodes it marks.
        bracket.startNewSubPath (m.getX() + 0.5f, m.getY());
        bracket.lineTo (m.getX() + 0.5f, m.getBottom() - 0.5f);
        bracket.lineTo (m.getRight() - 0.5f, m.getBottom() - 0.5f);
        bracket.lineTo (m.getRight() - 0.5f, m.getY());
        g.setColour (juce::Colour (0xd99ccbf0));
        g.strokePath (bracket, juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    if (hasArea (fxAddTile))
    {
        // The value mouseMove stores while the pointer is over the add tile.
        const bool hovered = fxHoverRemove == -2;
        const auto a = fxAddTile.toFloat().reduced (1.0f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (a, 6.0f);
        const float dashes[] = { 4.0f, 3.0f };
        // The dashes, 4 pixels drawn and 3 skipped, come back as closed shapes, which is why the
        // result is filled and not stroked.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (juce::Colour (hovered ? 0xe6aeb6c1 : 0x80aeb6c1));
        g.fillPath (dashed);
        g.setColour (juce::Colour (hovered ? 0xf2f3f6f9 : 0x99f3f6f9));
        // Splits the tile so that the plus rests on the dividing line and the words hang from it,
        // which keeps them together at any size. A tile of 80 has 78 inside, about 45 above the
        // line and 33 below.
        const float lower = a.getHeight() * 0.42f;
        g.setFont (kerned (CQ7Fonts::bold (17.0f)));
        g.drawText ("+", a.withHeight (a.getHeight() - lower), juce::Justification::centredBottom, true);
        g.setFont (kerned (CQ7Fonts::bold (11.5f)));
        g.drawText ("ADD FX", a.withTrimmedTop (a.getHeight() - lower), juce::Justification::centredTop, true);
    }

    paintFxScrollZone (g, fxScrollLeft, fxScrollLeftSection, -1);
    paintFxScrollZone (g, fxScrollRight, fxScrollRightSection, 1);
}
