#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace CQ7Test
{
// A mouse event as the framework hands it to a component's handlers and its mouse listeners, without a
// display: the main mouse source, at pos in target's coordinates.
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> pos, juce::ModifierKeys mods,
                                    int clicks = 1, juce::int64 timeMs = 1000)
{
    const juce::Time time (timeMs);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, time, pos, time, clicks, false);
}

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys ctrlClick { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier };

// One wheel notch down or up.
inline juce::MouseWheelDetails wheelNotch (float deltaY)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = deltaY;
    return wheel;
}
} // namespace CQ7Test
