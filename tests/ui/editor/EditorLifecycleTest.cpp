// The editor's life: what it opens with, its children in order, the master
// knob's text, the undo shortcut, what a new editor
// reads back from the processor, and many opens and closes on one processor
// whose blocks run on another thread.

#include "support/EditorRig.h"
#include "support/MessagePump.h"

#include "params/CQ7IDs.h"
#include "presets/CQ7FactoryPresets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Lists the direct children from back to front. A tooltip window is left out because it may be a
// child too and would upset the comparison of the order.
std::vector<juce::Component*> childrenWithoutTooltips (juce::Component& c)
{
    std::vector<juce::Component*> list;
    for (auto* child : c.getChildren())
        if (dynamic_cast<juce::TooltipWindow*> (child) == nullptr)
            list.push_back (child);
    return list;
}

// One edit of the edited part's sound, as a gesture makes it: one undo step.
void edit (CaldrixAudioProcessor& p, float cutoff)
{
    // The begin and end calls bracket the change. Two calls of this helper therefore give two
    // separate undo steps, which the shortcut test relies on when it steps from 2000 back to 1000.
    p.beginManualEdit();
    p.setPatchValue (p.getEditedPart(), "filterCutoff", cutoff);
    p.endManualEdit();
}
} // namespace

TEST (EditorLifecycle, WithoutASettingsFileItOpensAtOneHundredPercentWithTheKeyboard)
{
    CQ7Test::EditorRig rig;
    // The defaults are only tested if no settings file exists before the editor opens.
    ASSERT_FALSE (rig.settings.file().existsAsFile());
    auto editor = rig.open();
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 720);
    EXPECT_EQ (editor->getUiScalePercent(), 100);
    EXPECT_TRUE (editor->isKeyboardShown());
    EXPECT_TRUE (editor->getKeyboard().isVisible());
    // A component without its own look-and-feel takes it from its parents, so asking the rack
    // shows that the editor's one reaches its children.
    EXPECT_NE (dynamic_cast<CQ7LookAndFeel*> (&editor->getRack().getLookAndFeel()), nullptr)
        << "every child inherits the editor's look-and-feel";
    EXPECT_TRUE (editor->isTimerRunning());
    // An interval of 33 ms is about 30 ticks a second.
    EXPECT_EQ (editor->getTimerInterval(), 33);
    rig.close (editor);
}

TEST (EditorLifecycle, WithTheKeyboardSwitchedOffItIsLowerAndTheKeyboardAHiddenChild)
{
    CQ7Test::EditorRig rig;
    rig.writeSettings ("ShowKeyboard=\"0\"");
    auto editor = rig.open();
    EXPECT_EQ (editor->getWidth(), 1280);
    EXPECT_EQ (editor->getHeight(), 662);
    EXPECT_FALSE (editor->isKeyboardShown());
    EXPECT_FALSE (editor->getKeyboard().isVisible());
    EXPECT_EQ (editor->getKeyboard().getParentComponent(), editor.get());
    // The grip's base size must follow the lower height, 662 and not 720.
    EXPECT_EQ (editor->getScaleGrip().getBaseSize(), juce::Point<int> (1280, 662));
    rig.close (editor);
}

TEST (EditorLifecycle, TheSixteenChildrenComeInOrderWithTheGripInFront)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& e = *editor;
    // The order runs from back to front. The tab strip is reached through the drawer's panel but
    // is a child of the editor itself, directly after the drawer.
    const std::vector<juce::Component*> expected {
        &e.getColumnPlate(),
        &e.getHeaderShadow(),
        &e.getHeader(),
        &e.getTransport(),
        &e.getUndoRedo(),
        &e.getOutputMeter(),
        &e.getMasterKnob(),
        &e.getMenuButton(),
        &e.getMasterLabel(),
        &e.getDrawer(),
        &e.getDrawer().getPanel().getTabStrip(),
        &e.getRack(),
        &e.getKeyboard(),
        &e.getPromptPanel(),
        &e.getBanner(),
        &e.getScaleGrip(),
    };
    EXPECT_EQ (childrenWithoutTooltips (e), expected);
    for (auto* c : expected)
    {
        // The prompt panel and the banner exist from the start but stay hidden until they are
        // needed.
        const bool hidden = c == &e.getPromptPanel() || c == &e.getBanner();
        EXPECT_EQ (c->isVisible(), ! hidden) << c->getName();
    }

    // A layout brings the grip to the front again.
    e.getColumnPlate().toFront (false);
    // The size has not changed, so the layout is called directly. The column plate was just moved
    // to the front, and the grip has to end up last again.
    e.resized();
    EXPECT_EQ (childrenWithoutTooltips (e).back(), &e.getScaleGrip());

    for (juce::Component* decoration :
         { (juce::Component*) &e.getColumnPlate(), (juce::Component*) &e.getHeaderShadow() })
    {
        // Both flags start as true, so the check passes only if the component itself reports false
        // for both.
        bool self = true, children = true;
        decoration->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children) << "clicks pass through";
    }
    EXPECT_EQ (e.getMenuButton().getButtonText(), "MENU");
    EXPECT_EQ (e.getMasterLabel().getText(), "MASTER");
    EXPECT_EQ (e.getKeyboard().getRangeStart(), 36);
    EXPECT_EQ (e.getKeyboard().getRangeEnd(), 96);
    EXPECT_EQ (e.getKeyboard().getLowestVisibleKey(), 36);
    EXPECT_EQ (e.getKeyboard().getTitle(), "On-screen keyboard");
    rig.close (editor);
}

TEST (EditorLifecycle, TheMasterKnobReadsMinusInfinityFromMinusFiftyNineAndAHalfDown)
{
    CQ7Test::EditorRig rig;
    auto editor = rig.open();
    auto& knob = editor->getMasterKnob();
    EXPECT_EQ (knob.getTextFromValue (-60.0), "-INF dB");
    // The limit itself still reads as minus infinity; -59.4 is the first value of these three
    // shown as a number.
    EXPECT_EQ (knob.getTextFromValue (-59.5), "-INF dB");
    EXPECT_EQ (knob.getTextFromValue (-59.4), "-59.4 dB");
    EXPECT_DOUBLE_EQ (knob.getMinimum(), -60.0);
    EXPECT_DOUBLE_EQ (knob.getMaximum(), 12.0);

    // The knob drives the host parameter.
    knob.setValue (-6.0, juce::sendNotificationSync);
    // The raw value is in the parameter's own unit, so -6 dB can be compared without converting
    // from the 0 to 1 range. The synchronous notification above means no message loop has to run
    // first.
    auto* value = rig.processor->getParameterTree().getRawParameterValue (CQ7IDs::masterVolume.getParamID());
    ASSERT_NE (value, nullptr);
    EXPECT_NEAR (value->load(), -6.0f, 0.01f);
    rig.close (editor);
}

TEST (EditorLifecycle, CtrlZUndoesCtrlShiftZRedoesAndNothingElseIsHandled)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    auto editor = rig.open();
    auto& undo = editor->getUndoRedo().undoButton;
    auto& redo = editor->getUndoRedo().redoButton;
    EXPECT_FALSE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // With nothing to undo the shortcut is still the editor's and changes
    // nothing.
    const float before = p.getPatchValue (0, "filterCutoff");
    // A result of true means the key was consumed, even though the undo list is empty.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (p.getPatchValue (0, "filterCutoff"), before);
    EXPECT_FALSE (undo.isEnabled());

    // Two steps are needed so that after one undo both directions are open: the step to 1000 can
    // still be undone and the one to 2000 redone.
    edit (p, 1000.0f);
    edit (p, 2000.0f);
    ASSERT_TRUE (p.canUndo());

    // X11 gives 'z' with Ctrl alone and 'Z' with Shift too.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_NEAR (p.getPatchValue (0, "filterCutoff"), 1000.0f, 1.0f);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_TRUE (redo.isEnabled());

    EXPECT_TRUE (editor->keyPressed (
        juce::KeyPress ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (p.getPatchValue (0, "filterCutoff"), 2000.0f, 1.0f);
    EXPECT_TRUE (undo.isEnabled());
    EXPECT_FALSE (redo.isEnabled());

    // Key code 90 is a capital Z, here without Shift. It must undo, so the Shift modifier picks
    // redo and not the letter's case.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (90, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_NEAR (p.getPatchValue (0, "filterCutoff"), 1000.0f, 1.0f);

    // These keys must return false so that they can travel on to a parent or the host. They
    // include Z without Ctrl, and Ctrl+Y, which is no redo here.
    const juce::KeyPress notHandled[] = {
        juce::KeyPress ('z', {}, 'z'),
        juce::KeyPress ('Z', juce::ModifierKeys::shiftModifier, 'Z'),
        juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0),
        juce::KeyPress (juce::KeyPress::spaceKey),
    };
    for (const auto& key : notHandled)
    {
        EXPECT_FALSE (editor->keyPressed (key)) << key.getTextDescription();
    }
    EXPECT_NEAR (p.getPatchValue (0, "filterCutoff"), 1000.0f, 1.0f);

    // The buttons run the same.
    ASSERT_TRUE (editor->getUndoRedo().onUndo != nullptr);
    // One step is left at this point, the edit to 1000. Undoing it empties the list and disables
    // the button; the redo brings back 1000 and not 2000, since steps return in order.
    editor->getUndoRedo().onUndo();
    EXPECT_FALSE (undo.isEnabled());
    editor->getUndoRedo().onRedo();
    EXPECT_NEAR (p.getPatchValue (0, "filterCutoff"), 1000.0f, 1.0f);
    EXPECT_TRUE (undo.isEnabled());
    rig.close (editor);
}

TEST (EditorLifecycle, ANewEditorShowsWhatTheProcessorKeeps)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    // Name, prompt and edited part are set before any editor exists, so what the editor shows can
    // only have been read from the processor.
    p.setPartName (3, "Glass Pad");
    p.setLastPrompt (3, "a shimmering pad");
    p.setEditedPart (3);

    // The second round shows that closing an editor does not change or clear what the processor
    // keeps.
    for (int round = 0; round < 2; ++round)
    {
        auto editor = rig.open();
        EXPECT_EQ (editor->getTransport().presetName, "Glass Pad");
        EXPECT_EQ (editor->getPromptPanel().getPromptText(), "a shimmering pad");
        // Parts count from 0 and MIDI channels from 1, so part 3 plays on channel 4.
        EXPECT_EQ (editor->getKeyboard().getMidiChannel(), 4);
        EXPECT_EQ (p.getEditedPart(), 3);
        EXPECT_EQ (editor->getCurrentPresetName(), "Glass Pad");
        EXPECT_FALSE (editor->getHeader().signedIn);
        EXPECT_EQ (editor->getHeader().aiUsagePercent, -1.0);
        EXPECT_TRUE (editor->getPromptPanel().signInButton.isVisible()) << "signed out";
        EXPECT_TRUE (editor->getPromptPanel().signInHint.isVisible());
        rig.close (editor);
    }
}

TEST (EditorLifecycle, AfterTheFirstRunStepTheHeaderShowsTheFirstRunSound)
{
    // This program's instances skip the first-run sound unless a test asks for it.
    struct FirstRunOn
    {
        // The flag is static and shared by every processor in the program. The destructor sets it
        // back even when a failed ASSERT leaves the test early.
        FirstRunOn() { CaldrixAudioProcessor::skipFirstRunSoundForTests.store (false); }
        ~FirstRunOn() { CaldrixAudioProcessor::skipFirstRunSoundForTests.store (true); }
    } firstRun;
    // The rig is declared after the flag object, so the flag is already off when the processor is
    // made, and it is restored only after the rig is destroyed.
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    // The startup sound needs the message loop to run, so the test pumps messages until the state
    // is reached. Opening the editor earlier could show the name from before that step.
    ASSERT_TRUE (
        CQ7Test::pumpUntil ([&] { return p.getStartupSoundState() == CaldrixAudioProcessor::startupDefault; }, 20000));
    const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), "Warm Tine EP");
    ASSERT_NE (entry, nullptr);

    auto editor = rig.open();
    EXPECT_EQ (editor->getTransport().presetName, "Warm Tine EP");
    // The description is stored as UTF-8 bytes and must be decoded as such, or any character
    // outside ASCII would compare wrongly.
    EXPECT_EQ (editor->getPromptPanel().getPromptText(), juce::String::fromUTF8 (entry->description));
    EXPECT_TRUE (editor->getCurrentPresetFile().existsAsFile()) << "the installed factory file";
    rig.close (editor);
}

// A host opens and closes the window again and again while the audio thread
// plays; the timer runs in between. Leaks show in the framework's leak detector
// and the sanitizers.
TEST (EditorLifecycle, FiftyOpensAndClosesWhileBlocksRunOnAnotherThread)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    // Rate and block size are set first, as a host wrapper does, so that the processor's own
    // getters are right while it prepares.
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.getPart (0)->assigned.store (true);

    // Both values are shared between the two threads, so they are atomic: the test sets stop and
    // the audio thread counts blocks.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
            int n = 0;
            while (! stop)
            {
                // A new MIDI buffer for each block keeps events of the last block from being
                // played again.
                juce::MidiBuffer midi;
                // A note starts every 20 blocks and all notes end 10 blocks later. At n = 0, 20,
                // 40 and 60 the keys are 60, 68, 64 and 60 again.
                if (n % 20 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 12, (juce::uint8) 90), 0);
                if (n % 20 == 10)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                ++n;
                blocks.store (n);
                // A block of 256 samples at 48 kHz lasts about 5.3 ms. The short sleep lets blocks
                // run faster than real time, so more of them overlap an open or a close.
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        auto editor = rig.open();
        // Every third cycle, starting with the first, runs with the editor not showing, so the
        // timer ticks are tried in both states.
        editor->showing = cycle % 3 != 0;
        p.getKeyboardState().noteOn (1, 90, 0.8f); // a held key: the close releases it
        // Between 5 and 11 ticks run, so the close does not come after the same number each time.
        editor->ticks (5 + cycle % 7);
        CQ7Test::pumpFor (cycle % 10 == 0 ? 40 : 2);
        rig.close (editor);
        // The mask 0xffff covers all 16 channels. Key 90 lies outside the audio thread's notes, 60
        // to 71, so those cannot hold it down.
        EXPECT_FALSE (p.getKeyboardState().isNoteOnForChannels (0xffff, 90)) << cycle;
    }
    // The thread must be joined before the resources are released, or a block could still be
    // running while they go away. A thread left unjoined would also end the program when its
    // object is destroyed.
    stop = true;
    audio.join();
    EXPECT_GT (blocks.load(), 0);
    p.releaseResources();
}
