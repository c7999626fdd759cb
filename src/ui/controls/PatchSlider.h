#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <functional>

// The slider of a parameter control: popup-safe, with a fine drag under shift and a wheel that its edit
// gate can tell from a drag (consecutive wheel steps become one undo step). A horizontal linear slider
// with its value box on the right until the control restyles it.
class PatchSlider : public PopupSafeMouse<juce::Slider>
{
public:
    PatchSlider();
    ~PatchSlider() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void childrenChanged() override;

    // Above 0 while the framework handles a wheel step (which it reports as a drag start and end).
    int getWheelDepth() const noexcept { return wheelDepth; }

    std::function<void()> onChildrenChanged; // the control restyles a recreated value box
    bool fineDrag = false;                   // shift at the press makes a full sweep fineFactor times longer
    float fineFactor = 6.0f;
    int baseDragExtent = 250; // pixels for a full sweep

private:
    juce::Label* valueBox() const;

    int wheelDepth = 0;

    JUCE_DECLARE_NON_COPYABLE (PatchSlider)
};
