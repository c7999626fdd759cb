#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset navigator in the header: "<", a sunken well with the current preset's name, ">". A press
// on the name (not a popup click) asks for the browser. The editor writes presetName and repaints.
// Message thread only.
class HeaderTransport : public juce::Component
{
public:
    HeaderTransport();
    ~HeaderTransport() override;

    std::function<void()> onPrevious;
    std::function<void()> onNext;
    std::function<void()> onNameClick;
    PopupSafeMouse<juce::TextButton> prevButton { "<" };
    PopupSafeMouse<juce::TextButton> nextButton { ">" };
    juce::Rectangle<int> nameArea;
    juce::String presetName;

    static constexpr int kButtonWidth = 28;
    static constexpr int kNameWidth = 210;
    static constexpr int kGap = 5;
    static constexpr int kNeededWidth = 284; // both buttons, the well, the gaps and the 4 px margins

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderTransport)
};
