#pragma once

#include "ui/advanced/AdvancedPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

class CaldrixAudioProcessor;

// The editor area that holds the advanced panel in a vertically scrolling viewport. The panel is as wide
// as the viewport without its scroll bar (at least 200 px) and as high as it needs, never lower than the
// viewport; it is sized again whenever it reports a layout change. Paints nothing itself.
class AdvancedDrawer : public juce::Component
{
public:
    static constexpr int kMinPanelWidth = 200;

    explicit AdvancedDrawer (CaldrixAudioProcessor&);
    ~AdvancedDrawer() override;

    void resized() override;

    AdvancedPanel& getPanel() noexcept { return panel; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    void layoutPanel();

    juce::Viewport viewport;
    AdvancedPanel panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedDrawer)
};
