#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The raised plate behind the part column. Decoration only: clicks pass through it.
class ColumnPlate : public juce::Component
{
public:
    ColumnPlate();
    ~ColumnPlate() override;

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColumnPlate)
};
