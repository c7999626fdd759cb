#pragma once

#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The help-and-feedback panel: a category, a message of up to 4000 characters, "Send", "Cancel"
// and "Support" (the maker's contact page), shown 440 x 360 in a floating window of its own. It
// asks its owner to send or to close; both asks that end in its destruction come from posted calls,
// never from inside its own handlers. A press anywhere outside it closes it, except while one of
// its pop-ups (the category list) is open; its top strip drags the window. Message thread only.
class FeedbackDialog : public juce::Component
{
public:
    static constexpr int kWidth = 440;
    static constexpr int kHeight = 360;
    static constexpr int kMaxChars = 4000;
    static constexpr int kTopStrip = 32;

    FeedbackDialog();
    ~FeedbackDialog() override;

    std::function<void (juce::String, juce::String)> onSubmit; // category word, trimmed message
    std::function<void()> onClose;

    // The category word sent for a combo box id: 1 "feature", 2 "bug", anything else "other".
    static juce::String categoryWord (int id);

    // The feedback document: "category", "message", "plugin_version", "os_name", then "daw_name"
    // unless it is empty; control characters but TAB, LF and CR removed.
    static juce::String payloadJson (const juce::String& category, const juce::String& message,
                                     const juce::String& pluginVersion, const juce::String& osName,
                                     const juce::String& dawName);

    // The "Support" page: "https://" + the maker's website host + "/contact".
    static juce::String contactUrl();

    // Asks the owner to close, from a posted call.
    void requestCloseAsync();
    // Whether the last close was asked for by a press outside (the owner keeps the draft then).
    bool closedFromOutside() const noexcept { return outsideClose; }

    juce::Rectangle<int> getVersionArea() const noexcept { return versionArea; }
    juce::Rectangle<int> getNoteArea() const noexcept { return noteArea; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void send();
    bool isInside (const juce::Component* c) const;

    CQ7LookAndFeel lookAndFeel;

public:
    juce::Label categoryLabel;
    juce::ComboBox categoryBox;
    juce::TextEditor messageEditor;
    PopupSafeMouse<juce::TextButton> sendButton;
    PopupSafeMouse<juce::TextButton> cancelButton;
    PopupSafeMouse<juce::TextButton> supportButton;

private:
    juce::Rectangle<int> versionArea;
    juce::Rectangle<int> noteArea;
    bool dragging = false;
    juce::Point<int> dragOffset;
    bool outsideClose = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
