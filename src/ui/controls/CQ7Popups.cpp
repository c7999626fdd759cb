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

void closeWindowsWith (const juce::LookAndFeel& look)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* window = desktop.getComponent (i);
        if (window == nullptr || &window->getLookAndFeel() != &look)
            continue;
        // Hidden at once, so nothing in it can be chosen; its modal callback (which deletes a menu)
        // runs on a later message.
        window->setVisible (false);
        if (window->isCurrentlyModal (false))
            window->exitModalState (0);
        window->setLookAndFeel (nullptr);
    }
}
} // namespace CQ7Popups
