/*
 * Splits presses in two: those on the thumb go to the base slider, and plain presses elsewhere
 * start a timer-driven glide. mouseDown opens the gesture, mouseDrag only moves the target, and
 * advance() writes the values until the target is reached and no button is held. After that,
 * gliding stays true until the next press, which keeps the later drag and release of the same
 * press away from a base slider that never saw it begin.
 */
#include "ui/editor/GlideFader.h"

#include "ui/controls/CQ7LookAndFeel.h"

#include <cmath>

GlideFader::GlideFader()
{
    setSliderStyle (juce::Slider::LinearVertical);
    setSliderSnapsToMousePosition (false);
}

GlideFader::~GlideFader()
{
    stopTimer();
    endGesture();
}

GlideFader::Geometry GlideFader::geometry()
{
    Geometry g;
    const float r = static_cast<float> (getLookAndFeel().getSliderThumbRadius (*this));
    const float length = juce::jmax (0.0f, static_cast<float> (getHeight()) - 2.0f * r);
    // The thumb is a fifth of the track, rounded down to an even length and kept within 16 to 34:
    // a track of 60 gives 16, 95 gives 18 and 300 gives 34.
    g.thumb = 0.2f * length < 16.0f ? 16.0f : 2.0f * std::floor (juce::jmin (0.2f * length, 34.0f) * 0.5f);
    g.travel = length - g.thumb;
    g.top = r + g.thumb * 0.5f;
    return g;
}

float GlideFader::thumbCentreFor (double value)
{
    const auto g = geometry();
    return g.top + g.travel - CQ7LookAndFeel::faderProp (*this, value) * g.travel;
}

double GlideFader::proportionAt (float y)
{
    const auto g = geometry();
    // A track no longer than the thumb has zero or negative travel, which cannot be divided by.
    if (g.travel <= 0.0f)
        return 0.0;
    return juce::jlimit (0.0, 1.0, static_cast<double> ((g.top + g.travel - y) / g.travel));
}

void GlideFader::endGesture()
{
    gesture.reset();
}

void GlideFader::mouseDown (const juce::MouseEvent& e)
{
    // A new press ends a glide still running, so its gesture is closed before another can open.
    stopTimer();
    endGesture();

    const auto mods = e.mods;
    const bool plain = ! mods.isAnyModifierKeyDown() && ! mods.isRightButtonDown();
    const float halfThumb = geometry().thumb * 0.5f;
    const bool away = std::abs (e.position.y - thumbCentreFor (getValue())) > halfThumb;
    if (isEnabled() && plain && away)
    {
        gliding = true;
        glidePos = valueToProportionOfLength (getValue());
        glideTarget = proportionAt (e.position.y);
        gesture = std::make_unique<juce::Slider::ScopedDragNotification> (*this);
        lastTickMs = juce::Time::getMillisecondCounterHiRes();
        startTimer (kTickMs);
        return;
    }

    gliding = false;
    PopupSafeMouse<juce::Slider>::mouseDown (e);
}

void GlideFader::mouseDrag (const juce::MouseEvent& e)
{
    if (gliding)
    {
        if (gesture != nullptr)
            glideTarget = proportionAt (e.position.y);
        return;
    }
    PopupSafeMouse<juce::Slider>::mouseDrag (e);
}

void GlideFader::mouseUp (const juce::MouseEvent& e)
{
    if (gliding)
        return; // the glide runs on to its target and ends its gesture there
    PopupSafeMouse<juce::Slider>::mouseUp (e);
}

void GlideFader::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (gliding)
    {
        // The second press may have started a glide of its own. It is dropped and its gesture
        // closed before the base slider resets the value in a gesture of its own.
        stopTimer();
        endGesture();
        if (isEnabled())
            juce::Slider::mouseDoubleClick (e);
        return;
    }
    PopupSafeMouse<juce::Slider>::mouseDoubleClick (e);
}

void GlideFader::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // After a stall of 500 ms the thumb moves on by 0.1 / 1.2, about 0.083 of the travel, instead
    // of leaping 0.417.
    const double dt = juce::jmin ((now - lastTickMs) / 1000.0, kMaxTickSeconds);
    lastTickMs = now;
    advance (dt);
}

void GlideFader::advance (double seconds)
{
    if (gesture == nullptr)
        return;

    const double step = juce::jmax (seconds, 0.0) / kTravelSeconds;
    const double d = glideTarget - glidePos;
    // Landing exactly on the target lets the test below compare the two doubles directly.
    if (step >= std::abs (d))
        glidePos = glideTarget;
    else
        glidePos += d > 0.0 ? step : -step;

    // glidePos is kept apart from the slider's value, so steps smaller than the slider's interval
    // still add up.
    setValue (proportionOfLengthToValue (glidePos), juce::sendNotificationSync);

    if (glidePos != glideTarget)
        return;
    if (buttonHeldOnFader())
        return; // holds at the target with the gesture open; a drag moves the target again

    stopTimer();
    endGesture();
}

bool GlideFader::buttonHeldOnFader() const
{
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (source.getComponentUnderMouse() == this && source.isDragging())
            return true;
    return false;
}

void GlideFader::resized()
{
    juce::Slider::resized();
    const double span = getPositionOfValue (getMinimum()) - getPositionOfValue (getMaximum());
    // A drag as long as the travel covers the full range, so a grabbed thumb keeps pace with the
    // pointer.
    setMouseDragSensitivity (juce::jmax (1, juce::roundToInt (span)));
}
