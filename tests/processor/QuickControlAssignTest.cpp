/*
 * Follows a quick control from its assignment to the host: the name, value and text it shows, the
 * events a recording listener receives, and the gesture brackets around them. Storing a value
 * moves the control and marks it as pending; a later flush turns that into host events, with Begin
 * and End added only where no gesture is open. The fixture keeps one processor and one recorder
 * attached to it. The last test leaves the host events aside and reads targets from a second
 * thread while assignments change.
 */
#include "processor/PluginProcessor.h"
#include "support/HostRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

namespace
{
using CQ7Test::HostRecorder;

// The quick controls follow the first 85 host parameters, eight to a part. Part 3, slot 1 gives 85
// + 24 + 1 = 110, and the last one, part 15, slot 7, gives 212.
constexpr int hostIndex (int part, int slot)
{
    return 85 + 8 * part + slot;
}

struct QuickControlAssign : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    HostRecorder host;

    QuickControlAssign() { processor.addListener (&host); }
    // The recorder is declared after the processor and so is destroyed first. Detaching in the
    // destructor's body happens while both still exist.
    ~QuickControlAssign() override { processor.removeListener (&host); }

    juce::RangedAudioParameter& qc (int part, int slot)
    {
        return *processor.getParameterTree().getParameter ("part" + juce::String (part + 1) + "QC" +
                                                           juce::String (slot + 1));
    }
};
using Kind = HostRecorder::Kind;
} // namespace

TEST_F (QuickControlAssign, AssigningRenamesAndMovesTheControl)
{
    auto& control = qc (3, 1);
    const auto rangeBefore = control.getNormalisableRange();
    const float defaultBefore = control.getDefaultValue();

    processor.assignQuickControl (3, 1, "filterCutoff");

    EXPECT_EQ (control.getName (100), "P4 filterCutoff");
    EXPECT_EQ (host.count (Kind::Info), 1);
    EXPECT_EQ (host.count (Kind::OtherChange), 0);
    // The part's cutoff of 3.2 kHz lies at about 0.6938 of its skewed range, and the assignment
    // moves the control there.
    EXPECT_NEAR (control.getValue(), 0.6938f, 1e-3f);
    EXPECT_EQ (control.getCurrentValueAsText(), "3.20 kHz");
    EXPECT_EQ (host.count (Kind::Set, hostIndex (3, 1)), 1);

    // Only the name, value and text follow the target. The control's own range and default stay as
    // they were.
    EXPECT_EQ (control.getNormalisableRange().start, rangeBefore.start);
    EXPECT_EQ (control.getNormalisableRange().end, rangeBefore.end);
    EXPECT_EQ (control.getNormalisableRange().interval, rangeBefore.interval);
    EXPECT_EQ (control.getDefaultValue(), defaultBefore);

    auto& record = processor.getQuickControl (3, 1);
    EXPECT_TRUE (record.active.load());
    EXPECT_EQ (record.targetId, "filterCutoff");
    ASSERT_NE (record.target.load(), nullptr);
    EXPECT_EQ (record.target.load()->value, processor.getPart (3)->patch.valueFor ("filterCutoff"));

    // Reassigning repeats the host update; no other control moved.
    processor.assignQuickControl (3, 1, "filterCutoff");
    EXPECT_EQ (host.count (Kind::Set, hostIndex (3, 1)), 2);
    for (auto& e : host.events)
        EXPECT_TRUE (e.index == -1 || e.index == hostIndex (3, 1));
}

TEST_F (QuickControlAssign, RefusalsClearingAndOutOfRange)
{
    auto& control = qc (3, 1);
    processor.assignQuickControl (3, 1, "filterCutoff");
    const float assignedValue = control.getValue();

    // masterVolume is a host parameter, not a patch parameter, so it cannot be a target. The
    // refusal also drops the assignment that was there before.
    processor.assignQuickControl (3, 1, "masterVolume");
    EXPECT_EQ (control.getName (100), "P4 QC2");
    EXPECT_FALSE (processor.getQuickControl (3, 1).active.load());

    processor.assignQuickControl (3, 1, "filterCutoff");
    processor.assignQuickControl (3, 1, "");
    EXPECT_EQ (control.getName (100), "P4 QC2");
    // Clearing leaves the control where it stands, so nothing jumps; its text goes back to the
    // bare position with four decimals.
    EXPECT_EQ (control.getValue(), assignedValue);
    EXPECT_EQ (control.getCurrentValueAsText(), juce::String (assignedValue, 4));
    EXPECT_EQ (processor.getQuickControl (3, 1).target.load(), nullptr);
    EXPECT_EQ (processor.getQuickControl (3, 1).targetIndex, -1);

    host.events.clear();
    for (auto [part, slot] : { std::pair { 16, 0 }, { 0, 8 }, { -1, 0 }, { 0, -1 } })
        processor.assignQuickControl (part, slot, "filterCutoff");
    processor.refreshQuickControlName (-1, 0);
    processor.refreshQuickControlName (16, 0);
    EXPECT_TRUE (host.events.empty());
    for (int p = 0; p < 16; ++p)
        for (int s = 0; s < 8; ++s)
            EXPECT_FALSE (processor.getQuickControl (p, s).active.load());
}

TEST_F (QuickControlAssign, FlushSendsPendingValuesOnce)
{
    processor.assignQuickControl (0, 0, "filterCutoff");
    processor.assignQuickControl (0, 1, "filterReso");
    processor.assignQuickControl (2, 7, "filterType");
    host.events.clear();

    auto& a = processor.getQuickControl (0, 0);
    auto& b = processor.getQuickControl (0, 1);
    auto& c = processor.getQuickControl (2, 7);
    CaldrixAudioProcessor::storeQuickControlNorm (a, 1000.0f);
    CaldrixAudioProcessor::storeQuickControlNorm (c, 3.0f);
    // Marks a gesture as already in progress, so the flush may send only the Set for this control,
    // without another Begin or End.
    b.gestureOpen.store (true);
    CaldrixAudioProcessor::storeQuickControlNorm (b, 0.9f);

    // While (0, 0) goes out, a new value arrives for it: that one waits for the next flush.
    host.onSet = [&] (int index)
    {
        if (index == hostIndex (0, 0))
        {
            host.onSet = nullptr;
            CaldrixAudioProcessor::storeQuickControlNorm (a, 2000.0f);
        }
    };
    // The pending mark has to be dropped before the value goes out. If it were dropped afterwards,
    // the 2000 stored during the Set would be lost.
    processor.flushQuickControlHost();

    using K = std::vector<Kind>;
    EXPECT_EQ (host.kindsFor (hostIndex (0, 0)), (K { Kind::Begin, Kind::Set, Kind::End }));
    EXPECT_EQ (host.kindsFor (hostIndex (0, 1)), (K { Kind::Set }));
    EXPECT_EQ (host.kindsFor (hostIndex (2, 7)), (K { Kind::Begin, Kind::Set, Kind::End }));

    host.events.clear();
    processor.flushQuickControlHost();
    EXPECT_EQ (host.kindsFor (hostIndex (0, 0)), (K { Kind::Begin, Kind::Set, Kind::End }));
    // Begin, Set and End for the late value are all that is left; the other two controls were used
    // up by the first flush.
    EXPECT_EQ (host.events.size(), 3u);

    host.events.clear();
    processor.flushQuickControlHost();
    EXPECT_TRUE (host.events.empty());

    // The saved copy of the tree holds what the host was sent.
    const float sent = a.hostValue->load();
    // The positions were stored straight into the raw atomics, so the copied state has to be shown
    // to carry them too.
    const auto state = processor.getParameterTree().copyState();
    const auto child = state.getChildWithProperty ("id", "part1QC1");
    ASSERT_TRUE (child.isValid());
    EXPECT_FLOAT_EQ ((float) child.getProperty ("value"), sent);
}

TEST_F (QuickControlAssign, EndingAGestureFlushesThenEndsOnce)
{
    processor.assignQuickControl (4, 2, "filterCutoff");
    auto& record = processor.getQuickControl (4, 2);
    auto& control = qc (4, 2);

    // An open gesture is set up by hand from both sides: the record's flag and the host's Begin.
    // The event list is emptied afterwards, so only what the ending sends remains.
    record.gestureOpen.store (true);
    control.beginChangeGesture();
    CaldrixAudioProcessor::storeQuickControlNorm (record, 500.0f);
    host.events.clear();

    processor.endQuickControlGesture (3, &control);   // another part
    processor.endQuickControlGesture (4, &qc (4, 3)); // no gesture open there
    processor.endQuickControlGesture (4, processor.getParameterTree().getParameter ("masterVolume"));
    EXPECT_TRUE (host.events.empty());

    // The pending 500 has to reach the host before the End, or it would fall outside the gesture.
    processor.endQuickControlGesture (4, &control);
    using K = std::vector<Kind>;
    EXPECT_EQ (host.kindsFor (hostIndex (4, 2)), (K { Kind::Set, Kind::End }));
    EXPECT_FALSE (record.gestureOpen.load());

    // The flag is down by now, so a repeated call must leave the list of events as it was.
    processor.endQuickControlGesture (4, &control);
    EXPECT_EQ (host.kindsFor (hostIndex (4, 2)), (K { Kind::Set, Kind::End }));
}

TEST_F (QuickControlAssign, ReadersSeeALegalTargetWhileTheMessageThreadReassigns)
{
    auto& record = processor.getQuickControl (0, 0);
    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 }, illegal { 0 };

    std::thread reader (
        [&]
        {
            std::mt19937 random (7);
            std::uniform_real_distribution<float> position (0.0f, 1.0f);
            while (! stop.load())
            {
                if (! record.active.load())
                    continue;
                // active and target are two separate loads, so a reassignment can fall between
                // them and target may be null here. The pointer is then used without a lock, so a
                // target must stay alive and unchanged even after the control has moved on.
                auto* target = record.target.load();
                if (target == nullptr)
                    continue;
                float plain = target->range.convertFrom0to1 (position (random));
                if (target->range.interval > 0.0f)
                    plain = target->range.snapToLegalValue (plain);
                const bool inRange = plain >= target->range.start && plain <= target->range.end;
                // Targets with a step of 1 or more must land on whole numbers; for finer ones only
                // the range is checked.
                const bool onStep = target->range.interval < 1.0f || plain == std::round (plain);
                illegal += (inRange && onStep) ? 0 : 1;
                ++reads;
            }
        });

    // Continuous, stepped and empty targets alternate, so a range mixed from two of them could
    // show up as an illegal value.
    const char* targets[] = { "filterCutoff", "filterType", "", "osc1Unison", "glideTime", "" };
    const auto until = juce::Time::getMillisecondCounter() + 500;
    // Goes on until both conditions are met: at least 1000 reads and at least half a second.
    for (int i = 0; reads.load() < 1000 || juce::Time::getMillisecondCounter() < until; ++i)
        processor.assignQuickControl (0, 0, targets[i % 6]);
    stop.store (true);
    reader.join();

    EXPECT_EQ (illegal.load(), 0);
    EXPECT_GT (reads.load(), 0);
}
