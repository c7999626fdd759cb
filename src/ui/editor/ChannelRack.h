#pragma once

#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/GestureSafeSliderAttachment.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

class CaldrixAudioProcessor;

// The column of the 16 parts, one row each from top to bottom: number (selects the part for editing),
// display name, level knob, mute and solo. A click on a row's background or name selects its part; a
// right-click opens the row's menu ("Part N", "Load Preset...", "Set to Empty"), which also heads the
// parameter menus of its knob, M and S. The editor refreshes every row on each tick to show which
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
        void mouseDown (const juce::MouseEvent&) override;

        // Appends the row's header and its two items.
        void addRowMenuItems (juce::PopupMenu& menu);

        int getPartIndex() const noexcept { return part; }

        // When set, takes the row's own menu instead of showing it (tests).
        std::function<void (const juce::PopupMenu&)> menuReceiver;

        // Asks to load a preset into this row's part (0..15).
        std::function<void (int part)> onLoadPreset;

        juce::TextButton& getNumberButton() noexcept { return numberButton; }
        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Slider& getLevelKnob() noexcept { return levelKnob; }
        juce::TextButton& getMuteButton() noexcept { return muteButton; }
        juce::TextButton& getSoloButton() noexcept { return soloButton; }
        CQ7ParamMenu::Binder* getLevelMenu() const noexcept { return levelMenu.get(); }
        CQ7ParamMenu::Binder* getMuteMenu() const noexcept { return muteMenu.get(); }
        CQ7ParamMenu::Binder* getSoloMenu() const noexcept { return soloMenu.get(); }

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
