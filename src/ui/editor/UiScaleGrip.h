#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The drag handle in the editor's bottom-right corner that scales the whole window between 75 % and the
// largest scale the display allows. Only the triangle towards the corner takes the mouse. Dragging reports
// each new percent live (persist false); the release reports the final one once more to be kept (persist
// true) when it differs from the percent at the press. Message thread only.
class UiScaleGrip : public juce::Component, public juce::SettableTooltipClient
{
public:
    UiScaleGrip();
    ~UiScaleGrip() override;

    std::function<void (int percent, bool persist)> onPercentChanged;
    int minPercent = 75;
    int maxPercent = 200; // replaced at each press when getMaxPercent is set

    std::function<int()> getPercent;               // the scale in force when a drag starts (100 when unset)
    std::function<int()> getMaxPercent;            // the largest scale the current display allows
    std::function<juce::Point<int>()> getBaseSize; // the editor's size at 100 % (1280 x 720 when unset)

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    juce::Point<int> dragStart;
    int startPercent = 100;
    int lastPercent = 100;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiScaleGrip)
};
