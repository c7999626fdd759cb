/*
 * Tests both directions between a quick control and its target. Forward, runQuickControlStep()
 * turns a position moved by the host into a legal target value and counts one change. Backward, a
 * patch edit moves the control to the target's position and flags it for the host, but later if a
 * sound switch is pending. The two must not feed each other: a step may not treat the echo of an
 * edit as a host move. The rest covers saving and restoring the assignment list, and runs with
 * many threads whose values are checked only after the threads are joined.
 */
#include "engine/CQ7Clock.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace
{
using QuickControl = CaldrixAudioProcessor::QuickControl;
using QuickControlTarget = CaldrixAudioProcessor::QuickControlTarget;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The range the framework gives a choice parameter of `items` entries.
juce::NormalisableRange<float> choiceRange (int items)
{
    // Positions are spread over the last index, not over the number of entries: with 8 entries the
    // end is 7, so entry 2 sits at 2/7. Converting to a plain value does not round; that is left
    // to the third function, which snaps.
    juce::NormalisableRange<float> range {
        0.0f, (float) items - 1.0f, [] (float, float end, float v) { return juce::jlimit (0.0f, end, v * end); },
        [] (float, float end, float v) { return juce::jlimit (0.0f, 1.0f, v / end); },
        [] (float start, float end, float v) { return (float) juce::roundToInt (juce::jlimit (start, end, v)); }
    };
    // The constructor that takes functions leaves the interval at zero, so the step has to be set
    // separately.
    range.interval = 1.0f;
    return range;
}

struct QuickControlEngine : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();

    // The test clock is global, so the time set by startAudio() must not carry over into the next
    // test.
    ~QuickControlEngine() override { CQ7Clock::setNowForTests (0); }

    SynthPart& part (int n) { return *processor->getPart (n); }
    QuickControl& control (int n, int slot) { return processor->getQuickControl (n, slot); }
    float host (int n, int slot) { return control (n, slot).hostValue->load(); }

    // Reads the part's own atomic instead of asking getPatchValue(), so that a test can compare
    // what is live with what was written. An unknown ID fails the test and gives -1 instead of
    // indexing with a negative position.
    float live (int n, const juce::String& id)
    {
        const int p = part (n).patch.indexOf (id);
        EXPECT_GE (p, 0) << id;
        return p >= 0 ? part (n).patch[p].load() : -1.0f;
    }

    float positionOf (const juce::String& id, float plain)
    {
        return processor->findPatchParameter (id)->getNormalisableRange().convertTo0to1 (plain);
    }

    // Runs one block so that the processor counts audio as running. Patch edits made after this
    // wait in the part's handoff until applyPendingPatch() or a flush takes them over.
    void startAudio()
    {
        processor->prepareToPlay (48000.0, 512);
        CQ7Clock::setNowForTests (70000);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // A write from a thread that is not the message thread.
    void setElsewhere (int n, const juce::String& id, float value)
    {
        // The join makes the call synchronous, so only the identity of the writing thread differs.
        // A write on the message thread would flush the control to the host at once, and the tests
        // could not see the pending flag.
        std::thread writer ([&] { processor->setPatchValue (n, id, value); });
        writer.join();
    }
};
} // namespace

TEST_F (QuickControlEngine, TargetValueToControlPosition)
{
    struct Row
    {
        const char* name;
        juce::NormalisableRange<float> range;
        float start; // the control's value before
        float plain;
        float expected;
        bool flagged;
    };
    // Skew 0.5 takes the square root of the proportion: 25 of 100 is 0.25 and gives 0.5. The
    // symmetric form does this from the middle outwards: 0.25 lies a quarter of the way from 0 to
    // 1, the root is 0.5, and half of the upper half is 0.75. Finite values beyond the range are
    // clamped, while infinities are ignored like NaN.
    const Row rows[] = {
        { "skew 0.5 at a quarter", { 0.0f, 100.0f, 0.0f, 0.5f }, 0.0f, 25.0f, 0.5f, true },
        { "symmetric skew", { -1.0f, 1.0f, 0.0f, 0.5f, true }, 0.0f, 0.25f, 0.75f, true },
        { "linear", { 0.0f, 10.0f }, 0.0f, 2.5f, 0.25f, true },
        { "above the end", { 0.0f, 10.0f }, 0.0f, 20.0f, 1.0f, true },
        { "below the start", { 0.0f, 10.0f }, 0.5f, -5.0f, 0.0f, true },
        { "conversion functions", choiceRange (8), 0.0f, 2.0f, 2.0f / 7.0f, true },
        { "NaN changes nothing", { 0.0f, 10.0f }, 0.3f, kNaN, 0.3f, false },
        { "infinity changes nothing", { 0.0f, 10.0f }, 0.3f, kInf, 0.3f, false },
        { "minus infinity changes nothing", { 0.0f, 10.0f }, 0.3f, -kInf, 0.3f, false },
        { "same position raises no flag", { 0.0f, 100.0f, 0.0f, 0.5f }, 0.5f, 25.0f, 0.5f, false },
        { "a NaN control is replaced", { 0.0f, 10.0f }, kNaN, 5.0f, 0.5f, true },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The record and the target hold plain pointers to these locals, so they are declared
        // first and outlive both.
        std::atomic<float> hostValue { row.start }, targetValue { 0.0f };
        QuickControlTarget target;
        target.value = &targetValue;
        target.range = row.range;
        target.index = 0;
        QuickControl qc;
        qc.hostValue = &hostValue;
        qc.target = &target;
        qc.active = true;

        // The function is static and works on the record alone, so a record built by hand is
        // enough. The flag must rise only if the position really changed; a stored NaN equals
        // nothing and so counts as changed.
        CaldrixAudioProcessor::storeQuickControlNorm (qc, row.plain);
        if (std::isnan (row.expected))
            EXPECT_TRUE (std::isnan (hostValue.load()));
        else
            EXPECT_NEAR (hostValue.load(), row.expected, 1.0e-6f);
        EXPECT_EQ (qc.hostUpdatePending.load(), row.flagged);
    }

    // Without a target nothing is stored.
    std::atomic<float> hostValue { 0.3f };
    QuickControl unassigned;
    unassigned.hostValue = &hostValue;
    CaldrixAudioProcessor::storeQuickControlNorm (unassigned, 5.0f);
    EXPECT_EQ (hostValue.load(), 0.3f);
    EXPECT_FALSE (unassigned.hostUpdatePending.load());
}

TEST_F (QuickControlEngine, BatchCloseFollowsUnlessASoundSwitchIsPending)
{
    // Without a running block the edit would go live at once, and there would be nothing pending
    // to apply.
    startAudio();
    struct Row
    {
        const char* name;
        int part;
        bool switchPending;
    };
    for (auto row : { Row { "no switch", 2, false }, Row { "switch pending", 3, true } })
    {
        SCOPED_TRACE (row.name);
        processor->assignQuickControl (row.part, 0, "filterCutoff");
        // This second control is never edited; it shows that closing a batch moves only the
        // controls whose targets were touched.
        processor->assignQuickControl (row.part, 1, "filterReso");
        auto& p = part (row.part);
        if (row.switchPending)
        {
            // Builds a switch in mid-fade by hand: a request that has not been acknowledged yet,
            // on a part that is fading out. No block runs after this, so the state stays put until
            // the test changes it.
            p.assigned = true;
            p.switchRequest = 1;
            p.switchState = SynthPart::SwitchState::fadingOut;
        }
        const float cutoffBefore = host (row.part, 0), resoBefore = host (row.part, 1);

        setElsewhere (row.part, "filterCutoff", 1000.0f);
        ASSERT_TRUE (p.handoff.isPending());
        // Worked out from the value read back and not from 1000, because the range may have
        // adjusted what was written.
        const float cutoffPosition = positionOf ("filterCutoff", processor->getPatchValue (row.part, "filterCutoff"));
        if (row.switchPending)
        {
            // The control must not run ahead of the sound: as long as the old sound is fading, it
            // keeps showing the old position.
            EXPECT_EQ (host (row.part, 0), cutoffBefore);
            EXPECT_FALSE (control (row.part, 0).hostUpdatePending.load());
            p.applyPendingPatch(); // still fading: held
            EXPECT_EQ (host (row.part, 0), cutoffBefore);
            // Silence is the point at which the held patch may be applied, so the next call lets
            // it through.
            p.switchState = SynthPart::SwitchState::silent;
        }
        else
        {
            EXPECT_FLOAT_EQ (host (row.part, 0), cutoffPosition);
            EXPECT_TRUE (control (row.part, 0).hostUpdatePending.load());
        }

        p.applyPendingPatch();
        EXPECT_FALSE (p.handoff.isPending());
        // Both rows end the same way. Without a switch the control was already here, and applying
        // the edit must not move it again.
        EXPECT_FLOAT_EQ (host (row.part, 0), cutoffPosition);
        EXPECT_TRUE (control (row.part, 0).hostUpdatePending.load());
        EXPECT_EQ (host (row.part, 1), resoBefore); // an untouched target's control stays
        // Applying the patch also has to acknowledge the switch request, so the two counters meet.
        EXPECT_EQ (p.switchAck.load(), p.switchRequest.load());
    }
}

TEST_F (QuickControlEngine, StepWritesLegalTargetValues)
{
    struct Row
    {
        const char* id;
        float start;    // the target's value before
        float position; // the host's value of the control
        float expected;
        float step; // the target's legal step, 0 for a continuous target
    };
    // A position is spread over the range and then snapped: 0.51234 on osc1Tune is -24 + 48 *
    // 0.51234 = 0.59232, which becomes 0.59, and 0.3 on filterType is 2.1, which becomes 2. On and
    // off divide at the middle, so 0.6 is on and 0.4 is off. Positions outside 0 to 1 are clamped,
    // as the filterReso rows show with 1.5 and -0.5.
    const Row rows[] = {
        { "osc1Tune", 0.0f, 0.51234f, 0.59f, 0.01f }, { "osc1Tune", 0.0f, 0.0f, -24.0f, 0.01f },
        { "filterType", 0.0f, 0.3f, 2.0f, 1.0f },     { "filterType", 0.0f, 0.99f, 7.0f, 1.0f },
        { "osc1Unison", 0.0f, 0.5f, 2.0f, 1.0f },     { "fxSlot1On", 0.0f, 0.6f, 1.0f, 1.0f },
        { "fxSlot1On", 1.0f, 0.4f, 0.0f, 1.0f },      { "filterReso", 0.0f, 1.5f, 1.0f, 0.0f },
        { "filterReso", 0.5f, -0.5f, 0.0f, 0.0f },    { "filterReso", 0.0f, 0.25f, 0.25f, 0.0f },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " at " + juce::String (row.position));
        processor->assignQuickControl (1, 2, row.id);
        ASSERT_TRUE (control (1, 2).active.load());
        processor->setPatchValue (1, row.id, row.start);
        ASSERT_EQ (live (1, row.id), row.start);

        // Read after the assignment and the edit, so that only the step can account for the
        // difference.
        const int changes = processor->getChangeCounter();
        // Writes the raw value directly, in the way a host moving the control would leave it for
        // the next step.
        control (1, 2).hostValue->store (row.position);
        processor->runQuickControlStep();
        const float value = live (1, row.id);
        EXPECT_NEAR (value, row.expected, 1.0e-5f);
        if (row.step > 0.0f)
        {
            const auto& range = processor->findPatchParameter (row.id)->getNormalisableRange();
            // Counts steps from the start of the range, not from zero. The tolerance allows for
            // float error, since 0.01 has no exact binary form.
            const float steps = (value - range.start) / row.step;
            EXPECT_NEAR (steps, std::round (steps), 1.0e-3f) << "not on a legal step";
        }
        EXPECT_EQ (processor->getChangeCounter(), changes + 1);

        // A snapped target need not map back to the position it came from: 0.59 gives 24.59 / 48,
        // about 0.51229, not 0.51234. The step must not take that gap for a new movement.
        processor->runQuickControlStep(); // nothing moved: nothing written, nothing counted
        EXPECT_EQ (live (1, row.id), value);
        EXPECT_EQ (processor->getChangeCounter(), changes + 1);
    }
}

TEST_F (QuickControlEngine, StepSkipsNaNAndUnassignedControls)
{
    processor->assignQuickControl (1, 0, "filterReso");
    processor->assignQuickControl (1, 1, "mixOsc2");
    processor->assignQuickControl (1, 1, ""); // cleared again
    processor->setPatchValue (1, "filterReso", 0.5f);
    processor->setPatchValue (1, "mixOsc2", 0.5f);
    // Taken after both edits, so the counter must stay exactly here.
    const int changes = processor->getChangeCounter();

    control (1, 0).hostValue->store (kNaN);
    // This control has lost its target, so even a clear move to 0.9 must not reach mixOsc2.
    control (1, 1).hostValue->store (0.9f);
    processor->runQuickControlStep();
    EXPECT_EQ (live (1, "filterReso"), 0.5f);
    EXPECT_EQ (live (1, "mixOsc2"), 0.5f);
    EXPECT_EQ (processor->getChangeCounter(), changes);
}

TEST_F (QuickControlEngine, StepMovesTheStartupStateOnlyOnAChange)
{
    struct Row
    {
        const char* name;
        bool rejectedFirst;
    };
    for (auto row : { Row { "none", false }, Row { "rejected", true } })
    {
        SCOPED_TRACE (row.name);
        // The startup state belongs to the processor, so each row needs a new one; the change made
        // by the first row would hide the second.
        processor = std::make_unique<CaldrixAudioProcessor>();
        if (row.rejectedFirst)
            processor->noteStateRejected();
        const int before = processor->getStartupSoundState();

        // A target at the start of its range leaves the control at its default: no host change.
        processor->assignQuickControl (0, 0, "subLevel");
        ASSERT_EQ (live (0, "subLevel"), 0.0f);
        // Assigning alone must not look like a change made by the user, or a fresh instance would
        // lose its startup state.
        ASSERT_EQ (processor->getStartupSoundState(), before);

        const int changes = processor->getChangeCounter();
        for (int i = 0; i < 3; ++i)
            processor->runQuickControlStep();
        EXPECT_EQ (processor->getChangeCounter(), changes);
        EXPECT_EQ (processor->getStartupSoundState(), before);

        control (0, 0).hostValue->store (0.5f);
        // Now the position differs from the one last handled, so the step writes the target,
        // counts once and moves the state on from either starting point.
        processor->runQuickControlStep();
        EXPECT_EQ (live (0, "subLevel"), 0.5f);
        EXPECT_EQ (processor->getChangeCounter(), changes + 1);
        EXPECT_EQ (processor->getStartupSoundState(), (int) CaldrixAudioProcessor::startupChanged);
    }
}

// An edit of a quick control's target must stay as written: the next block may not pull the
// target to another value, nor count a change.
TEST_F (QuickControlEngine, TargetEditIsNotRevertedByTheNextStep)
{
    struct Target
    {
        const char* id;
        float value;
    };
    // Mostly odd values, whose position in float need not convert back to exactly the same number.
    // A step that simply recomputed the target from the control would shift them slightly.
    const Target targets[] = {
        { "filterCutoff", 1234.5f }, { "filterCutoff", 20.0f }, { "env3A", 0.0123f },   { "filterReso", 0.3333f },
        { "osc1Tune", 7.77f },       { "filterType", 5.0f },    { "osc1Unison", 3.0f }, { "fxSlot2P3", 0.61803f },
        { "osc1Fine", -12.34f },     { "filterEnvAmt", -0.7f },
    };
    enum Path
    {
        messageThread, // flushes the control to the host at once
        otherThread,
        audioRunning // the publish waits for the block
    };
    for (auto path : { messageThread, otherThread, audioRunning })
    {
        processor = std::make_unique<CaldrixAudioProcessor>();
        // Needed again for each new processor, and only on this path, so that the edit is held
        // back instead of going live.
        if (path == audioRunning)
            startAudio();
        for (int n = 0; n < (int) std::size (targets); ++n) // one part per target
        {
            auto& target = targets[n];
            SCOPED_TRACE (juce::String (target.id) + " path " + juce::String ((int) path));
            processor->assignQuickControl (n, 1, target.id);

            if (path == otherThread)
                setElsewhere (n, target.id, target.value);
            else
                processor->setPatchValue (n, target.id, target.value);
            // The reference is the value read back, since a stepped target may have snapped what
            // was passed in.
            const float written = processor->getPatchValue (n, target.id);
            // Does the work of the next block for the audioRunning path, where the edit is still
            // waiting.
            part (n).applyPendingPatch();
            ASSERT_EQ (live (n, target.id), written);

            const int changes = processor->getChangeCounter();
            const int state = processor->getStartupSoundState();
            processor->runQuickControlStep();
            // Compared exactly, because even a rounding difference would mean that the step wrote
            // over the edit.
            EXPECT_EQ (live (n, target.id), written);
            EXPECT_EQ (processor->getChangeCounter(), changes);
            EXPECT_EQ (processor->getStartupSoundState(), state);

            // The control is still live: the host moving it moves the target.
            control (n, 1).hostValue->store (host (n, 1) < 0.5f ? 0.9f : 0.1f);
            processor->runQuickControlStep();
            EXPECT_NE (live (n, target.id), written);
        }
    }
}

TEST_F (QuickControlEngine, AssignmentListRestoresEveryNameAndTarget)
{
    // The two entries of part 15 are out of slot order on purpose, and filterCutoff appears on two
    // parts, which do not get in each other's way.
    const std::vector<CaldrixAudioProcessor::QuickControlAssignment> wanted {
        { 0, 0, "filterCutoff" }, { 0, 7, "osc1Tune" }, { 5, 3, "fxSlot2P4" },
        { 9, 1, "filterType" },   { 15, 7, "env3A" },   { 15, 0, "filterCutoff" },
    };
    for (auto& a : wanted)
        processor->assignQuickControl (a.part, a.slot, a.targetId);

    const auto listed = processor->getQuickControlAssignments();
    ASSERT_EQ (listed.size(), wanted.size());
    // Maps each listed entry to its place in wanted: slot 0 of part 15 comes before slot 7, so the
    // last two are exchanged.
    const int order[] = { 0, 1, 2, 3, 5, 4 }; // part, then slot order
    for (size_t i = 0; i < listed.size(); ++i)
    {
        auto& expected = wanted[(size_t) order[i]];
        EXPECT_EQ (listed[i].part, expected.part);
        EXPECT_EQ (listed[i].slot, expected.slot);
        EXPECT_EQ (listed[i].targetId, expected.targetId);
    }

    auto expectAssigned = [this] (int n, int slot, const juce::String& id)
    {
        SCOPED_TRACE ("part " + juce::String (n) + " slot " + juce::String (slot) + " " + id);
        auto& qc = control (n, slot);
        // An assignment lives in two places, the record read by the audio side and the link and
        // name held by the host parameter. Both must change together, so both are checked, with an
        // empty ID meaning unassigned.
        auto* link = qc.hostParam->getLink().target.load();
        if (id.isEmpty())
        {
            EXPECT_FALSE (qc.active.load());
            EXPECT_EQ (qc.target.load(), nullptr);
            EXPECT_TRUE (qc.targetId.isEmpty());
            EXPECT_TRUE (qc.hostParam->getTargetName().isEmpty());
            EXPECT_EQ (link, nullptr);
            return;
        }
        ASSERT_TRUE (qc.active.load());
        auto* target = qc.target.load();
        ASSERT_NE (target, nullptr);
        const int position = part (n).patch.indexOf (id);
        // The target must point into this part's own patch; the same ID on another part has a
        // different address.
        EXPECT_EQ (target->value, &part (n).patch[position]);
        EXPECT_EQ (target->index, position);
        EXPECT_EQ (qc.targetId, id);
        EXPECT_EQ (qc.targetIndex, position);
        EXPECT_EQ (qc.hostParam->getTargetName(), id);
        EXPECT_TRUE (qc.hostParam->getName (100).endsWith (id));
        EXPECT_EQ (link, processor->findPatchParameter (id));
    };

    // An empty list is a valid state and clears everything, so the restore below starts from
    // nothing.
    processor->setQuickControlAssignments ({});
    EXPECT_TRUE (processor->getQuickControlAssignments().empty());
    for (auto& a : wanted)
        expectAssigned (a.part, a.slot, {});

    // Unknown targets and entries outside the grid are skipped; the rest is exactly the list.
    auto withNoise = listed;
    withNoise.push_back ({ 3, 3, "noSuchParameter" });
    withNoise.push_back ({ 3, 4, "masterVolume" });
    withNoise.push_back ({ 16, 0, "filterCutoff" });
    withNoise.push_back ({ -1, 0, "filterCutoff" });
    withNoise.push_back ({ 2, 8, "filterCutoff" });
    withNoise.push_back ({ 2, -1, "filterCutoff" });
    // Restoring replaces the whole grid and does not merge, so an assignment missing from the list
    // has to go.
    processor->assignQuickControl (4, 4, "filterReso"); // not in the list: cleared
    processor->setQuickControlAssignments (withNoise);

    for (auto& a : wanted)
        expectAssigned (a.part, a.slot, a.targetId);
    expectAssigned (3, 3, {});
    expectAssigned (3, 4, {});
    expectAssigned (4, 4, {});
    const auto again = processor->getQuickControlAssignments();
    // The invalid entries must leave no trace, so saving again gives the same list as before.
    ASSERT_EQ (again.size(), listed.size());
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ (again[i].targetId, listed[i].targetId);

    // A restored control drives its target again.
    control (0, 0).hostValue->store (0.25f);
    processor->runQuickControlStep();
    EXPECT_NEAR (live (0, "filterCutoff"),
                 processor->findPatchParameter ("filterCutoff")->getNormalisableRange().convertFrom0to1 (0.25f), 0.01f);
}

// Assignment on the message thread, edits on an editor thread, the audio thread applying and
// stepping, a flusher applying as the watchdog does, and a host moving the controls.
TEST_F (QuickControlEngine, ConcurrentAssignEditApplyAndStep)
{
    // Makes edits go through the handoff, so that the audio and flusher threads below compete to
    // apply them.
    startAudio();
    const juce::String targets[] = { "filterCutoff", "filterReso", "filterType", "osc1Tune", "mixOsc2" };
    std::atomic<bool> stop { false };
    std::atomic<int> steps { 0 }, edits { 0 };

    std::thread editor (
        [&]
        {
            // Fixed seeds repeat the choices made by each thread, but not how the threads
            // interleave.
            std::mt19937 rng (3);
            while (! stop.load())
            {
                // The editor writes to targets that are being assigned, cleared and stepped at the
                // same time, so both directions are busy on the same values.
                const auto& id = targets[rng() % 5];
                auto* parameter = processor->findPatchParameter (id);
                const float plain =
                    parameter->getNormalisableRange().convertFrom0to1 ((float) (rng() % 1000) / 1000.0f);
                processor->setPatchValue (0, id, plain);
                edits.fetch_add (1, std::memory_order_relaxed);
            }
        });
    std::thread audio (
        [&]
        {
            while (! stop.load())
            {
                part (0).applyPendingPatch();
                processor->runQuickControlStep();
                steps.fetch_add (1, std::memory_order_relaxed);
            }
        });
    std::thread flusher (
        [&]
        {
            while (! stop.load())
            {
                // Takes the same pending edits as the audio thread, so two threads can reach for
                // one handoff at once.
                processor->flushPendingPatch (0);
                std::this_thread::yield();
            }
        });
    std::thread hostAutomation (
        [&]
        {
            std::mt19937 rng (5);
            while (! stop.load())
            {
                // Also moves controls that are unassigned at that moment; a step has to pass over
                // those.
                control (0, (int) (rng() % 4)).hostValue->store ((float) (rng() % 1000) / 1000.0f);
                std::this_thread::yield();
            }
        });

    std::mt19937 rng (9);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (700);
    while (std::chrono::steady_clock::now() < end)
    {
        const int slot = (int) (rng() % 4);
        // About one call in five clears the slot. The others pick freely, so two slots can share a
        // target.
        processor->assignQuickControl (0, slot, rng() % 5 == 0 ? juce::String() : targets[rng() % 5]);
        processor->flushQuickControlHost();
    }
    // All four threads leave their loops on this flag and must be joined before the processor can
    // go away.
    stop = true;
    editor.join();
    audio.join();
    flusher.join();
    hostAutomation.join();
    // Shows that the threads really ran; with values racing, nothing about the values themselves
    // can be checked until now.
    EXPECT_GT (steps.load(), 100);
    EXPECT_GT (edits.load(), 100);

    // Settled: every assigned control follows an edit of its target, and the step keeps it.
    for (int slot = 0; slot < 4; ++slot)
        processor->assignQuickControl (0, slot, targets[slot]);
    // Each slot now has a target of its own, so one control cannot disturb the check of another.
    for (int slot = 0; slot < 4; ++slot)
    {
        SCOPED_TRACE (targets[slot]);
        auto* parameter = processor->findPatchParameter (targets[slot]);
        processor->setPatchValue (0, targets[slot], parameter->getNormalisableRange().convertFrom0to1 (0.375f));
        const float written = processor->getPatchValue (0, targets[slot]);
        // Audio counts as running, so the edit must be applied before the live value can be
        // compared.
        part (0).applyPendingPatch();
        processor->runQuickControlStep();
        EXPECT_EQ (live (0, targets[slot]), written);
        // Snapping can take a stepped target off 0.375, so the expected position comes from the
        // value read back.
        EXPECT_NEAR (host (0, slot), parameter->getNormalisableRange().convertTo0to1 (written), 1.0e-4f);
    }
}

// A control moved from one target to another must never carry the old target's position into the
// new one (nor the new position into the old), whatever the block step and the reverse path from
// edits are doing meanwhile. Every target keeps its value throughout, so any change is a carry.
TEST_F (QuickControlEngine, ReassignmentCarriesNoPositionAcrossTargets)
{
    // Stepped targets make a carry easy to see: a foreign position would usually land on another
    // whole step. The values are set before any thread starts and are the reference at the end.
    const std::pair<juce::String, float> values[] = { { "filterType", 2.0f },
                                                      { "filter2Type", 5.0f },
                                                      { "osc1Unison", 3.0f } };
    for (auto& [id, value] : values)
        processor->setPatchValue (6, id, value);

    // Several stepping threads crowd the cores, so a step is often descheduled mid-way.
    std::atomic<bool> stop { false };
    std::vector<std::thread> audio;
    for (int t = 0; t < 16; ++t)
        audio.emplace_back (
            [&]
            {
                // All these threads step the same processor, so a step may read a control just
                // before a reassignment and finish just after it.
                while (! stop.load())
                    processor->runQuickControlStep();
            });
    std::thread editor (
        [&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                auto& [id, value] = values[i % 3];
                processor->setPatchValue (6, id, value); // the same value again: the controls follow it
            }
        });

    const juce::String targets[] = { "filterType", "filter2Type", "osc1Unison", "" };
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    // The two slots hold neighbouring entries, so they never share a target, and each passes
    // through the empty one every fourth round. Slot 0 goes from filterType to filter2Type to
    // osc1Unison to cleared.
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i)
        for (int slot = 0; slot < 2; ++slot)
            processor->assignQuickControl (6, slot, targets[(i + slot) % 4]);
    stop = true;
    for (auto& t : audio)
        t.join();
    editor.join();

    // Checked only after all threads are joined. The editor wrote nothing but these same values,
    // so any difference must have come from a control.
    for (auto& [id, value] : values)
        EXPECT_EQ (live (6, id), value) << id;
}
