#pragma once

#include "ui/controls/PopupSafeMouse.h"
#include "ui/editor/GlideFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class CaldrixAudioProcessor;
class GestureSafeSliderAttachment;
namespace CQ7ParamMenu
{
class Binder;
}

// The MIX page: one strip per part with its five host mixer values (level, pan, mute, solo, output
// bus), its name and focus, a peak meter inside the level fader, and the part's quick controls. No
// timer: the editor's tick calls refresh() (and updates the meters itself while the editor is hidden).
// Names, focus and level texts follow only while the page is visible; meters always. Message thread.
class MixerPanel : public juce::Component
{
public:
    class Strip : public juce::Component
    {
    public:
        Strip (CaldrixAudioProcessor&, int part);
        ~Strip() override;

        void refreshFocus (int editedPart);
        void refreshLevelText();
        void updateMeter (float peak);
        void paint (juce::Graphics&) override;
        void resized() override;

        // "+" above 0, one decimal, " dB": 0 gives "0.0 dB", 6 gives "+6.0 dB".
        static juce::String levelText (float db);
        // "OUT " and the choice with a leading "Part " shortened to "P".
        static juce::String outputItemText (const juce::String& choice);

        float meterDb = -36.0f;
        float sentMeterDb = -36.0f;
        std::atomic<float>* levelValue = nullptr;

        const juce::StringArray& boundIds() const noexcept { return boundParamIds; }
        const std::vector<juce::Component*>& boundControls() const noexcept { return boundComponents; }
        const std::vector<std::unique_ptr<CQ7ParamMenu::Binder>>& menuBinders() const noexcept { return binders; }

        juce::Button& partButton() noexcept { return partBtn; }
        juce::Button& controlsButton() noexcept { return controlsBtn; }
        juce::Button& muteButton() noexcept { return muteBtn; }
        juce::Button& soloButton() noexcept { return soloBtn; }
        juce::Label& nameLabel() noexcept { return name; }
        juce::Label& levelLabel() noexcept { return level; }
        GlideFader& levelFader() noexcept { return fader; }
        juce::Slider& panKnob() noexcept { return pan; }
        juce::ComboBox& outputBox() noexcept { return output; }

    private:
        void openQuickControls();

        CaldrixAudioProcessor& processor;
        const int part;
        bool focusValid = false;
        bool lastEdited = false;
        bool lastAssigned = false;
        juce::String shownName;
        bool levelValid = false;
        float lastLevel = 0.0f;
        juce::String lastLevelText;
        juce::StringArray boundParamIds;
        std::vector<juce::Component*> boundComponents;
        PopupSafeMouse<juce::TextButton> partBtn, muteBtn, soloBtn, controlsBtn;
        juce::Label name, level;
        GlideFader fader;
        PopupSafeMouse<juce::Slider> pan;
        juce::ComboBox output;
        std::unique_ptr<GestureSafeSliderAttachment> levelAttachment, panAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment, soloAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> outputAttachment;
        std::vector<std::unique_ptr<CQ7ParamMenu::Binder>> binders;

        JUCE_DECLARE_NON_COPYABLE (Strip)
    };

    explicit MixerPanel (CaldrixAudioProcessor&);
    ~MixerPanel() override;

    void refresh();
    // The hidden editor's tick: only the meters.
    void refreshMeters();
    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int numStrips() const noexcept { return strips.size(); }
    Strip& strip (int part) noexcept { return *strips[part]; }

private:
    float takePeak (int part);

    CaldrixAudioProcessor& processor;
    juce::OwnedArray<Strip> strips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MixerPanel)
};
