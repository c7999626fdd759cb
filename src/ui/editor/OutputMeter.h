#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The master output meter: 12 LED segments of 5 dB each from -60 dB, with a peak mark that holds for 6
// ticks and then falls, and the caption "OUT". Wider than high it runs left to right with the caption at
// the right end; higher than wide it stacks from the bottom with the caption below. It polls its level
// source on a 33 ms timer of its own. Message thread only.
class OutputMeter : public juce::Component, private juce::Timer
{
public:
    static constexpr int kSegments = 12;
    static constexpr int kHoldTicks = 6;
    static constexpr int kHiddenTickDivider = 30; // a hidden meter reads its source once in this many ticks
    static constexpr float kPeakFall = 0.8f;      // the held peak's factor per tick once the hold is over
    static constexpr float kLevelStep = 0.0001f;  // a smaller move of the level repaints nothing

    OutputMeter();
    ~OutputMeter() override;

    // The output level as a linear amplitude; unset reads as 0. A value that is not finite reads as 0.
    std::function<float()> levelSource;

    void timerCallback() override;
    void paint (juce::Graphics&) override;

    static void drawSegment (juce::Graphics&, juce::Rectangle<float> area, juce::Colour colour, bool lit, bool peak);

    // Segments lit by a level: 0..12, one more for every 5 dB above -60 dB.
    static int litSegments (float level) noexcept;

    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }
    int getHoldTicks() const noexcept { return holdTicks; }

protected:
    // Whether the meter is on screen, and its repaint: the framework's, replaced in tests.
    virtual bool meterShowing() const { return isShowing(); }
    virtual void repaintMeter() { repaint(); }

private:
    float level = 0.0f;
    float peak = 0.0f;
    int holdTicks = 0;
    int hiddenTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputMeter)
};
