#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace CQ7GuiTest
{
// Delivers messages and X events until done() holds or timeoutMs passes; returns done().
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    return CQ7Test::pumpUntil (done, timeoutMs);
}

// Puts content on the desktop as a top-level window of its own and waits until the display maps it.
inline bool showOnDesktop (juce::Component& content)
{
    content.setVisible (true);
    content.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
    content.toFront (true);
    return pumpUntil ([&content] { return content.isShowing() && content.getPeer() != nullptr; });
}

// A mouse event as the display would deliver it, at pos in the peer's coordinates.
inline void sendMouse (juce::ComponentPeer& peer, juce::Point<float> pos, juce::ModifierKeys mods)
{
    peer.handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos, mods,
                           juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                           juce::Time::currentTimeMillis());
}

// Gives c the keyboard focus, asking again while the window is still being mapped.
inline bool focus (juce::Component& c)
{
    return pumpUntil (
        [&c]
        {
            if (! c.hasKeyboardFocus (false))
                c.grabKeyboardFocus();
            return c.hasKeyboardFocus (false);
        });
}
} // namespace CQ7GuiTest
