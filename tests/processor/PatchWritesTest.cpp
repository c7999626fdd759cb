/*
 * Drives the processor's patch-writing calls and checks what ends up in a part: snapped values,
 * refused writes, effect kinds with their generic values, resets and host gestures. A write is
 * published through the part's handoff and then reaches its live patch. Before audio has run, the
 * tests read the live value straight after the write; once startAudio has run, they call
 * applyPendingPatch first, in place of the audio thread. The published generation serves as a
 * counter, so comparing it before and after a call shows how many publishes the call made.
 */
#include "dsp/fx/CQ7Fx.h"
#include "engine/CQ7Clock.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Batch = CaldrixAudioProcessor::PatchWriteBatch;
using WriteMode = CaldrixAudioProcessor::WriteMode;

// Kinds are stored as float parameter values, which is why the tests cast these before writing or
// comparing them.
constexpr int kNone = 0, kModulation = 1, kDelay = 2, kReverb = 3, kEq = 7;

juce::String frameId (int slot, int k) // both 1-based, as the IDs spell them
{
    return "fxSlot" + juce::String (slot) + "P" + juce::String (k);
}

juce::String kindId (int slot)
{
    return "fxSlot" + juce::String (slot);
}

// An unknown ID and a row without a family both count as "not a frame". The null checks must come
// first, because building a std::string from a null pointer is undefined; the string is needed to
// compare text rather than addresses.
bool isFrame (const juce::String& id)
{
    auto* row = CQ7IDs::findRow (id);
    return row != nullptr && row->family != nullptr && std::string (row->family) == "fxFrame";
}

// The lookup is 0-based, hence k - 1. A position for which the kind has no frame is expected to
// hold 0, so values left over from another kind are noticed there too.
float frameDefault (int kind, int k) // k 1-based
{
    auto* frame = CQ7Fx::frameFor (kind, k - 1);
    return frame != nullptr ? CQ7Fx::normalisedDefault (*frame) : 0.0f;
}

// GoogleTest builds a new fixture for each test, so edits to one test's parts never reach the
// next. A test that loops over audio modes has to replace the processor itself.
struct PatchWrites : ::testing::Test
{
    // Must stay declared before the processor: members are destroyed in reverse order, so JUCE is
    // still initialised while the processor is torn down.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();

    // The test clock lives outside the fixture, so a time set by startAudio would otherwise carry
    // over into later tests.
    ~PatchWrites() override { CQ7Clock::setNowForTests (0); }

    SynthPart& part (int n) { return *processor->getPart (n); }

    // Reads the live patch only, so a publish still waiting in the handoff is not visible here. An
    // unknown ID records a failure and returns -1 instead of indexing the patch with a negative
    // position.
    float live (int n, const juce::String& id)
    {
        const int p = part (n).patch.indexOf (id);
        EXPECT_GE (p, 0) << id;
        return p >= 0 ? part (n).patch[p].load() : -1.0f;
    }

    // JUCE keeps the default in the 0..1 range, while patches hold plain units, so it is converted
    // before comparing. The ID must belong to a patch parameter, since the pointer is used
    // unchecked.
    float defaultOf (const juce::String& id)
    {
        auto* parameter = processor->findPatchParameter (id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    }

    // Prepared and a block just ran: publishes wait for the audio thread.
    void startAudio()
    {
        processor->prepareToPlay (48000.0, 512);
        // Set before the block runs, so that the block and the writes after it see the same test
        // time.
        CQ7Clock::setNowForTests (50000);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Taken over all the parts, so comparing two snapshots also reveals a publish that landed on
    // the wrong part.
    std::vector<std::uint32_t> generations()
    {
        std::vector<std::uint32_t> all;
        for (int n = 0; n < CQ7Limits::kNumParts; ++n)
            all.push_back (part (n).handoff.getPublishedGeneration());
        return all;
    }

    // Walks the slot's full set of positions, not just those the kind uses, and compares exactly.
    void expectSlotFrames (int n, int slot, int kind)
    {
        for (int k = 1; k <= CQ7Limits::kFramesPerSlot; ++k)
            EXPECT_EQ (live (n, frameId (slot, k)), frameDefault (kind, k)) << frameId (slot, k) << " kind " << kind;
    }
};

// Keeps the order of the callbacks and drops index and value. The parameter holds only a reference
// to the listener, so the log has to be removed before it goes out of scope.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    std::vector<std::string> events;
    void parameterValueChanged (int, float) override { events.push_back ("set"); }
    void parameterGestureChanged (int, bool starting) override { events.push_back (starting ? "begin" : "end"); }
};
} // namespace

// Each row first writes its start value and then the value under test, both to part 3. Audio is
// not running, so the live patch can be read right after each write.
TEST_F (PatchWrites, SetPatchValueSnapsLikeTheParameter)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* id;
        float start; // a value away from the expected one, so the write is seen
        float written;
        float expected; // NaN: the parameter's default
    };
    // Non-finite input falls back to the default, even for the infinities, while finite input is
    // clamped and then snapped: a cutoff of 1.0e9 gives 20000, a filterType of 2.6 gives 3, and an
    // osc1Tune of 1.234 gives 1.23.
    const Row rows[] = {
        { "filterCutoff", 1000.0f, nan, nan },     { "filterCutoff", 1000.0f, inf, nan },
        { "filterCutoff", 1000.0f, -inf, nan },    { "filterCutoff", 1000.0f, 1.0e9f, 20000.0f },
        { "filterCutoff", 1000.0f, -5.0f, 20.0f }, { "filterType", 0.0f, 2.4f, 2.0f },
        { "filterType", 0.0f, 2.6f, 3.0f },        { "filterType", 0.0f, 99.0f, 7.0f },
        { "filterType", 0.0f, nan, nan },          { "osc1Unison", 3.0f, 0.4f, 0.0f },
        { "osc1Tune", 0.0f, 1.234f, 1.23f },       { "osc1Tune", 0.0f, -30.0f, -24.0f },
        { "fxSlot1On", 0.0f, 0.7f, 1.0f },         { "fxSlot1On", 1.0f, 0.2f, 0.0f },
        { "filterReso", 0.0f, 0.375f, 0.375f },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " <- " + juce::String (row.written));
        const float expected = std::isnan (row.expected) ? defaultOf (row.id) : row.expected;
        ASSERT_TRUE (processor->setPatchValue (3, row.id, row.start));
        // Without this guard a second write that did nothing could still pass, because the value
        // would already be the expected one.
        ASSERT_NE (live (3, row.id), expected);
        ASSERT_TRUE (processor->setPatchValue (3, row.id, row.written));
        // The tolerance scales with the value: 0.02 at 20000, and none at 0, where the match must
        // be exact.
        EXPECT_NEAR (live (3, row.id), expected, std::abs (expected) * 1.0e-6f);
        EXPECT_EQ (processor->getPatchValue (3, row.id), live (3, row.id));
    }
}

// The return value alone would not show a write that was refused but still published, so the
// generations of the parts are compared as well.
TEST_F (PatchWrites, SetPatchValueRefusesOtherPartsAndIds)
{
    struct Row
    {
        int part;
        const char* id;
    };
    // Besides bad part numbers, this covers IDs that name a part or the host yet are not patch
    // values, such as part1Level: these are refused even with a valid part.
    const Row rows[] = { { 16, "filterCutoff" }, { -1, "filterCutoff" },   { INT_MIN, "filterCutoff" },
                         { 0, "masterVolume" },  { 0, "part1QC1" },        { 0, "part1Level" },
                         { 0, "hostBypass" },    { 0, "noSuchParameter" }, { 0, "" } };
    const auto before = generations();
    for (auto& row : rows)
        EXPECT_FALSE (processor->setPatchValue (row.part, row.id, 1.0f)) << row.part << " " << row.id;
    EXPECT_EQ (generations(), before);
}

// Every operation on patches drops a part outside 0..15 without touching any part or the lock.
TEST_F (PatchWrites, OutOfRangePartsAreRejectedEverywhere)
{
    const auto before = generations();
    const int changes = processor->getChangeCounter();
    // Sized in the constructor because atomics can be neither copied nor moved, so the vector
    // could not grow later. It has one entry per patch position.
    std::vector<std::atomic<float>> values ((size_t) part (0).handoff.count());
    // 16 and -16 would turn into part 0, and 17 into part 1, if an index were wrapped by 16
    // instead of rejected.
    for (int bad : { 16, 17, -1, -16, INT_MIN, INT_MAX })
    {
        SCOPED_TRACE (bad);
        {
            // The batch gets its own scope so that its destructor also runs for the bad part
            // before the calls below.
            Batch batch (*processor, bad);
            EXPECT_FALSE (processor->setPatchValue (bad, "filterReso", 0.5f));
        }
        processor->beginPatchEdit (bad);
        processor->endPatchEdit (bad);
        processor->flushPendingPatch (bad);
        // The fallback has to come back unchanged, which shows that no part was read.
        EXPECT_EQ (processor->getPatchValue (bad, "filterReso", -7.0f), -7.0f);
        processor->resetPatchToDefaults (bad, {});
        processor->syncQuickControlsFromFace (bad, values.data(), nullptr);
        processor->syncFxKindFrames (bad);
        processor->reconcileFxUnits (bad, true);
        processor->writeParam (bad, "filterReso", 0.5f, WriteMode::OwnGesture);
    }
    EXPECT_EQ (generations(), before);
    EXPECT_EQ (processor->getChangeCounter(), changes);

    // The lock was released on every path: another thread can still write.
    bool written = false;
    // The patch lock is a juce::CriticalSection, which the same thread can enter again, so only a
    // second thread can tell that it was left held. In that case join would hang rather than the
    // expectation fail.
    std::thread other ([&] { written = processor->setPatchValue (0, "filterReso", 0.5f); });
    other.join();
    EXPECT_TRUE (written);
}

TEST_F (PatchWrites, KindSwitchBringsTheFrameDefaultsInTheSamePublish)
{
    struct Row
    {
        bool audioRunning;
    };
    for (auto row : { Row { false }, Row { true } })
    {
        SCOPED_TRACE (row.audioRunning ? "audio running" : "not prepared");
        // Each pass needs a new processor, as the first one leaves slot 3 on Delay. startAudio has
        // to come after this, since it prepares the current processor.
        processor = std::make_unique<CaldrixAudioProcessor>();
        if (row.audioRunning)
            startAudio();
        ASSERT_EQ (live (2, "fxSlot3"), (float) kEq);
        ASSERT_TRUE (processor->setPatchValue (2, "fxSlot3P10", 0.9f)); // a user value the switch must clear

        // Read after the user value was written, so the difference of 1 below counts the kind
        // switch alone.
        const auto generation = part (2).handoff.getPublishedGeneration();
        ASSERT_TRUE (processor->setPatchValue (2, "fxSlot3", 2.0f));
        EXPECT_EQ (part (2).handoff.getPublishedGeneration(), generation + 1);

        // One apply of that one publish brings the kind and all twelve generic values.
        part (2).applyPendingPatch();
        EXPECT_FALSE (part (2).handoff.isPending());
        EXPECT_EQ (live (2, "fxSlot3"), (float) kDelay);
        // A literal from outside the frame table: expectSlotFrames takes its expectations from
        // that table, so it could not notice a wrong entry there. Likewise P10 must drop from the
        // user's 0.9 to 0.
        EXPECT_FLOAT_EQ (live (2, "fxSlot3P1"), 0.6f);
        for (int k : { 10, 11, 12 })
            EXPECT_EQ (live (2, frameId (3, k)), 0.0f) << k;
        expectSlotFrames (2, 3, kDelay);
        // The recorded kinds are indexed from 0, so slot 3 is entry 2.
        EXPECT_EQ (part (2).fxSyncedKinds[2], kDelay);
    }
}

TEST_F (PatchWrites, KindRoundTripAndRewrite)
{
    // Modulation -> Delay -> Modulation: the Delay-only values must not survive.
    ASSERT_EQ (live (0, "fxSlot1"), (float) kModulation);
    // Audio is not started in this test, so each kind switch can be read from the live patch at
    // once.
    processor->setPatchValue (0, "fxSlot1", (float) kDelay);
    expectSlotFrames (0, 1, kDelay);
    processor->setPatchValue (0, "fxSlot1P8", 0.4f); // the Delay's wow and flutter, set by the user
    processor->setPatchValue (0, "fxSlot1P9", 0.7f);
    processor->setPatchValue (0, "fxSlot1", (float) kModulation);
    EXPECT_EQ (live (0, "fxSlot1P8"), 0.0f);
    EXPECT_EQ (live (0, "fxSlot1P9"), 0.0f);
    expectSlotFrames (0, 1, kModulation);

    // The current kind written again, also as a value that snaps to it, touches no generic value.
    processor->setPatchValue (0, "fxSlot1P2", 0.123f);
    processor->setPatchValue (0, "fxSlot1P8", 0.5f);
    // 1.2 and 0.8 both round to 1, the Modulation kind already in the slot. The write still
    // publishes once, but it must not count as a kind switch, which would reset P2 and P8.
    for (float same : { 1.0f, 1.2f, 0.8f })
    {
        SCOPED_TRACE (same);
        const auto generation = part (0).handoff.getPublishedGeneration();
        processor->setPatchValue (0, "fxSlot1", same);
        EXPECT_EQ (part (0).handoff.getPublishedGeneration(), generation + 1); // the kind alone
        EXPECT_EQ (live (0, "fxSlot1P2"), 0.123f);
        EXPECT_EQ (live (0, "fxSlot1P8"), 0.5f);
    }

    // A reconcile with no changed kind publishes nothing.
    const auto generation = part (0).handoff.getPublishedGeneration();
    processor->reconcileFxUnits (0, false);
    processor->syncFxKindFrames (0);
    EXPECT_EQ (part (0).handoff.getPublishedGeneration(), generation);
}

TEST_F (PatchWrites, ResetToDefaults)
{
    // A part far from its defaults: other kinds, user frame values, a moved cutoff.
    auto scramble = [this] (int n)
    {
        // The kind goes first, because switching it loads that kind's defaults into the slot and
        // would wipe frame values written before it.
        processor->setPatchValue (n, "fxSlot1", (float) kDelay);
        processor->setPatchValue (n, "fxSlot1P1", 0.1f);
        processor->setPatchValue (n, "fxSlot1P2", 0.2f);
        processor->setPatchValue (n, "fxSlot2", (float) kNone);
        processor->setPatchValue (n, "fxSlot5", (float) kReverb);
        processor->setPatchValue (n, "fxSlot5P3", 0.3f);
        processor->setPatchValue (n, "filterCutoff", 1000.0f);
        processor->setPatchValue (n, "filterType", 5.0f);
    };

    struct Row
    {
        const char* name;
        std::set<juce::String> keep;
        int slot1Kind;
        float slot1P2;
        float cutoff;
    };
    // Keeping a kind does not keep its frames: with only fxSlot1 kept, P2 goes from 0.2 to the
    // Delay's default. It stays at 0.2 only when fxSlot1P2 is named too.
    const Row rows[] = {
        { "nothing kept", {}, kModulation, frameDefault (kModulation, 2), 3200.0f },
        { "kind kept", { "fxSlot1" }, kDelay, frameDefault (kDelay, 2), 3200.0f },
        { "kind and a frame kept", { "fxSlot1", "fxSlot1P2" }, kDelay, 0.2f, 3200.0f },
        { "a plain value kept", { "filterCutoff" }, kModulation, frameDefault (kModulation, 2), 1000.0f },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Repeated for each row, so that every reset starts from the same scrambled part and not
        // from the previous row's result.
        scramble (4);
        processor->resetPatchToDefaults (4, row.keep);

        EXPECT_EQ (live (4, "fxSlot1"), (float) row.slot1Kind);
        EXPECT_EQ (live (4, "fxSlot1P2"), row.slot1P2);
        EXPECT_NEAR (live (4, "filterCutoff"), row.cutoff, 0.01f);
        EXPECT_EQ (live (4, "fxSlot1P1"), row.keep.count ("fxSlot1P1") ? 0.1f : frameDefault (row.slot1Kind, 1));
        for (int k = 3; k <= 12; ++k)
            EXPECT_EQ (live (4, frameId (1, k)), frameDefault (row.slot1Kind, k)) << k;

        // Slots 2-8 and every other value back at their defaults.
        const int defaultKinds[] = { kModulation, kReverb, kEq, kNone, kNone, kNone, kNone, kNone };
        for (int slot = 2; slot <= 8; ++slot)
        {
            EXPECT_EQ (live (4, kindId (slot)), (float) defaultKinds[slot - 1]) << slot;
            expectSlotFrames (4, slot, defaultKinds[slot - 1]);
        }
        for (auto& [id, position] : part (4).patch.getIndex())
        {
            // Frames are skipped because their right value depends on the slot's kind, not on the
            // parameter's own default; they were compared above. Slot 1 varies by row and was also
            // handled above.
            if (row.keep.count (id) > 0 || id.startsWith ("fxSlot1") || isFrame (id))
                continue;
            EXPECT_FLOAT_EQ (part (4).patch[position].load(), defaultOf (id)) << id;
        }
    }

    // The empty reset matches a fresh part exactly.
    scramble (5);
    // Part 6 is never written in this test, so it serves as the fresh reference.
    processor->resetPatchToDefaults (5, {});
    for (auto& [id, position] : part (5).patch.getIndex())
        EXPECT_EQ (part (5).patch[position].load(), part (6).patch[position].load()) << id;
}

TEST_F (PatchWrites, ResetKeepsTheValueAReaderWouldSee)
{
    // The kept value is still waiting for the audio thread: the reset must keep that one.
    startAudio();
    processor->setPatchValue (7, "filterCutoff", 1000.0f);
    processor->setPatchValue (7, "filterReso", 0.75f);
    // At this point 1000 has only been published, and the live patch still holds the older cutoff,
    // whose default is 3200. A reset that took the kept value from the live patch would bring back
    // 3200 and discard the user's write.
    processor->resetPatchToDefaults (7, { "filterCutoff" });
    part (7).applyPendingPatch();
    EXPECT_NEAR (live (7, "filterCutoff"), 1000.0f, 0.01f);
    EXPECT_FLOAT_EQ (live (7, "filterReso"), defaultOf ("filterReso"));
}

TEST_F (PatchWrites, WriteParamGestures)
{
    // Host parameters live in the parameter tree and report gestures to listeners, whereas patch
    // IDs go to a part's handoff and must leave these listeners silent. The bypass is watched to
    // show that no row touches it.
    auto* volume = processor->getParameterTree().getParameter ("masterVolume");
    auto* bypass = processor->getParameterTree().getParameter ("hostBypass");
    ASSERT_NE (volume, nullptr);

    struct Row
    {
        const char* name;
        int part;
        const char* id;
        float plain;
        WriteMode mode;
        std::vector<std::string> volumeEvents;
        float volumeAfter; // dB, NaN: unchanged
    };
    const float unchanged = std::numeric_limits<float>::quiet_NaN();
    // Rows run in order on one processor, so the volume carries over: the patch and unknown rows
    // must find it still at -3 dB from the row before them.
    const Row rows[] = {
        { "own gesture", 0, "masterVolume", -6.0f, WriteMode::OwnGesture, { "begin", "set", "end" }, -6.0f },
        { "caller's gesture", 0, "masterVolume", -12.0f, WriteMode::InGesture, { "set" }, -12.0f },
        { "clamped to the range", 3, "masterVolume", 99.0f, WriteMode::OwnGesture, { "begin", "set", "end" }, 12.0f },
        { "part ignored for host IDs",
          16,
          "masterVolume",
          -3.0f,
          WriteMode::OwnGesture,
          { "begin", "set", "end" },
          -3.0f },
        { "patch ID", 2, "filterCutoff", 1000.0f, WriteMode::OwnGesture, {}, unchanged },
        { "patch ID, mode ignored", 2, "filterReso", 0.5f, WriteMode::InGesture, {}, unchanged },
        { "unknown ID", 0, "noSuchParameter", 1.0f, WriteMode::OwnGesture, {}, unchanged },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        GestureLog volumeLog, bypassLog;
        volume->addListener (&volumeLog);
        bypass->addListener (&bypassLog);
        const float volumeBefore = processor->getParameterTree().getRawParameterValue ("masterVolume")->load();
        // Only part 2 is watched, so a row with a patch ID has to target part 2 for the count
        // below to hold.
        const auto generation = part (2).handoff.getPublishedGeneration();

        processor->writeParam (row.part, row.id, row.plain, row.mode);

        volume->removeListener (&volumeLog);
        bypass->removeListener (&bypassLog);
        EXPECT_EQ (volumeLog.events, row.volumeEvents);
        EXPECT_TRUE (bypassLog.events.empty());
        const float volumeNow = processor->getParameterTree().getRawParameterValue ("masterVolume")->load();
        EXPECT_NEAR (volumeNow, std::isnan (row.volumeAfter) ? volumeBefore : row.volumeAfter, 1.0e-4f);

        const bool patchId = processor->findPatchParameter (row.id) != nullptr;
        EXPECT_EQ (part (2).handoff.getPublishedGeneration(), generation + (patchId ? 1u : 0u));
        if (patchId)
        {
            EXPECT_NEAR (live (row.part, row.id), row.plain, 0.01f);
        }
    }
}

// A whole sound written in one batch, its kinds recorded before the batch closes, keeps its own
// generic values through the reconcile that follows, also while the publish still waits for the
// audio thread or an enclosing batch is still open.
TEST_F (PatchWrites, RecordedKindsKeepTheSoundsGenericValues)
{
    // In the order a map of the sound gives: each kind ahead of its own generic values.
    const std::map<juce::String, float> sound {
        { "fxSlot1", (float) kDelay }, { "fxSlot1P1", 0.05f },  { "fxSlot1P12", 0.45f },
        { "fxSlot2", (float) kDelay }, { "fxSlot2P4", 0.35f },  { "fxSlot4", (float) kEq },
        { "fxSlot4P2", 0.15f },        { "filterReso", 0.25f },
    };
    for (bool audioRunning : { false, true })
    {
        // Both batch cases share this processor, which is why they use different parts: each
        // begins with an unwritten one.
        processor = std::make_unique<CaldrixAudioProcessor>();
        if (audioRunning)
            startAudio();
        for (bool enclosingBatch : { false, true })
        {
            SCOPED_TRACE (juce::String (audioRunning ? "audio running" : "idle") +
                          (enclosingBatch ? ", inside a caller's batch" : ""));
            const int n = enclosingBatch ? 9 : 8;
            auto& p = part (n);
            {
                // Held by pointer so that the outer batch can be optional and yet stay open until
                // the end of this scope, past the first reconcile.
                std::unique_ptr<Batch> caller;
                if (enclosingBatch)
                    caller = std::make_unique<Batch> (*processor, n);
                {
                    Batch batch (*processor, n);
                    // A kind has to precede its frames here as well, or loading its defaults could
                    // replace the sound's values.
                    for (auto& [id, value] : sound)
                        processor->setPatchValue (n, id, value);
                    // Done while the batch is open, so the kinds already count as synced when it
                    // closes. The reconciles below must then leave fxSlot1P1 at 0.05 instead of
                    // the Delay's default of 0.6.
                    processor->recordFxKinds (n);
                }
                processor->reconcileFxUnits (n, false);
            }
            processor->reconcileFxUnits (n, false);
            processor->reconcileFxUnits (n, true);
            // Moves a publish that still waits for the audio thread into the live patch, so that
            // one set of checks serves both audio modes.
            p.applyPendingPatch();

            for (auto& [id, value] : sound)
                EXPECT_EQ (live (n, id), value) << id;
            EXPECT_EQ (p.fxSyncedKinds[0], kDelay);
            EXPECT_EQ (p.fxSyncedKinds[3], kEq);
            EXPECT_EQ (live (n, "fxSlot3"), (float) kEq); // an untouched slot keeps its kind and frames
            expectSlotFrames (n, 3, kEq);
        }
    }
}

TEST_F (PatchWrites, SlotFrameDefaultsClampTheKindAndKeepWhatIsKept)
{
    struct Row
    {
        const char* name;
        // The slot is 0-based here, unlike in the IDs: slot 1 with a kept frame refers to
        // fxSlot2P1.
        int slot, kind;
        std::set<juce::String> keep;
        int expectedKind; // -1: nothing written
    };
    const Row rows[] = {
        { "Delay", 1, kDelay, {}, kDelay },
        { "kind above the list reads as the last kind", 2, 99, {}, 8 },
        { "negative kind reads as None", 3, -4, {}, kNone },
        { "kept frame", 1, kReverb, { "fxSlot2P1" }, kReverb },
        { "slot past the end", 8, kDelay, {}, -1 },
        { "negative slot", -1, kDelay, {}, -1 },
    };
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A local state, so the fill is tested without any part or publish. Setting each value to
        // 0.5 makes positions that were not written recognisable.
        PatchState state;
        for (int i = 0; i < state.count(); ++i)
            state[i].store (0.5f);
        std::vector<std::uint8_t> dirty ((size_t) state.count(), 0);
        {
            // The fill runs with the patch lock held, even though the state is local to this test.
            const juce::ScopedLock lock (processor->getPatchLock());
            processor->fillSlotFrameDefaults (state, row.slot, row.kind, row.keep, &dirty);
        }

        std::set<int> written;
        // With an expectedKind of -1 the loop never runs, so written stays empty and the checks
        // below require the whole state to be untouched. It also avoids looking up IDs for slots
        // that do not exist.
        for (int k = 1; k <= CQ7Limits::kFramesPerSlot && row.expectedKind >= 0; ++k)
        {
            const auto id = frameId (row.slot + 1, k);
            const int position = state.indexOf (id);
            if (row.keep.count (id) > 0)
            {
                EXPECT_EQ (state[position].load(), 0.5f) << id;
                continue;
            }
            written.insert (position);
            EXPECT_EQ (state[position].load(), frameDefault (row.expectedKind, k)) << id;
        }
        for (int i = 0; i < state.count(); ++i)
        {
            // The flags must match in both directions: set for each written position, even if its
            // default happens to be 0.5, and clear for the rest, including a kept frame.
            EXPECT_EQ (dirty[(size_t) i] != 0, written.count (i) > 0) << i;
            if (written.count (i) == 0)
            {
                EXPECT_EQ (state[i].load(), 0.5f) << i;
            }
        }
    }
}
