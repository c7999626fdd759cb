#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class CaldrixAudioProcessor;
class ParamControl;

// The content of the MENU call-out: instrument-wide settings rather than a part's. Save and Load (a
// right-click offers export and import instead), the keyboard switch and window size, Transpose, MPE
// and Quality, the total voice limit and the multicore switch. Built afresh from the current state each
// time MENU opens it; it keeps nothing between openings. Whoever opens it sets the callbacks and the
// view state (setViewState). Message thread only.
class GlobalSettingsPanel : public juce::Component
{
public:
    static constexpr std::array<int, 4> kUiScaleChoices { 100, 125, 150, 200 };
    static constexpr std::array<int, 8> kMaxVoiceChoices { 8, 16, 24, 32, 48, 64, 128, 256 };
    static constexpr int kWidth = 220;

    static const std::vector<std::pair<juce::ParameterID, juce::String>>& items();

    explicit GlobalSettingsPanel (CaldrixAudioProcessor&);
    ~GlobalSettingsPanel() override;

    std::function<void()> onSave, onLoad, onExport, onImport;
    std::function<void (bool)> onKeyboardToggled;
    std::function<void (int)> onUiScaleChosen;

    // When set, takes a right-click menu instead of showing it (tests).
    std::function<void (const juce::PopupMenu&)> menuReceiver;

    // The keyboard LED's state and the Size combo's items and shown value (fit: the largest scale the
    // display takes; chosen: the user's scale). Sends nothing.
    void setViewState (bool keyboardShown, int fitPercent, int chosenPercent);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Button& saveButton() noexcept { return save; }
    juce::Button& loadButton() noexcept { return load; }
    juce::ToggleButton& keyboardLed() noexcept { return keyboard; }
    juce::ToggleButton& multicoreLed() noexcept { return multicore; }
    juce::Label& sizeLabel() noexcept { return sizeCaption; }
    juce::ComboBox& sizeCombo() noexcept { return size; }
    juce::Label& maxVoicesLabel() noexcept { return voicesCaption; }
    juce::ComboBox& maxVoicesCombo() noexcept { return voices; }
    int numParamControls() const noexcept { return controls.size(); }
    juce::Component& paramControl (int i) noexcept;
    const std::array<juce::Rectangle<int>, 4>& headingAreas() const noexcept { return headings; }

private:
    void dismissCallOut();

    CaldrixAudioProcessor& processor;
    PopupSafeMouse<juce::TextButton> save, load;
    PopupSafeMouse<juce::ToggleButton> keyboard;
    juce::Label sizeCaption;
    juce::ComboBox size;
    juce::OwnedArray<ParamControl> controls;
    juce::Label voicesCaption;
    juce::ComboBox voices;
    PopupSafeMouse<juce::ToggleButton> multicore;
    std::array<juce::Rectangle<int>, 4> headings;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlobalSettingsPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingsPanel)
};
