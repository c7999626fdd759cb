// The parameter menu on ordinary components.

#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Popups.h"

#include "ui/controls/PopupSafeMouse.h"

namespace CQ7ParamMenu
{
Binder::Binder (CaldrixAudioProcessor& p, juce::String id, std::vector<juce::Component*> comps,
                std::function<void (juce::PopupMenu&)> extra)
    : paramId (std::move (id)), processor (p), extraItems (std::move (extra))
{
    for (auto* component : comps)
    {
        if (component == nullptr)
            continue;
        components.emplace_back (component);
        // The true also delivers clicks on nested children, such as a fader's value box, which is
        // why mouseDown has to work out the anchor.
        component->addMouseListener (this, true);
        if (paramId.isNotEmpty())
            component->getProperties().set (kBoundIdProp, paramId);
    }
}

Binder::~Binder()
{
    // Components may outlive the binder and would otherwise keep a pointer to a dead listener;
    // those already deleted read as null.
    for (auto& component : components)
        if (component != nullptr)
            component->removeMouseListener (this);
}

juce::Component* Binder::anchorFor (juce::Component* clicked) const
{
    auto* anchor = clicked;
    // The loop runs on after a match so that a later one replaces it: with a panel registered
    // first and a fader inside it second, a click on the fader anchors there.
    for (auto& component : components)
        if (auto* c = component.getComponent(); c != nullptr && (c == clicked || c->isParentOf (clicked)))
            anchor = c;
    return anchor;
}

void Binder::mouseDown (const juce::MouseEvent& e)
{
    if (! CQ7PopupClick::is (e) || paramId.isEmpty())
        return;
    // A value box being typed in keeps its own text menu.
    if (dynamic_cast<juce::TextEditor*> (e.eventComponent) != nullptr)
        return;

    auto* anchor = anchorFor (e.eventComponent);

    juce::PopupMenu menu;
    if (extraItems)
        extraItems (menu);

    // The target is made afresh on each click, so a changed paramId takes effect at once.
    const auto own = build (makeTarget (processor, paramId, true, anchor));
    if (hasRealItems (own))
    {
        if (hasRealItems (menu))
            menu.addSeparator();
        // Copying item by item, separators included, keeps both sets in one flat menu.
        for (juce::PopupMenu::MenuItemIterator it (own); it.next();)
            menu.addItem (it.getItem());
    }
    if (! hasRealItems (menu))
        return;

    if (menuReceiver)
        menuReceiver (menu);
    else if (auto& sink = globalSinkForTests())
        sink (paramId, menu);
    else
        CQ7Popups::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (anchor));
}
} // namespace CQ7ParamMenu
