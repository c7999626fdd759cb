/*
 * Runs the menu call-out as one heap object that holds both panel and box, and is its own modal
 * callback and foreground watcher. Input blocked by the modal box arrives at the box, which
 * consults the mouse check before closing. An early close takes the other way, from the box
 * through its owner pointer. The keyboard switch shares nothing with this but the namespace.
 */
#include "ui/editor/SettingsCallout.h"

#include "ui/editor/CQ7UserSettings.h"

namespace
{
std::function<bool()>& mouseProbe()
{
    static std::function<bool()> probe;
    return probe;
}

std::function<bool()>& foregroundProbe()
{
    static std::function<bool()> probe;
    return probe;
}

bool isForeground()
{
    if (foregroundProbe())
        return foregroundProbe()();
    return juce::Process::isForegroundProcess();
}
} // namespace

namespace SettingsCallout
{
bool isMouseButtonDown()
{
    if (mouseProbe())
        return mouseProbe()();
    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        return true;
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.isDragging())
            return true;
    return false;
}

void setMouseButtonProbeForTests (std::function<bool()> probe)
{
    mouseProbe() = std::move (probe);
}

void setForegroundProbeForTests (std::function<bool()> probe)
{
    foregroundProbe() = std::move (probe);
}

juce::CallOutBox& open (std::unique_ptr<GlobalSettingsPanel> panel, juce::Rectangle<int> menuArea,
                        juce::Component& parent)
{
    // The bare new is balanced by the modal manager: the constructor registers the object as the
    // modal callback, and the manager deletes it afterwards.
    auto* owner = new SettingsCalloutInternal::MenuCallOutOwner (std::move (panel), menuArea, parent);
    return owner->box;
}

void closeNow (juce::CallOutBox& box)
{
    if (auto* menuBox = dynamic_cast<SettingsCalloutInternal::MenuCallOutBox*> (&box))
        if (menuBox->owner != nullptr)
            menuBox->owner->releaseNow();
}

bool switchKeyboard (bool shown, bool& keyboardVisible, juce::Component* keyboard, juce::MidiKeyboardState& state,
                     juce::Component& editor, const std::function<void()>& refreshAppliedScale)
{
    if (shown == keyboardVisible)
        return false;
    keyboardVisible = shown;
    if (keyboard != nullptr)
        keyboard->setVisible (shown);
    // Channel 0 stands for all 16 channels here.
    if (! shown)
        state.allNotesOff (0);
    CQ7UserSettings::setShowKeyboard (shown);
    editor.setSize (kEditorWidth, shown ? kHeightWithKeyboard : kHeightWithoutKeyboard);
    if (refreshAppliedScale)
        refreshAppliedScale();
    return true;
}
} // namespace SettingsCallout

namespace SettingsCalloutInternal
{
bool MenuCallOutBox::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    // Calls the base class directly: the override would ignore Escape, as no mouse button is down.
    juce::CallOutBox::inputAttemptWhenModal();
    return true;
}

void MenuCallOutBox::inputAttemptWhenModal()
{
    // Focus changes and other attempts without a press keep it open.
    if (SettingsCallout::isMouseButtonDown())
        juce::CallOutBox::inputAttemptWhenModal();
}

MenuCallOutOwner::MenuCallOutOwner (std::unique_ptr<GlobalSettingsPanel> content, juce::Rectangle<int> area,
                                    juce::Component& parent)
    : panel (std::move (content)), box (*panel, area, &parent)
{
    wasForeground = isForeground();
    box.owner = this;
    box.setVisible (true);
    // Takes keyboard focus so that Escape arrives, and passes false for deletion because the box
    // is a member of this object.
    box.enterModalState (true, this, false);
    startTimer (SettingsCallout::kWatchMs);
}

MenuCallOutOwner::~MenuCallOutOwner()
{
    stopTimer();
}

void MenuCallOutOwner::releaseNow()
{
    stopTimer();
    box.setVisible (false);
    // The box keeps a reference to its content: off its parent, nothing lays it out or paints it again.
    if (auto* parent = box.getParentComponent())
        parent->removeChildComponent (&box);
    if (panel != nullptr)
    {
        // The panel must leave the box before it is deleted. A second call finds it null and skips
        // this block.
        box.removeChildComponent (panel.get());
        panel.reset();
    }
    if (box.isCurrentlyModal (false))
        box.exitModalState (0);
}

void MenuCallOutOwner::timerCallback()
{
    const bool foreground = isForeground();
    // Acts on the change alone, so a call-out opened in the background stays open.
    if (wasForeground && ! foreground)
        box.dismiss();
    wasForeground = foreground;
}
} // namespace SettingsCalloutInternal
