#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Binds a slider to a host parameter like the framework's slider attachment and, when destroyed while
// the slider is being dragged, ends the parameter's change gesture, so the host never keeps a gesture
// that began and never ended. Owners keep it next to the slider and destroy it first. Message thread.
class GestureSafeSliderAttachment : private juce::Slider::Listener
{
public:
    GestureSafeSliderAttachment (juce::RangedAudioParameter& parameter, juce::Slider& slider,
                                 juce::UndoManager* undoManager);
    ~GestureSafeSliderAttachment() override;

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override { dragging = true; }
    void sliderDragEnded (juce::Slider*) override { dragging = false; }

    juce::RangedAudioParameter& parameter;
    juce::Slider* slider;
    juce::SliderParameterAttachment inner; // values and the ordinary gesture begin and end
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE (GestureSafeSliderAttachment)
};
