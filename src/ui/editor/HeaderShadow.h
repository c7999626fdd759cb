#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The soft shadow under the header bar. Decoration only: clicks pass through it.
class HeaderShadow : public juce::Component
{
public:
    HeaderShadow();
    ~HeaderShadow() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderShadow)
};
