#pragma once

#include "ui/controls/PopupSafeMouse.h"
#include "ui/editor/BannerCloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The editor's one-line message strip: one message at a time in a level colour, up to two labelled
// actions and a close button, gone after the caller's duration. It never decides what to say. Its own
// area lets clicks through to what lies below; only its buttons take them. Message thread only.
class StatusBanner : public juce::Component
{
public:
    enum Level
    {
        None = 0, // nothing shown
        Info = 1,
        Warning = 2,
        Error = 3
    };

    StatusBanner();
    ~StatusBanner() override;

    // Replaces what is shown. A button appears only with both its label and its function; the close
    // button with every level but Info. The second button carries secondTooltip (none when empty).
    // After durationMs the message ends, and so does any later message of the same level that
    // replaced it by then.
    void show (Level level, const juce::String& message, const juce::String& actionLabel, std::function<void()> action,
               int durationMs, const juce::String& secondLabel = {}, std::function<void()> secondAction = {},
               const juce::String& secondTooltip = {});

    Level getLevel() const noexcept { return level; }
    const juce::String& getMessage() const noexcept { return message; }
    int getDurationMs() const noexcept { return durationShownMs; } // of the message shown last
    juce::TextButton& getActionButton() noexcept { return actionButton; }
    juce::TextButton& getSecondButton() noexcept { return secondButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    // The level's colour at full alpha (grey for a level callers do not use).
    static juce::Colour accentFor (int level);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    // One message's time-out; owned here, so none outlives the banner.
    class TimeOut : public juce::Timer
    {
    public:
        TimeOut (StatusBanner& owner, Level shownLevel, int durationMs);
        void timerCallback() override;

        StatusBanner& banner;
        const Level level;
    };

    void dismiss();
    void applyClickSetting();
    void timeOutFired (TimeOut* timeOut);

    Level level = None;
    juce::String message;
    int durationShownMs = 0;
    std::function<void()> action;
    std::function<void()> secondAction;
    PopupSafeMouse<juce::TextButton> actionButton;
    PopupSafeMouse<juce::TextButton> secondButton;
    BannerCloseButton closeButton;
    std::vector<std::unique_ptr<TimeOut>> timeOuts;

    JUCE_DECLARE_NON_COPYABLE (StatusBanner)
};
