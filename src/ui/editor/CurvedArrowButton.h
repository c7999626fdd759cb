#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7HeaderInternal
{
// The header's undo or redo button: a text button without text, drawn with a curved arrow over the
// look-and-feel's button face. `direction` 0 points the arrow back (undo), 1 forward (redo, the mirror
// image). The arrow is sized by the shorter side and centred.
class CurvedArrowButton : public PopupSafeMouse<juce::TextButton>
{
public:
    static constexpr int kUndo = 0;
    static constexpr int kRedo = 1;

    explicit CurvedArrowButton (int arrowDirection) : direction (arrowDirection) {}

    const int direction;

    struct Arrow
    {
        juce::Path shaft, head;
    };

    // The arrow's two paths in a w x h button.
    static Arrow arrowPaths (float w, float h, int direction);

    static juce::Colour arrowColour (bool enabled) { return juce::Colour (enabled ? 0xffffffffu : 0x61ffffffu); }

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE (CurvedArrowButton)
};
} // namespace CQ7HeaderInternal
