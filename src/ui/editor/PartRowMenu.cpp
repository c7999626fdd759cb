/*
 * Decides whether a part can be emptied, appends the row's menu items and cuts the row into cells.
 * addItems asks isEmptiable once, while the menu is built, and the answer enables or greys the
 * second item. The item callbacks run later, when the user picks, so they carry their own copies
 * of the part and the row pointer and test the row again. layout keeps no state: it works inwards
 * from both edges and the name gets what is left.
 */
#include "ui/editor/PartRowMenu.h"

#include "CQ7Limits.h"
#include "processor/PluginProcessor.h"

namespace PartRowMenu
{
bool isEmptiable (CaldrixAudioProcessor& processor, int part)
{
    if (part < 0 || part >= CQ7Limits::kNumParts)
        return false;
    auto* synthPart = processor.getPart (part);
    return (synthPart != nullptr && synthPart->assigned.load()) || processor.getPartName (part).isNotEmpty();
}

void addItems (juce::PopupMenu& menu, CaldrixAudioProcessor& processor, int part,
               juce::Component::SafePointer<juce::Component> row, std::function<void (int)> loadPreset)
{
    const bool emptiable = isEmptiable (processor, part);
    menu.addSectionHeader ("Part " + juce::String (part + 1));

    menu.addItem ("Load Preset...", true, false,
                  [row, part, loadPreset = std::move (loadPreset)]
                  {
                      if (row != nullptr && loadPreset)
                          loadPreset (part);
                  });

    auto* owner = &processor;
    // The processor is held as a plain pointer, so it is touched only after the row is found alive
    // and the part in range.
    menu.addItem ("Set to Empty", emptiable, false,
                  [row, part, owner]
                  {
                      if (row != nullptr && part >= 0 && part < CQ7Limits::kNumParts)
                          owner->emptyPart (part);
                  });
}

Cells layout (int width, int height)
{
    const int c = juce::jmax (0, width - 4);
    const int h = juce::jmax (0, height - 2);
    int left = 2;
    int right = 2 + c;
    // Both helpers hand out at most the space still free, so in a narrow row the cells taken last
    // shrink to zero width instead of overlapping.
    const auto takeLeft = [&] (int w)
    {
        const int got = juce::jmin (w, juce::jmax (0, right - left));
        const juce::Rectangle<int> cell (left, 1, got, h);
        left += got;
        return cell;
    };
    const auto takeRight = [&] (int w)
    {
        const int got = juce::jmin (w, juce::jmax (0, right - left));
        right -= got;
        return juce::Rectangle<int> (right, 1, got, h);
    };
    const auto square = [h] (juce::Rectangle<int> cell, int maxSide)
    {
        const int side = juce::jmin (cell.getWidth(), maxSide);
        return juce::Rectangle<int> (cell.getX() + (cell.getWidth() - side) / 2, 1 + (h - side) / 2, side, side);
    };

    // For 200 x 30 the free span is 2 to 198 and h is 28. The number takes 2 to 32, solo 172 to
    // 198, mute 144 to 170 and level 112 to 140, which leaves the name 36 to 108, 72 wide.
    Cells cells;
    cells.number = square (takeLeft (30), h);
    takeLeft (4);
    const int nameStart = left;
    cells.solo = square (takeRight (26), h);
    takeRight (2);
    cells.mute = square (takeRight (26), h);
    takeRight (4);
    cells.level = square (takeRight (28), juce::jmin (h, 28));
    takeRight (4);
    cells.name = { nameStart, 1, juce::jmax (0, right - nameStart), h };
    return cells;
}
} // namespace PartRowMenu
