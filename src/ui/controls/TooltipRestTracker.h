#pragma once

#include <juce_graphics/juce_graphics.h>

// Decides when the pointer has rested long enough on a control for its tip to show. It sees one poll at a
// time (the component under the pointer, its tip, the pointer's screen position, the time and the last
// mouse-down) and keeps no other state, so it runs without a display.
class TooltipRestTracker
{
public:
    // The tip to show now, or an empty string while the rest is too short. Another component (compared by
    // address only), a changed tip, a jump of more than 12 px since the previous poll or a mouse press
    // restarts the rest; an empty tip forgets the component.
    juce::String update (const void* component, const juce::String& tip, juce::Point<float> screenPos,
                         juce::int64 nowMs, juce::int64 lastMouseDownMs);

    int restDelayMs = 1500;

private:
    const void* lastComponent = nullptr;
    juce::String lastTip;
    juce::int64 restStartMs = 0;
    juce::Point<float> lastPos;
    bool hasLastPos = false;
};
