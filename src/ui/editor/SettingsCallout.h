#pragma once

#include "ui/editor/GlobalSettingsPanel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Opening and closing the MENU call-out, and the editor's step behind its keyboard switch.
namespace SettingsCallout
{
inline constexpr int kWatchMs = 200;
inline constexpr int kEditorWidth = 1280;
inline constexpr int kHeightWithKeyboard = 720;
inline constexpr int kHeightWithoutKeyboard = 662;

// Shows panel in a call-out inside parent (the editor), pointing at menuArea (the MENU button's bounds
// in parent's coordinates). The call-out is modal with keyboard focus and owns the panel; it closes on
// Escape, a real mouse press outside it (or on MENU once it is older than 200 ms), when the
// application stops being the foreground one, or when an action of the panel dismisses it.
juce::CallOutBox& open (std::unique_ptr<GlobalSettingsPanel> panel, juce::Rectangle<int> menuArea,
                        juce::Component& parent);

// The editor's handling of the Keyboard LED: nothing when shown equals keyboardVisible; otherwise it
// stores shown, shows or hides keyboard, releases every note of the on-screen keyboard when hiding,
// persists "ShowKeyboard", sizes the editor (1280 x 720 or 662, position kept) and re-applies the scale.
// True when it changed anything.
bool switchKeyboard (bool shown, bool& keyboardVisible, juce::Component* keyboard, juce::MidiKeyboardState& state,
                     juce::Component& editor, const std::function<void()>& refreshAppliedScale);

// Ends the call-out now rather than from the modal manager's next update: its panel (whose controls
// work on the processor) is deleted at once and the box leaves its parent, hidden; the modal manager
// deletes the rest later. For an owner that goes away while the call-out is open.
void closeNow (juce::CallOutBox& box);

// Whether a mouse button is really down now (real-time modifiers or any of the desktop's mouse sources).
// Tests may replace it; an empty function restores the real one.
bool isMouseButtonDown();
void setMouseButtonProbeForTests (std::function<bool()> probe);

// Whether the application is the active one; only its turning from true to false closes the call-out.
// Tests may replace it; an empty function restores the real one.
void setForegroundProbeForTests (std::function<bool()> probe);
} // namespace SettingsCallout

namespace SettingsCalloutInternal
{
class MenuCallOutOwner;

class MenuCallOutBox : public juce::CallOutBox
{
public:
    using juce::CallOutBox::CallOutBox;

    bool keyPressed (const juce::KeyPress&) override;
    void inputAttemptWhenModal() override;

    MenuCallOutOwner* owner = nullptr;
};

// Owned by the modal component manager while the box is modal: it deletes the owner once the box has
// left its modal state, and with it the box and then the panel.
class MenuCallOutOwner : public juce::ModalComponentManager::Callback, private juce::Timer
{
public:
    MenuCallOutOwner (std::unique_ptr<GlobalSettingsPanel> content, juce::Rectangle<int> area, juce::Component& parent);
    ~MenuCallOutOwner() override;

    void modalStateFinished (int) override {}
    // Deletes the panel, takes the box off its parent and ends its modal state.
    void releaseNow();

    std::unique_ptr<GlobalSettingsPanel> panel;
    MenuCallOutBox box;

private:
    void timerCallback() override;

    bool wasForeground = true;
};
} // namespace SettingsCalloutInternal
