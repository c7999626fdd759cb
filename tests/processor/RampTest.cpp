/*
 * Drives the processor's parameter ramp on a hand-set clock and checks the values and host
 * gestures it produces. The fixture starts a ramp under the patch lock, then calls the timer
 * callback itself at chosen times, so progress depends on the set time alone. Targets take two
 * routes: sound values are read back per part with patch(), while pan, volume and mute are host
 * parameters whose Begin, Set and End events the recorder collects. The tests cover the curve, a
 * late tick, a restart midway, values that cannot glide and a change of edited part.
 */
#include "processor/PluginProcessor.h"
#include "support/HostRecorder.h"

#include "engine/CQ7Clock.h"
#include "params/CQ7IDs.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using CQ7Test::HostRecorder;

struct Ramp : ::testing::Test
{
    // Declared first so that JUCE is up before the processor is built and goes down only after it
    // is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    ParameterRamp& ramp = processor.getParameterRamp();
    HostRecorder host;

    Ramp() { processor.addListener (&host); }
    ~Ramp() override
    {
        // The recorder is declared after the processor and so dies first; it must be off the
        // listener list by then.
        processor.removeListener (&host);
        // The clock is static and outlives the fixture, so a time set here would otherwise carry
        // into the next test.
        CQ7Clock::setNowForTests (0);
    }

    // The sound source starts a ramp on the message thread under the patch lock.
    void start (std::uint32_t ms, const std::map<juce::String, float>& targets)
    {
        // Set before the ramp starts, because elapsed time is counted from this moment.
        CQ7Clock::setNowForTests (ms);
        const juce::ScopedLock lock (processor.getPatchLock());
        ramp.start (targets);
    }

    void tick (std::uint32_t ms)
    {
        CQ7Clock::setNowForTests (ms);
        ramp.timerCallback();
    }

    float patch (const juce::String& id, int part = 0) { return processor.getPatchValue (part, id); }
    float hostPlain (const juce::String& id) { return processor.getParameterTree().getRawParameterValue (id)->load(); }
    int indexOf (const juce::String& id) { return processor.getParameterTree().getParameter (id)->getParameterIndex(); }

    // Takes a plain value; the host interface works in 0 to 1, hence the conversion. The recorder
    // hears this write too.
    void setHost (const juce::String& id, float plain)
    {
        auto* parameter = processor.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Values come in table order, so two snapshots can be compared index by index.
    std::vector<float> partSound (int part)
    {
        std::vector<float> values;
        for (auto& row : CQ7IDs::kRows)
            if (row.scope == CQ7IDs::Patch)
                values.push_back (processor.getPatchValue (part, row.id));
        return values;
    }
};
} // namespace

TEST_F (Ramp, RaisedCosineOver500msEndsOnExactTargets)
{
    setHost ("part1Pan", 0.2f);
    // Drops the event from setting the pan, which would otherwise come before the Begin and add to
    // the Set count checked below.
    host.events.clear();
    const auto generation = [&] { return processor.getPart (0)->handoff.getPublishedGeneration(); };

    start (10000, { { "filterReso", 0.6f }, { "fxSlot2P2", 0.6f }, { "part1Pan", 0.6f } });
    EXPECT_TRUE (ramp.isRunning());
    EXPECT_EQ (host.count (HostRecorder::Begin, indexOf ("part1Pan")), 1);
    const float fromSize = 0.55f; // the reverb's size frame at its default

    // The weight is (1 - cos(pi * elapsed / 500)) / 2. At 100 ms the cosine is 0.809017, which
    // gives 0.0954915; at 499 ms the ramp is nearly there but must still be running.
    const struct
    {
        std::uint32_t elapsed;
        float weight;
    } ticks[] = { { 33, 0.0107095f }, { 100, 0.0954915f }, { 250, 0.5f }, { 400, 0.9045085f }, { 499, 0.9999901f } };
    for (auto& t : ticks)
    {
        SCOPED_TRACE (t.elapsed);
        const auto before = generation();
        tick (10000 + t.elapsed);
        EXPECT_EQ (generation(), before + 1); // both patch values in one publish
        EXPECT_NEAR (patch ("filterReso"), 0.2f + 0.4f * t.weight, 1e-6f);
        EXPECT_NEAR (patch ("fxSlot2P2"), fromSize + 0.05f * t.weight, 1e-6f);
        // The pan snaps to its step, so it may be off by half of one: at 33 ms the curve gives
        // 0.2043 and the parameter holds 0.20.
        EXPECT_NEAR (hostPlain ("part1Pan"), 0.2f + 0.4f * t.weight, 0.005f + 1e-6f); // 0.01 steps
        EXPECT_TRUE (ramp.isRunning());
    }

    tick (10500);
    // Compared exactly, so the last tick has to land on the target itself, not on a rounded sum.
    // The pan goes through the 0 to 1 conversion and gets a float tolerance.
    EXPECT_EQ (patch ("filterReso"), 0.6f);
    EXPECT_EQ (patch ("fxSlot2P2"), 0.6f);
    EXPECT_FLOAT_EQ (hostPlain ("part1Pan"), 0.6f);
    EXPECT_FALSE (ramp.isRunning());

    const int pan = indexOf ("part1Pan");
    ASSERT_FALSE (host.events.empty());
    EXPECT_EQ (host.events.front().kind, HostRecorder::Begin);
    EXPECT_EQ (host.events.back().kind, HostRecorder::End);
    EXPECT_EQ (host.count (HostRecorder::Begin, pan), 1);
    EXPECT_EQ (host.count (HostRecorder::End, pan), 1);
    // Five ticks in the loop plus the final one. Opening the gesture sends no Set, and the 33 ms
    // tick counts although the snapped pan is still 0.20.
    EXPECT_EQ (host.count (HostRecorder::Set, pan), 6);

    // Ticks after the end change nothing.
    const auto events = host.events.size();
    tick (10600);
    EXPECT_EQ (host.events.size(), events);
    EXPECT_EQ (patch ("filterReso"), 0.6f);
}

TEST_F (Ramp, LateTickFinishesAtOnce)
{
    start (20000, { { "filterCutoff", 5000.0f }, { "masterVolume", -12.0f } });
    // The first tick comes after the end. Progress has to stop at 1: fed 731 ms, the cosine would
    // already be on its way back, with a weight near 0.56.
    tick (20000 + 731);
    EXPECT_FLOAT_EQ (patch ("filterCutoff"), 5000.0f);
    EXPECT_FLOAT_EQ (hostPlain ("masterVolume"), -12.0f);
    EXPECT_FALSE (ramp.isRunning());
    EXPECT_EQ (host.count (HostRecorder::Begin, indexOf ("masterVolume")), 1);
    EXPECT_EQ (host.count (HostRecorder::End, indexOf ("masterVolume")), 1);
    EXPECT_EQ (host.count (HostRecorder::Set, indexOf ("masterVolume")), 1);
}

TEST_F (Ramp, RestartEndsOldGesturesBeforeOpeningNewOnes)
{
    start (30000, { { "part1Pan", 0.6f }, { "part2Pan", 0.5f }, { "filterReso", 1.0f } });
    tick (30250);
    ASSERT_NEAR (hostPlain ("part1Pan"), 0.3f, 1e-6f);
    ASSERT_NEAR (patch ("filterReso"), 0.6f, 1e-6f);
    // Marks where the second ramp's events begin, so that the first ramp's Begins are not scanned
    // below.
    const auto firstRamp = host.events.size();

    start (30300, { { "part1Pan", -0.5f }, { "masterVolume", -10.0f }, { "filterReso", 0.0f } });

    // The first ramp's two gestures end before the second opens its own.
    std::set<int> ended, begun;
    bool endAfterBegin = false;
    for (size_t i = firstRamp; i < host.events.size(); ++i)
    {
        const auto& e = host.events[i];
        if (e.kind == HostRecorder::End)
        {
            ended.insert (e.index);
            // Set once an End follows any Begin of the restart, whichever parameters the two
            // belong to.
            endAfterBegin = endAfterBegin || ! begun.empty();
        }
        else if (e.kind == HostRecorder::Begin)
        {
            begun.insert (e.index);
        }
    }
    EXPECT_EQ (ended, (std::set<int> { indexOf ("part1Pan"), indexOf ("part2Pan") }));
    EXPECT_EQ (begun, (std::set<int> { indexOf ("part1Pan"), indexOf ("masterVolume") }));
    EXPECT_FALSE (endAfterBegin);

    // The new ramp starts from where the old one was; the dropped ID stops where it was.
    tick (30550);
    EXPECT_NEAR (hostPlain ("part1Pan"), -0.1f, 0.005f + 1e-6f);
    // Halfway from 0.6, the value at the last tick, down to 0. Starting from the curve's value at
    // 30300, about 0.72, would give 0.36 instead.
    EXPECT_NEAR (patch ("filterReso"), 0.3f, 1e-6f);
    EXPECT_NEAR (hostPlain ("part2Pan"), 0.25f, 0.005f + 1e-6f);
    tick (30800);
    EXPECT_FLOAT_EQ (hostPlain ("part1Pan"), -0.5f);
    EXPECT_EQ (patch ("filterReso"), 0.0f);

    // Counted over both ramps: part1Pan opens and closes twice, the other two once. A gesture left
    // open by the restart would show here.
    for (auto id : { "part1Pan", "part2Pan", "masterVolume" })
        EXPECT_EQ (host.count (HostRecorder::Begin, indexOf (id)), host.count (HostRecorder::End, indexOf (id))) << id;
}

TEST_F (Ramp, OnlyGlidingValuesRampTheRestAreWrittenAtOnce)
{
    const auto before = partSound (0);
    const auto modeId = "fxSlot2P1"; // slot 2 holds a reverb: P1 is its mode, a choice
    start (40000, { { "filterReso", 0.6f },
                    { "noSuchParameter", 0.3f },
                    { "filterType", 5.0f },
                    { modeId, 0.0f },
                    { "part1Mute", 1.0f },
                    { "osc1Tune", 30.0f } });

    // Discrete values land at once, the mute inside a gesture of its own.
    EXPECT_EQ (patch ("filterType"), 5.0f);
    EXPECT_EQ (patch (modeId), 0.0f);
    const int mute = indexOf ("part1Mute");
    EXPECT_EQ (host.count (HostRecorder::Begin, mute), 1);
    EXPECT_EQ (host.count (HostRecorder::Set, mute), 1);
    EXPECT_EQ (host.count (HostRecorder::End, mute), 1);

    tick (40250);
    EXPECT_NEAR (patch ("filterReso"), 0.4f, 1e-6f);
    // Halfway from 0 to 24 is 12; gliding towards the raw 30 and limiting only the written value
    // would give 15.
    EXPECT_NEAR (patch ("osc1Tune"), 12.0f, 1e-6f); // the target is limited to the range
    tick (40500);
    EXPECT_EQ (patch ("osc1Tune"), 24.0f);

    // Nothing else moved, and the host heard of nothing but the mute.
    const auto after = partSound (0);
    int index = 0, changed = 0;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
        {
            const bool expected = juce::String (row.id) == "filterReso" || juce::String (row.id) == "filterType" ||
                                  juce::String (row.id) == modeId || juce::String (row.id) == "osc1Tune";
            if (! expected)
            {
                EXPECT_EQ (after[(size_t) index], before[(size_t) index]) << row.id;
            }
            // Counts real changes, so the four expected IDs, which skip the equality check, must
            // each have moved.
            changed += after[(size_t) index] != before[(size_t) index] ? 1 : 0;
            ++index;
        }
    EXPECT_EQ (changed, 4);
    for (auto& e : host.events)
        EXPECT_EQ (e.index, mute);
}

TEST_F (Ramp, NothingToGlideLeavesTheTimerStopped)
{
    // One value is written directly and the other ID is unknown, so no glide remains to keep the
    // timer busy.
    start (45000, { { "filterType", 2.0f }, { "noSuchParameter", 1.0f } });
    EXPECT_FALSE (ramp.isRunning());
    EXPECT_EQ (patch ("filterType"), 2.0f);
}

TEST_F (Ramp, SelectingAnotherPartDuringARampLeavesThatPartUntouched)
{
    const auto partThree = partSound (3);
    start (50000, { { "filterReso", 0.6f }, { "filterCutoff", 800.0f } });
    tick (50250);
    // Switches the edited part halfway; the remaining ticks must go on writing to part 0, where
    // the ramp began.
    processor.setEditedPart (3);
    tick (50400);
    tick (50500);

    EXPECT_EQ (partSound (3), partThree);
    EXPECT_EQ (patch ("filterReso", 0), 0.6f);
    EXPECT_FLOAT_EQ (patch ("filterCutoff", 0), 800.0f);
    EXPECT_FALSE (ramp.isRunning());
}
