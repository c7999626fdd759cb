#pragma once

#include "EditorOnDesktop.h"

#include "online/support/CQ7TestEndpoint.h"
#include "online/support/CallInbox.h"
#include "online/support/StandIn.h"
#include "support/ClockPin.h"
#include "support/WebPageRecorder.h"

namespace CQ7GuiTest
{
// An editor on the display whose processor talks to a clean stand-in service, with the browser
// replaced by a recorder.
struct OnlineOnDesktop : EditorOnDesktop
{
    CQ7Test::StandIn& standIn = CQ7Test::StandIn::get();
    CQ7Test::WebPageRecorder browser;
    // Two days, two and a half hours before the stand-in's weekly reset.
    CQ7Test::WallClockPin clock { 1893792600000 };

    OnlineOnDesktop()
    {
        standIn.reset();
        CQ7TestEndpoint::useTestKey();
        rig.processor->getAccountRecheckTicker().stopTimer();
    }

    CQ7AccountSession& session() { return rig.processor->getAccountSession(); }

    // A real press and release at a logical point of the editor at 100 %, through its window.
    void click (juce::Point<int> logical, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        clickPeer (*editor->getPeer(), logical, 1.0f, button);
    }

    static void clickPeer (juce::ComponentPeer& peer, juce::Point<int> logical, float scale,
                           juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        const auto at = logical.toFloat() * scale;
        sendMouse (peer, at, button);
        sendMouse (peer, at, {});
    }

    // The centre of a child of the editor's dialog, in editor coordinates.
    juce::Point<int> centreOf (juce::Component& c) const
    {
        return editor->getLocalArea (&c, c.getLocalBounds()).getCentre();
    }

    static juce::var requestBody (const juce::var& entry)
    {
        juce::MemoryBlock bytes;
        bytes.loadFromHexString (entry.getProperty ("body_hex", {}).toString());
        return juce::JSON::parse (bytes.toString());
    }

    static juce::String header (const juce::var& entry, const juce::String& name)
    {
        const auto* pairs = entry.getProperty ("headers", {}).getArray();
        for (int i = 0; pairs != nullptr && i < pairs->size(); ++i)
            if ((*pairs)[i][0].toString().equalsIgnoreCase (name))
                return (*pairs)[i][1].toString();
        return {};
    }
};
} // namespace CQ7GuiTest
