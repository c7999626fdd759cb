#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>
#include <utility>

// The popup click of every parameter menu: the right button or the control key. The framework's own
// test (isPopupMenu) is the right button alone on Linux, so a ctrl-click would otherwise reach the
// widget and open no menu. Every handler that opens or keeps away from a parameter menu asks here.
namespace CQ7PopupClick
{
inline bool is (juce::ModifierKeys mods) noexcept
{
    return (mods.getRawFlags() & (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::ctrlModifier)) != 0;
}

inline bool is (const juce::MouseEvent& e) noexcept
{
    return is (e.mods);
}
} // namespace CQ7PopupClick

// A framework button or slider that keeps popup clicks away from itself: such a press does not
// press, toggle or move it, and the drag, release and double-click that follow it are ignored too.
// Mouse listeners on the widget (the parameter menu's binder) still receive every event.
template <typename W> class PopupSafeMouse : public W
{
public:
    template <typename... Args> explicit PopupSafeMouse (Args&&... args) : W (std::forward<Args> (args)...) {}
    ~PopupSafeMouse() override = default;

    void mouseDown (const juce::MouseEvent& e) override
    {
        pressAccepted = ! CQ7PopupClick::is (e);
        if (pressAccepted)
            W::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (pressAccepted && (! isSlider || this->isEnabled()))
            W::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        lastPressAccepted = pressAccepted;
        pressAccepted = false;
        if (lastPressAccepted)
            W::mouseUp (e);
    }

    // The framework delivers a double-click after the second release, so lastPressAccepted tells
    // whether that press was an ordinary one. Buttons never see double-clicks.
    void mouseDoubleClick (const juce::MouseEvent& e) override
    {
        if constexpr (isSlider)
            if (lastPressAccepted && this->isEnabled())
                W::mouseDoubleClick (e);
        juce::ignoreUnused (e);
    }

protected:
    bool pressAccepted = false;
    bool lastPressAccepted = false;

private:
    static constexpr bool isSlider = std::is_base_of_v<juce::Slider, W>;
};
