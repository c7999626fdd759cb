// The audio thread and the part workers allocate nothing once the instrument is prepared: every
// engine and effect kind, kind and sound switches, note and controller storms, quick controls and
// MIDI learn. Only processBlock is counted; what the message thread does between blocks (patch
// writes, sound switches, unit rebuilds) may allocate.

#include "support/AllocationCounting.h"
#include "support/MessagePump.h"
#include "support/ProcessorRig.h"
#include "support/StressTraffic.h"

#include "dsp/fx/CQ7Fx.h"
#include "engine/PartWorkers.h"
#include "presets/CQ7FactoryPresets.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace
{
using ProcessorRig::Rig;

// Sanitizer builds count no malloc, and their runtimes allocate on their own: nothing to test.
#define CQ7_SKIP_WITHOUT_COUNTING()                                                                                    \
    if (! AllocationCounting::countsMalloc())                                                                          \
    {                                                                                                                  \
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";                                              \
    }

// Three counted helpers, whatever the machine has.
struct HelperCores
{
    HelperCores() { AllocationCounting::countPartWorkers(); }
    const CQ7Test::CoreOverride cores { 4 };
};

AIParameterSet factorySound (const char* name)
{
    AIParameterSet set;
    set.suggestedName = name;
    if (const auto* entry = CQ7FactoryPresets::find (CQ7FactoryPresets::all(), name))
        for (auto& [id, value] : entry->params)
            set.values[id] = (float) value;
    return set;
}

// Parts 1-14: the seven engines twice, each part with two effect kinds so that all eight play.
void everyEngineAndKind (Rig& rig)
{
    for (int p = 0; p < 14; ++p)
    {
        rig.fixture (p);
        rig.patch (p, "engine", (float) (p % 7));
        rig.patch (p, "fxSlot1", (float) (1 + p % 8));
        rig.patch (p, "fxSlot2", (float) (1 + (p + 3) % 8));
        rig.patch (p, "fxSlot3", 3.0f); // a reverb behind every part
    }
    rig.patch (1, "fmFeedback", 0.6f);
    rig.patch (3, "grDensity", 80.0f);
    rig.patch (5, "modalModes", 32.0f);
    rig.patch (6, "wtUnison", 3.0f);
    rig.patch (6, "wtFormant", 0.8f);
    rig.patch (7, "osc1Unison", 3.0f);
    rig.patch (7, "subLevel", 0.4f);
    rig.patch (7, "noiseLevel", 0.2f);
    rig.patch (8, "arpEnabled", 1.0f);
    rig.patch (9, "filterRouting", 2.0f);
}

// Notes held and moving on every channel, bends, wheels, pressure, pedals, and now and then a
// storm of 300 note-ons in one block or a controller every 8 samples on every channel.
void traffic (int block, juce::MidiBuffer& midi, int length)
{
    for (int k = 0; k < 16; ++k)
    {
        const int channel = 1 + k;
        const int at = (k * 29 + block * 7) % length;
        midi.addEvent (juce::MidiMessage::noteOn (channel, 40 + (block * 5 + k * 3) % 48, (juce::uint8) 90), at);
        midi.addEvent (juce::MidiMessage::noteOff (channel, 40 + (block * 5 + k * 3 + 24) % 48), (at + 60) % length);
        midi.addEvent (juce::MidiMessage::pitchWheel (channel, (block * 331 + k) % 16384), at);
        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, (block + k) % 128), at);
    }
    if (block % 17 == 5)
        for (int k = 0; k < 300; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1 + k % 16, 24 + (k * 7) % 80, (juce::uint8) 100),
                           (k * length) / 300);
    if (block % 13 == 2)
        for (int at = 0; at < length; at += 8)
            for (int channel = 1; channel <= 16; ++channel)
            {
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 1, (at + channel) % 128), at);
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 20, (at * 3) % 128), at); // learned
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 21, (at * 5) % 128), at); // being learned
            }
    if (block % 11 == 0)
        midi.addEvent (juce::MidiMessage::controllerEvent (1 + block % 16, 64, block % 22 < 11 ? 127 : 0), 1);
    if (block % 40 == 39)
        midi.addEvent (juce::MidiMessage::allNotesOff (1 + block % 16), length - 1);
}

TEST (RealTimeSafety, CountingSeesTheCallerAndThePartWorkersOnly)
{
    CQ7_SKIP_WITHOUT_COUNTING();
    const HelperCores cores;
    PartWorkers workers;
    ASSERT_GE (workers.prepare (48000.0, 512), 1);
    workers.setActiveHelpers (3);
    // Started and asleep: what a thread does on its way up (its name) is not a round's.
    for (int k = 1; k <= workers.workerCount(); ++k)
        while (! workers.getWorker (k)->waiting.load())
            std::this_thread::yield();

    // A job that allocates wherever it runs; rounds until a helper has run one.
    struct Job
    {
        std::atomic<int> onHelpers { 0 };
        void operator() (int)
        {
            if (juce::Thread::getCurrentThread() != nullptr)
                onHelpers.fetch_add (1);
            void* volatile block = std::malloc (64);
            std::free (block);
        }
    } job;
    // The framework's current-thread lookup allocates this thread's slot on its first call, unless
    // a thread that ended left one free: take it before counting.
    ASSERT_EQ (juce::Thread::getCurrentThread(), nullptr);
    const int parts[4] { 0, 1, 2, 3 };
    int counted = 0, jobs = 0;
    for (int round = 0; round < 2000 && job.onHelpers.load() == 0; ++round)
    {
        AllocationCounting::begin();
        workers.runRound (4, parts, job);
        counted += AllocationCounting::end();
        jobs += 4;
    }
    EXPECT_GT (job.onHelpers.load(), 0);
    EXPECT_EQ (counted, jobs);

    // A thread that is not a part worker never counts (it starts before counting does: starting
    // a thread allocates on the starting thread).
    std::atomic<int> step { 0 };
    std::thread other (
        [&step]
        {
            while (step.load() == 0)
                std::this_thread::yield();
            void* volatile block = std::malloc (64);
            std::free (block);
            step.store (2);
        });
    AllocationCounting::begin();
    step.store (1);
    while (step.load() != 2)
        std::this_thread::yield();
    EXPECT_EQ (AllocationCounting::end(), 0);
    other.join();
    workers.stop();
}

TEST (RealTimeSafety, EveryEngineEffectKindSwitchAndStormAllocatesNothing)
{
    CQ7_SKIP_WITHOUT_COUNTING();
    const HelperCores cores;
    Rig rig;
    rig.layout (false, false, { 2, 5 });
    rig.processor->setMulticore (true);
    rig.processor->setMaxVoices (CQ7Limits::kMaxMaxVoices);
    everyEngineAndKind (rig);
    rig.prepare (48000.0, 512);
    ASSERT_GE (rig.processor->getEngine().getWorkersForTests().workerCount(), 1);

    auto& learn = rig.processor->getMidiLearn();
    learn.bind (20, "filterCutoff");
    rig.processor->assignQuickControl (2, 0, "filterReso");
    rig.processor->assignQuickControl (4, 1, "driveAmount");
    auto* quick1 = rig.processor->getParameterTree().getRawParameterValue ("part3QC1");
    auto* quick2 = rig.processor->getParameterTree().getRawParameterValue ("part5QC2");
    ASSERT_NE (quick1, nullptr);
    ASSERT_NE (quick2, nullptr);

    const auto warm = factorySound (CQ7FactoryPresets::kFirstRunName);
    const auto sub = factorySound ("808 Sub");
    ASSERT_FALSE (warm.values.empty());
    ASSERT_FALSE (sub.values.empty());

    juce::AudioBuffer<float> buffer (rig.processor->getTotalNumOutputChannels(), 512);
    juce::MidiBuffer midi;
    midi.ensureSize (65536); // the host's buffer has room for the storms
    auto block = [&] (int b, bool counted) -> int
    {
        const int length = b % 3 == 0 ? 512 : 64 + (b * 37) % 449;
        buffer.setSize (buffer.getNumChannels(), length, false, false, true);
        midi.clear();
        traffic (b, midi, length);
        if (counted)
            AllocationCounting::begin();
        rig.processor->processBlock (buffer, midi);
        return counted ? AllocationCounting::end() : 0;
    };
    for (int b = 0; b < 40; ++b) // warm-up: units made, voices started, every path once
    {
        block (b, false);
        CQ7Test::pumpMessages();
    }

    int allocations = 0;
    float loudest = 0.0f;
    for (int b = 40; b < 640; ++b)
    {
        // The message thread's side, between blocks.
        if (b % 50 == 10)
        {
            rig.processor->setEditedPart ((b / 50) % 16);
            rig.processor->applyAISound ((b / 50) % 2 == 0 ? warm : sub, (b / 100) % 2 == 0);
        }
        if (b % 30 == 20)
        {
            const int part = (b / 30) % 14;
            rig.patch (part, "fxSlot1", (float) (1 + (b / 30 + part) % 8));
        }
        if (b % 70 == 35)
            learn.arm ("filterReso"); // controller 21 takes it on the audio thread
        if (b % 70 == 60)
            learn.clear ("filterReso");
        quick1->store ((float) (b % 100) / 100.0f);
        quick2->store ((float) ((b * 7) % 100) / 100.0f);
        CQ7Test::pumpMessages();

        allocations += block (b, true);
        loudest = std::max (loudest, buffer.getMagnitude (0, 0, buffer.getNumSamples()));
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (loudest, 0.0f);
    EXPECT_TRUE (std::isfinite (loudest));
}
} // namespace
