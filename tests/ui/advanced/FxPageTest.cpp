/*
 * Checks the effects page of the advanced panel from layout to pixels: the flow of chain nodes and
 * cards, hit testing, clicks, menus, dragging, undo and dimming. Each test writes a chain into a
 * real processor, lets the panel build its cards from that patch, and then sends mouse events or
 * paints to a canvas. Results are read back from the chain model, the panel's private state and
 * the undo history. Slots number the places in the chain, while cards number the sections built
 * for occupied slots, so the two differ as soon as a slot is empty.
 */
#include "FxChainSetup.h"
#include "PanelRig.h"

#include "support/MenuText.h"
#include "support/MouseEvents.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/PaintProbe.h"

#include <gtest/gtest.h>

namespace
{
using Access = AdvancedPanelTest::Access;
using Rect = juce::Rectangle<int>;
using Hit = AdvancedPanel::FxHitKind;

// A panel on the FX page over a chain of the given kinds.
struct FxRig : CQ7Test::PanelRig
{
    // The chain is written to the processor first; the page is then selected and refreshed so that
    // the cards are built from the new patch and not from the one the panel started with.
    explicit FxRig (std::array<int, 8> kinds,
                    std::array<bool, 8> on = { true, true, true, true, true, true, true, true })
    {
        FxChainSetup::write (*processor, kinds, on);
        panel->setPage (AdvancedPanel::fxPage);
        panel->refreshFromPatch();
    }

    FxChainModel& model() { return *Access::fxChain (*panel); }

    std::vector<int> cards() const { return panel->collectActive(); }

    // Looks a section up by its slot and returns a reference into the panel's list. Fetch it again
    // after an edit that can rebuild the cards, as the tests do after a power click or a swap.
    AdvancedPanel::Section& cardOfSlot (int slot)
    {
        for (auto& s : sections())
            if (s.fxSlot == slot)
                return s;
        // Asking for a slot without a card is a mistake in the test. Debug builds stop here; the
        // first section is returned so that the reference is still valid.
        jassertfalse;
        return sections().front();
    }

    // Presses and releases at the same point, so the panel sees a click and no drag. The rectangle
    // is taken by value and stays put even if the press rebuilds the cards it came from.
    void press (Rect r, juce::ModifierKeys mods = CQ7Test::leftButton)
    {
        const auto p = r.getCentre().toFloat();
        panel->mouseDown (CQ7Test::mouseEvent (*panel, p, mods));
        panel->mouseUp (CQ7Test::mouseEvent (*panel, p, {}));
    }
};

// What the menus opened: the model's own and the parameter menus.
struct MenuLog
{
    std::vector<FxChainModel::MenuKind> model;
    std::vector<juce::String> param;
    std::vector<juce::PopupMenu> paramMenus;

    MenuLog()
    {
        // The sinks are global and hold a pointer to this object, so there should be one log at a
        // time. The callback for a chosen item is dropped: the menu is recorded but nothing is
        // picked from it.
        FxChainModel::menuSinkForTests() = [this] (FxChainModel::MenuKind k, const juce::PopupMenu&,
                                                   std::function<void (int)>) { model.push_back (k); };
        CQ7ParamMenu::globalSinkForTests() = [this] (const juce::String& id, const juce::PopupMenu& m)
        {
            param.push_back (id);
            // The menu is copied because a test searches it for items after the click has
            // returned.
            paramMenus.push_back (m);
        };
    }
    ~MenuLog()
    {
        // Removes the sinks before the lists they write to are gone; a later menu would otherwise
        // write into a dead object.
        FxChainModel::menuSinkForTests() = nullptr;
        CQ7ParamMenu::globalSinkForTests() = nullptr;
    }
    void clear()
    {
        model.clear();
        param.clear();
        paramMenus.clear();
    }
};
} // namespace

TEST (AdvFxFlow, TheWorkedGeometryAtAThousandPixels)
{
    FxRig rig ({ 1, 2, 3, 4, 5, 0, 0, 0 });
    // Nodes are 80 wide with a gap of 12. Five nodes and the add tile take 6 x 92 - 12 = 540, so
    // the row starts at (1000 - 540) / 2 = 230.
    const auto flow = rig.panel->computeFxFlow (rig.cards(), 1000);
    EXPECT_EQ (flow.nodeSize, 80);
    EXPECT_EQ (flow.cardWidth, 304);
    ASSERT_EQ (flow.nodes.size(), 5u);
    EXPECT_EQ (flow.nodes[0], Rect (230, 34, 80, 80));
    EXPECT_EQ (flow.addTile, Rect (230 + 5 * 92, 34, 80, 80));
    EXPECT_EQ (flow.nodeLinks.size(), 4u);
    // A link sits in the middle of the gap, 6 before the next node at 322, and at half the node's
    // height: 34 + 40 = 74.
    EXPECT_EQ (flow.nodeLinks[0], juce::Point<int> (230 + 92 - 6, 74));
    EXPECT_EQ (flow.height, 124 + 10 + 429);
    EXPECT_EQ (rig.panel->getRequiredHeight(), flow.height + 20);

    // The window keeps its start while the focused card stays in it and moves the least otherwise.
    struct Window
    {
        int focused, start, first, left, right;
    };
    // The numbers are focus, old start, new start and the two scroll targets. With focus 4 and
    // start 0 the window of three must move to cards 2 to 4; the left target is card 1 and there
    // is none on the right, hence -1.
    for (const auto& w :
         { Window { 4, 0, 2, 1, -1 }, Window { 1, 2, 1, 0, 4 }, Window { 2, 1, 1, 0, 4 }, Window { 0, 2, 0, -1, 3 } })
    {
        SCOPED_TRACE (juce::String (w.focused) + " from " + juce::String (w.start));
        Access::fxSelectedSlot (*rig.panel) = w.focused; // slots 0..4 are cards 0..4
        // The old start is put in by hand because the result depends on it: the layout moves the
        // window from where it was.
        Access::fxFirstCard (*rig.panel) = w.start;
        const auto f = rig.panel->computeFxFlow (rig.cards(), 1000);
        EXPECT_EQ (f.firstCard, w.first);
        EXPECT_EQ (f.visibleCards, 3);
        EXPECT_EQ (f.scrollLeftTo, w.left);
        EXPECT_EQ (f.scrollRightTo, w.right);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (f.cards[(size_t) i].isEmpty(), i < w.first || i > w.first + 2) << i;
        // The mark runs under the three nodes in view: two steps of 92 and one node of 80, 264 in
        // all, placed 3 below the nodes' lower edge at 114.
        EXPECT_EQ (f.windowMark, Rect (f.nodes[(size_t) w.first].getX(), 117, 2 * 92 + 80, 5));
    }

    // Widths too small for the row must still give sizes of at least 1, so that no rectangle
    // becomes empty or negative by arithmetic.
    const auto narrow = rig.panel->computeFxFlow (rig.cards(), 111);
    EXPECT_EQ (narrow.nodeSize, 1);
    EXPECT_EQ (rig.panel->computeFxFlow (rig.cards(), 90).cardWidth, 1);
    EXPECT_EQ (rig.panel->computeFxFlow (rig.cards(), 91).cardWidth, 1);
}

TEST (AdvFxFlow, AFullChainAndAnEmptyOne)
{
    FxRig full ({ 1, 2, 3, 4, 5, 6, 7, 8 });
    const auto flow = full.panel->computeFxFlow (full.cards(), 1000);
    // With all eight slots taken there is nothing to add, so the tile is empty and takes no room:
    // the row is 8 x 92 - 12 = 724 wide and starts at 138.
    EXPECT_TRUE (flow.addTile.isEmpty());
    ASSERT_EQ (flow.nodes.size(), 8u);
    EXPECT_EQ (flow.nodes[0].getX(), (1000 - 8 * 92 + 12) / 2);
    EXPECT_EQ (full.panel->getRequiredHeight(), flow.height + 20);

    FxRig none ({ 0, 0, 0, 0, 0, 0, 0, 0 });
    const auto empty = none.panel->computeFxFlow (none.cards(), 1000);
    // Without cards there is no window to start, which -1 stands for, and the height is that of
    // the node row alone. The add tile is centred by itself at x = 460.
    EXPECT_EQ (empty.firstCard, -1);
    EXPECT_EQ (empty.height, 124);
    EXPECT_EQ (empty.addTile, Rect ((1000 - 92 + 12) / 2, 34, 80, 80));
    EXPECT_EQ (none.panel->getRequiredHeight(), 124 + 20);
}

TEST (AdvFxPage, HitTestEdgesAndClickRouting)
{
    // Slot 0 is left empty on purpose: the first card belongs to slot 1, so code that mixes up
    // slot and card numbers fails here.
    FxRig rig ({ 0, 2, 3, 7, 0, 0, 0, 0 });
    auto& node = rig.cardOfSlot (1);
    struct Edge
    {
        juce::Point<int> p;
        Hit kind;
    };
    const auto r = node.removeRect;
    for (const auto& e :
         { Edge { r.getTopLeft(), Hit::Remove }, Edge { { r.getRight() - 1, r.getBottom() - 1 }, Hit::Remove },
           Edge { { r.getRight(), r.getY() + 2 }, Hit::Grip }, Edge { node.powerRect.getTopLeft(), Hit::Power },
           Edge { node.kindRect.getTopLeft(), Hit::Kind }, Edge { node.cardRect.getTopLeft(), Hit::Grip },
           Edge { { node.cardRect.getRight(), node.cardRect.getY() + 40 }, Hit::None },
           Edge { { node.cardRect.getX() + 40, node.cardRect.getBottom() }, Hit::None },
           Edge { Access::fxAddTile (*rig.panel).getTopLeft(), Hit::Add } })
    {
        SCOPED_TRACE (e.p.toString());
        const auto hit = rig.panel->fxHitTest (e.p);
        EXPECT_EQ (hit.kind, e.kind);
        // The slot is compared for hits on the node alone; a miss and the add tile belong to no
        // slot.
        if (e.kind != Hit::None && e.kind != Hit::Add)
            EXPECT_EQ (hit.slot, 1);
    }

    // Popup clicks (right button or ctrl-click alike) and the add tile with any button.
    MenuLog log;
    for (const auto mods : { CQ7Test::rightButton, CQ7Test::ctrlClick })
    {
        log.clear();
        rig.press (node.powerRect, mods);
        ASSERT_EQ (log.param.size(), 1u);
        // Parameter names count slots from 1, so slot 1 in the code is fxSlot2On.
        EXPECT_EQ (log.param[0], "fxSlot2On");
        EXPECT_NE (CQ7Test::findItem (log.paramMenus[0], "Reset to default"), nullptr);
        rig.press (node.cardRect.withTrimmedTop (30).withTrimmedBottom (30), mods);
        rig.press (rig.cardOfSlot (3).fxCardRect, mods);
        // The press on empty ground must leave no entry, which the exact list below proves: two
        // card menus, from the node and from the card, and then the add menu.
        rig.press ({ 2, 2, 4, 4 }, mods); // empty area
        rig.press (Access::fxAddTile (*rig.panel), mods);
        EXPECT_EQ (log.model,
                   (std::vector<FxChainModel::MenuKind> { FxChainModel::MenuKind::card, FxChainModel::MenuKind::card,
                                                          FxChainModel::MenuKind::add }));
        // Still the single entry from the power button: the later presses opened no parameter
        // menu.
        EXPECT_EQ (log.param.size(), 1u);
    }
    log.clear();
    rig.press (Access::fxAddTile (*rig.panel));
    EXPECT_EQ (log.model, std::vector<FxChainModel::MenuKind> { FxChainModel::MenuKind::add });

    // The pointing hand over what reacts, the normal cursor elsewhere.
    rig.panel->mouseMove (CQ7Test::mouseEvent (*rig.panel, node.kindRect.getCentre().toFloat(), {}));
    EXPECT_EQ (rig.panel->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    // The hover is kept as a section index and not as a slot, so it is compared with the first
    // entry of cards.
    EXPECT_EQ (Access::fxHoverKindBox (*rig.panel), rig.cards()[0]);
    // Leaving must clear both the cursor and the remembered section, or the kind box would stay
    // lit.
    rig.panel->mouseMove (CQ7Test::mouseEvent (*rig.panel, { 2.0f, 2.0f }, {}));
    EXPECT_EQ (rig.panel->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
    EXPECT_EQ (Access::fxHoverKindBox (*rig.panel), -1);
}

TEST (AdvFxPage, DraggingANodeIsOneUndoStep)
{
    // The gap at slot 1 lies outside the dragged range and has to be there unchanged afterwards.
    FxRig rig ({ 1, 0, 2, 3, 4, 0, 0, 0 });
    const auto start = FxChainSetup::read (rig.model());
    CQ7Test::UndoSteps steps (*rig.processor);

    // Looks the position up at each call, so every event uses the layout as it is after the swap
    // before it.
    const auto at = [&] (int slot) { return rig.cardOfSlot (slot).cardRect.getCentre().toFloat(); };
    rig.panel->mouseDown (CQ7Test::mouseEvent (*rig.panel, at (2), CQ7Test::leftButton));
    // Each node passed is a swap: the kinds 2, 3, 4 in slots 2 to 4 become 3, 2, 4 and then 3, 4,
    // 2.
    rig.panel->mouseDrag (CQ7Test::mouseEvent (*rig.panel, at (3), CQ7Test::leftButton));
    rig.panel->mouseDrag (CQ7Test::mouseEvent (*rig.panel, at (4), CQ7Test::leftButton));
    rig.panel->mouseUp (CQ7Test::mouseEvent (*rig.panel, at (4), {}));

    const auto after = FxChainSetup::read (rig.model());
    EXPECT_EQ (after.kinds, (std::array<int, 8> { 1, 0, 3, 4, 2, 0, 0, 0 }));
    // The settings travel with their effect: what was in slot 2 is now in slot 4, and the other
    // two have moved down by one.
    EXPECT_EQ (after.frames[4], start.frames[2]);
    EXPECT_EQ (after.frames[2], start.frames[3]);
    EXPECT_EQ (after.frames[3], start.frames[4]);
    EXPECT_EQ (rig.model().selectedRow, 4);
    // Two swaps were made, yet one undo has to bring back the whole chain, frames included.
    EXPECT_EQ (steps.count(), 1);
    rig.processor->undo();
    EXPECT_TRUE (FxChainSetup::read (rig.model()) == start);

    // A press and release on a node only selects it.
    rig.panel->refreshFromPatch();
    CQ7Test::UndoSteps none (*rig.processor);
    rig.press (rig.cardOfSlot (3).cardRect);
    EXPECT_EQ (rig.model().selectedRow, 3);
    EXPECT_EQ (Access::fxSelectedSlot (*rig.panel), 3);
    EXPECT_EQ (none.count(), 0);
}

TEST (AdvFxPage, ScrollZonesAndCardClicks)
{
    FxRig rig ({ 1, 2, 3, 4, 5, 0, 0, 0 });
    rig.panel->setFxSlot (1);
    Access::fxFirstCard (*rig.panel) = 1;
    // The start of the window was changed directly, so the layout is run again to place the cards.
    // Cards 1 to 3 are in view with the focus on 1.
    rig.panel->resized();
    ASSERT_FALSE (rig.cardOfSlot (1).fxCardRect.isEmpty());
    ASSERT_FALSE (rig.cardOfSlot (3).fxCardRect.isEmpty());

    // The target is card 4, the first one right of the window. It takes the focus, the window
    // becomes cards 2 to 4, and card 1 loses its rectangle.
    rig.press (Access::fxScrollRight (*rig.panel));
    EXPECT_EQ (Access::fxFirstCard (*rig.panel), 2);
    EXPECT_EQ (rig.model().selectedRow, 4);
    EXPECT_EQ (Access::fxSelectedSlot (*rig.panel), 4);
    EXPECT_TRUE (rig.cardOfSlot (1).fxCardRect.isEmpty());

    // The right zone has no target now: no hit, nothing moves.
    EXPECT_EQ (rig.panel->fxHitTest (Access::fxScrollRight (*rig.panel).getCentre()).kind, Hit::None);

    // The focused card's body does nothing; another visible card takes the focus.
    rig.press (rig.cardOfSlot (4).fxCardRect.withTrimmedTop (150));
    EXPECT_EQ (rig.model().selectedRow, 4);
    rig.press (rig.cardOfSlot (3).fxCardRect.withTrimmedTop (150));
    EXPECT_EQ (rig.model().selectedRow, 3);

    // Three cards fill the window exactly, so neither side has anything to scroll to and a press
    // there leaves the start at 0.
    FxRig three ({ 1, 2, 3, 0, 0, 0, 0, 0 });
    EXPECT_EQ (three.panel->fxHitTest (Access::fxScrollLeft (*three.panel).getCentre()).kind, Hit::None);
    EXPECT_EQ (three.panel->fxHitTest (Access::fxScrollRight (*three.panel).getCentre()).kind, Hit::None);
    three.press (Access::fxScrollRight (*three.panel));
    EXPECT_EQ (Access::fxFirstCard (*three.panel), 0);
}

TEST (AdvFxPage, PowerDimsTheSlotsControlsAndEditsCloseOnTeardown)
{
    FxRig rig ({ 1, 3, 7, 0, 0, 0, 0, 0 });
    auto power = rig.cardOfSlot (1).powerRect;
    CQ7Test::UndoSteps steps (*rig.processor);
    rig.press (power);
    EXPECT_FALSE (rig.model().onAt (1));
    // The click is one undo step, and switching back on adds a second one instead of joining the
    // first.
    EXPECT_EQ (steps.count(), 1);
    for (auto* c : rig.cardOfSlot (1).controls)
    {
        EXPECT_TRUE (c->powerDimmed);
        // JUCE keeps a component's alpha in 255 steps, so 0.32 does not come back exactly; the
        // tolerance is less than one step.
        EXPECT_NEAR (c->getAlpha(), 0.32f, 0.003f);
    }
    // The neighbour's controls are checked too, since dimming must stay within the slot that was
    // switched off.
    for (auto* c : rig.cardOfSlot (0).controls)
        EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);
    rig.press (rig.cardOfSlot (1).powerRect);
    EXPECT_TRUE (rig.model().onAt (1));
    EXPECT_EQ (steps.count(), 2);
    for (auto* c : rig.cardOfSlot (1).controls)
        EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f);

    // A rebuild forgets the hover.
    Access::fxHoverRemove (*rig.panel) = 3;
    Access::fxHoverKindBox (*rig.panel) = 3;
    Access::rebuildFxCards (*rig.panel);
    EXPECT_EQ (Access::fxHoverRemove (*rig.panel), -1);
    EXPECT_EQ (Access::fxHoverKindBox (*rig.panel), -1);

    // The panel goes during a node drag: the swaps made so far are one undo step.
    {
        FxRig drag ({ 1, 2, 3, 0, 0, 0, 0, 0 });
        const auto start = FxChainSetup::read (drag.model());
        CQ7Test::UndoSteps dragSteps (*drag.processor);
        const auto at = [&] (int slot) { return drag.cardOfSlot (slot).cardRect.getCentre().toFloat(); };
        drag.panel->mouseDown (CQ7Test::mouseEvent (*drag.panel, at (0), CQ7Test::leftButton));
        drag.panel->mouseDrag (CQ7Test::mouseEvent (*drag.panel, at (1), CQ7Test::leftButton));
        // The panel is destroyed with the button still down and no mouseUp sent, so closing the
        // edit falls to its teardown.
        drag.panel.reset();
        EXPECT_EQ (dragSteps.count(), 1);
        // A later edit must be a step of its own. The first undo takes back the cutoff and the
        // second the swap; had the drag been left open, the two could run together.
        drag.processor->setPatchValue (drag.processor->getEditedPart(), "filterCutoff", 1234.0f);
        drag.processor->undo();
        drag.processor->undo();
        // The panel's model went with the panel, so the chain is read through a new one on the
        // same processor.
        FxChainModel probe (*drag.processor);
        EXPECT_TRUE (FxChainSetup::read (probe) == start);
    }
}

TEST (AdvFxPage, SwitchedOffSlotsPaintUnderALayer)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        FxRig rig ({ 1, 3, 0, 0, 0, 0, 0, 0 }, { true, false, true, true, true, true, true, true });
        // The focus goes to the slot that is off, so one card shows both the dimming and the
        // outline that must not be dimmed.
        rig.panel->setFxSlot (1);
        const auto& off = rig.cardOfSlot (1);
        const auto& on = rig.cardOfSlot (0);
        PaintProbe::Canvas canvas (rig.panel->getWidth(), rig.panel->getRequiredHeight(), scale);
        rig.panel->paint (canvas.g);

        // The node's short name is drawn fainter on the off slot.
        const auto brightest = [&] (Rect r)
        {
            float best = 0.0f;
            // Text covers few pixels, so the brightest one in the rectangle is taken instead of an
            // average. The half pixel offset reads at pixel centres.
            for (int y = r.getY(); y < r.getBottom(); ++y)
                for (int x = r.getX(); x < r.getRight(); ++x)
                    best = std::max (best, canvas.at ((float) x + 0.5f, (float) y + 0.5f).getBrightness());
            return best;
        };
        EXPECT_LT (brightest (off.titleRect), brightest (on.titleRect) * 0.6f);
        // The focus outline and the LED stay at full strength.
        const auto led = off.powerRect.getCentre();
        EXPECT_TRUE (PaintProbe::isDark (canvas.at ((float) led.x, (float) led.y)));
        // Half a pixel below the card's top edge, in the middle of its width, is where the outline
        // runs.
        const auto outline = canvas.at ((float) off.fxCardRect.getCentreX(), (float) off.fxCardRect.getY() + 0.5f);
        EXPECT_GT (outline.getFloatBlue(), 0.5f) << outline.toString();
        const auto onLed = on.powerRect.getCentre();
        EXPECT_GT (canvas.at ((float) onLed.x, (float) onLed.y).getFloatBlue(), 0.7f);
    }

    // An EQ with both switches off is drawn at 0.45, still brighter than an off slot.
    FxRig eq ({ 7, 7, 0, 0, 0, 0, 0, 0 }, { true, false, true, true, true, true, true, true });
    const int part = eq.processor->getEditedPart();
    eq.processor->setPatchValue (part, FxChainSetup::frameId (0, 0), 0.0f);
    eq.processor->setPatchValue (part, FxChainSetup::frameId (0, 5), 0.0f);
    // The focus is asked for on the empty slot 2, and not on either of the cards being compared.
    eq.panel->setFxSlot (2);
    PaintProbe::Canvas canvas (eq.panel->getWidth(), eq.panel->getRequiredHeight(), 1.0f);
    eq.panel->paint (canvas.g);
    const auto bypassed = eq.cardOfSlot (0).titleRect, off = eq.cardOfSlot (1).titleRect;
    const auto peak = [&] (Rect r)
    {
        float best = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                best = std::max (best, canvas.at ((float) x, (float) y).getBrightness());
        return best;
    };
    // The two checks enclose the bypassed title: at least a fifth brighter than the one switched
    // off, but below 0.8 x 0.6 + 0.1 = 0.58, so that it is visibly dimmed as well.
    EXPECT_GT (peak (bypassed), peak (off) * 1.2f);
    EXPECT_LT (peak (bypassed), 0.8f * 0.6f + 0.1f);
}
