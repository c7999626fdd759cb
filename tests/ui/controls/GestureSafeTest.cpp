// A host-parameter slider binding that dies mid-drag still ends the host's gesture, exactly once.

#include "ui/controls/GestureSafeSliderAttachment.h"

#include "support/EditRig.h"
#include "support/HostRecorder.h"

#include <gtest/gtest.h>

namespace
{
using CQ7Test::HostRecorder;

struct GestureSafe : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    HostRecorder host;
    juce::RangedAudioParameter& level = *processor->getParameterTree().getParameter ("part1Level");
    const int index = level.getParameterIndex();
    juce::Slider slider;
    std::unique_ptr<GestureSafeSliderAttachment> attachment =
        std::make_unique<GestureSafeSliderAttachment> (level, slider, nullptr);

    GestureSafe() { processor->addListener (&host); }
    ~GestureSafe() override
    {
        attachment.reset();
        processor->removeListener (&host);
    }

    int begins() const { return host.count (HostRecorder::Begin, index); }
    int ends() const { return host.count (HostRecorder::End, index); }
};
} // namespace

TEST_F (GestureSafe, DestroyedMidDragEndsTheGestureOnce)
{
    auto drag = std::make_unique<juce::Slider::ScopedDragNotification> (slider);
    slider.setValue (slider.getMinimum() + 0.3 * (slider.getMaximum() - slider.getMinimum()),
                     juce::sendNotificationSync);
    EXPECT_EQ (begins(), 1);
    EXPECT_GE (host.count (HostRecorder::Set, index), 1);
    EXPECT_EQ (ends(), 0);

    attachment.reset();
    EXPECT_EQ (ends(), 1);
    drag.reset(); // the drag's own end finds no attachment left
    EXPECT_EQ (ends(), 1);
    EXPECT_EQ (begins(), 1);
}

TEST_F (GestureSafe, DestroyedAfterTheDragOrWithoutOneEndsNothingMore)
{
    {
        const juce::Slider::ScopedDragNotification drag (slider);
        slider.setValue (slider.getMaximum(), juce::sendNotificationSync);
    }
    EXPECT_EQ (begins(), 1);
    EXPECT_EQ (ends(), 1);
    attachment.reset();
    EXPECT_EQ (ends(), 1);

    juce::Slider other;
    auto untouched = std::make_unique<GestureSafeSliderAttachment> (level, other, nullptr);
    untouched.reset();
    EXPECT_EQ (begins(), 1);
    EXPECT_EQ (ends(), 1);
}
