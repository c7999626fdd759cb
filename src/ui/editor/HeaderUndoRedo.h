#pragma once

#include "ui/editor/CurvedArrowButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The header's undo and redo buttons, disabled until the editor enables them from the edited part's
// history. Message thread only.
class HeaderUndoRedo : public juce::Component
{
public:
    HeaderUndoRedo();
    ~HeaderUndoRedo() override;

    std::function<void()> onUndo;
    std::function<void()> onRedo;
    CQ7HeaderInternal::CurvedArrowButton undoButton { CQ7HeaderInternal::CurvedArrowButton::kUndo };
    CQ7HeaderInternal::CurvedArrowButton redoButton { CQ7HeaderInternal::CurvedArrowButton::kRedo };

    static constexpr int kButtonWidth = 38;
    static constexpr int kNeededWidth = 81;

    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderUndoRedo)
};
