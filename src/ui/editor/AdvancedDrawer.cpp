#include "AdvancedDrawer.h"

AdvancedDrawer::AdvancedDrawer (CaldrixAudioProcessor& processor) : panel (processor)
{
    viewport.setViewedComponent (&panel, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    panel.onLayoutChange = [this] { layoutPanel(); };
}

AdvancedDrawer::~AdvancedDrawer()
{
    panel.onLayoutChange = nullptr;
    viewport.setViewedComponent (nullptr, false);
}

void AdvancedDrawer::resized()
{
    viewport.setBounds (2, 0, std::max (getWidth() - 4, 0), std::max (getHeight(), 0));
    layoutPanel();
}

void AdvancedDrawer::layoutPanel()
{
    const int width = std::max (viewport.getWidth() - viewport.getScrollBarThickness(), kMinPanelWidth);
    // A first pass at the new width lets the panel lay itself out before it says how high it needs to be.
    panel.setBounds (panel.getX(), panel.getY(), width, 100);
    const int required = panel.getRequiredHeight();
    panel.setBounds (panel.getX(), panel.getY(), width, std::max (required, viewport.getHeight()));
}
