#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The raised plate behind the channel-rack column, with its elevation shadow in the 12 px it keeps free
// on the right and at the bottom.
class ColumnPlate : public juce::Component
{
public:
    static constexpr float kDepthBase = 12.0f;
    static constexpr int kShadowRoom = 12;

    ColumnPlate();
    void paint (juce::Graphics&) override;

    juce::Rectangle<float> plateArea() const; // empty when the plate is 12 px or less either way

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColumnPlate)
};
