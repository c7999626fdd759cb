#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Menus and alert windows are windows of their own on the desktop, outside every component tree, so
// they do not inherit the look a window sets on itself: left alone they take the framework's default
// look, which a plug-in must not change (the host and other plug-ins in the process share it). These
// hand them the look of the component they open from. Message thread only.
namespace CQ7Popups
{
// Shows menu asynchronously, drawn with the look of options' target component (the default look
// when there is none); finished gets the chosen item's ID, 0 when dismissed.
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options,
               std::function<void (int)> finished = nullptr);

// Gives window the look of owner (nothing when owner is null). A window that lays itself out while
// fields and buttons are added (an alert window) must get it before the first is added. The look
// must outlive window: the owner's window tree holds it, and owner's window closes window first.
void adoptLook (juce::Component& window, const juce::Component* owner);

// Closes every desktop window drawn with look, without a choice, and takes look away from it: for the
// owner of look just before it goes. The framework keeps a menu open when its target is deleted, and
// its items would then act on what went with the owner.
void closeWindowsWith (const juce::LookAndFeel& look);
} // namespace CQ7Popups
