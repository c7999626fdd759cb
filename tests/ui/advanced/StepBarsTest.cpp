// The step bar editor against a recording binding: which values each mouse, wheel, key and
// accessibility action writes, in which order and inside which edit brackets, and how the view ends an
// edit it leaves behind when it is hidden or destroyed.

#include "ui/advanced/CQ7StepBars.h"

#include "gui/ArtefactPng.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
using CQ7StepBars::View;

// 160 x 112: bars 20 px wide, span 100 and centre line at y 56, so value v sits at y = 56 - 50 v.
constexpr int kW = 160, kH = 112;

// The value 1 lies at y 6 and -1 at y 106, which leaves 6 px above and below the span.
float yOf (float v)
{
    return 56.0f - 50.0f * v;
}

// Five significant digits without trailing zeros: 0.51 prints as "0.51" although the float is
// slightly off, and 0.095 keeps its third decimal, which shows whether a value was rounded.
std::string fmt (float v)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.5g", (double) v);
    return text;
}

// Eight stored steps with a one-deep undo; every callback appends one line.
struct Recorder
{
    float steps[8] {};
    float undoSteps[8] {};
    std::vector<std::string> calls;

    // The callbacks hold the recorder's address, so it must outlive the view that receives the
    // binding.
    CQ7StepBars::Binding binding()
    {
        CQ7StepBars::Binding b;
        b.getValue = [this] (int s) { return steps[s]; };
        b.setValue = [this] (int s, float v)
        {
            steps[s] = v;
            calls.push_back ("set " + std::to_string (s) + " " + fmt (v));
        };
        // The copy is taken before the edit writes anything, so undoLast goes back to the state
        // before the latest begin, however many steps that edit set.
        b.beginGesture = [this]
        {
            std::copy (std::begin (steps), std::end (steps), std::begin (undoSteps));
            calls.push_back ("begin");
        };
        b.endGesture = [this] { calls.push_back ("end"); };
        // A second way to close an edit, logged with its step. Wheel and key edits end here, mouse
        // and accessibility edits in endGesture, and the logs keep the two apart.
        b.endGestureFor = [this] (int s) { calls.push_back ("end " + std::to_string (s)); };
        b.valueText = [] (int, float v) { return juce::String (v, 2); };
        b.tooltipFor = [] (int s) { return "step " + juce::String (s + 1); };
        // Only logs and reports success; the stored step stays as it is. Entry tests therefore see
        // the text handed over and no set.
        b.applyText = [this] (int s, const juce::String& text, const juce::String& opening)
        {
            calls.push_back ("apply " + std::to_string (s) + " " + text.toStdString() + " from " +
                             opening.toStdString());
            return true;
        };
        // Logs no begin or end of its own, so a bare "reset 3" shows that the view adds no
        // brackets around a reset.
        b.resetStep = [this] (int s)
        {
            steps[s] = 0.0f;
            calls.push_back ("reset " + std::to_string (s));
        };
        b.undoLast = [this]
        {
            std::copy (std::begin (undoSteps), std::end (undoSteps), std::begin (steps));
            calls.push_back ("undo");
        };
        return b;
    }
};

struct StepBarsRig
{
    juce::ScopedJuceInitialiser_GUI gui;
    Recorder rec;
    std::unique_ptr<View> view;

    // The list may hold at most eight values, the size of steps; steps it does not name stay at 0.
    // The width sets the bars: 160 px over eight steps makes 20 px each.
    explicit StepBarsRig (std::initializer_list<float> start = {}, int w = kW, int h = kH)
    {
        int i = 0;
        for (float v : start)
            rec.steps[i++] = v;
        view = std::make_unique<View> (rec.binding());
        view->setBounds (0, 0, w, h);
        // Reads the stored steps into the view's own values. A test that changes rec.steps later
        // has to call it again.
        view->refresh();
    }

    void press (float x, float y, juce::ModifierKeys mods = CQ7Test::leftButton, int clicks = 1)
    {
        view->mouseDown (CQ7Test::mouseEvent (*view, { x, y }, mods, clicks));
    }
    void drag (float x, float y, juce::ModifierKeys mods = CQ7Test::leftButton)
    {
        view->mouseDrag (CQ7Test::mouseEvent (*view, { x, y }, mods));
    }
    void release (float x, float y) { view->mouseUp (CQ7Test::mouseEvent (*view, { x, y }, CQ7Test::leftButton)); }
    // The second half of a double-click only: tests send the first click themselves, so that they
    // can drag during it.
    void doubleClick (float x, float y)
    {
        press (x, y, CQ7Test::leftButton, 2);
        view->mouseDoubleClick (CQ7Test::mouseEvent (*view, { x, y }, CQ7Test::leftButton, 2));
        release (x, y);
    }
};

using Calls = std::vector<std::string>;

// Only bars whose value changes are written, and one begin and one end enclose everything from
// press to release.
TEST (AdvStepBars, ClicksAndDragsWriteTheCrossedBarsInOneGesture)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    struct Row
    {
        const char* what;
        float startValue;
        float pressX, pressValue;
        juce::ModifierKeys mods;
        std::vector<std::pair<float, float>> drags; // (x, value)
        Calls calls;
    };
    // In the fast drag the line runs from (30, 0) to (130, 1). Bar 2 has its centre at x 50 and
    // gets 20 / 100 = 0.2, bar 3 gets 0.4, and so on. Bar 1 already holds 0 and is not written.
    // The bar under the mouse takes the mouse's own value: in the last row bar 2 gets 0.3 although
    // the mouse is at x 58, past its centre.
    const Row rows[] = {
        { "click rounds to 0.01", 0.0f, 50, 0.506f, CQ7Test::leftButton, {}, { "begin", "set 2 0.51", "end" } },
        { "shift-click keeps the value", 0.0f, 50, 0.506f, shift, {}, { "begin", "set 2 0.506", "end" } },
        { "click on the current value", 0.5f, 50, 0.5f, CQ7Test::leftButton, {}, { "begin", "end" } },
        { "fast drag from bar 1 to bar 6",
          0.0f,
          30,
          0.0f,
          CQ7Test::leftButton,
          { { 130.0f, 1.0f } },
          { "begin", "set 2 0.2", "set 3 0.4", "set 4 0.6", "set 5 0.8", "set 6 1", "end" } },
        { "right to left fills in reverse",
          0.0f,
          130,
          0.0f,
          CQ7Test::leftButton,
          { { 30.0f, 1.0f } },
          { "begin", "set 5 0.2", "set 4 0.4", "set 3 0.6", "set 2 0.8", "set 1 1", "end" } },
        { "drag inside one bar, then on",
          0.0f,
          22,
          -0.5f,
          CQ7Test::leftButton,
          { { 38.0f, -1.0f }, { 58.0f, 0.3f } },
          { "begin", "set 1 -0.5", "set 1 -1", "set 2 0.3", "end" } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        StepBarsRig rig ({ row.startValue, row.startValue, row.startValue, row.startValue, row.startValue,
                           row.startValue, row.startValue, row.startValue });
        rig.press (row.pressX, yOf (row.pressValue), row.mods);
        for (const auto& d : row.drags)
            rig.drag (d.first, yOf (d.second), row.mods);
        const float endX = row.drags.empty() ? row.pressX : row.drags.back().first;
        // Released at y 0, which would mean a value of 1. As no such write is expected, a release
        // only closes the edit.
        rig.release (endX, 0.0f);
        EXPECT_EQ (rig.rec.calls, row.calls);
        for (int s = 0; s < 8; ++s)
            EXPECT_EQ (rig.view->values[s], rig.rec.steps[s]) << s;
    }
}

// The first click of a double-click has already written a value, which the user did not mean to
// keep. It is undone before the entry opens, so the field shows the old -0.25. A first click that
// was dragged was a real edit and stays.
TEST (AdvStepBars, DoubleClickUndoesOnlyAnUnmovedFirstClickAndOpensTheEntry)
{
    {
        SCOPED_TRACE ("unmoved first click");
        StepBarsRig rig ({ 0.0f, 0.0f, -0.25f });
        rig.press (50, yOf (0.5f));
        rig.release (50, yOf (0.5f));
        rig.doubleClick (50, yOf (0.5f));
        // There is no second begin: the press with a click count of 2 writes nothing.
        EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 2 0.5", "end", "undo" }));
        EXPECT_EQ (rig.view->values[2], -0.25f);
        ASSERT_NE (rig.view->entryEditor, nullptr);
        EXPECT_EQ (rig.view->entryEditor->getText(), "-0.25");
        EXPECT_EQ (rig.view->entryStep, 2);
    }
    {
        SCOPED_TRACE ("dragged first click");
        StepBarsRig rig ({ 0.0f, 0.0f, -0.25f });
        rig.press (50, yOf (0.5f));
        rig.drag (52, yOf (0.6f));
        rig.release (52, yOf (0.6f));
        rig.doubleClick (52, yOf (0.6f));
        EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 2 0.5", "set 2 0.6", "end" }));
        ASSERT_NE (rig.view->entryEditor, nullptr);
        EXPECT_EQ (rig.view->entryEditor->getText(), "0.60");
    }
}

// A nudge that ends on the value already there opens no edit at all, unlike a click, which logs
// begin and end even then.
TEST (AdvStepBars, WheelAndKeysNudgeTheSelectedStep)
{
    using juce::KeyPress;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
    struct Row
    {
        const char* what;
        int selected;
        float start;
        int key;        // 0: the wheel
        float wheelDir; // with key 0
        juce::ModifierKeys mods;
        Calls calls;
        float after;
        int selectedAfter;
    };
    // The result is limited to 1, so 0.98 + 0.05 is written as 1. Shift with the wheel skips the
    // rounding: 0.1 - 0.005 stays 0.095, which steps of 0.01 could not hold.
    const Row rows[] = {
        { "Up at 0.98 limits to 1", 3, 0.98f, KeyPress::upKey, 0, {}, { "begin", "set 3 1", "end 3" }, 1.0f, 3 },
        { "Up at 1 opens no gesture", 3, 1.0f, KeyPress::upKey, 0, {}, {}, 1.0f, 3 },
        { "shift-Down by 0.01", 3, 0.0f, KeyPress::downKey, 0, shift, { "begin", "set 3 -0.01", "end 3" }, -0.01f, 3 },
        { "Down by 0.05", 3, 0.5f, KeyPress::downKey, 0, {}, { "begin", "set 3 0.45", "end 3" }, 0.45f, 3 },
        { "wheel up by 0.02", 3, 0.1f, 0, 1.0f, {}, { "begin", "set 3 0.12", "end 3" }, 0.12f, 3 },
        { "shift-wheel down by 0.005 unrounded",
          3,
          0.1f,
          0,
          -1.0f,
          shift,
          { "begin", "set 3 0.095", "end 3" },
          0.095f,
          3 },
        { "Left at 0 stays", 0, 0.0f, KeyPress::leftKey, 0, {}, {}, 0.0f, 0 },
        { "Right at 7 stays", 7, 0.0f, KeyPress::rightKey, 0, {}, {}, 0.0f, 7 },
        { "Right moves on", 3, 0.0f, KeyPress::rightKey, 0, {}, {}, 0.0f, 4 },
        { "Delete resets", 3, 0.7f, KeyPress::deleteKey, 0, {}, { "reset 3" }, 0.0f, 3 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        StepBarsRig rig;
        rig.rec.steps[row.selected] = row.start;
        rig.view->refresh();
        rig.view->selectedStep = row.selected;
        // A handled key returns true even when nothing changes, as with Left at step 0. The wheel
        // is turned 5 px inside the selected bar, x 65 for step 3, so pointer and selection name
        // the same step.
        if (row.key != 0)
            EXPECT_TRUE (rig.view->keyPressed (KeyPress (row.key, row.mods, 0)));
        else
            rig.view->mouseWheelMove (CQ7Test::mouseEvent (*rig.view, { row.selected * 20.0f + 5.0f, 50.0f }, row.mods),
                                      CQ7Test::wheelNotch (row.wheelDir));
        EXPECT_EQ (rig.rec.calls, row.calls);
        EXPECT_FLOAT_EQ (rig.view->values[row.selected], row.after);
        EXPECT_EQ (rig.view->selectedStep, row.selectedAfter);
    }
    StepBarsRig rig;
    // An unknown key is not consumed, so JUCE can offer it to the parent component.
    EXPECT_FALSE (rig.view->keyPressed (KeyPress ('a')));
}

TEST (AdvStepBars, AccessibilityReadsAndWritesTheSelectedStep)
{
    StepBarsRig rig ({ 0.0f, 0.5f });
    rig.view->selectedStep = 1;
    // Created directly, as no screen reader asks for it here. It is declared after the rig and so
    // is destroyed before the view it belongs to.
    auto handler = rig.view->createAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::slider);
    auto* value = handler->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_DOUBLE_EQ (value->getCurrentValue(), 0.5);
    // The spoken step number counts from 1, so index 1 reads as "Step 2".
    EXPECT_EQ (value->getCurrentValueAsString(), "Step 2: 0.50");
    EXPECT_DOUBLE_EQ (value->getRange().getInterval(), 0.01);

    value->setValue (0.254);
    value->setValueAsString ("-0.3 units");
    value->setValue (7.0);
    value->setValue (std::numeric_limits<double>::quiet_NaN());
    // 0.254 is rounded to 0.25, the text gives its leading number, and 7 is limited to 1. NaN
    // opens and closes an edit without writing, so the step stays at 1.
    EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 1 0.25", "end", "begin", "set 1 -0.3", "end", "begin", "set 1 1",
                                       "end", "begin", "end" }));
    EXPECT_EQ (rig.rec.steps[1], 1.0f);
}

// Too small to draw, but still a working editor: bars are 31 / 8 = 3.875 px wide, so x 10 falls in
// bar 2, and the top edge gives the full value 1.
TEST (AdvStepBars, SmallViewPaintsNothingButEdits)
{
    StepBarsRig rig ({}, 31, 40);
    // The image starts fully transparent, so a pixel that is not 0 afterwards was painted by the
    // view.
    juce::Image image (juce::Image::ARGB, 31, 40, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        rig.view->paint (g);
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 31; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), 0u) << x << "," << y;
    rig.press (10, 0);
    rig.release (10, 0);
    EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 2 1", "end" }));
}

TEST (AdvStepBars, HidingOrDestroyingMidDragEndsTheGestureOnce)
{
    {
        SCOPED_TRACE ("hidden");
        StepBarsRig rig;
        // Made visible first, because hiding a component that is already hidden changes nothing
        // and would not end the edit.
        rig.view->setVisible (true);
        rig.press (10, yOf (0.5f));
        rig.view->setVisible (false);
        // The late release finds no open edit and must not send a second end.
        rig.release (10, yOf (0.5f));
        EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 0 0.5", "end" }));
    }
    {
        SCOPED_TRACE ("destroyed");
        StepBarsRig rig;
        rig.press (10, yOf (0.5f));
        rig.drag (30, yOf (0.25f));
        // The destructor sends the end, which the recorder can still take because the rig keeps it
        // longer than the view.
        rig.view.reset();
        EXPECT_EQ (rig.rec.calls, (Calls { "begin", "set 0 0.5", "set 1 0.25", "end" }));
    }
    {
        SCOPED_TRACE ("destroyed with an open entry");
        StepBarsRig rig ({ 0.0f, 0.4f });
        rig.view->beginEntry (1);
        ASSERT_NE (rig.view->entryEditor, nullptr);
        rig.view->entryEditor->setText ("0.9", false);
        rig.view.reset();
        // Runs whatever the closing editor may have posted; such a message must neither reach the
        // destroyed view nor apply the typed 0.9.
        CQ7Test::pumpMessages();
        EXPECT_TRUE (rig.rec.calls.empty());
    }
}

// Calls finishEntry directly: false drops the text, true hands it to applyText along with the text
// the field opened with.
TEST (AdvStepBars, EntryCommitsOnReturnAndCancelsOnEscape)
{
    StepBarsRig rig ({ 0.0f, 0.4f });
    rig.view->beginEntry (1);
    rig.view->entryEditor->setText ("0.9", false);
    rig.view->finishEntry (false);
    EXPECT_EQ (rig.view->entryEditor, nullptr);
    rig.view->beginEntry (1);
    // The field is wider than its bar and centred on it: bar 1 has its centre at x 30, and 30 - 56
    // / 2 = 2.
    EXPECT_EQ (rig.view->entryEditor->getBounds(), juce::Rectangle<int> (2, 3, 56, 18));
    rig.view->entryEditor->setText ("0.9", false);
    rig.view->finishEntry (true);
    // Closing can be asked for twice, so the second call must find no entry and apply nothing.
    rig.view->finishEntry (true);
    CQ7Test::pumpMessages();
    EXPECT_EQ (rig.rec.calls, (Calls { "apply 1 0.9 from 0.40" }));
}

// The bars at 100 % and 150 %: a selected step with its value pill, and a drag's column.
TEST (AdvStepBars, Picture)
{
    // Checks no pixels; it writes images to look at, with the hover picture on the left and the
    // drag picture on the right.
    StepBarsRig rig ({ 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f }, 300, 90);
    for (float scale : { 1.0f, 1.5f })
    {
        const int gap = 10, w = 300, h = 90;
        // Two views of 300 px and three gaps of 10 make 630 x 110, or 945 x 165 at 150 %.
        juce::Image image (juce::Image::ARGB, (int) std::ceil ((2 * w + 3 * gap) * scale),
                           (int) std::ceil ((h + 2 * gap) * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (juce::Colour (0xff202328));
        // The states are set directly instead of through mouse events, so no edit is opened for
        // the pictures.
        rig.view->hoverStep = 1;
        {
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (gap, gap);
            rig.view->paint (g);
        }
        rig.view->hoverStep = -1;
        rig.view->dragging = true;
        rig.view->selectedStep = 4;
        {
            // The saved state takes back the moved origin at the end of the block, so both offsets
            // count from the image's corner.
            juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (2 * gap + w, gap);
            rig.view->paint (g);
        }
        // Cleared so that the next scale, and later the destructor, do not find a drag that never
        // began.
        rig.view->dragging = false;
        CQ7GuiTest::writePng (image, scale > 1.0f ? "advanced-steps-bars@150.png" : "advanced-steps-bars@100.png");
    }
}
} // namespace
