#include "ui/controls/CQ7Popups.h"

namespace CQ7Popups
{
void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options, std::function<void (int)> finished)
{
    // Submenus take the look of the window they open from.
    if (auto* target = options.getTargetComponent())
        menu.setLookAndFeel (&target->getLookAndFeel());
    menu.showMenuAsync (options, std::move (finished));
}

void adoptLook (juce::Component& window, const juce::Component* owner)
{
    if (owner != nullptr)
        window.setLookAndFeel (&owner->getLookAndFeel());
}
} // namespace CQ7Popups
