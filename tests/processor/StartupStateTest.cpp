/*
 * Drives the processor's start-up sound state from concurrent writers, host parameter changes and
 * direct listener calls, and checks where it ends. Conditional writers can move it from none to
 * rejected or changed, and from rejected to changed; a plain store replaces any value, so a
 * restored or first-run sound outlasts later changes. Each host notification also raises a change
 * counter by one, whether or not the state moves. The rows of a table share one processor, so a
 * row sets its own start state or compares with a count read just before.
 */
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <limits>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Processor = CaldrixAudioProcessor;

constexpr int none = Processor::startupNone, rejected = Processor::startupRejected,
              firstRun = Processor::startupDefault, restored = Processor::startupRestored,
              changed = Processor::startupChanged;

struct StartupState : ::testing::Test
{
    // Declared before the processor, so JUCE is initialised before the processor is built and shut
    // down after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<Processor> processor = std::make_unique<Processor>();

    juce::AudioProcessorParameter& hostParameter (const juce::String& id)
    {
        auto* parameter = processor->getParameterTree().getParameter (id);
        EXPECT_NE (parameter, nullptr) << id;
        return *parameter;
    }

    // From "none", by the operation that reaches the state (a plain store for the two that only
    // the restore and the first-run load make).
    void bringTo (int state)
    {
        // Starting from none matters when the last row left another state: from restored,
        // noteStateRejected would do nothing and the check below would fail.
        processor->setStartupSoundStateForTests (none);
        if (state == rejected)
            processor->noteStateRejected();
        else if (state == changed)
            processor->noteSoundChanged();
        else if (state != none)
            processor->setStartupSoundStateForTests (state);
        ASSERT_EQ (processor->getStartupSoundState(), state);
    }
};

// Moves a conditional writer may make; a plain store (restore, first-run load) may make any move to
// the stored value.
bool conditionalMove (int from, int to)
{
    // Restored, first-run and changed are never left by these writers, and changed never falls
    // back to rejected.
    return (from == none && (to == rejected || to == changed)) || (from == rejected && to == changed);
}
} // namespace

TEST_F (StartupState, ConditionalWritersUnderConcurrency)
{
    struct Row
    {
        const char* name;
        int start;
        bool changers, rejecters;
        int storedMidway; // a restore or the first-run load; -1 none
        int expected;
    };
    // With both writers running from none the end is changed whoever comes first, since a
    // rejection can still be followed by changed but not the other way round.
    const Row rows[] = {
        { "none, both writers", none, true, true, -1, changed },
        { "none, rejections only", none, false, true, -1, rejected },
        { "rejected, both writers", rejected, true, true, -1, changed },
        { "first-run sound stays", firstRun, true, true, -1, firstRun },
        { "restored stays", restored, true, true, -1, restored },
        { "changed stays", changed, false, true, -1, changed },
        { "restore lands midway", none, true, true, restored, restored },
        { "first-run load lands midway", none, true, true, firstRun, firstRun },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        bringTo (row.start);

        std::atomic<bool> stop { false }, stored { false };
        std::atomic<int> badMoves { 0 }, lostStores { 0 };
        std::atomic<int> revisions { 0 };
        Processor::ParamRevisionListener listener (*processor, revisions);
        std::vector<std::thread> threads;

        // One thread reports the change directly, the other through the listener that takes
        // parameter changes; both must follow the same rule.
        for (int i = 0; i < 2 && row.changers; ++i)
            threads.emplace_back (
                [&, i]
                {
                    while (! stop.load())
                    {
                        if (i == 0)
                            processor->noteSoundChanged();
                        else
                            listener.parameterValueChanged (0, 0.123f); // a host value off its default
                    }
                });
        for (int i = 0; i < 2 && row.rejecters; ++i)
            threads.emplace_back (
                [&]
                {
                    while (! stop.load())
                        processor->noteStateRejected();
                });
        threads.emplace_back (
            [&]
            {
                int last = processor->getStartupSoundState();
                while (! stop.load())
                {
                    // Read before the state: if the flag is already up, the store is done, and the
                    // state read next must be the stored one. Read the other way round, a store
                    // landing between the two reads would be counted as lost.
                    const bool afterStore = stored.load();
                    const int now = processor->getStartupSoundState();
                    if (afterStore && now != row.storedMidway)
                        lostStores.fetch_add (1);
                    // Polling can miss a step, but none to rejected to changed then looks like
                    // none to changed, which is allowed as well. Without a midway store the -1
                    // equals no state.
                    if (now != last && ! conditionalMove (last, now) && now != row.storedMidway)
                        badMoves.fetch_add (1);
                    last = now;
                }
            });

        // The writers get time on both sides of the store, so it normally meets a state they have
        // already moved, and they then try to move the stored one.
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        if (row.storedMidway >= 0)
        {
            processor->setStartupSoundStateForTests (row.storedMidway);
            stored = true;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        stop = true;
        // The threads hold references to this row's listener and counters, so they must end before
        // the row does.
        for (auto& t : threads)
            t.join();

        EXPECT_EQ (processor->getStartupSoundState(), row.expected);
        EXPECT_EQ (badMoves.load(), 0);
        EXPECT_EQ (lostStores.load(), 0);
    }
}

TEST_F (StartupState, OnlyNoneMovesToRejected)
{
    const std::pair<int, int> rows[] = {
        { none, rejected },     { rejected, rejected }, { firstRun, firstRun },
        { restored, restored }, { changed, changed },
    };
    for (auto [start, expected] : rows)
    {
        SCOPED_TRACE (start);
        bringTo (start);
        processor->noteStateRejected();
        EXPECT_EQ (processor->getStartupSoundState(), expected);
    }
}

TEST_F (StartupState, HostResendingDefaultsKeepsTheFirstRunSound)
{
    struct Row
    {
        const char* name;
        int start;
        const char* movedId; // then one host value off its default; null: none
        float moved;
        int expected;
    };
    const Row rows[] = {
        { "defaults only", none, nullptr, 0.0f, none },
        { "defaults after a rejection", rejected, nullptr, 0.0f, rejected },
        { "volume moved", none, "masterVolume", 0.25f, changed },
        { "bypass moved", none, "hostBypass", 1.0f, changed },
        { "last quick control moved", none, "part16QC8", 0.5f, changed },
        { "moved after a rejection", rejected, "part3Pan", 0.1f, changed },
        { "moved after a restore", restored, "masterVolume", 0.25f, restored },
        { "moved after the first-run load", firstRun, "masterVolume", 0.25f, firstRun },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        bringTo (row.start);
        const auto& hosted = processor->getParameters();
        // Host indices run from 0 to 212. The same count is built into the listener rows further
        // down and into the child count expected of a saved state, so a new host parameter changes
        // all of them.
        ASSERT_EQ (hosted.size(), 213);

        const int changes = processor->getChangeCounter();
        // Sends every parameter its default. This counts as 213 changes yet leaves the state
        // alone, and it also undoes the value an earlier row moved.
        for (auto* parameter : hosted)
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
        EXPECT_EQ (processor->getChangeCounter(), changes + hosted.size());
        EXPECT_EQ (processor->getStartupSoundState(), row.start);

        if (row.movedId != nullptr)
        {
            auto& parameter = hostParameter (row.movedId);
            // A moved value equal to the default would not move the state, and the row would prove
            // nothing.
            ASSERT_NE (parameter.getDefaultValue(), row.moved);
            parameter.setValueNotifyingHost (row.moved);
            EXPECT_EQ (processor->getChangeCounter(), changes + hosted.size() + 1);
        }
        EXPECT_EQ (processor->getStartupSoundState(), row.expected);
    }
}

TEST_F (StartupState, CounterRisesByOnePerHostChange)
{
    struct Row
    {
        const char* id;
        float value;
    };
    const Row rows[] = {
        { "masterVolume", 0.5f }, { "masterVolume", 0.5f }, // the same value again counts
        { "oversampling", 1.0f }, { "part1Level", 0.0f },   { "part1QC1", 0.0f }, { "part16QC8", 1.0f },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const int changes = processor->getChangeCounter();
        hostParameter (row.id).setValueNotifyingHost (row.value);
        EXPECT_EQ (processor->getChangeCounter(), changes + 1);
    }
    auto& volume = hostParameter ("masterVolume");
    const int changes = processor->getChangeCounter();
    volume.beginChangeGesture();
    volume.endChangeGesture();
    EXPECT_EQ (processor->getChangeCounter(), changes); // gestures are not changes
}

TEST_F (StartupState, ListenerIndicesOutsideTheHostListOnlyCount)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row
    {
        int index;
        float value;
        int expected;
    };
    // Index 212 is the last host parameter, 213 the first number past it. NaN compares unequal to
    // any default, so it counts as a moved value.
    const Row rows[] = {
        { 213, 0.7f, none },   { 1000, 0.7f, none },    { INT_MAX, 0.7f, none },
        { -1, 0.7f, none },    { INT_MIN, 0.7f, none }, { 212, 0.0f, none }, // part16QC8 at its default
        { 212, nan, changed }, { 0, 0.7f, changed },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.index);
        bringTo (none);
        std::atomic<int> counter { 0 };
        Processor::ParamRevisionListener listener (*processor, counter);
        listener.parameterValueChanged (row.index, row.value);
        EXPECT_EQ (counter.load(), 1);
        EXPECT_EQ (processor->getStartupSoundState(), row.expected);
    }
}
