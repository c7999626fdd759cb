// The mixer's level fader: a plain press away from the thumb glides there at a fixed speed as one
// gesture of the attached parameter; other presses behave as an ordinary fader's.

#include "ui/editor/GlideFader.h"

#include "support/MouseEvents.h"

#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "ui/controls/GestureSafeSliderAttachment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using CQ7Test::leftButton;
using CQ7Test::mouseEvent;

// What the attached parameter hears: begins, ends and value writes, in order.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    std::vector<char> events; // 'b' begin, 'e' end, 'v' value
    void parameterValueChanged (int, float) override { events.push_back ('v'); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? 'b' : 'e'); }
    int count (char c) const { return (int) std::count (events.begin(), events.end(), c); }
};

struct HeldFader : GlideFader
{
    bool held = false;
    bool buttonHeldOnFader() const override { return held; }
};

// A 40 x 300 fader on part 1's level (-36..12 dB, default 0) under the default look-and-feel: thumb
// radius 12, thumb 34 px, travel 242 px from y 29 (maximum) to y 271 (minimum).
struct GlideFaderTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    juce::RangedAudioParameter& level =
        *processor.getParameterTree().getParameter (CQ7IDs::partLevelParamIds()[0].getParamID());
    HeldFader fader;
    std::unique_ptr<GestureSafeSliderAttachment> attachment;
    GestureLog log;

    GlideFaderTest()
    {
        fader.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        fader.setBounds (0, 0, 40, 300);
        attachment = std::make_unique<GestureSafeSliderAttachment> (level, fader, nullptr);
        level.addListener (&log);
    }
    ~GlideFaderTest() override
    {
        level.removeListener (&log);
        attachment.reset();
    }

    void press (float y, juce::ModifierKeys mods = leftButton)
    {
        fader.mouseDown (mouseEvent (fader, { 20.0f, y }, mods));
    }
    void release (float y) { fader.mouseUp (mouseEvent (fader, { 20.0f, y }, juce::ModifierKeys())); }
    void runOut()
    {
        for (int i = 0; i < 100 && fader.isGestureOpen(); ++i)
            fader.advance (0.05);
    }
};
} // namespace

TEST_F (GlideFaderTest, OneGestureAroundEveryWriteOfAGlide)
{
    ASSERT_FLOAT_EQ (fader.thumbCentreFor (0.0), 89.5f);
    press (271.0f);
    release (271.0f);
    EXPECT_TRUE (fader.isGliding());
    EXPECT_TRUE (fader.isTimerRunning());
    runOut();

    EXPECT_FALSE (fader.isGestureOpen());
    EXPECT_FALSE (fader.isTimerRunning());
    EXPECT_NEAR (level.convertFrom0to1 (level.getValue()), -36.0f, 1.0e-4f);
    ASSERT_GE (log.events.size(), 4u);
    EXPECT_EQ (log.events.front(), 'b');
    EXPECT_EQ (log.events.back(), 'e');
    EXPECT_EQ (log.count ('b'), 1);
    EXPECT_EQ (log.count ('e'), 1);
    EXPECT_GT (log.count ('v'), 5);
}

TEST_F (GlideFaderTest, CrossesTheTravelInOnePointTwoSecondsAndAtMostATwelfthPerTick)
{
    press (271.0f); // from 0.75 to 0
    EXPECT_DOUBLE_EQ (fader.getGlidePosition(), 0.75);
    EXPECT_DOUBLE_EQ (fader.getGlideTarget(), 0.0);
    fader.advance (0.6);
    EXPECT_NEAR (fader.getGlidePosition(), 0.25, 1.0e-9);
    fader.advance (-1.0);
    EXPECT_NEAR (fader.getGlidePosition(), 0.25, 1.0e-9);

    // A stalled tick moves by the capped step, whatever the real time since the last one.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    fader.timerCallback();
    EXPECT_NEAR (fader.getGlidePosition(), 0.25 - 1.0 / 12.0, 1.0e-9);
    EXPECT_TRUE (fader.isGestureOpen());
}

TEST_F (GlideFaderTest, PressesThatNeverGlide)
{
    const struct
    {
        const char* what;
        float y;
        juce::ModifierKeys mods;
    } rows[] = {
        { "within half a thumb above", 89.5f - 16.9f, leftButton },
        { "within half a thumb below", 89.5f + 16.9f, leftButton },
        { "shift", 250.0f, leftButton.withFlags (juce::ModifierKeys::shiftModifier) },
        { "ctrl", 250.0f, CQ7Test::ctrlClick },
        { "alt", 250.0f, leftButton.withFlags (juce::ModifierKeys::altModifier) },
        { "command", 250.0f, leftButton.withFlags (juce::ModifierKeys::commandModifier) },
        { "right button", 250.0f, CQ7Test::rightButton },
    };
    for (auto& row : rows)
    {
        press (row.y, row.mods);
        EXPECT_FALSE (fader.isGliding()) << row.what;
        EXPECT_FALSE (fader.isGestureOpen()) << row.what;
        EXPECT_FALSE (fader.isTimerRunning()) << row.what;
        release (row.y);
        EXPECT_EQ (fader.getValue(), 0.0) << row.what; // nothing jumped
    }

    // Just outside half a thumb it does.
    press (89.5f + 17.1f);
    EXPECT_TRUE (fader.isGliding());
}

TEST_F (GlideFaderTest, AThumbPressDragsRelativeToThePress)
{
    press (95.0f);
    // The framework drags over the track less the thumb radius at each end: 276 px for the 48 dB.
    fader.mouseDrag (mouseEvent (fader, { 20.0f, 95.0f + 27.6f }, leftButton));
    EXPECT_NEAR (fader.getValue(), -4.8, 0.11);
    release (122.6f);
}

TEST_F (GlideFaderTest, NoTravelGlidesToTheMinimum)
{
    fader.setBounds (0, 0, 40, 30); // track 6 px, shorter than the 16-px thumb
    press (0.0f);
    EXPECT_TRUE (fader.isGliding());
    EXPECT_DOUBLE_EQ (fader.getGlideTarget(), 0.0);
    runOut();
    EXPECT_EQ (fader.getValue(), -36.0);
}

TEST_F (GlideFaderTest, HoldingKeepsTheGestureOpenAndADragMovesTheTarget)
{
    fader.held = true;
    press (271.0f);
    runOut();
    fader.advance (0.05);
    EXPECT_TRUE (fader.isGestureOpen());
    EXPECT_TRUE (fader.isTimerRunning());
    EXPECT_EQ (fader.getValue(), -36.0);

    fader.mouseDrag (mouseEvent (fader, { 20.0f, 29.0f }, leftButton));
    EXPECT_DOUBLE_EQ (fader.getGlideTarget(), 1.0);
    fader.advance (0.6);
    EXPECT_NEAR (fader.getGlidePosition(), 0.5, 1.0e-9);

    fader.held = false;
    release (29.0f);
    EXPECT_TRUE (fader.isGestureOpen()); // runs on to the target
    runOut();
    EXPECT_EQ (fader.getValue(), 12.0);
    EXPECT_EQ (log.count ('b'), 1);
    EXPECT_EQ (log.count ('e'), 1);
}

TEST_F (GlideFaderTest, ADoubleClickMidGlideEndsItAndResetsToZeroDb)
{
    press (271.0f);
    fader.advance (0.3);
    ASSERT_LT (fader.getValue(), -5.0);
    fader.mouseDoubleClick (mouseEvent (fader, { 20.0f, 271.0f }, leftButton, 2));
    EXPECT_FALSE (fader.isGestureOpen());
    EXPECT_FALSE (fader.isTimerRunning());
    EXPECT_EQ (fader.getValue(), 0.0);
    EXPECT_NEAR (level.convertFrom0to1 (level.getValue()), 0.0f, 1.0e-4f);
    // The glide's gesture ended before the reset's own.
    ASSERT_GE (log.events.size(), 2u);
    EXPECT_EQ (log.count ('b'), log.count ('e'));
    fader.advance (0.1);
    EXPECT_EQ (fader.getValue(), 0.0);
}
