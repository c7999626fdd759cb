#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <vector>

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

// Item itemIndex (from the top) of the open popup menu, clicked as the display clicks it: the pointer
// rests on it, then presses and releases; true once the menu has closed.
inline bool chooseMenuItem (int itemIndex)
{
    juce::Component* menuWindow = nullptr;
    if (! pumpUntil (
            [&]
            {
                if (auto* modal = juce::Component::getCurrentlyModalComponent())
                    menuWindow = modal;
                return menuWindow != nullptr;
            },
            2000))
        return false;
    std::vector<juce::Component*> items;
    for (auto* c : menuWindow->getChildren())
        if (c->isVisible() && c->getHeight() > 0)
            items.push_back (c);
    std::sort (items.begin(), items.end(), [] (auto* a, auto* b) { return a->getY() < b->getY(); });
    if ((int) items.size() <= itemIndex)
        return false;
    auto* item = items[(size_t) itemIndex];
    auto* menuPeer = menuWindow->getPeer();
    if (menuPeer == nullptr)
        return false;
    const auto centre = item->getLocalBounds().getCentre();
    const auto global = item->localPointToGlobal (centre);
    const auto at = menuPeer->globalToLocal (global.toFloat());
    juce::Desktop::setMousePosition (global);
    sendMouse (*menuPeer, at, {});
    CQ7Test::pumpFor (400);
    // The menu reads the button from the framework's modifier record, which only the display's own
    // events keep.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    sendMouse (*menuPeer, at, juce::ModifierKeys::leftButtonModifier);
    CQ7Test::pumpFor (100);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    sendMouse (*menuPeer, at, {});
    return pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
}
} // namespace CQ7GuiTest
