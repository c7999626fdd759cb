#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AdvancedPanel;

// The panel's page tabs on their dark track. The editor re-parents the strip into its header; a click
// shows the page, which the panel keeps in the processor so that the next editor opens on it.
class AdvancedTabStrip : public juce::Component
{
public:
    static constexpr int kTabWidth = 56;
    static constexpr int kTabHeight = 22;
    static constexpr int kTabGap = 4;

    explicit AdvancedTabStrip (AdvancedPanel&);
    ~AdvancedTabStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Each tab is on exactly when its page is the panel's current page; no click is sent.
    void refreshSelection();

    int getNumTabs() const noexcept { return buttons.size(); }
    juce::TextButton* getTab (int index) const noexcept { return buttons[index]; }

private:
    AdvancedPanel& panel;
    juce::OwnedArray<PopupSafeMouse<juce::TextButton>> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedTabStrip)
};
