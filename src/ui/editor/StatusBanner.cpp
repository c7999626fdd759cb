/*
 * Shows one message at a time with its level's colour and buttons. Showing stores the message and
 * actions, decides which buttons are visible, lays them out and starts a timer tagged with the
 * level. That timer and the close button both end in the same dismissal, which returns the level
 * to None. Layout and painting each work inwards from the right over the visible buttons, so a
 * change to a button's width or gap concerns both.
 */
#include "ui/editor/StatusBanner.h"

#include "ui/controls/CQ7Fonts.h"

#include <algorithm>

namespace
{
constexpr int kButtonGap = 4;
constexpr int kActionWidth = 96;

// The label of a button and whether it shows: only with both a label and something to run.
void present (juce::TextButton& button, const juce::String& label, const std::function<void()>& run)
{
    if (button.getButtonText() != label)
    {
        button.setButtonText (label);
        button.repaint();
    }
    button.setVisible (label.isNotEmpty() && run != nullptr);
}
} // namespace

StatusBanner::StatusBanner()
{
    // The handlers look up the stored function at the click, so a new message needs no new
    // handlers. Calling an empty std::function would throw, hence the checks.
    actionButton.onClick = [this]
    {
        if (action != nullptr)
            action();
    };
    secondButton.onClick = [this]
    {
        if (secondAction != nullptr)
            secondAction();
    };
    closeButton.setTooltip ("Dismiss");
    closeButton.onClick = [this] { dismiss(); };

    // Added without being made visible; a message decides later which of them appear.
    for (auto* button : std::initializer_list<juce::TextButton*> { &actionButton, &secondButton, &closeButton })
        addChildComponent (*button);
    applyClickSetting();
}

StatusBanner::~StatusBanner() = default;

juce::Colour StatusBanner::accentFor (int forLevel)
{
    switch (forLevel)
    {
        case Info:
            return juce::Colour (0xff9ccbf0);
        case Warning:
            return juce::Colour (0xffe6a04c);
        case Error:
            return juce::Colour (0xffe63946);
        default:
            return juce::Colour (0xffaeb6c1);
    }
}

void StatusBanner::show (Level newLevel, const juce::String& newMessage, const juce::String& actionLabel,
                         std::function<void()> newAction, int durationMs, const juce::String& secondLabel,
                         std::function<void()> newSecondAction, const juce::String& secondTooltip)
{
    level = newLevel;
    message = newMessage;
    durationShownMs = durationMs;
    action = std::move (newAction);
    secondAction = std::move (newSecondAction);

    present (actionButton, actionLabel, action);
    present (secondButton, secondLabel, secondAction);
    secondButton.setTooltip (secondTooltip);
    closeButton.setVisible (level != Info);

    setVisible (true);
    applyClickSetting();
    // Called by hand because button visibility may have changed while the banner's size has not,
    // and then no resize would follow.
    resized();
    repaint();

    // Earlier time-outs stay scheduled: each ends whatever shows its level when it fires.
    timeOuts.push_back (std::make_unique<TimeOut> (*this, level, durationMs));
}

StatusBanner::TimeOut::TimeOut (StatusBanner& owner, Level shownLevel, int durationMs)
    : banner (owner), level (shownLevel)
{
    // A duration of zero or less becomes 1 ms, so the message still ends by way of the timer.
    startTimer (juce::jmax (1, durationMs));
}

void StatusBanner::TimeOut::timerCallback()
{
    stopTimer();
    banner.timeOutFired (this); // deletes this
}

void StatusBanner::timeOutFired (TimeOut* timeOut)
{
    // Copied first, because the erase below destroys the time-out that holds it.
    const auto shownLevel = timeOut->level;
    timeOuts.erase (
        std::remove_if (timeOuts.begin(), timeOuts.end(), [timeOut] (const auto& t) { return t.get() == timeOut; }),
        timeOuts.end());
    // Two Info messages of 5000 ms, the second shown 3000 ms after the first: the second ends
    // after 2000 ms. Had it been a Warning, the first timer would leave it alone.
    if (level == shownLevel)
        dismiss();
}

void StatusBanner::dismiss()
{
    level = None;
    message.clear();
    action = nullptr;
    secondAction = nullptr;
    setVisible (false);
    repaint();
}

void StatusBanner::applyClickSetting()
{
    setInterceptsMouseClicks (false, true);
}

void StatusBanner::paint (juce::Graphics& g)
{
    if (level == None)
        return;

    const int w = getWidth();
    const int h = getHeight();
    const auto accent = accentFor (level);

    g.setColour (accent.withAlpha ((juce::uint8) 0x2e));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (accent.withAlpha ((juce::uint8) 0x8c));
    // The half-pixel inset centres the 1 px outline on the edge pixels instead of letting it
    // straddle the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (w - 1, 0), (float) juce::jmax (h - 1, 0), 3.0f, 1.0f);

    // With all three buttons in a 400 x 24 banner the text gets 384 - 24 - 102 - 102 = 156 px and
    // ends at x = 164, before the action button at 176.
    int textWidth = juce::jmax (w - 16, 0);
    const auto takeRoom = [&textWidth] (const juce::Component& button, int gap)
    {
        if (button.isVisible())
            textWidth = juce::jmax (textWidth - (button.getWidth() + gap), 0);
    };
    takeRoom (closeButton, 4);
    takeRoom (secondButton, 6);
    takeRoom (actionButton, 6);

    g.setColour (juce::Colour (0xfff3f6f9));
    g.setFont (CQ7Fonts::body (11.0f));
    g.drawFittedText (message, 8, 0, textWidth, h, juce::Justification::centredLeft, 1, 0.0f);
}

void StatusBanner::resized()
{
    auto area = juce::Rectangle<int> (4, 2, juce::jmax (getWidth() - 8, 0), juce::jmax (getHeight() - 4, 0));
    const int buttonHeight = area.getHeight();

    // Square, as wide as the strip's inner height, unless less width is left.
    if (closeButton.isVisible())
        closeButton.setBounds (area.removeFromRight (juce::jmin (buttonHeight, area.getWidth())));
    if (secondButton.isVisible())
    {
        area.removeFromRight (kButtonGap);
        secondButton.setBounds (area.removeFromRight (kActionWidth));
    }
    if (actionButton.isVisible())
    {
        area.removeFromRight (kButtonGap);
        actionButton.setBounds (area.removeFromRight (kActionWidth));
    }
}
