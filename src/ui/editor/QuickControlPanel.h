#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class CaldrixAudioProcessor;
class GestureSafeSliderAttachment;
namespace CQ7ParamMenu
{
class Binder;
}

// The popup of a part's 8 quick controls, opened from a mixer strip: per slot its target, a slider on
// the slot's host control showing the value in the target's own terms, and CLEAR. It follows the
// edited part while open (33 ms timer). Message thread only.
class QuickControlPanel : public juce::Component, private juce::Timer
{
public:
    static constexpr int kWidth = 348;
    static constexpr int kHeight = 200;
    static constexpr int kTickMs = 33;

    class Row : public juce::Component
    {
    public:
        Row (CaldrixAudioProcessor&, int slot);
        ~Row() override;

        void bindTo (int part);
        void refreshTarget();
        juce::String valueText (double value) const;
        void resized() override;

        juce::String boundId;
        juce::Rectangle<int> nameCell;

        juce::Label& targetLabel() noexcept { return target; }
        juce::Slider& valueSlider() noexcept { return slider; }
        juce::Button& clearButton() noexcept { return clear; }
        juce::Label& slotLabel() noexcept { return slotName; }

    private:
        CaldrixAudioProcessor& processor;
        const int slot;
        juce::String shownTarget;
        juce::String shownValue;
        bool assigned = false;
        juce::Label slotName;
        juce::Label target;
        PopupSafeMouse<juce::Slider> slider;
        PopupSafeMouse<juce::TextButton> clear;
        std::unique_ptr<GestureSafeSliderAttachment> attachment;
        std::unique_ptr<CQ7ParamMenu::Binder> binder;

        JUCE_DECLARE_NON_COPYABLE (Row)
    };

    explicit QuickControlPanel (CaldrixAudioProcessor&);
    ~QuickControlPanel() override;

    void rebind();
    void timerCallback() override;
    void resized() override;

    int boundPart = -1;

    Row& row (int slot) noexcept { return *rows[slot]; }
    juce::Label& partLabel() noexcept { return part; }
    juce::Label& titleLabel() noexcept { return title; }

private:
    CaldrixAudioProcessor& processor;
    juce::Label title;
    juce::Label part;
    juce::OwnedArray<Row> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuickControlPanel)
};
