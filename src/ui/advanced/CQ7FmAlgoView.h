#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7FmAlgo
{
// The FM algorithm diagram of an operator card: which operators modulate which, and which are heard.
// Draws nothing yet.
class View : public juce::Component
{
public:
    View();
    ~View() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (View)
};
} // namespace CQ7FmAlgo
