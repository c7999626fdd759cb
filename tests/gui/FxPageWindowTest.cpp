// The FX page in the real editor on the (virtual) display, at UI scales 100 % and 150 %: the chain strip
// and card window of factory sounds, real clicks on power boxes, scroll zones, the add tile and its
// menu, a real drag of a node, and pictures of every effect card.

#include "AdvancedOnDesktop.h"

#include "params/CQ7IDs.h"
#include "ui/advanced/FxChainModel.h"

#include <gtest/gtest.h>

namespace
{
using Access = AdvancedPanelTest::Access;
using Section = AdvancedPanel::Section;
using Rect = juce::Rectangle<int>;

const int kScales[] = { 100, 150 };

struct FxDesktop : CQ7GuiTest::AdvancedOnDesktop
{
    FxChainModel& model() { return *Access::fxChain (panel()); }

    Section& cardOfSlot (int slot)
    {
        for (auto& s : Access::sections (panel()))
            if (s.fxSlot == slot)
                return s;
        ADD_FAILURE() << "no card for slot " << slot;
        return Access::sections (panel()).front();
    }

    std::vector<int> slotsShown()
    {
        std::vector<int> slots;
        for (const int i : panel().collectActive())
            if (! Access::sections (panel())[(size_t) i].fxCardRect.isEmpty())
                slots.push_back (Access::sections (panel())[(size_t) i].fxSlot);
        return slots;
    }

    // A press and release at a point of the panel; true when the press reached the panel itself.
    bool clickPanel (juce::Point<int> at, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        auto* peer = window->getPeer();
        bool reached = false;
        Hit watch (panel(), reached);
        const auto p = peerPoint (panel(), at.toFloat());
        CQ7GuiTest::sendMouse (*peer, p, button);
        CQ7GuiTest::sendMouse (*peer, p, {});
        CQ7Test::pumpFor (30);
        editor->ticks (2);
        return reached;
    }

    void dragPanel (std::vector<juce::Point<int>> path)
    {
        auto* peer = window->getPeer();
        const auto down = juce::ModifierKeys::leftButtonModifier;
        for (size_t i = 0; i < path.size(); ++i)
        {
            const auto from = path[i], to = i + 1 < path.size() ? path[i + 1] : path[i];
            for (int s = 0; s < 6; ++s)
                CQ7GuiTest::sendMouse (*peer, peerPoint (panel(), (from + (to - from) * s / 6).toFloat()), down);
        }
        CQ7GuiTest::sendMouse (*peer, peerPoint (panel(), path.back().toFloat()), {});
        CQ7Test::pumpFor (30);
        editor->ticks (2);
    }

    juce::Component* openMenuWindow()
    {
        juce::Component* menu = nullptr;
        CQ7GuiTest::pumpUntil (
            [&]
            {
                for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                    if (auto* c = juce::Desktop::getInstance().getComponent (i);
                        c != window.get() && c->isShowing() && dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                        menu = c;
                return menu != nullptr;
            },
            2000);
        return menu;
    }

    // Chooses item n of an open menu window's last `count` children (from the top) with a real click;
    // the window may hold other parts above its items.
    void chooseItem (juce::Component& menuWindow, int n, int count)
    {
        std::vector<juce::Component*> items;
        for (auto* c : menuWindow.getChildren())
            if (c->isVisible() && c->getHeight() > 0)
                items.push_back (c);
        std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
        ASSERT_GE ((int) items.size(), count);
        const auto local = items[items.size() - (size_t) count + (size_t) n]->getBounds().getCentre();
        // A menu opened from a scaled editor is a desktop window of that scale: its peer counts in
        // physical pixels.
        const auto item = local.toFloat() * menuWindow.getDesktopScaleFactor();
        ASSERT_TRUE (CQ7GuiTest::clickOpenMenu (menuWindow, item, menuWindow.localPointToGlobal (local)));
        CQ7Test::pumpFor (100);
        editor->ticks (2);
    }

    void showFxPage (int scale)
    {
        ASSERT_EQ (openPage (scale, 2, AdvancedPanel::fxPage).getCurrentPage(), (int) AdvancedPanel::fxPage);
    }

private:
    struct Hit : juce::MouseListener
    {
        Hit (juce::Component& c, bool& flag) : target (c), reached (flag) { target.addMouseListener (this, false); }
        ~Hit() override { target.removeMouseListener (this); }
        void mouseDown (const juce::MouseEvent& e) override { reached = reached || e.eventComponent == &target; }
        juce::Component& target;
        bool& reached;
    };
};

juce::String tag (const char* name, int scale)
{
    return juce::String (name) + "@" + juce::String (scale) + ".png";
}
} // namespace

TEST (FxPageWindow, EightZeroEightSubChainCardsAndPower)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        FxDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        d.showFxPage (scale);
        auto& panel = d.panel();

        EXPECT_EQ (d.model().signature(), "0,3,5,7,0,0,0,0,");
        const auto active = panel.collectActive();
        ASSERT_EQ (active.size(), 3u);
        EXPECT_EQ (d.slotsShown(), (std::vector<int> { 1, 2, 3 }));
        EXPECT_EQ (Access::fxSelectedSlot (panel), 1);
        // The node row with the add tile is centred on the page.
        const auto first = d.cardOfSlot (1).cardRect, tile = Access::fxAddTile (panel);
        ASSERT_FALSE (tile.isEmpty());
        EXPECT_NEAR ((first.getX() + tile.getRight()) / 2.0, panel.getWidth() / 2.0, 1.0);

        // The Compressor's first knob row sits 142 px below its card's top.
        const auto& comp = d.cardOfSlot (2);
        int top = 1 << 20;
        for (const auto* c : comp.controls)
            top = std::min (top, c->getY());
        EXPECT_EQ (top - comp.fxCardRect.getY(), 142);

        d.picture (tag ("advanced-fx-808-sub", scale));

        // A real click on slot 3's power box dims its six controls only.
        const CQ7Test::UndoSteps steps (d.processor);
        ASSERT_TRUE (d.clickPanel (d.cardOfSlot (2).powerRect.getCentre()));
        EXPECT_FALSE (d.model().onAt (2));
        EXPECT_EQ (steps.count(), 1);
        ASSERT_EQ (d.cardOfSlot (2).controls.size(), 6u);
        for (const auto* c : d.cardOfSlot (2).controls)
            EXPECT_NEAR (c->getAlpha(), 0.32f, 0.003f) << c->paramId;
        for (const int slot : { 1, 3 })
            for (const auto* c : d.cardOfSlot (slot).controls)
                EXPECT_FLOAT_EQ (c->getAlpha(), 1.0f) << c->paramId;
    }
}

TEST (FxPageWindow, WarmTineScrollAndDrag)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        FxDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("Warm Tine EP"));
        d.showFxPage (scale);
        auto& panel = d.panel();
        EXPECT_EQ (d.model().signature(), "4,1,3,7,0,0,0,0,");
        EXPECT_EQ (d.slotsShown(), (std::vector<int> { 0, 1, 2 }));
        d.picture (tag ("advanced-fx-warm-tine", scale));

        // The right zone names the EQ in slot 4; a click on it shows the last three cards, the EQ focused.
        EXPECT_EQ (panel.fxHitTest (Access::fxScrollRight (panel).getCentre()).slot, 3);
        ASSERT_TRUE (d.clickPanel (Access::fxScrollRight (panel).getCentre()));
        EXPECT_EQ (d.slotsShown(), (std::vector<int> { 1, 2, 3 }));
        EXPECT_EQ (Access::fxSelectedSlot (panel), 3);
        EXPECT_EQ (d.model().selectedRow, 3);

        // A node pressed and dragged over the next two moves its effect there, as one undo step.
        const CQ7Test::UndoSteps steps (d.processor);
        d.dragPanel ({ d.cardOfSlot (0).cardRect.getCentre(), d.cardOfSlot (1).cardRect.getCentre(),
                       d.cardOfSlot (2).cardRect.getCentre() });
        EXPECT_EQ (d.model().signature(), "1,3,4,7,0,0,0,0,");
        EXPECT_EQ (steps.count(), 1);
    }
}

TEST (FxPageWindow, AddTileMenuAndCardMenu)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        FxDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        d.showFxPage (scale);
        auto& panel = d.panel();

        ASSERT_TRUE (d.clickPanel (Access::fxAddTile (panel).getCentre()));
        auto* menu = d.openMenuWindow();
        ASSERT_NE (menu, nullptr);
        d.chooseItem (*menu, 1, 8); // "Delay"
        EXPECT_EQ (d.model().signature(), "2,3,5,7,0,0,0,0,");
        EXPECT_EQ (Access::fxSelectedSlot (panel), 0);
        EXPECT_FALSE (d.cardOfSlot (0).fxCardRect.isEmpty());

        // A right-click on a node opens its card menu.
        ASSERT_TRUE (d.clickPanel (d.cardOfSlot (2).cardRect.getCentre(), juce::ModifierKeys::rightButtonModifier));
        auto* cardMenu = d.openMenuWindow();
        ASSERT_NE (cardMenu, nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        CQ7Test::pumpFor (100);
    }
}

TEST (FxPageWindow, AllEightKindsWalkedThroughTheWindow)
{
    for (const int scale : kScales)
    {
        SCOPED_TRACE (scale);
        FxDesktop d;
        ASSERT_TRUE (d.loadFactorySound ("808 Sub"));
        const int part = d.processor.getEditedPart();
        for (int row = 0; row < 8; ++row)
            d.processor.setPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) row], (float) (row + 1));
        d.showFxPage (scale);
        auto& panel = d.panel();
        EXPECT_TRUE (Access::fxAddTile (panel).isEmpty());
        ASSERT_EQ (panel.collectActive().size(), 8u);
        d.panel().setFxSlot (0);
        d.editor->ticks (2);

        const std::vector<std::vector<int>> windows { { 0, 1, 2 }, { 3, 4, 5 }, { 5, 6, 7 } };
        EXPECT_EQ (d.slotsShown(), windows[0]);
        d.picture (tag ("advanced-fx-kinds-1", scale));
        for (int step = 0; step < 3; ++step)
            ASSERT_TRUE (d.clickPanel (Access::fxScrollRight (panel).getCentre()));
        EXPECT_EQ (d.slotsShown(), windows[1]);
        d.picture (tag ("advanced-fx-kinds-2", scale));
        for (int step = 0; step < 2; ++step)
            ASSERT_TRUE (d.clickPanel (Access::fxScrollRight (panel).getCentre()));
        EXPECT_EQ (d.slotsShown(), windows[2]);
        EXPECT_EQ (panel.fxHitTest (Access::fxScrollRight (panel).getCentre()).kind, AdvancedPanel::FxHitKind::None);
        d.picture (tag ("advanced-fx-kinds-3", scale));
    }
}
