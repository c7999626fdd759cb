/*
 * Passes the framework's tooltip lookup through a rest tracker, giving it the control, tip,
 * pointer position, current time and last press; what the tracker returns is the tip shown.
 */
#include "ui/controls/DelayedTooltipWindow.h"

DelayedTooltipWindow::DelayedTooltipWindow (juce::Component* parent) : juce::TooltipWindow (parent, 0)
{
    tracker.restDelayMs = 1500;
    setOpaque (false);
}

DelayedTooltipWindow::~DelayedTooltipWindow() = default;

juce::String DelayedTooltipWindow::getTipFor (juce::Component& comp)
{
    const auto tip = juce::TooltipWindow::getTipFor (comp);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    return tracker.update (&comp, tip, mouse.getScreenPosition(), juce::Time::currentTimeMillis(),
                           mouse.getLastMouseDownTime().toMilliseconds());
}
