#pragma once

#include "ai/PromptKeywordBuilder.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace CQ7PromptInternal
{
// The quiet outlined pill of "Random": no face of its own until hovered or pressed.
class FlatPillButton : public PopupSafeMouse<juce::Button>
{
public:
    explicit FlatPillButton (const juce::String& caption);

protected:
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};
} // namespace CQ7PromptInternal

// The AI prompt box on the advanced panel's AI page: the prompt text, the keyword chips under it, the
// request buttons GENERATE, REFINE and Random, and a sign-in hint with its button. It sends nothing
// itself: a press goes to its callback when canRequest allows it (or is not set), else to
// onSignInRequired. While busy the three buttons are disabled and a spinner turns in the corner.
// Message thread only.
class PromptPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int kSpinnerIntervalMs = 41;
    static constexpr float kSpinnerStep = 0.35f; // radians per tick

    PromptPanel();
    ~PromptPanel() override;

    void setBusy (bool busy);
    bool isBusy() const noexcept { return busy; }

    // Replaces the text, cut to the prompt limit, without notification, and lights the chips.
    void setPromptText (const juce::String& text);
    juce::String getPromptText() const { return promptEditor.getText(); }
    // The text trimmed and cut to the prompt limit: what a request sends.
    juce::String getCombinedPrompt() const;
    // What a click on the chip of term does to the text.
    void toggleKeyword (const juce::String& term);

    float getSpinnerAngle() const noexcept { return spinnerAngle; }
    bool isSpinnerRunning() const noexcept { return isTimerRunning(); }
    void tickSpinner() { timerCallback(); }

    std::function<void (const juce::String& prompt)> onGenerate;
    std::function<void (const juce::String& prompt)> onRefine;
    std::function<void()> onRandom;
    std::function<bool()> canRequest;
    std::function<void()> onSignInRequired;

    juce::TextEditor promptEditor;
    PromptKeywordBuilder keywordBuilder;
    PopupSafeMouse<juce::TextButton> generateButton;
    PopupSafeMouse<juce::TextButton> refineButton;
    CQ7PromptInternal::FlatPillButton randomButton { "Random" };
    juce::Label signInHint;
    PopupSafeMouse<juce::TextButton> signInButton;

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void request (const std::function<void()>& action);
    void updateSpinnerTimer();

    bool busy = false;
    float spinnerAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptPanel)
};
