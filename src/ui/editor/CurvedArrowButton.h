#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7HeaderInternal
{
// The header's undo or redo button. It is a plain text button for now; `direction` (0 undo, 1 redo)
// says which way its arrow points once the button draws one.
class CurvedArrowButton : public PopupSafeMouse<juce::TextButton>
{
public:
    static constexpr int kUndo = 0;
    static constexpr int kRedo = 1;

    explicit CurvedArrowButton (int arrowDirection) : direction (arrowDirection) {}

    const int direction;

private:
    JUCE_DECLARE_NON_COPYABLE (CurvedArrowButton)
};
} // namespace CQ7HeaderInternal
