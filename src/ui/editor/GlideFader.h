#pragma once

#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The vertical level fader of a mixer strip. Grabbing the thumb drags it as usual (relative to the
// press, never jumping); a plain press on the track away from the thumb glides it to the pressed point
// at a fixed speed (the whole travel in 1.2 s), following the pointer while the button is held, and the
// whole glide is one drag gesture, so an attached parameter sees one begin and one end around all its
// writes. Message thread only.
class GlideFader : public PopupSafeMouse<juce::Slider>, public juce::Timer
{
public:
    static constexpr double kTravelSeconds = 1.2;
    static constexpr double kMaxTickSeconds = 0.1;
    static constexpr int kTickMs = 16;

    GlideFader();
    ~GlideFader() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void resized() override;
    void timerCallback() override;

    // One glide step of the given length.
    void advance (double seconds);

    // The drawn thumb's geometry: the look-and-feel draws the level fader with the same figures.
    struct Geometry
    {
        float thumb = 16.0f; // thumb length T
        float travel = 0.0f; // track length less the thumb
        float top = 0.0f;    // y of the thumb centre at the maximum
    };
    Geometry geometry();
    float thumbCentreFor (double value);
    double proportionAt (float y); // 0 at the bottom of the travel, 1 at the top

    bool isGliding() const noexcept { return gliding; }
    bool isGestureOpen() const noexcept { return gesture != nullptr; }
    double getGlidePosition() const noexcept { return glidePos; }
    double getGlideTarget() const noexcept { return glideTarget; }

protected:
    // Whether a mouse button is held down over this fader now (a press being held at the target).
    virtual bool buttonHeldOnFader() const;

private:
    void endGesture();

    std::unique_ptr<juce::Slider::ScopedDragNotification> gesture;
    bool gliding = false;
    double glidePos = 0.0;
    double glideTarget = 0.0;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlideFader)
};
