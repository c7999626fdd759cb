// The quick-control popup: values in the target's own terms, rebinding to the edited part, CLEAR and
// the row layout.

#include "ui/editor/QuickControlPanel.h"

#include "params/CQ7ParamText.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// Drives a quick-control panel on a real processor and reads back what its rows show. Tests change
// assignments, patch values or the edited part on the processor, then call timerCallback() by
// hand, because the panel picks up such changes on its tick. Parts and slots count from 0 in the
// calls but from 1 in the labels and parameter ids. The layout checks need setSize() first, since
// the cell bounds follow from the panel's size.
struct QuickControlPanelTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    std::unique_ptr<QuickControlPanel> panel;

    QuickControlPanelTest()
    {
        processor.setEditedPart (1);
        // Built after the edited part is set, so the panel starts out bound to part 1 without
        // needing a tick.
        panel = std::make_unique<QuickControlPanel> (processor);
    }

    juce::String text (int slot, double v) { return panel->row (slot).valueText (v); }
};
} // namespace

TEST_F (QuickControlPanelTest, ValueTextInTheTargetsOwnTerms)
{
    processor.assignQuickControl (1, 0, "filterType");
    processor.assignQuickControl (1, 1, "fmOp1Fixed");
    processor.assignQuickControl (1, 2, "filterCutoff");
    // Written straight into the slot, so that it holds an id no parameter has. Such a slot falls
    // back to a plain percentage: 0.5 reads "50%".
    processor.getQuickControl (1, 3).targetId = "noSuchParameter";

    // Values are normalised positions. 3.0 / 7.0 is step 3 on a scale of steps 0 to 7 and gives
    // "HP"; 2.0 lies past the end and reads the same as 1.0. A switch reads "On" at 0.7 and "Off"
    // at 0.2. Slot 4 has no target, so its text is empty.
    const struct
    {
        int slot;
        double value;
        const char* expected;
    } rows[] = {
        { 0, 0.0, "LP12" }, { 0, 3.0 / 7.0, "HP" }, { 0, 1.0, "Ladder" }, { 0, 2.0, "Ladder" }, { 1, 0.7, "On" },
        { 1, 0.2, "Off" },  { 3, 0.5, "50%" },      { 3, 0.0, "0%" },     { 4, 0.5, "" },
    };
    for (auto& row : rows)
    {
        EXPECT_EQ (text (row.slot, row.value), row.expected) << "slot " << row.slot << " at " << row.value;
    }

    // A float shows its number with its unit.
    auto* cutoff = processor.findPatchParameter ("filterCutoff");
    // ASSERT rather than EXPECT, because the pointer is dereferenced further down.
    ASSERT_NE (cutoff, nullptr);
    auto* withUnit = dynamic_cast<CQ7ParamText::HasDisplayUnit*> (cutoff);
    ASSERT_NE (withUnit, nullptr);
    const auto& range = cutoff->getNormalisableRange();
    // The expected text is built from the parameter's own range and unit, so the test holds if the
    // cutoff limits change.
    EXPECT_EQ (text (2, 0.0),
               CQ7ParamText::formatNumber (range.start, range.start, range.end, withUnit->displayUnit()));
    EXPECT_EQ (text (2, 1.0), CQ7ParamText::formatNumber (range.end, range.start, range.end, withUnit->displayUnit()));
    EXPECT_TRUE (text (2, 0.5).endsWith (withUnit->displayUnit()));
}

TEST_F (QuickControlPanelTest, AnEffectSlotTargetFollowsItsKindWhileTheSliderStays)
{
    ASSERT_TRUE (processor.setPatchValue (1, "fxSlot1", 2.0f)); // delay
    processor.assignQuickControl (1, 0, "fxSlot1P1");
    panel->timerCallback();
    auto& row = panel->row (0);
    const auto delayText = row.valueText (0.3);
    EXPECT_FALSE (delayText.isEmpty());

    ASSERT_TRUE (processor.setPatchValue (1, "fxSlot1", 3.0f)); // reverb
    // The target id is the same as before; only the effect kind behind it has changed. The tick
    // lets the row take up the new kind, so the same 0.3 must now read differently.
    panel->timerCallback();
    const auto reverbText = row.valueText (0.3);
    EXPECT_FALSE (reverbText.isEmpty());
    EXPECT_NE (reverbText, delayText);
    // The slider shows its own position in the new kind's terms.
    const double v = row.valueSlider().getValue();
    EXPECT_EQ (row.valueSlider().getTextFromValue (v), row.valueText (v));
    EXPECT_EQ (row.targetLabel().getText(), "fxSlot1P1");
}

TEST_F (QuickControlPanelTest, APartChangeRebindsWithinOneTick)
{
    EXPECT_EQ (panel->partLabel().getText(), "PART 2");
    EXPECT_EQ (panel->row (0).boundId, "part2QC1");
    EXPECT_EQ (panel->row (7).boundId, "part2QC8");

    // Assigned on part 2 while the panel still shows part 1, so the target can only appear once
    // the rows are rebound.
    processor.assignQuickControl (2, 4, "filterCutoff");
    processor.setEditedPart (2);
    panel->timerCallback();
    EXPECT_EQ (panel->boundPart, 2);
    EXPECT_EQ (panel->partLabel().getText(), "PART 3");
    for (int slot = 0; slot < 8; ++slot)
    {
        EXPECT_EQ (panel->row (slot).boundId, "part3QC" + juce::String (slot + 1));
    }
    EXPECT_EQ (panel->row (4).targetLabel().getText(), "filterCutoff");
    // The slider's menu property has to move with the binding too, or it would still name the old
    // part's parameter.
    EXPECT_EQ (panel->row (4).valueSlider().getProperties()["cq7MenuParamId"].toString(), "part3QC5");

    // An assignment made while open shows on the next tick.
    processor.assignQuickControl (2, 5, "filterType");
    panel->timerCallback();
    EXPECT_EQ (panel->row (5).targetLabel().getText(), "filterType");
}

TEST_F (QuickControlPanelTest, ClearShowsUnassignedAndHidesSliderAndButton)
{
    processor.assignQuickControl (1, 2, "filterCutoff");
    panel->timerCallback();
    panel->setSize (348, 200);
    auto& row = panel->row (2);
    EXPECT_TRUE (row.valueSlider().isVisible());
    EXPECT_TRUE (row.clearButton().isVisible());

    // Calls the handler directly, so the checks below run without a tick or a message loop:
    // clearing updates the row at once.
    row.clearButton().onClick();
    EXPECT_TRUE (processor.getQuickControl (1, 2).targetId.isEmpty());
    EXPECT_EQ (row.targetLabel().getText(), "unassigned");
    EXPECT_FALSE (row.valueSlider().isVisible());
    EXPECT_FALSE (row.clearButton().isVisible());
    // With the slider hidden, the label grows from 106 to 242 px and ends at x = 284, where the
    // slider ended (152 + 132).
    EXPECT_EQ (row.targetLabel().getBounds(), juce::Rectangle<int> (42, 1, 242, 21));
}

TEST_F (QuickControlPanelTest, RowsAndTheirCells)
{
    processor.assignQuickControl (1, 0, "filterCutoff");
    panel->timerCallback();
    panel->setSize (348, 200);
    EXPECT_EQ (panel->titleLabel().getBounds(), juce::Rectangle<int> (4, 2, 110, 14));
    EXPECT_EQ (panel->partLabel().getBounds(), juce::Rectangle<int> (254, 2, 90, 14));
    for (int i = 0; i < 8; ++i)
    {
        // The row pitch is 22.75 px, rounded per row: row 1 starts at 16 + 23 = 39 and row 7 at 16
        // + 159 = 175, ending at 198 inside the 200 px panel. Rounding from i each time keeps the
        // error from adding up.
        EXPECT_EQ (panel->row (i).getBounds(), juce::Rectangle<int> (4, 16 + juce::roundToInt (i * 22.75f), 340, 23))
            << "row " << i;
    }

    auto& row = panel->row (0);
    EXPECT_EQ (row.slotLabel().getBounds(), juce::Rectangle<int> (2, 1, 36, 21));
    EXPECT_EQ (row.targetLabel().getBounds(), juce::Rectangle<int> (42, 1, 106, 21));
    EXPECT_EQ (row.valueSlider().getBounds(), juce::Rectangle<int> (152, 1, 132, 21));
    EXPECT_EQ (row.clearButton().getBounds(), juce::Rectangle<int> (288, 1, 50, 21));
    // Row 1 has no target, so its label takes the wide form in the same panel.
    EXPECT_EQ (panel->row (1).targetLabel().getBounds(), juce::Rectangle<int> (42, 1, 242, 21));
}
