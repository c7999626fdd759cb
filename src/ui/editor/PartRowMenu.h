#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class CaldrixAudioProcessor;

// What a channel-rack row adds beyond being built: its menu ("Part N", "Load Preset...", "Set to
// Empty") and its layout. The items hold a safe pointer to the row and do nothing once it is gone.
// Message thread only.
namespace PartRowMenu
{
// Whether "Set to Empty" has anything to do: the part is assigned or named.
bool isEmptiable (CaldrixAudioProcessor&, int part);

// Appends the row's header and two items. loadPreset is called with the part when "Load Preset..." is
// chosen and the row still exists.
void addItems (juce::PopupMenu& menu, CaldrixAudioProcessor& processor, int part,
               juce::Component::SafePointer<juce::Component> row, std::function<void (int)> loadPreset);

// The row's cells in a W x H row, left to right.
struct Cells
{
    juce::Rectangle<int> number, name, level, mute, solo;
};
Cells layout (int width, int height);
} // namespace PartRowMenu
