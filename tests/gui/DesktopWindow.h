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

// A click on an open menu window as the display makes it: the pointer rests on the point (peerPos in the
// window's peer, global on the screen), then presses and releases there. The menu's timer reads the
// display's own button state and may act on the press alone, deleting its window: the release then goes
// where the display sends it, to the window now under the pointer. False when the menu had closed before
// the press.
inline bool clickOpenMenu (juce::Component& menuWindow, juce::Point<float> peerPos, juce::Point<int> global)
{
    juce::Component::SafePointer<juce::Component> menu (&menuWindow);
    const auto menuPeer = [&menu]() -> juce::ComponentPeer* { return menu != nullptr ? menu->getPeer() : nullptr; };
    if (menuPeer() == nullptr)
        return false;
    juce::Desktop::setMousePosition (global);
    sendMouse (*menuPeer(), peerPos, {});
    CQ7Test::pumpFor (400);
    if (menuPeer() == nullptr)
        return false;
    // The menu reads the button from the framework's modifier record, which only the display's own
    // events keep.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    sendMouse (*menuPeer(), peerPos, juce::ModifierKeys::leftButtonModifier);
    CQ7Test::pumpFor (100);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
    auto* peer = menuPeer();
    const bool menuGone = peer == nullptr;
    if (menuGone)
    {
        auto* under = juce::Desktop::getInstance().findComponentAt (global);
        peer = under != nullptr                         ? under->getPeer()
               : juce::ComponentPeer::getNumPeers() > 0 ? juce::ComponentPeer::getPeer (0)
                                                        : nullptr;
    }
    if (peer != nullptr)
        sendMouse (*peer, menuGone ? peer->globalToLocal (global.toFloat()) : peerPos, {});
    return true;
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
    const auto global = item->localPointToGlobal (item->getLocalBounds().getCentre());
    if (! clickOpenMenu (*menuWindow, menuPeer->globalToLocal (global.toFloat()), global))
        return false;
    return pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
}
} // namespace CQ7GuiTest
