// The parameter control's editing actions, counted in undo steps of the edited part and host gestures:
// reset, copy, paste, text entry, raw writes for graphs; and what happens when a control goes while a
// drag or a menu is still under way. No display needed: the clipboard is the in-memory stand-in.

#include "ParamControlFixture.h"

#include "params/CQ7FxTemplates.h"
#include "ui/controls/PatchVoicesAttachment.h"
#include "ui/controls/ScopedManualEdit.h"

#include "support/HostRecorder.h"
#include "support/MenuText.h"

namespace
{
using CQ7Test::HostRecorder;
using ParamControlUndo = CQ7ControlTest::ControlFixture;
using ParamControlLifetime = CQ7ControlTest::ControlFixture;

// Drives parameter controls through their own entry points and checks three results after each
// action: the stored value, the number of undo steps and the gestures the host sees. menuOf takes
// a menu without showing it, and stepsOf wraps one action and returns how many steps it added.
// Values of the edited part and of effect frames must cost one step per real change, while host
// parameters must cost one gesture and no step. The lifetime tests destroy a control during a drag
// or while its menu is still held, then check that nothing stays open and nothing is written.
float plainDefault (const juce::RangedAudioParameter& p)
{
    // The default is kept normalised (0 to 1), so it is converted to the plain units that readRaw
    // and writeRaw use.
    return p.convertFrom0to1 (p.getDefaultValue());
}

// The control's menu as its popup click would show it.
juce::PopupMenu menuOf (ParamControl& control)
{
    juce::PopupMenu taken;
    // The receiver captures a local by reference, so it has to be cleared before this function
    // returns; a later popup on the same control would otherwise write to a dead object.
    control.menuReceiver = [&taken] (const juce::PopupMenu& menu) { taken = menu; };
    control.showContextMenu ({});
    control.menuReceiver = nullptr;
    return taken;
}

// Undo steps made by one action.
template <typename Fn> int stepsOf (const CaldrixAudioProcessor& processor, Fn&& action)
{
    // Counting starts where this object is built, so anything done before the call, such as
    // setting up a value, is left out of the result.
    const CQ7Test::UndoSteps steps (processor);
    action();
    return steps.count();
}
} // namespace

TEST_F (ParamControlUndo, PatchAndFrameValuesOneStepPerChange)
{
    auto cutoff = control ("filterCutoff");
    auto preDelay = frameControl (2, FxKind::Reverb, "fxReverbPreDelay");
    // The same sequence runs on a control bound to a named patch value and on one bound to an
    // effect slot's generic value, since both must obey the same step rules.
    for (auto* c : { cutoff.get(), preDelay.get() })
    {
        SCOPED_TRACE (c->paramId);
        const auto* param = c->graphParam();
        ASSERT_NE (param, nullptr);
        // The menu is taken once, before any write, and reused below, so its items have to look up
        // the current value when chosen and not when built.
        const auto menu = menuOf (*c);
        const float def = plainDefault (*param);
        // 0.8 is a normalised position. It has to land away from the default, or the first write
        // would change nothing and make no step.
        const float other = param->convertFrom0to1 (0.8f);

        EXPECT_EQ (stepsOf (*processor, [&] { c->writeRaw (other); }), 1);
        // The stored value may be snapped to the parameter's range, so the check allows 0.1
        // percent plus 0.1; for 1000 that is a difference of 1.1.
        EXPECT_NEAR (c->readRaw (param), other, std::abs (other) * 1e-3f + 0.1f);
        EXPECT_NEAR ((float) c->slider->getValue(), c->readRaw (param), 1e-4f); // the widget follows at once

        // Reset: one step, then none at the default.
        EXPECT_EQ (stepsOf (*processor, [&] { EXPECT_TRUE (CQ7Test::choose (menu, "Reset to default")); }), 1);
        EXPECT_FLOAT_EQ (c->readRaw (param), def);
        EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Reset to default"); }), 0);

        // Copy writes nothing; pasting the copy of another value back is one step and restores it exactly.
        c->writeRaw (other);
        // The value is read back instead of reusing the requested one, because the paste further
        // down is compared exactly with what was stored.
        const float copied = c->readRaw (param);
        EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Copy value"); }), 0);
        const auto text = CQ7Clipboard::get();
        // Moves the value away so that the paste has something to change. This write is outside
        // stepsOf, so its own step is not counted.
        c->writeRaw (def);
        EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Paste value"); }), 1) << text;
        EXPECT_EQ (c->readRaw (param), copied) << text;

        // Pasting the same value again, rejected text and empty text: no step, no change.
        for (const char* rejected : { "", "   ", "abc", "--" })
        {
            // Text without a number must leave the value alone; the exact comparison after the
            // loop would show a change made by any of these four.
            CQ7Clipboard::set (rejected);
            EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Paste value"); }), 0) << rejected;
        }
        // The loop has overwritten the clipboard, so the copied text is put back to test pasting a
        // value that is already set.
        CQ7Clipboard::set (text);
        EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Paste value"); }), 0);
        EXPECT_EQ (c->readRaw (param), copied);
    }
}

TEST_F (ParamControlUndo, FloatCopyIsTheFullValue)
{
    auto cutoff = control ("filterCutoff");
    const float odd = 1234.56787f;
    cutoff->writeRaw (odd);
    // Later comparisons use the stored float, not the literal, so any rounding on the way in does
    // not count as a copy error.
    const float stored = value ("filterCutoff");
    CQ7Test::choose (menuOf (*cutoff), "Copy value");
    EXPECT_EQ (CQ7Clipboard::get(), juce::String (CQ7ParamMenu::copyText (cutoff->graphParam(), stored, {})));
    // Three decimals must survive in the text; a copy of a shortened display text would lose them
    // and could not restore the value.
    EXPECT_TRUE (CQ7Clipboard::get().startsWith ("1234.567")) << CQ7Clipboard::get();
    // Without this change the text entry below would find the value already in place and prove
    // nothing.
    cutoff->writeRaw (500.0f);
    cutoff->applyValueText (cutoff->graphParam(), CQ7Clipboard::get());
    EXPECT_EQ (value ("filterCutoff"), stored);
}

TEST_F (ParamControlUndo, VoicesComboCarriesBothValuesInOneStep)
{
    auto voices = control ("polyVoices", "Voices");
    const auto menu = menuOf (*voices);
    // One combo covers two parameters, so the second one is reached through a submenu of its own
    // in the same menu.
    EXPECT_NE (CQ7Test::findItem (menu, "Mode: Mono / Legato (voiceMode)"), nullptr);
    EXPECT_EQ (CQ7Test::findItem (menu, "Enter value..."), nullptr);

    // "LEGATO" selects Legato: one voice in legato mode, one step.
    EXPECT_EQ (stepsOf (*processor, [&] { voices->applyValueText (voices->graphParam(), " LEGATO "); }), 1);
    // The text was entered as " LEGATO ", so surrounding spaces and letter case do not matter when
    // an item is matched.
    EXPECT_EQ (voices->combo->getText(), "Legato");
    EXPECT_EQ (value ("polyVoices"), 0.0f);
    EXPECT_EQ (value ("voiceMode"), 1.0f);

    // "5" is no item: nothing.
    EXPECT_EQ (stepsOf (*processor, [&] { voices->applyValueText (voices->graphParam(), "5"); }), 0);
    EXPECT_EQ (voices->combo->getText(), "Legato");

    // "8" keeps the mode; copy gives the shown text.
    EXPECT_EQ (stepsOf (*processor, [&] { voices->applyValueText (voices->graphParam(), "8"); }), 1);
    // The stored number is not the voice count: "8" is stored as 2, and "16" in the last test as
    // 3.
    EXPECT_EQ (value ("polyVoices"), 2.0f);
    // Choosing a voice count leaves the mode at the 1 set by "LEGATO", although the combo now
    // shows just "8".
    EXPECT_EQ (value ("voiceMode"), 1.0f);
    EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Copy value"); }), 0);
    EXPECT_EQ (CQ7Clipboard::get(), "8");

    // Reset: both defaults in one step, shown at once; then none.
    const auto* poly = processor->findPatchParameter ("polyVoices");
    const auto* mode = processor->findPatchParameter ("voiceMode");
    EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Reset to default"); }), 1);
    EXPECT_EQ (value ("polyVoices"), plainDefault (*poly));
    EXPECT_EQ (value ("voiceMode"), plainDefault (*mode));
    // The selected item depends on both parameters, so the expected ID is worked out from the pair
    // of defaults.
    EXPECT_EQ (voices->combo->getSelectedId(),
               PatchVoicesAttachment::itemFor ((int) plainDefault (*poly), (int) plainDefault (*mode)));
    EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Reset to default"); }), 0);

    // One undo takes both values back.
    voices->applyValueText (voices->graphParam(), "legato");
    // A single undo has to restore both parameters; if the two writes were separate steps, one of
    // them would still hold its Legato value.
    processor->undo();
    EXPECT_EQ (value ("polyVoices"), plainDefault (*poly));
    EXPECT_EQ (value ("voiceMode"), plainDefault (*mode));
}

TEST_F (ParamControlUndo, HostParameterOneGestureAndNoStep)
{
    HostRecorder host;
    // The recorder is a local while the processor belongs to the fixture and outlives it, so it
    // must be removed again before the test ends.
    processor->addListener (&host);
    auto level = control ("part1Level");
    const auto* param = level->graphParam();
    // Events are counted by this index, so gestures on other parameters do not disturb the result.
    const int index = processor->getParameterTree().getParameter ("part1Level")->getParameterIndex();
    const auto menu = menuOf (*level);

    struct Action
    {
        const char* name;
        std::function<void()> run;
    };
    // Four routes to the same parameter: a direct write, a graph write, and two menu items. Each
    // must open and close its own gesture.
    const Action actions[] = {
        { "writeRaw", [&] { level->writeRaw (-6.0f); } },
        { "graphWriteRaw", [&] { level->graphWriteRaw (-3.0f); } },
        { "reset", [&] { CQ7Test::choose (menu, "Reset to default"); } },
        { "paste",
          [&]
          {
              CQ7Clipboard::set ("-12 dB");
              CQ7Test::choose (menu, "Paste value");
          } },
    };
    for (const auto& action : actions)
    {
        // Clearing before each action makes the expected count 1 every time, not a running total.
        host.events.clear();
        EXPECT_EQ (stepsOf (*processor, action.run), 0) << action.name;
        EXPECT_EQ (host.count (HostRecorder::Begin, index), 1) << action.name;
        EXPECT_EQ (host.count (HostRecorder::End, index), 1) << action.name;
    }
    // Paste is the last action in the list, so its -12 is what remains; the "dB" in the text did
    // not stop it from being read.
    EXPECT_FLOAT_EQ (level->readRaw (param), -12.0f);
    EXPECT_NEAR (level->slider->getValue(), -12.0, 1e-6); // the framework attachment shows it

    host.events.clear();
    EXPECT_EQ (stepsOf (*processor, [&] { CQ7Test::choose (menu, "Copy value"); }), 0);
    // Copying just reads, so the host must not see a gesture for it.
    EXPECT_EQ (host.count (HostRecorder::Begin, index), 0);
    processor->removeListener (&host);
}

TEST_F (ParamControlUndo, GraphWritesInsideTheCallersEditAreOneStep)
{
    auto cutoff = control ("filterCutoff");
    auto preDelay = frameControl (2, FxKind::Reverb, "fxReverbPreDelay");
    const int made = stepsOf (*processor,
                              [&]
                              {
                                  // The edit closes at the end of the lambda, before stepsOf reads
                                  // the count. Writes made while it is open join it instead of
                                  // making steps of their own.
                                  const ScopedManualEdit edit (*processor);
                                  // The factor 1.5 takes v from 100 to about 3844 in ten passes,
                                  // so twenty writes to two parameters have to merge into one
                                  // step.
                                  for (float v = 100.0f; v < 5000.0f; v *= 1.5f)
                                  {
                                      cutoff->graphWriteRaw (v);
                                      // The widget is checked after every write, while the edit is
                                      // still open, so it may not wait for the edit to close.
                                      EXPECT_FLOAT_EQ ((float) cutoff->slider->getValue(), value ("filterCutoff"));
                                      preDelay->graphWriteRaw (v / 50.0f);
                                      EXPECT_FLOAT_EQ ((float) preDelay->slider->getValue(),
                                                       preDelay->readRaw (preDelay->graphParam()));
                                  }
                              });
    EXPECT_EQ (made, 1);
}

TEST_F (ParamControlUndo, FrameValuesAreWhatTheTemplateWouldHold)
{
    auto preDelay = frameControl (2, FxKind::Reverb, "fxReverbPreDelay");
    auto mode = frameControl (2, FxKind::Reverb, "fxReverbMode");
    for (auto* c : { preDelay.get(), mode.get() })
    {
        const auto* t = c->graphParam();
        // A frame control describes its value with the template shared by that frame, so the
        // pointers must be equal, not merely the ranges.
        ASSERT_EQ (t, CQ7FxTemplates::forFrame (*c->frame));
        // The list mixes a negative number, fractions and a large number, so rounding and clamping
        // are both exercised.
        for (float plain : { -5.0f, 0.0f, 1.4f, 33.333f, 1.6f, 199.97f, 500.0f })
        {
            c->writeRaw (plain);
            // Going to normalised and back applies the template's range and interval, which gives
            // the value a real parameter would hold.
            const float expected = t->convertFrom0to1 (t->convertTo0to1 (plain));
            EXPECT_FLOAT_EQ (c->readRaw (t), expected) << c->paramId << " " << plain;
        }
    }
    mode->writeRaw (1.4f);
    EXPECT_EQ (mode->readRaw (mode->graphParam()), 1.0f); // whole values for an interval-1 frame
    // Item IDs are one above the value, because a JUCE combo box reserves 0 for no selection;
    // value 1 is therefore item 2.
    EXPECT_EQ (mode->combo->getSelectedId(), 2);
    // The shared template stays as it was built.
    EXPECT_EQ (mode->graphParam()->getValue(), mode->graphParam()->getDefaultValue());
}

TEST_F (ParamControlLifetime, DestroyedMidDragClosesOneEditAndOneGesture)
{
    HostRecorder host;
    processor->addListener (&host);
    // Assigning the cutoff to a quick control links it to a host parameter, so dragging the slider
    // must also open a gesture on that parameter.
    processor->assignQuickControl (part(), 2, "filterCutoff");
    auto& qc = processor->getQuickControl (part(), 2);
    const int qcIndex = qc.hostParam->getParameterIndex();
    // Drops whatever the assignment itself reported, so the counts below belong to the drag alone.
    host.events.clear();

    auto cutoff = control ("filterCutoff");
    // The slider needs a real size, or the mouse positions below would not move its value.
    cutoff->setBounds (0, 0, 300, 40);
    auto& s = *cutoff->slider;
    const auto at = [&] (float x) { return CQ7Test::mouseEvent (s, { x, 14.0f }, CQ7Test::leftButton); };
    const float before = value ("filterCutoff");
    // Press and two moves, with no release: the edit and the gesture are both open when the
    // control is destroyed.
    s.mouseDown (at (40.0f));
    s.mouseDrag (at (120.0f));
    s.mouseDrag (at (180.0f));
    EXPECT_TRUE (qc.gestureOpen.load());
    EXPECT_NE (value ("filterCutoff"), before);

    // Counting starts in the middle of the drag, so the one step found below is the one made when
    // the edit closes.
    const CQ7Test::UndoSteps steps (*processor);
    // From here on the slider reference and the event helper that uses it are dangling and must
    // not be used.
    cutoff.reset();
    EXPECT_EQ (steps.count(), 1);
    EXPECT_FALSE (qc.gestureOpen.load());
    EXPECT_EQ (host.count (HostRecorder::Begin, qcIndex), 1);
    EXPECT_EQ (host.count (HostRecorder::End, qcIndex), 1);

    // No edit was left open: the next change is a step of its own, and undo goes back past the drag.
    auto again = control ("filterCutoff");
    again->writeRaw (300.0f);
    EXPECT_EQ (steps.count(), 2);
    processor->undo();
    // The first undo takes back the 300 and the second the whole drag, which brings back the value
    // from before the mouse press.
    processor->undo();
    EXPECT_EQ (value ("filterCutoff"), before);
    processor->removeListener (&host);
}

TEST_F (ParamControlLifetime, MenuItemsOfAControlThatIsGoneWriteNothing)
{
    auto cutoff = control ("filterCutoff");
    auto voices = control ("polyVoices");
    cutoff->writeRaw (777.0f);
    voices->applyValueText (voices->graphParam(), "16");
    const float left = value ("filterCutoff");
    // The menus are copies held by the test, so they outlive the controls whose items they carry.
    const auto cutoffMenu = menuOf (*cutoff);
    const auto voicesMenu = menuOf (*voices);
    cutoff.reset(); // a panel refresh rebuilt the card while the menus were open
    voices.reset();

    // A number the cutoff would accept, so an item that still wrote would visibly move it from
    // 777.
    CQ7Clipboard::set ("2000");
    const CQ7Test::UndoSteps steps (*processor);
    // Each of the six choices must still find its item and run without touching the destroyed
    // control.
    for (const auto* menu : { &cutoffMenu, &voicesMenu })
        for (const char* item : { "Reset to default", "Paste value", "Copy value" })
            EXPECT_TRUE (CQ7Test::choose (*menu, item)) << item;
    EXPECT_EQ (steps.count(), 0);
    EXPECT_EQ (value ("filterCutoff"), left);
    EXPECT_EQ (value ("polyVoices"), 3.0f);
    // Copy must do nothing either; had it run, the clipboard would hold a parameter value and not
    // this text.
    EXPECT_EQ (CQ7Clipboard::get(), "2000");
}
