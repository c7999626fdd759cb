#pragma once

#include "CQ7Limits.h"
#include "ui/editor/MixerPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class CaldrixAudioProcessor;

// Stand-ins for the parts of the window that are not built yet, each with the interface its real
// counterpart keeps, so that the editor's components around them can be built and tested now.

// The AI prompt box: the text, the three request buttons and the sign-in hint with its button. It sends
// nothing itself: a request goes to its callback when canRequest allows it, else to onSignInRequired.
class PromptPanel : public juce::Component
{
public:
    static constexpr int kMaxPromptLength = 2000;

    PromptPanel();
    ~PromptPanel() override;

    void setBusy (bool busy);
    bool isBusy() const noexcept { return busy; }

    // Replaces the text without notification.
    void setPromptText (const juce::String& text);
    juce::String getPromptText() const { return promptEditor.getText(); }

    std::function<void (const juce::String& prompt)> onGenerate;
    std::function<void (const juce::String& prompt)> onRefine;
    std::function<void()> onRandom;
    std::function<void()> onSignInRequired;
    std::function<bool()> canRequest;

    juce::TextEditor promptEditor;
    juce::TextButton generateButton { "GENERATE" };
    juce::TextButton refineButton { "REFINE" };
    juce::TextButton randomButton { "Random" };
    juce::Label signInHint;
    juce::TextButton signInButton { "Sign in" };

    void resized() override;

private:
    void request (const std::function<void()>& run);

    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PromptPanel)
};
