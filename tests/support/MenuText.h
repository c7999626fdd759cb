#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace CQ7Test
{
// A menu as lines of text: "---" for a separator, "[x] " before a ticked item, "(off) " before a
// disabled one, a submenu as its title with " >" and its items indented by two spaces.
inline void appendMenuLines (const juce::PopupMenu& menu, std::vector<juce::String>& lines, const juce::String& indent)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
        {
            lines.push_back (indent + "---");
            continue;
        }
        juce::String line = indent;
        if (! item.isEnabled)
            line << "(off) ";
        if (item.isTicked)
            line << "[x] ";
        line << item.text;
        if (item.subMenu != nullptr)
        {
            lines.push_back (line + " >");
            appendMenuLines (*item.subMenu, lines, indent + "  ");
        }
        else
        {
            lines.push_back (line);
        }
    }
}

inline std::vector<juce::String> menuLines (const juce::PopupMenu& menu)
{
    std::vector<juce::String> lines;
    appendMenuLines (menu, lines, {});
    return lines;
}

// The item with this text (searched through the submenus too), or null.
inline const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

// Runs the item's action as choosing it does; false when there is no such item or it has no action.
inline bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    auto* item = findItem (menu, text);
    if (item == nullptr || item->action == nullptr)
        return false;
    item->action();
    return true;
}
} // namespace CQ7Test
