/*
 * Each poll either forgets the control or measures how long the pointer has stayed on it, carrying
 * restStartMs from one poll to the next.
 */
#include "ui/controls/TooltipRestTracker.h"

juce::String TooltipRestTracker::update (const void* component, const juce::String& tip, juce::Point<float> screenPos,
                                         juce::int64 nowMs, juce::int64 lastMouseDownMs)
{
    const bool moved = hasLastPos && lastPos.getDistanceFrom (screenPos) > 12.0f;
    lastPos = screenPos;
    hasLastPos = true;

    if (tip.isEmpty())
    {
        lastComponent = nullptr;
        lastTip = {};
        return {};
    }

    juce::int64 start = restStartMs;
    if (component != lastComponent || tip != lastTip || moved)
    {
        lastComponent = component;
        lastTip = tip;
        start = nowMs;
    }

    // A press later than the start wins: start 1000, press 1800, tip from 3300.
    restStartMs = juce::jmax (start, lastMouseDownMs);
    return nowMs - restStartMs >= restDelayMs ? tip : juce::String();
}
