#pragma once

#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class CaldrixAudioProcessor;

// The column of the 16 parts, one row each from top to bottom: number (selects the part for editing),
// display name, level knob, mute and solo. The editor refreshes every row on each tick to show which
// part is edited and which parts hold a sound. Message thread only.
class ChannelRack : public juce::Component
{
public:
    class Row : public juce::Component
    {
    public:
        Row (CaldrixAudioProcessor&, int part);
        ~Row() override;

        // Number colours and the name from the processor; setters that change nothing repaint nothing,
        // so running this on every tick costs no drawing.
        void refresh (int editedPart);

        void resized() override;

        int getPartIndex() const noexcept { return part; }

        // Asks to load a preset into this row's part (0..15).
        std::function<void (int part)> onLoadPreset;

        juce::TextButton& getNumberButton() noexcept { return numberButton; }
        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Slider& getLevelKnob() noexcept { return levelKnob; }
        juce::TextButton& getMuteButton() noexcept { return muteButton; }
        juce::TextButton& getSoloButton() noexcept { return soloButton; }

    private:
        CaldrixAudioProcessor& processor;
        const int part;

        PopupSafeMouse<juce::TextButton> numberButton;
        juce::Label nameLabel;
        PopupSafeMouse<juce::Slider> levelKnob;
        PopupSafeMouse<juce::TextButton> muteButton { "M" };
        PopupSafeMouse<juce::TextButton> soloButton { "S" };

        // Bindings after the widgets: they go first.
        std::unique_ptr<GestureSafeSliderAttachment> levelAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment, soloAttachment;
        std::unique_ptr<CQ7ParamMenu::Binder> levelMenu, muteMenu, soloMenu;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Row)
    };

    explicit ChannelRack (CaldrixAudioProcessor&);
    ~ChannelRack() override;

    // Run when a row asks to load a preset into its part; the editor sets it.
    std::function<void (int part)> onLoadPresetForPart;

    void resized() override;

    int getNumRows() const noexcept { return rows.size(); }
    Row* getRow (int index) const noexcept { return rows[index]; }

private:
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelRack)
};
