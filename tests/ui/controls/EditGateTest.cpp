// The slider edit gate: a drag, a wheel burst or a typed value is one undo step; a quick control on
// the dragged parameter gets one host gesture; a gate rebuilt mid-drag takes the drag over.

#include "EditFixture.h"

#include "ui/controls/PatchSliderAttachment.h"

#include "support/HostRecorder.h"

namespace
{
using CQ7Test::HostRecorder;
using EditGate = CQ7EditTest::EditFixture;
using Drag = juce::Slider::ScopedDragNotification;

void advanceClock (std::uint32_t ms)
{
    CQ7Clock::setNowForTests (CQ7Clock::nowMs() + ms);
}
} // namespace

TEST_F (EditGate, WheelStepsWithin500msAreOneStepAndAPauseStartsAnother)
{
    PatchSliderAttachment attachment (*processor, "filterCutoff", slider);
    const float start = value ("filterCutoff");

    for (int n = 0; n < 3; ++n)
    {
        wheel (slider, 0.2f);
        advanceClock (200);
    }
    EXPECT_GT (value ("filterCutoff"), start);
    EXPECT_EQ (steps.count(), 1);
    EXPECT_EQ (slider.getWheelDepth(), 0);

    advanceClock (400); // 600 ms after the last step
    const float afterBurst = value ("filterCutoff");
    wheel (slider, 0.2f);
    EXPECT_EQ (steps.count(), 2);

    // One undo takes the late step back, the next the whole burst.
    processor->undo();
    EXPECT_EQ (value ("filterCutoff"), afterBurst);
    processor->undo();
    EXPECT_EQ (value ("filterCutoff"), start);
}

TEST_F (EditGate, ADragAndATypedValueEndWithoutAKeySoTheyNeverJoinAWheelBurst)
{
    PatchSliderAttachment attachment (*processor, "filterCutoff", slider);
    wheel (slider, 0.2f);
    press (slider, 60.0f);
    drag (slider, 80.0f);
    release (slider, 80.0f);
    wheel (slider, -0.2f);
    valueBox (slider)->setText ("700", juce::sendNotificationSync);
    wheel (slider, 0.2f);
    EXPECT_EQ (steps.count(), 5);
}

TEST_F (EditGate, AGateBuiltWithin200msOfItsPredecessorsDeathTakesTheDragOver)
{
    struct Case
    {
        std::uint32_t rebuiltAfterMs;
        bool adopts;
    };
    for (const auto c : { Case { 150, true }, Case { 200, true }, Case { 250, false } })
    {
        PatchSlider s;
        CQ7Test::UndoSteps counted (*processor);
        auto gate = std::make_unique<SliderEditGate> (*processor, "filterCutoff", s);
        auto userDrag = std::make_unique<Drag> (s);
        EXPECT_TRUE (gate->isEditOpen());
        EXPECT_TRUE ((bool) s.getProperties()[SliderEditGate::kDraggingKey]);
        processor->setPatchValue (part(), "filterCutoff", 500.0f + (float) c.rebuiltAfterMs);

        gate.reset(); // the control is rebuilt under the mouse
        EXPECT_EQ (counted.count(), 1);
        EXPECT_EQ ((int) s.getProperties()[SliderEditGate::kOrphanedAtKey], (int) CQ7Clock::nowMs());

        advanceClock (c.rebuiltAfterMs);
        gate = std::make_unique<SliderEditGate> (*processor, "filterCutoff", s);
        EXPECT_EQ (gate->isEditOpen(), c.adopts) << c.rebuiltAfterMs;
        EXPECT_EQ (gate->isDragging(), c.adopts) << c.rebuiltAfterMs;
        EXPECT_EQ ((bool) s.getProperties()[SliderEditGate::kDraggingKey], c.adopts) << c.rebuiltAfterMs;

        processor->setPatchValue (part(), "filterCutoff", 900.0f + (float) c.rebuiltAfterMs);
        userDrag.reset(); // the release
        EXPECT_FALSE (gate->isEditOpen());
        EXPECT_FALSE (gate->isDragging());
        EXPECT_FALSE ((bool) s.getProperties()[SliderEditGate::kDraggingKey]);
        EXPECT_EQ (counted.count(), c.adopts ? 2 : 1) << c.rebuiltAfterMs;
        gate.reset();
        advanceClock (1000);
    }
}

TEST_F (EditGate, AQuickControlOnTheDraggedParameterGetsOneGestureAroundTheDrag)
{
    HostRecorder host;
    processor->addListener (&host);
    processor->assignQuickControl (part(), 1, "filterCutoff");
    processor->assignQuickControl (part(), 4, "filterCutoff");
    processor->assignQuickControl (part(), 6, "filterReso");
    auto& held = processor->getQuickControl (part(), 1);  // a host holds its gesture open
    auto& taken = processor->getQuickControl (part(), 4); // the first free one on the parameter
    auto& other = processor->getQuickControl (part(), 6); // another parameter
    const int heldIndex = held.hostParam->getParameterIndex();
    const int takenIndex = taken.hostParam->getParameterIndex();
    const int otherIndex = other.hostParam->getParameterIndex();
    held.gestureOpen.store (true);
    host.events.clear();

    {
        PatchSliderAttachment attachment (*processor, "filterCutoff", slider);
        press (slider, 40.0f);
        drag (slider, 120.0f);
        EXPECT_TRUE (taken.gestureOpen.load());
        drag (slider, 160.0f);
        release (slider, 160.0f);
    }
    EXPECT_EQ (host.count (HostRecorder::Begin, takenIndex), 1);
    EXPECT_EQ (host.count (HostRecorder::End, takenIndex), 1);
    EXPECT_FALSE (taken.gestureOpen.load());
    EXPECT_TRUE (held.gestureOpen.load());
    EXPECT_EQ (host.count (HostRecorder::Begin, heldIndex), 0);
    EXPECT_EQ (host.count (HostRecorder::End, heldIndex), 0);
    EXPECT_EQ (host.count (HostRecorder::Begin, otherIndex), 0);
    const auto kinds = host.kindsFor (takenIndex);
    ASSERT_FALSE (kinds.empty());
    EXPECT_EQ (kinds.front(), HostRecorder::Begin);
    EXPECT_EQ (kinds.back(), HostRecorder::End);

    // A gate that dies mid-drag ends its gesture too.
    {
        auto attachment = std::make_unique<PatchSliderAttachment> (*processor, "filterCutoff", slider);
        press (slider, 40.0f);
        drag (slider, 100.0f);
        EXPECT_TRUE (taken.gestureOpen.load());
        attachment.reset();
        EXPECT_FALSE (taken.gestureOpen.load());
        release (slider, 100.0f);
    }
    EXPECT_EQ (host.count (HostRecorder::Begin, takenIndex), 2);
    EXPECT_EQ (host.count (HostRecorder::End, takenIndex), 2);
    EXPECT_TRUE (held.gestureOpen.load());
    processor->removeListener (&host);
}

TEST_F (EditGate, ShiftAtThePressMakesAFullSweepSixTimesLonger)
{
    const int frameworkDefault = slider.getMouseDragSensitivity();
    press (slider, 40.0f, CQ7Test::leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    release (slider, 40.0f);
    EXPECT_EQ (slider.getMouseDragSensitivity(), frameworkDefault); // fine drag off

    slider.fineDrag = true;
    press (slider, 40.0f, CQ7Test::leftButton.withFlags (juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (slider.getMouseDragSensitivity(), 1500);
    release (slider, 40.0f);
    press (slider, 40.0f);
    EXPECT_EQ (slider.getMouseDragSensitivity(), 250);
    release (slider, 40.0f);

    // A popup press leaves it.
    slider.setMouseDragSensitivity (333);
    press (slider, 40.0f, CQ7Test::rightButton.withFlags (juce::ModifierKeys::shiftModifier));
    release (slider, 40.0f);
    EXPECT_EQ (slider.getMouseDragSensitivity(), 333);
}
