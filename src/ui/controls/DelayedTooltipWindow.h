#pragma once

#include "ui/controls/TooltipRestTracker.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's tooltip window: a tip appears only after the pointer has rested on a control for
// restDelayMs (TooltipRestTracker); the framework's own delay is 0. The window is transparent around its
// painted plate.
class DelayedTooltipWindow : public juce::TooltipWindow
{
public:
    explicit DelayedTooltipWindow (juce::Component* parent);
    ~DelayedTooltipWindow() override;

    juce::String getTipFor (juce::Component&) override;

    TooltipRestTracker& getRestTracker() noexcept { return tracker; }

private:
    TooltipRestTracker tracker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayedTooltipWindow)
};
