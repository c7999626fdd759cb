#pragma once

#include "CQ7FmAlgoDiagram.h"
#include "CQ7Limits.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7FmAlgo
{
// The FM algorithm diagram of an operator card: which operators modulate which, and which are heard.
// Draws nothing until its first rebuild.
class View : public juce::Component, public juce::SettableTooltipClient
{
public:
    View();
    ~View() override;

    // What the diagram shows: the algorithm (clamped when drawn), the six operator levels and feedback.
    int algorithm = 0;
    float levels[CQ7Limits::kFmOperators] { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float feedback = 0.0f;
    // The picture last computed from the inputs and the size.
    Diagram diagram;

    // Recomputes the picture from the inputs and the size; repaints only when it changed.
    void rebuild();
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};
} // namespace CQ7FmAlgo
