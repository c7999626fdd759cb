#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The strip directly under the header (full width, 14 px): it draws the part of the header's elevation
// shadow that falls below the header.
class HeaderShadow : public juce::Component
{
public:
    static constexpr float kDepthBase = 10.0f;
    static constexpr int kHeight = 14;

    HeaderShadow();
    void paint (juce::Graphics&) override;

    // The header box as seen from the strip: everything above it in its parent.
    juce::Rectangle<float> shadowedArea() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderShadow)
};
