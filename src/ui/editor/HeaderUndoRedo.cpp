/*
 * Sets up the undo and redo buttons, passes their clicks to callbacks that are tested at click
 * time, and lays the two out side by side.
 */
#include "ui/editor/HeaderUndoRedo.h"

HeaderUndoRedo::HeaderUndoRedo()
{
    undoButton.setTooltip ("Undo  (Ctrl+Z)");
    redoButton.setTooltip ("Redo  (Ctrl+Shift+Z)");
    undoButton.onClick = [this]
    {
        if (onUndo != nullptr)
            onUndo();
    };
    redoButton.onClick = [this]
    {
        if (onRedo != nullptr)
            onRedo();
    };
    for (auto* button : { &undoButton, &redoButton })
    {
        button->setEnabled (false);
        addAndMakeVisible (*button);
    }
}

HeaderUndoRedo::~HeaderUndoRedo() = default;

void HeaderUndoRedo::resized()
{
    // Leaves 4 px above and below; a height under 8 gives empty buttons, not negative ones.
    // Across, 38 + 5 + 38 makes the needed width of 81.
    const int height = juce::jmax (getHeight() - 8, 0);
    auto row = juce::Rectangle<int> (0, 4, getWidth(), height);
    undoButton.setBounds (row.removeFromLeft (kButtonWidth));
    row.removeFromLeft (5);
    redoButton.setBounds (row.removeFromLeft (kButtonWidth));
}
