// The typed-value window of the parameter menu and the parameter controls.

#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/CQ7Popups.h"

namespace CQ7ParamMenu
{
namespace
{
// The window's callback keeps the processor and the parameter; once its opener (a control of an
// editor that may close, or a binder's anchor) is gone, they may be too. So the window goes with its
// opener, without calling back. It is drawn with its opener's look.
class ValueEntryWindow : public juce::AlertWindow, private juce::ComponentListener
{
public:
    ValueEntryWindow (juce::Component* opener, const juce::String& message)
        : juce::AlertWindow ("Enter value", message, juce::MessageBoxIconType::NoIcon, opener), owner (opener)
    {
        CQ7Popups::adoptLook (*this, opener);
        if (opener != nullptr)
            opener->addComponentListener (this);
    }

    ~ValueEntryWindow() override
    {
        if (auto* opener = owner.getComponent())
            opener->removeComponentListener (this);
    }

    bool lostOwner() const noexcept { return hadOwner && owner == nullptr; }

private:
    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        delete this;
    }

    juce::Component::SafePointer<juce::Component> owner;
    const bool hadOwner = owner != nullptr;
};
} // namespace

juce::AlertWindow* showValueEntry (juce::Component* opener, const juce::String& message,
                                   const juce::String& currentText, std::function<void (const juce::String&)> onOk)
{
    auto* window = new ValueEntryWindow (opener, message);
    window->addTextEditor ("value", currentText, {});
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    const juce::Component::SafePointer<ValueEntryWindow> safe (window);
    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [safe, onOk = std::move (onOk)] (int result)
                                 {
                                     auto* w = safe.getComponent();
                                     if (w == nullptr)
                                         return;
                                     if (result == 1 && onOk && ! w->lostOwner())
                                         onOk (w->getTextEditorContents ("value"));
                                     delete w;
                                 }),
                             false);
    return window;
}
} // namespace CQ7ParamMenu
