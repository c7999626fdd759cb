/*
 * Extends a JUCE slider with a drag sensitivity chosen at each press, a counter that marks wheel
 * handling, and a hook that runs when its child components change.
 */
#include "ui/controls/PatchSlider.h"

#include <cmath>

PatchSlider::PatchSlider() : PopupSafeMouse<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight)
{}

PatchSlider::~PatchSlider() = default;

void PatchSlider::mouseDown (const juce::MouseEvent& e)
{
    // With the default numbers, a shift press gives 250 * 6 = 1500 pixels for a full sweep, and
    // the next plain press puts 250 back.
    if (! CQ7PopupClick::is (e) && fineDrag)
        setMouseDragSensitivity (e.mods.isShiftDown() ? (int) std::lround (baseDragExtent * fineFactor)
                                                      : baseDragExtent);
    PopupSafeMouse<juce::Slider>::mouseDown (e);
}

void PatchSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // A value box being typed in keeps its text as the value before the wheel moves it on.
    if (isEnabled() && isScrollWheelEnabled() && ! e.mods.isAnyMouseButtonDown())
        if (auto* box = valueBox())
            box->hideEditor (false);

    // The drag callbacks of a wheel step run inside the base call, where SliderEditGate reads this
    // depth to pick the coalescing key.
    ++wheelDepth;
    juce::Slider::mouseWheelMove (e, wheel);
    --wheelDepth;
}

void PatchSlider::childrenChanged()
{
    juce::Slider::childrenChanged();
    if (onChildrenChanged)
        onChildrenChanged();
}

juce::Label* PatchSlider::valueBox() const
{
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
