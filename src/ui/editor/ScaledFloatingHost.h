#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A top-level window that shows one dialog at the editor's scale without owning it: the dialog keeps
// its logical size and gets a scaling transform, the window takes the scaled size around its centre.
// Its owner deletes the window, then the dialog; a dialog deleted first is only let go of. Message
// thread only.
class ScaledFloatingHost : public juce::Component
{
public:
    ScaledFloatingHost (juce::Component& content, int logicalWidth, int logicalHeight);
    ~ScaledFloatingHost() override;

    // Puts the window on the desktop (no title bar or frame, no native parent) at the scale, with its
    // centre at the point, and shows it.
    void openAt (float scale, juce::Point<int> centre);

    // Scales the dialog by k (not above 0, or NaN: 1) and resizes the window around its centre.
    void applyScale (float k);

    const juce::Component::SafePointer<juce::Component> content;
    const int logicalWidth;
    const int logicalHeight;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaledFloatingHost)
};
