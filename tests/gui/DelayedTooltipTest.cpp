// The tooltip window with the real pointer of a display: the tip comes only after a rest, and a click
// starts the wait again.

#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/DelayedTooltipWindow.h"

#include "DesktopWindow.h"

#include <gtest/gtest.h>

namespace
{
using CQ7GuiTest::sendMouse;

void rest (int ms)
{
    CQ7GuiTest::pumpUntil ([] { return false; }, ms);
}
} // namespace

TEST (Tooltip, WindowOnTheDisplayWaitsForARestAndAClickRestartsIt)
{
    CQ7LookAndFeel lf;
    juce::Component window;
    window.setLookAndFeel (&lf);
    window.setBounds (60, 60, 300, 200);
    juce::TextButton button ("SYNC");
    button.setTooltip ("Follow the host tempo");
    window.addAndMakeVisible (button);
    button.setBounds (20, 20, 100, 30);

    {
        DelayedTooltipWindow tips (&window);
        EXPECT_EQ (tips.getRestTracker().restDelayMs, 1500);
        EXPECT_FALSE (tips.isOpaque());
        tips.getRestTracker().restDelayMs = 300; // the rule is the same at any length; keep the test short

        ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));
        // Tips go to the application that has the focus.
        ASSERT_TRUE (CQ7GuiTest::focus (button));
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);

        const juce::Point<float> over (60.0f, 35.0f);
        sendMouse (*peer, over, {});
        EXPECT_TRUE (tips.getTipFor (button).isEmpty());
        rest (350);
        sendMouse (*peer, over + juce::Point<float> (5.0f, 0.0f), {});
        EXPECT_EQ (tips.getTipFor (button), "Follow the host tempo");

        // A click: nothing while pressed, and the wait starts again once released.
        sendMouse (*peer, over, juce::ModifierKeys::leftButtonModifier);
        EXPECT_TRUE (tips.getTipFor (button).isEmpty());
        sendMouse (*peer, over, {});
        EXPECT_TRUE (tips.getTipFor (button).isEmpty());
        rest (350);
        EXPECT_EQ (tips.getTipFor (button), "Follow the host tempo");
    }
    window.setLookAndFeel (nullptr);
}
