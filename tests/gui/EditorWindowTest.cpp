// The editor as a window on the (virtual) display: opened and closed many times
// on one playing processor, and a prompt being typed that a restore does not
// overwrite.

#include "processor/PluginProcessor.h"
#include "ui/editor/PluginEditor.h"

#include "DesktopWindow.h"
#include "support/EditorRig.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// The audio thread calls processBlock without pause between editor cycles while this thread
// creates, shows, ticks and deletes 50 editors in turn, so construction and teardown overlap with
// running blocks. Both threads share the one processor, which is prepared before the audio thread
// starts and released only after it has joined.
TEST (EditorLifecycle, FiftyOpensAndClosesOnTheDesktopWhileBlocksRun)
{
    CQ7Test::FreshUserSettings settings;
    auto processor = CQ7Test::makeEditProcessor();
    auto& p = *processor;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.getPart (0)->assigned.store (true);

    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), 256);
            for (int n = 0; ! stop; ++n)
            {
                juce::MidiBuffer midi;
                // A note starts every 20 blocks and all notes stop 10 blocks later. The pitches
                // cycle through 60, 68 and 64, because n = 0, 20, 40 gives n % 12 = 0, 8, 4.
                if (n % 20 == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + n % 12, (juce::uint8) 90), 0);
                if (n % 20 == 10)
                    midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
                buffer.clear();
                p.processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::microseconds (500));
            }
        });

    for (int cycle = 0; cycle < 50; ++cycle)
    {
        // As a host asks for it: the processor knows its active editor until it
        // hears of the deletion.
        std::unique_ptr<CaldrixAudioProcessorEditor> editor (
            dynamic_cast<CaldrixAudioProcessorEditor*> (p.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (CQ7GuiTest::showOnDesktop (*editor)) << cycle;
        EXPECT_EQ (editor->getWidth(), 1280);
        editor->timerCallback();
        // The condition is never true, so this always pumps for the full time: 120 on cycles 0,
        // 10, 20, 30 and 40, and 10 on the others.
        CQ7GuiTest::pumpUntil ([] { return false; },
                               cycle % 10 == 0 ? 120 : 10); // the timers run
        // This must come before the deletion: createEditorIfNeeded returns the registered editor
        // while there is one, so the next cycle would otherwise get a dangling pointer.
        p.editorBeingDeleted (editor.get());
        editor.reset();
    }
    // The lambda holds the processor and the flag by reference, so the thread has to end before
    // the resources are released and both go out of scope.
    stop = true;
    audio.join();
    p.releaseResources();
}

TEST (EditorTimer, APromptBeingTypedSurvivesARestoreOfThePrompts)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    p.setLastPrompt (0, "from the processor");

    // A state whose part 1 has another prompt.
    juce::MemoryBlock state;
    {
        auto other = CQ7Test::makeEditProcessor();
        other->setLastPrompt (0, "restored prompt");
        other->getStateInformation (state);
    }

    auto editor = rig.open();
    editor->getDrawer().getPanel().setPage (AdvancedPanel::aiPage);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (*editor));
    auto& text = editor->getPromptPanel().promptEditor;
    ASSERT_TRUE (text.isShowing());
    ASSERT_EQ (text.getText(), "from the processor");
    ASSERT_TRUE (CQ7GuiTest::focus (text));
    // The focus taken above marks the text as being typed; false keeps the edit from notifying the
    // text editor's listeners.
    text.setText ("my own words", false);

    const int revision = p.getPromptRevision();
    p.setStateInformation (state.getData(), (int) state.getSize());
    // Without a new revision and the restored prompt in the processor, the unchanged text below
    // would prove nothing.
    ASSERT_NE (p.getPromptRevision(), revision);
    ASSERT_EQ (p.getLastPrompt (0), "restored prompt");
    editor->ticks (1);
    EXPECT_EQ (text.getText(), "my own words") << "typing is not overwritten";

    // The change was seen while typing: leaving the text does not bring it back
    // later.
    editor->grabKeyboardFocus();
    editor->ticks (2);
    EXPECT_EQ (text.getText(), "my own words");

    // A part change reads the prompt again.
    p.setLastPrompt (1, "part two");
    p.setEditedPart (1);
    editor->ticks (1);
    EXPECT_EQ (text.getText(), "part two");
    rig.close (editor);
}

TEST (EditorTimer, AKeyHeldWithTheMouseIsLetGoWhenTheChannelChanges)
{
    CQ7Test::EditorRig rig;
    auto& p = *rig.processor;
    auto editor = rig.open();
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (*editor));
    auto& keyboard = editor->getKeyboard();
    const auto held = [&p]
    {
        // Counts notes over all 16 channels (mask 0xffff), so a note left sounding on the old
        // channel still shows after the keyboard has moved to another.
        int n = 0;
        for (int note = 0; note < 128; ++note)
            n += p.getKeyboardState().isNoteOnForChannels (0xffff, note) ? 1 : 0;
        return n;
    };

    // Parts count from 0 and MIDI channels from 1: part 5 plays on channel 6, which is bit 5 in
    // the channel mask below.
    p.setEditedPart (5);
    editor->ticks (1);
    ASSERT_EQ (keyboard.getMidiChannel(), 6);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = editor->getLocalPoint (&keyboard, juce::Point<float> (40.0f, 40.0f));
    CQ7GuiTest::sendMouse (*peer, at, juce::ModifierKeys::leftButtonModifier);
    ASSERT_EQ (held(), 1) << "the key sounds on the part's channel";
    EXPECT_TRUE (p.getKeyboardState().isNoteOnForChannels (1 << 5, 38));

    auto* mpe = p.getParameterTree().getParameter (CQ7IDs::mpeEnabled.getParamID());
    // MPE moves the keyboard from channel 6 to channel 1 while the mouse button is still down, so
    // the release must come from the tick and not from a mouse-up.
    mpe->setValueNotifyingHost (1.0f);
    editor->ticks (1);
    EXPECT_EQ (keyboard.getMidiChannel(), 1);
    EXPECT_EQ (held(), 0) << "released when the channel changed";
    CQ7GuiTest::sendMouse (*peer, at, {});
    mpe->setValueNotifyingHost (0.0f);
    rig.close (editor);
}
