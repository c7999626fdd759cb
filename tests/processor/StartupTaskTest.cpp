/*
 * Checks how a new processor comes by its first-run sound, and how the start-up task installs the
 * factory presets, backs out or is cut short. Either the constructor or the task loads the sound;
 * runStartupTask is called directly in some tests and reached through the message loop in others.
 * Each test has its own temporary home, so the number of files in Factory shows whether an install
 * ran. The skip flag is shared by the whole program, so it matters whether a processor is built
 * inside or outside a FirstRunSound scope. The last tests destroy instances on another thread.
 */
#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"
#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/Slowdown.h"
#include "support/StandardErrorCapture.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Processor = CaldrixAudioProcessor;

// Instances made inside play the first-run sound (the test program skips it otherwise).
struct FirstRunSound
{
    // Scopes must not nest: the destructor sets the flag to true whatever it was before, so an
    // inner one would switch the sound off for the rest of the outer.
    FirstRunSound() { Processor::skipFirstRunSoundForTests.store (false); }
    ~FirstRunSound() { Processor::skipFirstRunSoundForTests.store (true); }
};

struct StartupTask : ::testing::Test
{
    CQ7Test::TempHome home;
    juce::ScopedJuceInitialiser_GUI gui;

    static const CQ7FactoryPresets::Entry& firstRunEntry()
    {
        // The first-run sound is looked up by name, so renaming the preset means changing it here
        // and in the expected texts below.
        return *CQ7FactoryPresets::find (CQ7FactoryPresets::all(), "Warm Tine EP");
    }

    int factoryFiles() const
    {
        return home.presetRoot().getChildFile ("Factory").findChildFiles (juce::File::findFiles, false, "*").size();
    }

    // Everything the first-run sound leaves in a processor.
    static void expectFirstRunSound (Processor& p)
    {
        // Expected values come from the bank entry and pass through snapPatchValue, because the
        // processor holds snapped values, not the raw ones.
        const auto& entry = firstRunEntry();
        for (auto& [id, value] : entry.params)
            EXPECT_EQ (p.getPatchValue (0, id, -99.0f), p.snapPatchValue (id, (float) value)) << id;
        // Frame values of the sound itself, not the defaults their kinds bring.
        EXPECT_NEAR (p.getPatchValue (0, "fxSlot3P1"), 2.0f / 3.0f, 1.0e-6f);
        EXPECT_EQ (p.getPatchValue (0, "fxSlot2P7"), 1.0f);
        EXPECT_EQ (p.getPatchValue (0, "engine"), 1.0f);
        EXPECT_TRUE (p.getPart (0)->assigned.load());
        EXPECT_EQ (p.getLastPrompt (0), "warm tine electric piano, soulful and mellow");
        EXPECT_EQ (p.getPartName (0), "Warm Tine EP");
        const auto& history = p.getHistory (0);
        // One entry with the cursor on it: the first sound is the bottom of the history, so there
        // is nothing to undo.
        ASSERT_EQ (history.size(), 1);
        EXPECT_EQ (history.getCursor(), 0);
        EXPECT_EQ (history.at (0).partName, "Warm Tine EP");
        EXPECT_EQ (history.at (0).label, "Warm Tine EP");
        EXPECT_FALSE (p.canUndo());
        EXPECT_EQ (p.getStartupSoundState(), Processor::startupDefault);
        for (int n = 1; n < CQ7Limits::kNumParts; ++n)
            EXPECT_FALSE (p.getPart (n)->assigned.load()) << n;
    }
};
} // namespace

TEST_F (StartupTask, BodyLoadsTheFirstRunSoundOnlyInStatesNoneAndRejected)
{
    const struct
    {
        int state;
        bool loads;
    } rows[] = { { Processor::startupNone, true },
                 { Processor::startupRejected, true },
                 { Processor::startupDefault, false },
                 { Processor::startupRestored, false },
                 { Processor::startupChanged, false } };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.state);
        // Built while the sound is skipped and then put into the row's state, so a sound found
        // later is the task's work.
        auto p = std::make_unique<Processor>();
        p->setStartupSoundStateForTests (row.state);
        const int changes = p->getChangeCounter(), prompts = p->getPromptRevision();
        {
            FirstRunSound on;
            Processor::runStartupTask (p->makeStartupTask());
        }
        // The rows share one home, so from the second row on the task meets files already
        // installed and the count must not grow.
        EXPECT_EQ (factoryFiles(), CQ7Limits::kFactoryPresetCount + 1); // installed either way
        if (! row.loads)
        {
            EXPECT_EQ (p->getStartupSoundState(), row.state);
            EXPECT_EQ (p->getPartName (0), "");
            EXPECT_FALSE (p->getPart (0)->assigned.load());
            EXPECT_EQ (p->getChangeCounter(), changes);
            continue;
        }
        expectFirstRunSound (*p);
        EXPECT_GT (p->getChangeCounter(), changes);
        EXPECT_EQ (p->getPromptRevision(), prompts + 1);
    }
}

TEST_F (StartupTask, ItsHistoryStartsAtTheFirstSound)
{
    auto p = std::make_unique<Processor>();
    p->beginManualEdit(); // a gesture left open is dropped
    p->setPatchValue (0, "filterCutoff", 500.0f);
    p->endManualEdit();
    p->beginManualEdit();
    // The first gesture leaves two entries; the second is still open when the task runs.
    ASSERT_EQ (p->getHistory (0).size(), 2);
    p->setStartupSoundStateForTests (Processor::startupRejected);
    {
        FirstRunSound on;
        Processor::runStartupTask (p->makeStartupTask());
    }
    expectFirstRunSound (*p);
    p->setPatchValue (0, "filterCutoff", 900.0f);
    p->endManualEdit(); // its snapshot is gone: no entry
    EXPECT_EQ (p->getHistory (0).size(), 1);
}

TEST_F (StartupTask, CancelledOrGoneDoesNothing)
{
    FirstRunSound on;
    std::unique_ptr<Processor> p;
    {
        // Made with the sound skipped, so only the task could load it.
        Processor::skipFirstRunSoundForTests.store (true);
        p = std::make_unique<Processor>();
        Processor::skipFirstRunSoundForTests.store (false);
    }
    auto task = p->makeStartupTask();
    // Swapped for a flag that is already up; the task must stop before it installs a file or loads
    // the sound.
    task.cancelled = std::make_shared<std::atomic<bool>> (true);
    Processor::runStartupTask (task);
    EXPECT_EQ (factoryFiles(), 0);
    EXPECT_EQ (p->getStartupSoundState(), Processor::startupNone);
    EXPECT_EQ (p->getPartName (0), "");

    // Gone: a live flag and lock, but nobody at the other end.
    task = p->makeStartupTask();
    p.reset();
    EXPECT_TRUE (task.cancelled->load());
    // A fresh flag and lock make the task look live, so only its link to the processor can stop
    // it; the run counter shows the body was not entered.
    task.cancelled = std::make_shared<std::atomic<bool>> (false);
    task.running = std::make_shared<juce::CriticalSection>();
    const int runs = Processor::startupTasksRunForTests.load();
    Processor::runStartupTask (task);
    EXPECT_EQ (Processor::startupTasksRunForTests.load(), runs);
    EXPECT_EQ (factoryFiles(), 0);
}

TEST_F (StartupTask, AFailedBankBuildSkipsInstallAndSound)
{
    auto p = std::make_unique<Processor>();
    auto task = p->makeStartupTask();
    // The exception must stay inside runStartupTask: it becomes one line on standard error, and
    // with no bank there is neither a file nor a sound.
    task.bank = []() -> const CQ7FactoryPresets::Bank& { throw std::bad_alloc(); };
    CQ7Test::StandardErrorCapture capture;
    {
        FirstRunSound on;
        Processor::runStartupTask (task);
    }
    const auto said = capture.finish();
    EXPECT_EQ (said.rfind ("CQ7 presets: ", 0), 0u) << said;
    EXPECT_EQ (std::count (said.begin(), said.end(), '\n'), 1);
    EXPECT_EQ (factoryFiles(), 0);
    EXPECT_EQ (p->getStartupSoundState(), Processor::startupNone);
}

TEST_F (StartupTask, AProductionInstanceHoldsItWhenConstructed)
{
    // Saved with the sound skipped and a cutoff of 777, a value that tells the restored state from
    // the first-run sound.
    juce::MemoryBlock pristine;
    {
        Processor plain;
        plain.setPatchValue (0, "filterCutoff", 777.0f);
        plain.getStateInformation (pristine);
    }

    FirstRunSound on;
    {
        Processor p;
        expectFirstRunSound (p); // before any message is delivered
        EXPECT_EQ (p.getPromptRevision(), 1);

        // The posted task finds the sound in place and only installs.
        CQ7Test::pumpMessages();
        expectFirstRunSound (p);
        EXPECT_EQ (factoryFiles(), CQ7Limits::kFactoryPresetCount + 1);

        // A state restored later replaces it.
        p.setStateInformation (pristine.getData(), (int) pristine.getSize());
        EXPECT_EQ (p.getStartupSoundState(), Processor::startupRestored);
        EXPECT_EQ (p.getPatchValue (0, "filterCutoff"), p.snapPatchValue ("filterCutoff", 777.0f));
        EXPECT_EQ (p.getPartName (0), "");
    }
    {
        // A refused one keeps it.
        Processor p;
        // The block includes the closing zero, 12 bytes in all. The refusal must not move the
        // state to rejected, for expectFirstRunSound still asks for startupDefault.
        const char garbage[] = "not a state";
        CQ7Test::StandardErrorCapture capture;
        p.setStateInformation (garbage, (int) sizeof (garbage));
        EXPECT_NE (capture.finish().find ("CQ7 state not opened: "), std::string::npos);
        expectFirstRunSound (p);
    }
}

TEST_F (StartupTask, DestroyedElsewhereWhileWaitingForTheInstallLock)
{
    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start (PresetStore::installLockName (home.presetRoot())));

    auto p = std::make_unique<Processor>();
    // Written on the host thread and read after the join, which orders the two, so no atomic is
    // needed.
    double destroyMs = -1.0;
    std::thread host (
        [&]
        {
            juce::Thread::sleep (300); // the task is waiting for the lock by now
            const double start = juce::Time::getMillisecondCounterHiRes();
            p.reset();
            destroyMs = juce::Time::getMillisecondCounterHiRes() - start;
        });

    const double start = juce::Time::getMillisecondCounterHiRes();
    CQ7Test::pumpMessages(); // runs the task, which waits for the lock until the host destroys it
    const double taskMs = juce::Time::getMillisecondCounterHiRes() - start;
    host.join();

    RecordProperty ("destroyMs", juce::String (destroyMs, 1).toStdString());
    EXPECT_GE (destroyMs, 0.0);
    // The holder keeps the lock to the end of the test, so the destructor can stay under this
    // limit only by ending the task's wait.
    EXPECT_LT (destroyMs, CQ7Test::scaledMs (1000.0));
    EXPECT_LT (taskMs, CQ7Test::scaledMs (2000.0));
    EXPECT_EQ (factoryFiles(), 0);
    CQ7Test::pumpMessages();
}

// A host thread destroys instances while the message thread keeps delivering their timers (the
// parameter state's flush among them, busy with freshly moved parameters): the message thread
// parks for the teardown at once, so no callback reaches into a half-destroyed instance (the
// sanitizer builds see any that does). A message thread that is not running its loop costs the
// destructor a bounded wait, and the park that arrives later does nothing.
TEST_F (StartupTask, DestroyedElsewhereWhileTheMessageThreadRunsItsTimers)
{
    // Returns the time of the teardown on the host thread. With pump the calling thread runs the
    // message loop meanwhile; without it the caller sits in join, as a blocked message thread
    // would. Until the teardown is done destroyMs stays at -1, which pumpUntil polls, hence the
    // atomic.
    auto destroyElsewhere = [] (std::unique_ptr<Processor>& p, int delayMs, bool pump)
    {
        std::atomic<double> destroyMs { -1.0 };
        std::thread host (
            [&]
            {
                juce::Thread::sleep (delayMs);
                const double start = juce::Time::getMillisecondCounterHiRes();
                p->releaseResources();
                p.reset();
                destroyMs.store (juce::Time::getMillisecondCounterHiRes() - start);
            });
        if (pump)
        {
            EXPECT_TRUE (CQ7Test::pumpUntil ([&] { return destroyMs.load() >= 0.0; }, 10000));
        }
        host.join();
        return destroyMs.load();
    };
    auto busyInstance = [] (juce::Random& random)
    {
        auto p = std::make_unique<Processor>();
        CQ7Test::pumpMessages();
        p->prepareToPlay (48000.0, 512);
        for (int pass = 0; pass < 2; ++pass)
        {
            for (auto* parameter : p->getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
            CQ7Test::pumpFor (25);
        }
        // Moved once more without pumping, so changes are still waiting to be flushed when the
        // teardown begins.
        for (auto* parameter : p->getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        return p;
    };

    juce::Random random (7);
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        auto p = busyInstance (random);
        // Finishing inside the park wait shows that the message thread parked, instead of the
        // destructor giving up on it.
        EXPECT_LT (destroyElsewhere (p, random.nextInt (40), true), CQ7Test::scaledMs (MessageThreadPark::kParkWaitMs));
    }

    {
        SCOPED_TRACE ("no loop running");
        auto p = busyInstance (random);
        const double ms = destroyElsewhere (p, 0, false);
        // The caller is blocked, so the destructor waits its full time; 50 ms are allowed for
        // clock error, and the upper bound adds time for the rest of the teardown.
        EXPECT_GE (ms, MessageThreadPark::kParkWaitMs - 50.0);
        EXPECT_LT (ms, MessageThreadPark::kParkWaitMs + CQ7Test::scaledMs (2000.0));
        const double start = juce::Time::getMillisecondCounterHiRes();
        CQ7Test::pumpMessages();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0) << "the late park waited";
    }
}
