// The drawer: the viewport inset, and the panel's width and height kept in step with it.

#include "ui/editor/AdvancedDrawer.h"

#include "support/EditRig.h"
#include "support/FreshUserSettings.h"

#include <gtest/gtest.h>

TEST (Drawer, ThePanelIsNeverNarrowerThanTwoHundredNorLowerThanTheViewport)
{
    const CQ7Test::FreshUserSettings settings;
    const juce::ScopedJuceInitialiser_GUI gui;
    auto processor = CQ7Test::makeEditProcessor();
    AdvancedDrawer drawer (*processor);
    auto& viewport = drawer.getViewport();
    auto& panel = drawer.getPanel();
    EXPECT_EQ (viewport.getViewedComponent(), &panel);
    EXPECT_FALSE (viewport.isHorizontalScrollBarShown());

    struct Case
    {
        int w, h;
    };
    const Case cases[] = { { 900, 500 }, { 1276, 611 }, { 150, 300 }, { 4, 10 }, { 0, 0 }, { 900, 120 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        drawer.setSize (c.w, c.h);
        EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (2, 0, std::max (c.w - 4, 0), c.h));
        const int width = std::max (viewport.getWidth() - viewport.getScrollBarThickness(), 200);
        EXPECT_EQ (panel.getWidth(), width);
        // As high as the page needs at that width, never lower than the viewport.
        EXPECT_EQ (panel.getHeight(), std::max (panel.getRequiredHeight(), viewport.getHeight()));
    }
    // The last, low drawer holds a page taller than itself: the viewport scrolls it.
    EXPECT_GT (panel.getHeight(), viewport.getHeight());
}

TEST (Drawer, ALayoutChangeOfThePanelSizesItAgain)
{
    const CQ7Test::FreshUserSettings settings;
    const juce::ScopedJuceInitialiser_GUI gui;
    auto processor = CQ7Test::makeEditProcessor();
    AdvancedDrawer drawer (*processor);
    drawer.setSize (800, 400);
    auto& panel = drawer.getPanel();
    panel.setSize (10, 10); // as if the panel had laid itself out anew

    ASSERT_TRUE (panel.onLayoutChange != nullptr);
    panel.onLayoutChange();
    EXPECT_EQ (panel.getWidth(), drawer.getViewport().getWidth() - drawer.getViewport().getScrollBarThickness());
    EXPECT_EQ (panel.getHeight(), std::max (panel.getRequiredHeight(), 400));
}
