/*
 * Checks how a MIDI controller is learned for a parameter and then drives it. A test binds a
 * controller, either by arming an id and moving the controller or by calling bind directly, then
 * feeds values through handleController and runs timerCallback by hand. The first call plays the
 * audio thread and the second the message thread, so a test can look at the state between the two.
 * Patch values land in the target part, which follows the edited part, while host parameters are
 * reported to the host as a gesture at the tick. The last test runs both sides on real threads at
 * once.
 */
#include "processor/PluginProcessor.h"
#include "support/HostRecorder.h"

#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

namespace
{
using CQ7Test::HostRecorder;

struct MidiLearn : ::testing::Test
{
    // Declared first so that JUCE's message manager exists before the processor is built and
    // outlives it. The reference to the learn manager comes last because it is taken from the
    // processor.
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    MidiLearnManager& learn = processor.getMidiLearn();

    static bool isHost (CaldrixAudioProcessor& p, const juce::String& id)
    {
        // An id counts as a host parameter simply because the patch table lacks it, so a misspelt
        // id would count as one too. Pass known ids only: current() dereferences the host lookup
        // without a null check.
        return p.findPatchParameter (id) == nullptr;
    }

    // The plain value a learned controller drives: the target part's value, or the host value.
    static float current (CaldrixAudioProcessor& p, const juce::String& id)
    {
        if (isHost (p, id))
            return p.getParameterTree().getRawParameterValue (id)->load();
        return p.getPatchValue (p.getMidiLearn().getTargetPart(), id);
    }

    // A controller message as the audio thread delivers it, then the next timer tick.
    void move (int controller, float value)
    {
        // Both halves run on the calling thread, so the result is there when move returns. Tests
        // that need the state between message and tick call the two functions themselves.
        learn.handleController (controller, value);
        processor.timerCallback();
    }

    std::map<int, juce::String> bindings()
    {
        // Built from the controller side, so an id bound to several controllers appears once for
        // each of them. Comparing the whole map also catches a binding that should have been
        // freed.
        std::map<int, juce::String> bound;
        for (int cc = 0; cc < 128; ++cc)
            if (learn.isBound (cc))
                bound[cc] = learn.learnableId (learn.controllerEntry (cc));
        return bound;
    }
};
} // namespace

TEST_F (MidiLearn, LearnablesAndMenuTexts)
{
    // Host parameters take positions 0 to 212 and patch parameters follow from 213, which leaves
    // 333 positions for them. Each group keeps the order of kRows, so moving a row there moves its
    // learnable index.
    ASSERT_EQ (learn.learnableCount(), 546);
    int host = 0, patch = 0;
    for (auto& row : CQ7IDs::kRows)
    {
        const int index = learn.indexOf (row.id);
        if (row.scope == CQ7IDs::Patch)
            EXPECT_EQ (index, 213 + patch++) << row.id;
        else
            EXPECT_EQ (index, host++) << row.id;
    }
    // The lookup is case-sensitive, and an unknown or empty id gives -1 rather than a valid
    // position.
    EXPECT_EQ (learn.indexOf ("filtercutoff"), -1);
    EXPECT_EQ (learn.indexOf (""), -1);

    EXPECT_EQ (MidiLearnManager::learnMenuText(), "Learn MIDI CC");
    EXPECT_EQ (MidiLearnManager::cancelMenuText(), "Cancel MIDI learn (move a CC...)");
    EXPECT_EQ (MidiLearnManager::clearMenuText (20), "Clear MIDI CC 20");
}

TEST_F (MidiLearn, ArmingBindsTheNextControllerThenItDrives)
{
    // A controller value maps to value / 127 of the parameter's range and is then snapped to its
    // step. For masterVolume, 64 / 127 x 72 - 60 = -23.72, which becomes -23.7. For osc1Unison,
    // 63.9 untruncated would give 1.51 and land on 2, so the expected 1 proves the truncation.
    const struct
    {
        const char* id;
        float atZero, atTop;
        float midValue; // controller value
        float atMid;
    } cases[] = {
        { "filterCutoff", 20.0f, 20000.0f, 127.0f, 20000.0f },
        { "osc1Tune", -24.0f, 24.0f, 64.0f, 0.19f },      // 0.19 semitones, on the 0.01 grid
        { "filterType", 0.0f, 7.0f, 64.0f, 4.0f },        // 3.53 lands on item 4
        { "osc1Unison", 0.0f, 3.0f, 63.9f, 1.0f },        // the value is truncated first: 63 -> 1.49 -> 1
        { "masterVolume", -60.0f, 12.0f, 64.0f, -23.7f }, // host: 0.1 dB steps
        { "part3Pan", -1.0f, 1.0f, 0.0f, -1.0f },
    };

    int controller = 10;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // Each case gets a controller of its own, 11 to 16, so the bindings add up and the final
        // count equals the number of cases.
        ++controller;
        const float before = current (processor, c.id);

        learn.arm (c.id);
        EXPECT_EQ (learn.armedId(), c.id);
        EXPECT_FALSE (learn.isBound (controller));
        // The value 100 differs from the three values sent later, and the parameter must stay as
        // it was: the message that makes the binding is used up by learning.
        move (controller, 100.0f);
        EXPECT_TRUE (learn.isBound (controller));
        EXPECT_EQ (learn.boundController (c.id), controller);
        EXPECT_EQ (learn.armedId(), "");
        EXPECT_EQ (current (processor, c.id), before); // the learning message is not applied

        move (controller, 127.0f);
        EXPECT_FLOAT_EQ (current (processor, c.id), c.atTop);
        move (controller, 0.0f);
        EXPECT_FLOAT_EQ (current (processor, c.id), c.atZero);
        move (controller, c.midValue);
        // The tolerance covers float rounding after snapping; it is far smaller than the finest
        // step noted in the table, 0.01, so a neighbouring step would still fail.
        EXPECT_NEAR (current (processor, c.id), c.atMid, 1e-4f);
    }
    EXPECT_EQ (bindings().size(), std::size (cases));
}

TEST_F (MidiLearn, RebindingFreesAndStealingTakes)
{
    learn.arm ("filterCutoff");
    move (20, 0.0f);
    // Learning the same id again on another controller moves the binding: 20 is freed when 21
    // takes over. A direct call to bind does not do this, as the clear test shows.
    learn.arm ("filterCutoff");
    move (21, 0.0f);
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 21, "filterCutoff" } }));

    // Controller 21 now goes to the armed parameter; its previous owner has none.
    learn.arm ("filterReso");
    move (21, 0.0f);
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 21, "filterReso" } }));
    EXPECT_EQ (learn.boundController ("filterCutoff"), -1);

    const float cutoff = current (processor, "filterCutoff");
    // Driving the stolen controller to the top must move only its new owner, so cutoff is read
    // beforehand and compared exactly.
    move (21, 127.0f);
    EXPECT_FLOAT_EQ (current (processor, "filterReso"), 1.0f);
    EXPECT_EQ (current (processor, "filterCutoff"), cutoff);

    // Controllers outside 0..127 neither learn nor drive.
    learn.arm ("filterType");
    // Just outside both ends of the valid range. The id must still be armed afterwards, so a bad
    // controller number does not use up the learning state.
    learn.handleController (128, 64.0f);
    learn.handleController (-1, 64.0f);
    EXPECT_EQ (learn.armedId(), "filterType");
    // Arming an unknown id does not keep the earlier one: filterType is dropped too, and the next
    // controller therefore binds nothing.
    learn.arm ("noSuchParameter");
    EXPECT_EQ (learn.armedId(), "");
    move (22, 64.0f);
    EXPECT_FALSE (learn.isBound (22));
}

TEST_F (MidiLearn, CancelBindsNothing)
{
    const float before = current (processor, "filterCutoff");
    learn.arm ("filterCutoff");
    learn.cancel();
    EXPECT_EQ (learn.armedId(), "");
    // Two messages, because a leftover armed state would spend the first on learning and only the
    // second would change the value.
    move (20, 90.0f);
    move (20, 10.0f);
    EXPECT_TRUE (bindings().empty());
    EXPECT_EQ (current (processor, "filterCutoff"), before);
}

TEST_F (MidiLearn, ClearRemovesEveryBindingOfTheId)
{
    // bind adds controllers to an id without freeing the ones it has, so filterCutoff holds three
    // here. boundController then reports the lowest number, 20, although 30 was bound first.
    learn.bind (30, "filterCutoff");
    learn.bind (20, "filterCutoff");
    learn.bind (127, "filterCutoff");
    learn.bind (21, "filterReso");
    EXPECT_EQ (learn.boundController ("filterCutoff"), 20);

    // Clearing an unknown id must leave all four bindings in place, rather than match something by
    // accident.
    learn.clear ("noSuchParameter");
    EXPECT_EQ (bindings().size(), 4u);

    learn.clear ("filterCutoff");
    EXPECT_EQ (bindings(), (std::map<int, juce::String> { { 21, "filterReso" } }));
    EXPECT_EQ (learn.boundController ("filterCutoff"), -1);
}

TEST_F (MidiLearn, SoundParametersAreWrittenIntoTheEditedPart)
{
    learn.bind (20, "filterReso");
    // The binding stores the parameter and not a part. Changing the edited part redirects the same
    // controller without learning again.
    processor.setEditedPart (5);
    move (20, 127.0f);
    EXPECT_FLOAT_EQ (processor.getPatchValue (5, "filterReso"), 1.0f);

    processor.setEditedPart (2);
    move (20, 0.0f);
    EXPECT_FLOAT_EQ (processor.getPatchValue (2, "filterReso"), 0.0f);
    EXPECT_FLOAT_EQ (processor.getPatchValue (5, "filterReso"), 1.0f);
    // A sample of the parts that were never the target; they still hold the starting value 0.2, so
    // a write reaches one part and does not spread.
    for (int p : { 0, 1, 3, 4, 6, 15 })
        EXPECT_FLOAT_EQ (processor.getPatchValue (p, "filterReso"), 0.2f) << p;

    // Out-of-range parts (a user-interface sentinel among them) keep the target.
    for (int part : { -1, 16, 1000, std::numeric_limits<int>::min() })
    {
        // Both entry points are tried with each bad value. The target stays at 2, the last valid
        // part, and the final move shows that writes still go there.
        learn.setTargetPart (part);
        processor.setEditedPart (part);
        EXPECT_EQ (learn.getTargetPart(), 2) << part;
    }
    move (20, 127.0f);
    EXPECT_FLOAT_EQ (processor.getPatchValue (2, "filterReso"), 1.0f);
}

TEST_F (MidiLearn, SameValueMovesNeitherCounterNorStartupState)
{
    const struct
    {
        const char* id;
        float same; // controller value giving the value already held
        float other;
    } cases[] = {
        { "filterReso", 64.0f, 65.0f },
        { "filterType", 127.0f, 0.0f },
        { "fxSlot4", 0.0f, 48.0f }, // effect kind: None already, then Reverb
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A new processor for each case, because the startup state has to begin at startupNone and
        // the last step of the previous case changed it.
        CaldrixAudioProcessor fresh;
        auto& manager = fresh.getMidiLearn();
        manager.bind (20, c.id);

        // Put the value there without a learned controller.
        const auto& range = fresh.findPatchParameter (c.id)->getNormalisableRange();
        // Uses the same steps as a controller would, scaling by 1 / 127 and then snapping, so the
        // held value is bit for bit what the controller gives. For filterType, 127 / 127 x 7 = 7.
        fresh.setPatchValue (0, c.id, range.snapToLegalValue (range.convertFrom0to1 (c.same / 127.0f)));
        const float held = fresh.getPatchValue (0, c.id);
        // Read after the direct write, which may count as a change itself. The assertion below
        // also fixes that such a write alone leaves the startup state untouched.
        const int changes = fresh.getChangeCounter();
        ASSERT_EQ (fresh.getStartupSoundState(), CaldrixAudioProcessor::startupNone);

        // An equal value is dropped before it counts: a controller resting where the parameter
        // already is must not make the sound look edited.
        manager.handleController (20, c.same);
        fresh.timerCallback();
        EXPECT_EQ (fresh.getPatchValue (0, c.id), held);
        EXPECT_EQ (fresh.getChangeCounter(), changes);
        EXPECT_EQ (fresh.getStartupSoundState(), CaldrixAudioProcessor::startupNone);

        // The counterpart with a differing value proves that the binding works and that the checks
        // above did not pass merely because nothing was connected.
        manager.handleController (20, c.other);
        fresh.timerCallback();
        EXPECT_NE (fresh.getPatchValue (0, c.id), held);
        EXPECT_GT (fresh.getChangeCounter(), changes);
        EXPECT_EQ (fresh.getStartupSoundState(), CaldrixAudioProcessor::startupChanged);
    }
}

TEST_F (MidiLearn, QuickControlOnTheTargetFollows)
{
    HostRecorder host;
    processor.addListener (&host);
    // The same parameter sits on quick control 3 of parts 0 and 1. Part 0 is the target, so only
    // its control may follow.
    processor.assignQuickControl (0, 3, "filterCutoff");
    processor.assignQuickControl (1, 3, "filterCutoff");
    auto& mine = processor.getQuickControl (0, 3);
    auto& other = processor.getQuickControl (1, 3);
    const float otherBefore = other.hostValue->load();
    learn.bind (20, "filterCutoff");

    learn.handleController (20, 127.0f);
    // The control's value changes inside handleController, before any tick. The host is not called
    // from there; the pending flag leaves that to the timer.
    EXPECT_EQ (mine.hostValue->load(), 1.0f);
    EXPECT_TRUE (mine.hostUpdatePending.load());
    EXPECT_EQ (other.hostValue->load(), otherBefore);

    // Drops whatever was recorded before, so the three events checked below come from this tick
    // alone.
    host.events.clear();
    processor.timerCallback();
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (mine.hostParam)->getValue(), 1.0f);
    EXPECT_EQ (host.kindsFor (mine.hostParam->getParameterIndex()),
               (std::vector<HostRecorder::Kind> { HostRecorder::Begin, HostRecorder::Set, HostRecorder::End }));
    EXPECT_TRUE (host.kindsFor (other.hostParam->getParameterIndex()).empty());
    // The recorder is local while the processor belongs to the fixture and lives longer, so it has
    // to be removed before it goes out of scope.
    processor.removeListener (&host);
}

TEST_F (MidiLearn, LearnedHostParameterReachesTheHostAtTheNextTick)
{
    HostRecorder host;
    processor.addListener (&host);
    learn.bind (21, "part2Level");
    auto* level = processor.getParameterTree().getParameter ("part2Level");
    const float before = level->getValue();

    // Two values arrive on another thread before a single tick. Joining first makes the check
    // exact: neither the host nor the parameter may have noticed anything yet.
    std::thread audio (
        [&]
        {
            learn.handleController (21, 100.0f);
            learn.handleController (21, 127.0f);
        });
    audio.join();
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (level->getValue(), before);

    processor.timerCallback();
    // Two messages give one gesture of three events, not two gestures. Only the last value is
    // sent: 127 becomes 1.0 normalised, which is 12 dB.
    ASSERT_EQ (host.events.size(), 3u);
    EXPECT_EQ (host.kindsFor (level->getParameterIndex()),
               (std::vector<HostRecorder::Kind> { HostRecorder::Begin, HostRecorder::Set, HostRecorder::End }));
    // Host callbacks must come from the thread that runs the tick, not from the one that delivered
    // the controller.
    for (auto& e : host.events)
        EXPECT_EQ (e.thread, std::this_thread::get_id());
    EXPECT_EQ (host.events[1].value, 1.0f);
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("part2Level")->load(), 12.0f);

    // A second tick without new input must stay quiet, which shows that the pending change was
    // used up by the first.
    host.events.clear();
    processor.timerCallback();
    EXPECT_TRUE (host.events.empty());
    processor.removeListener (&host);
}

// An offline bounce runs faster than real time, with no timer tick between blocks: a learned
// host parameter must act in the block its controller arrives in, not when the message thread
// next runs.
TEST_F (MidiLearn, LearnedHostParameterActsInTheBlockItArrivesIn)
{
    // A host sets these details before preparing. JUCE's getSampleRate and getBlockSize read them,
    // and prepareToPlay does not store them by itself.
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    learn.bind (22, "masterVolume");
    // A value the tree has taken already, so a later set counts only if it is seen as a change.
    auto* volume = processor.getParameterTree().getParameter ("masterVolume");
    volume->setValueNotifyingHost (volume->convertTo0to1 (0.0f));
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // One block without MIDI gives the engine a settled gain of 1.0, so any later drop comes from
    // the controller.
    processor.processBlock (buffer, midi);
    ASSERT_EQ (processor.getEngine().getMasterGain(), 1.0f);

    // Placed at sample 0 so that the whole block of 512 samples belongs to the fade.
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 22, 0), 0); // -60 dB: silence
    processor.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (processor.getParameterTree().getRawParameterValue ("masterVolume")->load(), -60.0f);
    // The fade is linear. At 48 kHz, 20 ms are 960 samples, so after 512 of them the gain is 1 -
    // 0.533 = 0.467. It would still be 1.0 if the change had waited for a tick.
    EXPECT_NEAR (processor.getEngine().getMasterGain(), 1.0f - 512.0f / 960.0f, 1e-4f) << "the 20 ms fade started";

    // The host hears of it at the next tick, and the saved state holds the new value.
    HostRecorder host;
    // Added only after the block, so the recorder sees just what the tick sends.
    processor.addListener (&host);
    processor.timerCallback();
    EXPECT_EQ (host.kindsFor (volume->getParameterIndex()),
               (std::vector<HostRecorder::Kind> { HostRecorder::Begin, HostRecorder::Set, HostRecorder::End }));
    processor.removeListener (&host);
    processor.getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    bool found = false;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "masterVolume")
        {
            found = true;
            EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), -60.0f);
        }
    // Without this flag the loop would pass even if the state held no entry for masterVolume.
    EXPECT_TRUE (found);
    processor.releaseResources();
}

TEST_F (MidiLearn, LearnedEffectKindBringsItsFrames)
{
    processor.setEditedPart (3);
    learn.bind (22, "fxSlot4");

    std::thread audio ([&] { learn.handleController (22, 48.0f); }); // 48 / 127 x 8 = 3.02: Reverb
    audio.join();
    // Unlike a host parameter in processBlock, an effect kind stays unwritten until the tick,
    // because its frames have to be set along with it.
    EXPECT_EQ (processor.getPatchValue (3, "fxSlot4"), (float) FxKind::None);

    // The tick writes the part that was edited when the controller came.
    processor.setEditedPart (4);
    processor.timerCallback();
    EXPECT_EQ (processor.getPatchValue (3, "fxSlot4"), (float) FxKind::Reverb);
    EXPECT_EQ (processor.getPatchValue (4, "fxSlot4"), (float) FxKind::None);
    for (int k = 0; k < 12; ++k)
    {
        // An effect may use fewer than twelve frames. Positions without one must read 0, so no
        // value of an earlier effect is left behind.
        auto* frame = CQ7Fx::frameFor (FxKind::Reverb, k);
        EXPECT_EQ (processor.getPatchValue (3, "fxSlot4P" + juce::String (k + 1)),
                   frame != nullptr ? CQ7Fx::normalisedDefault (*frame) : 0.0f)
            << k;
    }
}

TEST_F (MidiLearn, ControllersRaceMenuAndRestore)
{
    const char* ids[] = { "filterCutoff", "filterType", "masterVolume", "fxSlot2", "part5QC1", "osc1Tune" };
    juce::MemoryBlock saved;
    {
        CaldrixAudioProcessor other;
        // The saved state has bindings and a quick control that differ from the running ones, so
        // each restore replaces them while controllers keep arriving.
        other.getMidiLearn().bind (20, "filterReso");
        other.getMidiLearn().bind (23, "part1Level");
        other.assignQuickControl (0, 0, "filterReso");
        other.getStateInformation (saved);
    }
    processor.assignQuickControl (0, 0, "filterCutoff");
    for (int i = 0; i < 6; ++i)
        learn.bind (20 + i, ids[i]);

    std::atomic<bool> stop { false };
    std::atomic<int> messages { 0 };
    std::thread audio (
        [&]
        {
            for (int n = 0; ! stop.load (std::memory_order_relaxed); ++n)
            {
                // Cycles through controllers 20 to 27. Two of these, 26 and 27, start unbound, so
                // messages also meet controllers that may be learned or bound during the run.
                learn.handleController (20 + n % 8, (float) (n % 128));
                messages.fetch_add (1, std::memory_order_relaxed);
            }
        });

    const auto until = juce::Time::getMillisecondCounter() + 600;
    int restores = 0;
    // Runs for at least 600 ms and, on a slow machine, on until 1000 messages have gone through,
    // so the race really takes place.
    for (int i = 0; juce::Time::getMillisecondCounter() < until || messages.load() < 1000; ++i)
    {
        learn.arm (ids[i % 6]);
        if (i % 3 == 0)
            learn.cancel();
        if (i % 5 == 0)
            learn.clear (ids[(i / 5) % 6]);
        // The steps 8 and 6 differ, so controllers and ids keep pairing up anew instead of
        // repeating the bindings made at the start.
        learn.bind (20 + i % 8, ids[(i + 1) % 6]);
        processor.setEditedPart (i % 16);
        processor.timerCallback();
        // Restores happen at i = 0, 40, 80 and 120 and then stop, which leaves the rest of the run
        // to the cheaper operations.
        if (i % 40 == 0 && restores < 4)
        {
            processor.setStateInformation (saved.getData(), (int) saved.getSize());
            ++restores;
        }
    }
    stop.store (true);
    audio.join();

    EXPECT_GT (restores, 0);
    EXPECT_GT (messages.load(), 0);
    for (int cc = 0; cc < 128; ++cc)
    {
        // The final bindings depend on timing, so only the invariant is checked: an entry is -1 or
        // a valid learnable index.
        const int entry = learn.controllerEntry (cc);
        EXPECT_TRUE (entry == -1 || (entry >= 0 && entry < learn.learnableCount())) << cc;
    }
    for (int p = 0; p < 16; ++p)
    {
        // Every part was the target at some time. A value outside the range would mean a write was
        // scaled with another parameter's range.
        const float cutoff = processor.getPatchValue (p, "filterCutoff");
        EXPECT_TRUE (cutoff >= 20.0f && cutoff <= 20000.0f) << p;
    }
}
