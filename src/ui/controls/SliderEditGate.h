#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CaldrixAudioProcessor;
class PatchSlider;

// Makes every drag of a patch slider one manual edit of the edited part (a wheel step, a typed value
// and a double-click reach it as drags too), and gives a quick control aimed at the dragged parameter
// one host gesture around the drag. Controls are rebuilt while the user drags (the panel refreshes
// under the mouse): a gate that dies mid-drag marks the slider, and one built for the same slider
// within kAdoptWindowMs takes the drag over, so its release still closes exactly one edit.
class SliderEditGate : private juce::Slider::Listener
{
public:
    // Slider properties: a gate holds a drag of this slider open (bool); the clock at which a gate died
    // during a drag of it (int, never 0).
    static const juce::Identifier kDraggingKey;
    static const juce::Identifier kOrphanedAtKey;
    static constexpr std::uint32_t kAdoptWindowMs = 200;

    SliderEditGate (CaldrixAudioProcessor& processor, juce::String paramId, PatchSlider& slider);
    ~SliderEditGate() override;

    bool isDragging() const noexcept { return dragging; }
    bool isEditOpen() const noexcept { return editOpen; }

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    void endQuickControlGesture();
    void openQuickControlGesture();

    CaldrixAudioProcessor& processor;
    const juce::String paramId;
    PatchSlider& slider;
    bool dragging = false;
    bool editOpen = false;
    juce::RangedAudioParameter* qcParam = nullptr;
    int qcPart = 0;

    JUCE_DECLARE_NON_COPYABLE (SliderEditGate)
};
