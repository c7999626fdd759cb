// Bindings of widgets to the edited part's patch: each user change is one undo step, refreshes show the
// patch, and the voices combo carries mode and count together.

#include "EditFixture.h"

#include "params/CQ7Choices.h"
#include "params/CQ7FxTemplates.h"
#include "ui/controls/FrameButtonAttachment.h"
#include "ui/controls/FrameComboAttachment.h"
#include "ui/controls/FrameSliderAttachment.h"
#include "ui/controls/PatchButtonAttachment.h"
#include "ui/controls/PatchComboAttachment.h"
#include "ui/controls/PatchSliderAttachment.h"
#include "ui/controls/PatchValueReader.h"
#include "ui/controls/PatchVoicesAttachment.h"

#include <cmath>
#include <thread>

namespace
{
using PatchAttach = CQ7EditTest::EditFixture;
using Batch = CaldrixAudioProcessor::PatchWriteBatch;

// Counts the values the slider passes, to set against the number of undo steps.
struct ValueCounter : juce::Slider::Listener
{
    int changes = 0;
    void sliderValueChanged (juce::Slider*) override { ++changes; }
};
} // namespace

TEST_F (PatchAttach, ADragIsOneUndoStepHoweverManyValuesItPasses)
{
    // Binding alone gives the slider the parameter's range and current value; no refresh is called
    // before the checks below.
    PatchSliderAttachment attachment (*processor, "filterCutoff", slider);
    EXPECT_EQ (slider.getMinimum(), 20.0);
    EXPECT_EQ (slider.getMaximum(), 20000.0);
    EXPECT_FLOAT_EQ ((float) slider.getValue(), value ("filterCutoff"));

    ValueCounter values;
    slider.addListener (&values);
    press (slider, 40.0f);
    // Sixteen moves, from 50 to 200 in tens.
    for (float x = 50.0f; x <= 200.0f; x += 10.0f)
        drag (slider, x);
    release (slider, 200.0f);
    // The slider belongs to the fixture and outlives this local listener, so the listener must be
    // taken off before the test returns.
    slider.removeListener (&values);

    // Shows that the drag really passed many values; without it, a slider that hardly moved would
    // satisfy the single-step check too.
    EXPECT_GE (values.changes, 10);
    EXPECT_EQ (steps.count(), 1);
    EXPECT_FLOAT_EQ (value ("filterCutoff"), (float) slider.getValue());

    // A second drag is a second step, and undo takes it back.
    const float afterFirst = value ("filterCutoff");
    press (slider, 60.0f);
    drag (slider, 90.0f);
    release (slider, 90.0f);
    EXPECT_EQ (steps.count(), 2);
    processor->undo();
    // Undo brings back the stored float itself, so the comparison is exact, and it stops at the
    // end of the first drag rather than at the initial value.
    EXPECT_EQ (value ("filterCutoff"), afterFirst);
}

TEST_F (PatchAttach, AWidgetThatOutlivesItsBindingWritesNothingMore)
{
    // The control is rebuilt under the mouse: the slider goes on being dragged without its binding.
    auto attachment = std::make_unique<PatchSliderAttachment> (*processor, "filterCutoff", slider);
    // The press and the first move happen while the binding lives, so it is destroyed in the
    // middle of an open drag.
    press (slider, 40.0f);
    drag (slider, 100.0f);
    attachment.reset();
    EXPECT_FALSE (slider.onValueChange); // no call into the binding that is gone
    // Value and step count are read after the reset, so whatever closing the binding mid-drag does
    // to either is part of the baseline. Only later writes would fail the checks.
    const float left = value ("filterCutoff");
    const int made = steps.count();
    drag (slider, 180.0f);
    release (slider, 180.0f);
    // The slider itself moved on, so the unchanged patch value below is not just the result of a
    // drag that did nothing.
    EXPECT_NE ((float) slider.getValue(), left);
    EXPECT_EQ (value ("filterCutoff"), left);
    EXPECT_EQ (steps.count(), made);

    juce::ComboBox combo;
    combo.addItemList (CQ7Choices::filterType, 1);
    juce::ToggleButton toggle;
    auto comboAttachment = std::make_unique<PatchComboAttachment> (*processor, "filterType", combo);
    auto toggleAttachment = std::make_unique<PatchButtonAttachment> (*processor, "arpEnabled", toggle);
    comboAttachment.reset();
    toggleAttachment.reset();
    EXPECT_FALSE (combo.onChange);
    EXPECT_FALSE (toggle.onClick);
    // Item 6 stands for value 5, since item IDs start at 1. The notification is synchronous, so a
    // callback still attached would have written before the checks that follow.
    combo.setSelectedId (6, juce::sendNotificationSync);
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_NE (value ("filterType"), 5.0f);
    EXPECT_EQ (value ("arpEnabled"), 0.0f);
    EXPECT_EQ (steps.count(), made);
}

TEST_F (PatchAttach, AKeyboardStepATypedValueAComboChoiceAndAToggleAreOneStepEach)
{
    PatchSliderAttachment sliderAttachment (*processor, "filterCutoff", slider);

    const float before = value ("filterCutoff");
    // A key step has no mouse press or release around it, so the binding has to make an undo step
    // without a drag to mark its start and end.
    ASSERT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_NE (value ("filterCutoff"), before);
    EXPECT_EQ (steps.count(), 1);

    auto* box = valueBox (slider);
    ASSERT_NE (box, nullptr);
    // Setting the label's text with a synchronous notification takes the path of a typed and
    // confirmed value.
    box->setText ("440", juce::sendNotificationSync);
    EXPECT_NEAR (value ("filterCutoff"), 440.0f, 0.01f);
    EXPECT_EQ (steps.count(), 2);

    juce::ComboBox combo;
    combo.addItemList (CQ7Choices::filterType, 1);
    PatchComboAttachment comboAttachment (*processor, "filterType", combo);
    // A combo box uses ID 0 for "nothing selected", so value n is shown as item n + 1: choosing
    // item 5 below writes 4.
    EXPECT_EQ (combo.getSelectedId(), (int) value ("filterType") + 1);
    combo.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (value ("filterType"), 4.0f);
    EXPECT_EQ (steps.count(), 3);

    juce::ToggleButton toggle ("ARP");
    PatchButtonAttachment toggleAttachment (*processor, "arpEnabled", toggle);
    EXPECT_FALSE (toggle.getToggleState());
    toggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (value ("arpEnabled"), 1.0f);
    EXPECT_EQ (steps.count(), 4);

    // Refreshes show the patch and write nothing.
    processor->setPatchValue (part(), "filterType", 2.0f);
    processor->setPatchValue (part(), "arpEnabled", 0.0f);
    processor->setPatchValue (part(), "filterCutoff", 1000.0f);
    // The patch was changed directly, not through the widgets. The count still being 4 at the end
    // covers both those writes and the refreshes: a refresh that notified like a user change would
    // have come back as another step.
    comboAttachment.refreshFromPatch();
    toggleAttachment.refreshFromPatch();
    sliderAttachment.refreshFromPatch();
    EXPECT_EQ (combo.getSelectedId(), 3);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_EQ ((float) slider.getValue(), value ("filterCutoff"));
    EXPECT_NEAR (slider.getValue(), 1000.0, 0.01);
    EXPECT_EQ (steps.count(), 4);
}

TEST_F (PatchAttach, VoicesComboWritesCountAndModeAsOneStep)
{
    juce::ComboBox combo;
    // Item IDs run from 1 to 5 in this order. The last three stand for polyVoices 1, 2 and 3; the
    // first two share polyVoices 0 and differ in voiceMode.
    combo.addItemList ({ "Mono", "Legato", "4", "8", "16" }, 1);

    processor->setPatchValue (part(), "polyVoices", 2.0f);
    processor->setPatchValue (part(), "voiceMode", 0.0f);
    PatchVoicesAttachment attachment (*processor, combo);
    EXPECT_EQ (combo.getText(), "8");

    // Legato plays one voice.
    combo.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (value ("polyVoices"), 0.0f);
    EXPECT_EQ (value ("voiceMode"), 1.0f);
    EXPECT_EQ (steps.count(), 1);
    // The entry at the history cursor holds both parameters, so one undo moves them together and
    // cannot leave a count paired with the wrong mode.
    const auto& entry = processor->getHistory (part()).at (processor->getHistory (part()).getCursor());
    EXPECT_EQ (entry.values.at ("polyVoices"), 0.0f);
    EXPECT_EQ (entry.values.at ("voiceMode"), 1.0f);

    // A count keeps the mode.
    combo.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (value ("polyVoices"), 2.0f);
    // Legato stays stored behind the count of 8. The mode shows in the combo only when the count
    // is 0.
    EXPECT_EQ (value ("voiceMode"), 1.0f);
    EXPECT_EQ (steps.count(), 2);

    // A stored pair and the item text the combo must show for it.
    struct Shown
    {
        float poly, mode;
        const char* text;
    };
    // A count above 0 decides the text whatever the mode: 1 with mode 1 shows "4". At count 0 the
    // mode decides, and out-of-range values go to the nearest item: mode 5 shows Legato, mode -1
    // shows Mono, and count 7 shows "16".
    const Shown table[] = {
        { 3.0f, 0.0f, "16" }, { 0.0f, 1.0f, "Legato" }, { 0.0f, 5.0f, "Legato" }, { 0.0f, 0.0f, "Mono" },
        { 1.0f, 1.0f, "4" },  { 2.0f, 0.0f, "8" },      { 0.0f, -1.0f, "Mono" },  { 7.0f, 0.0f, "16" },
    };
    for (auto& row : table)
    {
        storeLive ("polyVoices", row.poly);
        storeLive ("voiceMode", row.mode);
        attachment.refreshFromPatch();
        EXPECT_EQ (combo.getText(), row.text) << row.poly << " / " << row.mode;
    }
    EXPECT_EQ (steps.count(), 2);
}

TEST_F (PatchAttach, ARefreshIgnoresTheLastBitAndFollowsARealChange)
{
    PatchSliderAttachment attachment (*processor, "osc1Pw", slider);
    processor->setPatchValue (part(), "osc1Pw", 0.5f);
    attachment.refreshFromPatch();
    // An ASSERT, because the next check means something only if the slider starts at exactly 0.5.
    ASSERT_EQ (slider.getValue(), 0.5);

    // The next float above 0.5 is about 0.00000006 away. Following such a difference would move
    // the slider on rounding noise alone.
    storeLive ("osc1Pw", std::nextafter (0.5f, 1.0f));
    attachment.refreshFromPatch();
    EXPECT_EQ (slider.getValue(), 0.5);

    storeLive ("osc1Pw", 0.5001f);
    attachment.refreshFromPatch();
    // The slider holds the float widened to double, which is not the same number as the double
    // literal 0.5001, hence the cast.
    EXPECT_EQ (slider.getValue(), (double) 0.5001f);
    EXPECT_EQ (steps.count(), 0);
}

TEST_F (PatchAttach, FrameBindingsShowTheFramesRangeAndWriteItsSlotValue)
{
    // Slot 1 holds a reverb: its first value is the mode (Room, Hall, Plate, Shimmer), a whole number.
    // Slot 2 holds an EQ: its first value switches the outer bands.
    processor->setPatchValue (part(), "fxSlot1", (float) FxKind::Reverb);
    processor->setPatchValue (part(), "fxSlot2", (float) FxKind::EQ);
    const auto& mode = *CQ7Fx::frameFor (FxKind::Reverb, 0);
    // Pins the frame the rest of the test relies on, so a change in the order of the reverb's
    // frames stops the test here and not in a puzzling check further down.
    ASSERT_STREQ (mode.legacyId, "fxReverbMode");

    // The shared templates every instance reads are never written.
    const float templateMode = CQ7FxTemplates::forFrame (mode)->getValue();

    FrameSliderAttachment sliderAttachment (*processor, "fxSlot1P1", mode, slider);
    EXPECT_EQ (slider.getMinimum(), 0.0);
    EXPECT_EQ (slider.getMaximum(), 3.0);
    // The slot stores 0..1 and the mode is that times 3, rounded: 0.45 gives 1.35, so 1; 0.2 gives
    // 0.6, so 1; 0.55 gives 1.65, so 2; 0.9 gives 2.7, so 3. The last value stays in the slot for
    // the combo below.
    for (float stored : { 0.45f, 0.2f, 0.55f, 0.9f })
    {
        storeLive ("fxSlot1P1", stored);
        sliderAttachment.refreshFromPatch();
        EXPECT_EQ (slider.getValue(), std::round (slider.getValue())) << stored;
        EXPECT_EQ (slider.getValue(), std::round (stored * 3.0f)) << stored;
    }

    juce::ComboBox combo;
    combo.addItemList (CQ7Choices::reverbMode, 1);
    FrameComboAttachment comboAttachment (*processor, "fxSlot1P1", mode, combo);
    // The slot still holds 0.9, which is mode 3, and item IDs start at 1.
    EXPECT_EQ (combo.getSelectedId(), 4);
    combo.setSelectedId (3, juce::sendNotificationSync);
    // Item 3 is mode 2. What must reach the slot is the 0..1 value for that mode, not the 2
    // itself.
    EXPECT_EQ (value ("fxSlot1P1"), (float) CQ7Fx::frameValueForLegacy ("fxReverbMode", 2.0));
    EXPECT_EQ (steps.count(), 1);
    // Slider and combo are bound to the same slot, so after a refresh the slider must show the
    // mode the combo wrote.
    sliderAttachment.refreshFromPatch();
    EXPECT_EQ (slider.getValue(), 2.0);

    const auto& bands = *CQ7Fx::frameFor (FxKind::EQ, 0);
    ASSERT_STREQ (bands.legacyId, "fxPeqHpLpEn");
    juce::ToggleButton toggle;
    FrameButtonAttachment toggleAttachment (*processor, "fxSlot2P1", bands, toggle);
    // A switch frame counts as on when its plain value is above 0.5. The test starts from whatever
    // state the slot holds and flips it, so it does not depend on the default.
    EXPECT_EQ (toggle.getToggleState(), CQ7Fx::plainValue (bands, value ("fxSlot2P1")) > 0.5f);
    const bool was = toggle.getToggleState();
    toggle.setToggleState (! was, juce::sendNotificationSync);
    EXPECT_EQ (CQ7Fx::plainValue (bands, value ("fxSlot2P1")) > 0.5f, ! was);
    EXPECT_EQ (steps.count(), 2);

    // A typed plain value of a number frame goes in as the slot value that means it.
    const auto& size = *CQ7Fx::frameFor (FxKind::Reverb, 1);
    ASSERT_STREQ (size.legacyId, "fxReverbSize");
    // A second slider is needed because the fixture's one is still bound to the mode slot.
    PatchSlider sizeSlider;
    sizeSlider.setBounds (0, 30, 300, 24);
    FrameSliderAttachment sizeAttachment (*processor, "fxSlot1P2", size, sizeSlider);
    auto* box = valueBox (sizeSlider);
    ASSERT_NE (box, nullptr);
    box->setText ("0.8", juce::sendNotificationSync);
    EXPECT_EQ (value ("fxSlot1P2"), (float) CQ7Fx::frameValueForLegacy ("fxReverbSize", 0.8));
    EXPECT_EQ (steps.count(), 3);
    // Neither the choices nor the typed text may have gone through a template's stored value: the
    // mode template still has the value read at the start, and the size template its default.
    EXPECT_EQ (CQ7FxTemplates::forFrame (mode)->getValue(), templateMode);
    EXPECT_EQ (CQ7FxTemplates::forFrame (size)->getValue(), CQ7FxTemplates::forFrame (size)->getDefaultValue());
}

TEST_F (PatchAttach, PositionReadsFollowTheSameRuleAsNamedReads)
{
    const char* ids[] = { "filterReso", "mixOsc2", "osc1Pw", "fxSlot3P4", "polyVoices" };
    // Compares three ways to read one parameter: by position, by name and through a
    // PatchValueReader. It is called again in each state the patch can be in, so all three must
    // pick the same source each time. An ASSERT in here leaves only the lambda, and the test goes
    // on.
    auto expectSame = [this, &ids] (const char* where)
    {
        for (auto* id : ids)
        {
            const int position = processor->patchIndexOf (id);
            ASSERT_GE (position, 0) << id;
            EXPECT_EQ (processor->getPatchValueAt (part(), position, -1.0f),
                       processor->getPatchValue (part(), id, -1.0f))
                << where << " " << id;
            PatchValueReader reader (*processor, id);
            EXPECT_EQ (reader.read (-1.0f), processor->getPatchValue (part(), id, -1.0f)) << where << " " << id;
        }
    };

    // An ID that is not part of the patch has no position, and a reader made for it returns the
    // fallback. The same holds for a position of -1 or 333 and for part 16.
    EXPECT_EQ (processor->patchIndexOf ("part1Level"), -1);
    EXPECT_EQ (processor->patchIndexOf ("nothing"), -1);
    EXPECT_EQ (processor->getPatchValueAt (part(), -1, 7.0f), 7.0f);
    EXPECT_EQ (processor->getPatchValueAt (part(), 333, 7.0f), 7.0f);
    EXPECT_EQ (processor->getPatchValueAt (16, 0, 7.0f), 7.0f);
    PatchValueReader host (*processor, "part1Level");
    EXPECT_EQ (host.read (7.0f), 7.0f);

    // This 0.3 is the live value that the other thread must still see while the batch below is
    // open.
    processor->setPatchValue (part(), "filterReso", 0.3f);
    expectSame ("live");

    {
        // Until this scope ends, the writes are visible to the thread that made them, while other
        // threads keep reading the live patch.
        Batch batch (*processor, part());
        processor->setPatchValue (part(), "filterReso", 0.6f);
        processor->setPatchValue (part(), "mixOsc2", 0.2f);
        EXPECT_EQ (processor->getPatchValue (part(), "filterReso"), 0.6f);
        expectSame ("own batch");

        // Another thread sees the live value, by position as by name.
        float byPosition = -1.0f, byName = -2.0f;
        // The two results start from different numbers, neither of them 0.3, so a read that never
        // happened cannot pass.
        std::thread other (
            [&]
            {
                byPosition = processor->getPatchValueAt (part(), processor->patchIndexOf ("filterReso"), -1.0f);
                byName = processor->getPatchValue (part(), "filterReso", -1.0f);
            });
        // Joined inside the batch's scope, so both reads happen while the batch is open, and the
        // results are not touched by two threads at once.
        other.join();
        EXPECT_EQ (byPosition, 0.3f);
        EXPECT_EQ (byName, 0.3f);
    }

    // With blocks running, a publish waits for the audio thread: the pending patch is read.
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    CQ7Clock::setNowForTests (100010);
    processor->processBlock (buffer, midi);
    processor->setPatchValue (part(), "filterReso", 0.9f);
    // No block runs after the write, so nothing has taken it over yet. Without this check the
    // comparison could silently fall back to the live case tested above.
    ASSERT_TRUE (processor->getPart (part())->handoff.isPending());
    EXPECT_EQ (processor->getPatchValue (part(), "filterReso"), 0.9f);
    expectSame ("pending");
    processor->releaseResources();
}
