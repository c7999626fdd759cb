/*
 * Checks the processor as a host sees it: the order and number of its parameters, its buses, tail
 * length and identity, and how parts, caches and quick controls are bound after construction. Most
 * tests take a fresh processor from one fixture, used under two names. Where a test needs special
 * patch values, it writes them straight into a part's atomics. The public setters are checked for
 * their range limits, and the edited part also for its change notices. The destruction test
 * depends on queued messages, so it pumps them itself.
 */
#include "processor/PluginProcessor.h"

#include "params/CQ7IDs.h"
#include "platform/CQ7Platform.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct ProcessorFixture : ::testing::Test
{
    // Declared before the processor because members are built in order and destroyed in reverse:
    // JUCE's message system must exist for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<CaldrixAudioProcessor> processor = std::make_unique<CaldrixAudioProcessor>();

    void setPatch (int part, const juce::String& id, float value)
    {
        auto* synthPart = processor->getPart (part);
        const int position = synthPart->patch.indexOf (id);
        // A fatal assertion leaves only this helper, not the calling test. That is enough to keep
        // a negative position from being used as an index.
        ASSERT_GE (position, 0) << id;
        synthPart->patch[position].store (value);
    }

    void allSlotsOff (int part)
    {
        for (auto& id : CQ7IDs::fxSlotOnIds())
            setPatch (part, id, 0.0f);
    }
};

struct ChangeCounter : juce::AudioProcessorListener
{
    // Counts the general change notice only; moves of single parameters are left out so that they
    // cannot blur the count.
    int changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { ++changes; }
};

using HostTree = ProcessorFixture;
using Processor = ProcessorFixture;
} // namespace

TEST_F (HostTree, HoldsTheHostParametersInRowOrder)
{
    const auto& hosted = processor->getParameters();
    // 213 is 5 global parameters, then 16 parts with 5 each (indices 5 to 84), then 16 parts with
    // 8 quick controls each (85 to 212).
    ASSERT_EQ (hosted.size(), 213);

    auto idAt = [&] (int i)
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (hosted[i]);
        // A parameter without an ID gives an empty string, which fails the comparison instead of
        // dereferencing null.
        return withId != nullptr ? withId->getParameterID() : juce::String();
    };
    const std::pair<int, const char*> anchors[] = {
        { 0, "masterVolume" }, { 1, "oversampling" }, { 2, "hostBypass" },  { 3, "masterTranspose" },
        { 4, "mpeEnabled" },   { 5, "part1Level" },   { 9, "part1Output" }, { 84, "part16Output" },
        { 85, "part1QC1" },    { 212, "part16QC8" },
    };
    for (auto& [index, id] : anchors)
        EXPECT_EQ (idAt (index), id) << index;

    // Advances only on rows that reach the host, so patch rows in between do not shift the
    // expected index. A row must be found in the host tree or in the patch, not in both.
    int hostRow = 0;
    for (auto& row : CQ7IDs::kRows)
    {
        if (row.scope == CQ7IDs::Patch)
        {
            EXPECT_EQ (processor->getParameterTree().getParameter (row.id), nullptr) << row.id;
            EXPECT_NE (processor->findPatchParameter (row.id), nullptr) << row.id;
        }
        else
        {
            EXPECT_EQ (idAt (hostRow++), row.id);
            EXPECT_EQ (processor->findPatchParameter (row.id), nullptr) << row.id;
        }
    }

    auto* bypass = processor->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, processor->getParameterTree().getParameter ("hostBypass"));
    EXPECT_EQ (bypass->getValue(), 0.0f);
}

TEST (ParamCache, EveryPartIsBoundToItsOwnValuesAndTheSharedHostValues)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = std::make_unique<CaldrixAudioProcessor>();
    auto& tree = processor->getParameterTree();
    std::set<std::atomic<float>*> firstSlots;
    for (int n = 0; n < 16; ++n)
    {
        auto& cache = processor->getPart (n)->cache;
        for (int s = 0; s < ParameterCache::kSlotCount; ++s)
            ASSERT_NE (cache.slots[s], nullptr) << "part " << n << " slot " << s;

        // These three must be the same address in all parts, while filterCutoff must lead into the
        // part's own patch.
        EXPECT_EQ (cache.slots[72], tree.getRawParameterValue ("hostBypass"));
        EXPECT_EQ (cache.slots[126], tree.getRawParameterValue ("masterTranspose"));
        EXPECT_EQ (cache.slots[139], tree.getRawParameterValue ("mpeEnabled"));
        EXPECT_EQ (cache.slots[CQ7CacheSlots::filterCutoff], processor->getPart (n)->patch.valueFor ("filterCutoff"));
        firstSlots.insert (cache.slots[0]);
    }
    // A set drops duplicates, so 16 entries prove that no two parts share their slot 0.
    EXPECT_EQ (firstSlots.size(), 16u);
}

TEST_F (Processor, PartsStartAtTheParameterDefaults)
{
    // begin() and end() come from two separate calls, so both calls must refer to the same
    // container.
    const std::set<juce::String> frameIds (CQ7IDs::fxFrameIds().begin(), CQ7IDs::fxFrameIds().end());
    for (int n = 0; n < 16; ++n)
        for (auto& [id, position] : processor->getPart (n)->patch.getIndex())
        {
            if (frameIds.count (id) > 0)
                continue; // generic slot values take their kind's frame defaults
            auto* parameter = processor->findPatchParameter (id);
            ASSERT_NE (parameter, nullptr) << id;
            // The default goes through the parameter's own round trip, so allow float rounding.
            EXPECT_FLOAT_EQ (processor->getPatchValue (n, id, -99.0f),
                             parameter->convertFrom0to1 (parameter->getDefaultValue()))
                << id;
        }

    // Out-of-range parts and unknown IDs give the fallback.
    for (int part : { -1, 16, 1000 })
        EXPECT_EQ (processor->getPatchValue (part, "filterCutoff", -5.0f), -5.0f);
    // masterVolume belongs to the host tree and not to a patch, so the patch lookup falls back as
    // well.
    EXPECT_EQ (processor->getPatchValue (0, "masterVolume", -5.0f), -5.0f);
    EXPECT_EQ (processor->getPart (-1), nullptr);
    EXPECT_EQ (processor->getPart (16), nullptr);
}

TEST_F (Processor, HostIdentity)
{
    EXPECT_EQ (processor->getName(), "CQ-7");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getBusCount (true), 0);
    // Bus 0 is the main output and buses 1 to 16 belong to the parts. Those start switched off but
    // keep a stereo default for when a host enables them.
    ASSERT_EQ (processor->getBusCount (false), 17);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_TRUE (processor->getBus (false, 0)->isEnabled());
    for (int n = 1; n <= 16; ++n)
    {
        EXPECT_EQ (processor->getBus (false, n)->getName(), "Part " + juce::String (n));
        EXPECT_FALSE (processor->getBus (false, n)->isEnabled());
        EXPECT_EQ (processor->getBus (false, n)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    }
}

TEST_F (Processor, BusLayoutRule)
{
    using Set = juce::AudioChannelSet;
    // stereoPartsFrom picks the single bus that gets oddPart. Its default of 17 lies past the last
    // index, 16, so all part buses are alike; with 7 and mono, only bus 7 differs.
    auto layout = [] (Set main, Set parts, int stereoPartsFrom = 17, Set oddPart = Set::disabled())
    {
        juce::AudioProcessor::BusesLayout l;
        l.outputBuses.add (main);
        for (int n = 1; n <= 16; ++n)
            l.outputBuses.add (n == stereoPartsFrom ? oddPart : parts);
        return l;
    };

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };
    const Case cases[] = {
        { "main stereo, parts off", layout (Set::stereo(), Set::disabled()), true },
        { "main mono, parts off", layout (Set::mono(), Set::disabled()), true },
        { "all stereo", layout (Set::stereo(), Set::stereo()), true },
        { "main disabled", layout (Set::disabled(), Set::disabled()), false },
        { "main 5.1", layout (Set::create5point1(), Set::disabled()), false },
        { "one mono part", layout (Set::stereo(), Set::disabled(), 7, Set::mono()), false },
        { "no outputs", juce::AudioProcessor::BusesLayout(), false },
    };

    for (auto& c : cases)
    {
        EXPECT_EQ (processor->isBusesLayoutSupported (c.layout), c.accepted) << c.name;
        for (auto input : { Set::mono(), Set::stereo(), Set::create5point1() })
        {
            // Input buses must not influence the verdict: adding one leaves accepted layouts
            // accepted and refused layouts refused.
            auto withInput = c.layout;
            withInput.inputBuses.add (input);
            EXPECT_EQ (processor->isBusesLayoutSupported (withInput), c.accepted) << c.name << " with input";
        }
    }
}

TEST_F (Processor, TailFollowsTheEditedPartsReleases)
{
    // The effect slots are switched off so that the envelope releases alone decide the tail.
    allSlotsOff (0);
    allSlotsOff (1);

    struct Case
    {
        float filterRelease, ampRelease;
        double tail;
    };
    // The tail is the longer of the two releases, held between 0.1 and 30 seconds: 0.05 with
    // 0.0001 gives 0.1, 2.0 with 0.5 gives 2.0, and 45 gives 30.
    const Case cases[] = {
        { 0.0001f, 0.0001f, 0.1 }, { 0.05f, 0.0001f, 0.1 }, { 0.0001f, 2.0f, 2.0 },
        { 2.0f, 0.5f, 2.0 },       { 45.0f, 0.0f, 30.0 },
    };
    for (auto& c : cases)
    {
        setPatch (0, "fEnvR", c.filterRelease);
        setPatch (0, "aEnvR", c.ampRelease);
        EXPECT_NEAR (processor->getTailLengthSeconds(), c.tail, 1e-6) << c.filterRelease << ", " << c.ampRelease;
    }

    setPatch (0, "fEnvR", 0.0001f);
    setPatch (0, "aEnvR", 2.0f);
    setPatch (1, "fEnvR", 0.0001f);
    setPatch (1, "aEnvR", 0.0001f);
    // Part 0 still has its two second release, so a result of 0.1 shows that only the edited part
    // counts.
    processor->setEditedPart (1);
    EXPECT_NEAR (processor->getTailLengthSeconds(), 0.1, 1e-6);
    processor->setEditedPart (0);
    EXPECT_NEAR (processor->getTailLengthSeconds(), 2.0, 1e-6);
}

TEST_F (Processor, EditedPartIgnoresOutOfRangeAndRepeats)
{
    ChangeCounter listener;
    processor->addListener (&listener);

    // Part 0 is already the edited one, so it stands for the repeat; the other three are out of
    // range.
    for (int part : { 16, -1, 0, 1000 })
        processor->setEditedPart (part);
    EXPECT_EQ (listener.changes, 0);
    EXPECT_EQ (processor->getEditedPart(), 0);

    processor->setEditedPart (5);
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (processor->getEditedPart(), 5);
    processor->setEditedPart (5);
    EXPECT_EQ (listener.changes, 1);

    // The listener is a local and ends before the fixture's processor does, so it has to be
    // detached here.
    processor->removeListener (&listener);
}

TEST_F (Processor, PerPartAccessorsRejectOutOfRangeParts)
{
    processor->setPartName (3, "Warm Tine EP");
    EXPECT_EQ (processor->getPartName (3), "Warm Tine EP");
    for (int part : { -1, 16 })
    {
        processor->setPartName (part, "x");
        EXPECT_EQ (processor->getPartName (part), "");
        EXPECT_EQ (processor->getLastPrompt (part), "");
        EXPECT_EQ (processor->takePartPeak (part), 0.0f);
    }

    // A voice limit outside the range is clamped, not refused: 3 becomes 8 and 1000 becomes 256.
    processor->setMaxVoices (3);
    EXPECT_EQ (processor->getMaxVoices(), 8);
    processor->setMaxVoices (1000);
    EXPECT_EQ (processor->getMaxVoices(), 256);
}

TEST_F (Processor, QuickControlRecordsAreBoundAndInactive)
{
    auto& tree = processor->getParameterTree();
    for (int n = 0; n < 16; ++n)
        for (int s = 0; s < 8; ++s)
        {
            auto& qc = processor->getQuickControl (n, s);
            // The IDs count from one while the indices count from zero: part 0, slot 0 is
            // part1QC1.
            const auto id = "part" + juce::String (n + 1) + "QC" + juce::String (s + 1);
            EXPECT_FALSE (qc.active.load());
            EXPECT_EQ (qc.hostValue, tree.getRawParameterValue (id));
            EXPECT_NE (qc.hostValue, nullptr);
            EXPECT_EQ (qc.hostParam, tree.getParameter (id));
            EXPECT_EQ (qc.target.load(), nullptr);
            EXPECT_EQ (qc.targetIndex, -1);
            EXPECT_TRUE (qc.targetId.isEmpty());
        }
}

TEST_F (Processor, DestructionCancelsFirstAndTheStartupTaskThenDoesNothing)
{
    // This copy has to keep the flag alive, because it is read again after the processor is gone.
    auto cancel = processor->getCancelFlag();
    EXPECT_FALSE (cancel->load());
    // The counter is static and shared by all processors in the test run, so only the difference
    // from here means anything.
    const int runsBefore = CaldrixAudioProcessor::startupTasksRunForTests.load();

    processor.reset();
    EXPECT_TRUE (cancel->load());
    // The startup task waits in the message queue and gets its turn only here, after its processor
    // was destroyed.
    CQ7Test::pumpMessages();
    EXPECT_EQ (CaldrixAudioProcessor::startupTasksRunForTests.load(), runsBefore);

    // A live processor's task does run, once.
    auto live = std::make_unique<CaldrixAudioProcessor>();
    CQ7Test::pumpMessages();
    EXPECT_EQ (CaldrixAudioProcessor::startupTasksRunForTests.load(), runsBefore + 1);
}

TEST (Platform, PerformanceCoreCount)
{
    EXPECT_GE (CQ7Platform::performanceCoreCount(), 1);
    CQ7Platform::setPerformanceCoreCountOverrideForTests (3);
    EXPECT_EQ (CQ7Platform::performanceCoreCount(), 3);
    // Zero takes the override away again. It is global and would otherwise carry over into later
    // tests.
    CQ7Platform::setPerformanceCoreCountOverrideForTests (0);
    EXPECT_GE (CQ7Platform::performanceCoreCount(), 1);
    EXPECT_FALSE (CQ7Platform::Workgroup().isValid());
}
