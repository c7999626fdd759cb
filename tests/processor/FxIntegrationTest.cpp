#include "support/AllocationCounting.h"
#include "support/ProcessorRig.h"

#include "dsp/fx/AutoWahFxUnit.h"
#include "dsp/fx/CompressorFxUnit.h"
#include "dsp/fx/DelayFxUnit.h"
#include "dsp/fx/DistortionFxUnit.h"
#include "dsp/fx/EqFxUnit.h"
#include "dsp/fx/FilterFxUnit.h"
#include "dsp/fx/ModulationFxUnit.h"
#include "dsp/fx/ReverbFxUnit.h"
#include "engine/CQ7EngineStats.h"
#include "params/CQ7Choices.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using ProcessorRig::Rig;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kNote = 57;               // A3, 220 Hz
constexpr int kSwapSamples = 480;       // the 10 ms crossfade to a new unit
constexpr int kAfterSwapSamples = 2400; // 50 ms
constexpr int kWriteBlock = 28;         // about 0.3 s into the note

juce::String kindId (int slot)
{
    return "fxSlot" + juce::String (slot);
}

// Part 1 plays one sustained, nearly sinusoidal note: a triangle through a low-pass an octave
// above it, at about -12 dBFS after the part's output gain (about -31 dBFS where the effect
// chain hears it).
struct Player
{
    Rig rig;

    explicit Player (double rate = kRate)
    {
        rig.layout (false);
        rig.prepare (rate, kBlock);
        rig.fixture (0);
        rig.patch (0, "osc1Wave", 2.0f);
        rig.patch (0, "filterCutoff", 500.0f);
        rig.patch (0, "filterReso", 0.0f);
        rig.patch (0, "outputGain", 19.0f);
    }

    CaldrixAudioProcessor& processor() { return *rig.processor; }
    SynthPart& part() { return *rig.processor->getPart (0); }

    void kind (int slot, int k) { ASSERT_TRUE (processor().setPatchValue (0, kindId (slot), (float) k)); }

    // A slot value as plain value through its frame.
    void value (int slot, int p, float plain)
    {
        const auto kind = CQ7Fx::kindFromValue (processor().getPatchValue (0, kindId (slot)));
        const auto* frame = CQ7Fx::frameFor (kind, p - 1);
        ASSERT_NE (frame, nullptr);
        const auto normalised = CQ7Fx::frameValueForLegacy (frame->legacyId, plain);
        ASSERT_TRUE (processor().setPatchValue (0, kindId (slot) + "P" + juce::String (p), (float) normalised));
    }

    // Blocks with the note starting in the first.
    ProcessorRig::Output play (int blocks, bool start = true)
    {
        return rig.render (blocks,
                           [start] (int b, juce::MidiBuffer& midi)
                           {
                               if (start && b == 0)
                                   midi.addEvent (juce::MidiMessage::noteOn (1, kNote, (juce::uint8) 100), 0);
                           });
    }
};

void append (ProcessorRig::Output& to, const ProcessorRig::Output& more)
{
    to.left.insert (to.left.end(), more.left.begin(), more.left.end());
    to.right.insert (to.right.end(), more.right.begin(), more.right.end());
}

double rms (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) std::max<size_t> (1, to - from));
}

bool isUnitOf (const FxUnit* unit, int kind)
{
    if (unit == nullptr)
        return false;
    switch ((FxKind) kind)
    {
        case FxKind::Modulation:
            return dynamic_cast<const ModulationFxUnit*> (unit) != nullptr;
        case FxKind::Delay:
            return dynamic_cast<const DelayFxUnit*> (unit) != nullptr;
        case FxKind::Reverb:
            return dynamic_cast<const ReverbFxUnit*> (unit) != nullptr;
        case FxKind::Distortion:
            return dynamic_cast<const DistortionFxUnit*> (unit) != nullptr;
        case FxKind::Compressor:
            return dynamic_cast<const CompressorFxUnit*> (unit) != nullptr;
        case FxKind::AutoWah:
            return dynamic_cast<const AutoWahFxUnit*> (unit) != nullptr;
        case FxKind::EQ:
            return dynamic_cast<const EqFxUnit*> (unit) != nullptr;
        case FxKind::Filter:
            return dynamic_cast<const FilterFxUnit*> (unit) != nullptr;
        case FxKind::None:
            break;
    }
    return false;
}

const char* kindName (int kind)
{
    return CQ7Choices::fxSlot[kind].toRawUTF8();
}

// The settings under which each kind clearly changes the note (slot value P number, plain value).
struct Acting
{
    int kind;
    std::vector<std::pair<int, float>> plain;
};
const std::vector<Acting>& actingSettings()
{
    static const std::vector<Acting> list {
        { 1, { { 1, 0.0f }, { 3, 1.0f }, { 5, 0.6f } } },                 // chorus, full depth, mix 0.6
        { 2, { { 1, 0.0f }, { 3, 0.4f }, { 4, 0.6f } } },                 // "1/16" echoes
        { 3, { { 3, 0.6f } } },                                           // reverb mix 0.6
        { 4, { { 3, 0.8f }, { 5, 1.0f } } },                              // tape, drive 0.8, all wet
        { 5, { { 1, -50.0f }, { 3, 8.0f }, { 4, 1.0f } } },               // compressor 20 dB under the note
        { 6, { { 2, 1.0f }, { 5, 0.8f }, { 3, 300.0f } } },               // auto-wah all wet
        { 7, { { 1, 0.0f }, { 6, 1.0f }, { 7, 220.0f }, { 8, 12.0f } } }, // EQ +12 dB at the note
        { 8, { { 3, 150.0f }, { 4, 0.0f } } },                            // low-pass under the note
    };
    return list;
}

// What the output of slot 1 under a kind sounds like while the note plays.
ProcessorRig::Output renderWith (const Acting* setting, int blocks)
{
    Player player;
    if (setting != nullptr)
    {
        player.kind (1, setting->kind);
        for (auto [p, plain] : setting->plain)
            player.value (1, p, plain);
    }
    auto out = player.play (blocks);
    if (setting != nullptr)
    {
        EXPECT_TRUE (isUnitOf (player.part().fxUnits[0].load(), setting->kind)) << kindName (setting->kind);
    }
    return out;
}

TEST (FxIntegration, EveryKindActsOnTheNoteFromThePatch)
{
    const int blocks = 94; // 1 s
    const auto none = renderWith (nullptr, blocks);
    const size_t from = 4800, to = none.left.size();
    const double noneRms = rms (none.left, from, to);
    const float peak = ProcessorRig::peak (none.left, from);
    EXPECT_NEAR (20.0 * std::log10 (peak), -12.0, 1.0) << "the note";

    for (const auto& setting : actingSettings())
    {
        SCOPED_TRACE (kindName (setting.kind));
        const auto out = renderWith (&setting, blocks);
        ASSERT_TRUE (ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right));
        std::vector<float> difference (out.left.size());
        for (size_t i = 0; i < difference.size(); ++i)
            difference[i] = out.left[i] - none.left[i];
        const double db = 20.0 * std::log10 (rms (difference, from, to) / noneRms);
        std::cout << kindName (setting.kind) << ": difference " << db << " dB against the dry note" << std::endl;
        EXPECT_GT (db, -30.0);
    }
}

// Slot 1 switches from one kind to another while the note plays: from the write until 50 ms after
// the crossfade to the new unit ends, no step between samples may be much larger than the larger
// of the two kinds' own steps. Every kind starts from its frame defaults, as a switch leaves it.
TEST (FxIntegration, EveryKindSwitchWhileANotePlaysIsClickFree)
{
    const int blocks = kWriteBlock + 8;
    const size_t from = (size_t) kWriteBlock * kBlock;
    const size_t to = from + kSwapSamples + kAfterSwapSamples;

    std::vector<ProcessorRig::Output> steady;
    for (int k = 0; k < CQ7Limits::kFxKinds; ++k)
    {
        Player player;
        player.kind (1, k);
        steady.push_back (player.play (blocks));
    }
    const auto stepOf = [&] (const ProcessorRig::Output& out)
    { return std::max (CQ7Test::largestStep (out.left, from, to), CQ7Test::largestStep (out.right, from, to)); };

    int pairs = 0, hardCutsCaught = 0;
    float worstRatio = 0.0f;
    for (int a = 0; a < CQ7Limits::kFxKinds; ++a)
        for (int b = 0; b < CQ7Limits::kFxKinds; ++b)
        {
            if (a == b)
                continue;
            SCOPED_TRACE (testing::Message() << kindName (a) << " to " << kindName (b));
            ++pairs;
            Player player;
            player.kind (1, a);
            auto out = player.play (kWriteBlock);
            player.kind (1, b);
            append (out, player.play (blocks - kWriteBlock, false));
            ASSERT_TRUE (isUnitOf (player.part().fxUnits[0].load(), b) || b == 0);

            const float bound = 1.5f * std::max (stepOf (steady[(size_t) a]), stepOf (steady[(size_t) b])) + 0.01f;
            const float step = stepOf (out);
            EXPECT_TRUE (ProcessorRig::allFinite (out.left) && ProcessorRig::allFinite (out.right));
            EXPECT_LE (step, bound);
            worstRatio = std::max (worstRatio, step / bound);

            // The same two renders cut hard at the write.
            auto cut = steady[(size_t) a];
            for (size_t i = from; i < cut.left.size(); ++i)
            {
                cut.left[i] = steady[(size_t) b].left[i];
                cut.right[i] = steady[(size_t) b].right[i];
            }
            hardCutsCaught += stepOf (cut) > bound ? 1 : 0;
        }
    std::cout << pairs << " switches, the largest step at " << worstRatio
              << " of its bound; a hard cut breaks the bound in " << hardCutsCaught << " of them" << std::endl;
    EXPECT_EQ (pairs, 72);
    EXPECT_GE (hardCutsCaught, 48);
}

// Replaced units are freed once no block can reach them; after the release only the slots' units
// are left, and nothing after the processor.
TEST (FxIntegration, RetiredUnitsAreDeleted)
{
    const int base = FxUnit::liveUnitsForTests.load();
    {
        Player player;
        const auto live = [&] { return FxUnit::liveUnitsForTests.load() - base; };
        player.kind (1, 3);
        player.kind (2, 2);
        EXPECT_EQ (live(), 2);
        player.play (4);

        player.kind (1, 8);
        player.kind (2, 5);
        player.kind (1, 6);
        EXPECT_EQ (live(), 5) << "two in the slots, three retired";
        player.play (1, false);
        player.processor().timerCallback();
        EXPECT_EQ (live(), 5) << "a block has not passed twice yet";
        player.play (1, false);
        player.processor().timerCallback();
        EXPECT_EQ (live(), 2);

        player.kind (2, 7);
        player.kind (3, 1);
        EXPECT_EQ (live(), 4);
        player.processor().releaseResources();
        EXPECT_EQ (live(), 3);
    }
    EXPECT_EQ (FxUnit::liveUnitsForTests.load(), base);
}

// A host changes the rate without preparing again (only processBlock sees it): once the timer has
// run, every part's units play at the new rate; a "1/4" echo at 120 bpm lands 24000 samples after
// its note at 48 kHz.
TEST (FxIntegration, AHostRateChangeRebuildsTheUnitsAtTheNewRate)
{
    const auto render = [] (bool withDelay, bool tick)
    {
        Player player (44100.0);
        player.rig.patch (0, "aEnvD", 0.05f);
        player.rig.patch (0, "aEnvS", 0.0f);
        player.rig.patch (0, "aEnvR", 0.01f);
        for (int p : { 1, 2 })
            player.processor().getPart (p)->assigned.store (true);
        if (withDelay)
            for (int part : { 0, 2 })
            {
                EXPECT_TRUE (player.processor().setPatchValue (part, "fxSlot1", 2.0f));
                EXPECT_TRUE (player.processor().setPatchValue (part, "fxSlot1P3", 0.0f)); // no feedback
            }
        player.processor().setRateAndBufferSizeDetails (48000.0, kBlock);
        player.play (1, false);
        if (tick)
            player.processor().timerCallback();
        const auto out = player.play (60);
        if (withDelay)
            for (int part : { 0, 2 })
            {
                auto* unit = player.processor().getPart (part)->fxUnits[0].load();
                EXPECT_TRUE (isUnitOf (unit, 2));
                if (isUnitOf (unit, 2))
                {
                    EXPECT_EQ (static_cast<DelayFxUnit*> (unit)->delay.sampleRate, tick ? 48000.0 : 44100.0) << part;
                }
            }
        return out;
    };
    const auto onset = [] (const std::vector<float>& x, size_t from)
    { return CQ7Test::firstAbove (x, 1e-3f * ProcessorRig::peak (x), from); };
    const auto echoAfter = [&] (bool tick)
    {
        const auto dry = render (false, tick);
        const auto wet = render (true, tick);
        std::vector<float> echo (wet.left.size());
        for (size_t i = 0; i < echo.size(); ++i)
            echo[i] = wet.left[i] - dry.left[i];
        return onset (echo, 0) - onset (dry.left, 0);
    };
    EXPECT_EQ (echoAfter (true), 24000);
    EXPECT_EQ (echoAfter (false), 22050) << "until the timer runs the old units play on";
}

// A kind value between two kinds, stored past the patch writes: both sides take the nearest kind.
TEST (FxIntegration, AKindBetweenKindsReadsAsTheNearestOnBothSides)
{
    Player player;
    auto& part = player.part();
    part.patch[part.patch.indexOf ("fxSlot1")].store (2.6f);
    player.processor().reconcileFxUnits (0, false);
    auto* unit = part.fxUnits[0].load();
    ASSERT_TRUE (isUnitOf (unit, 3));

    const int requests = CQ7EngineStats::fxReconcileRequestsForTests.load();
    player.play (6);
    EXPECT_EQ (CQ7EngineStats::fxReconcileRequestsForTests.load(), requests);
    EXPECT_EQ (part.fxReconcileMask.load(), 0u);
    EXPECT_EQ (player.processor().getEngine().getPartRun (0).fx.units[0], unit);
    EXPECT_TRUE (unit->ran) << "the slot plays its reverb";
}

// The instrument's own chain (Modulation, Reverb and EQ in slots 1-3, all on) plays on a part at
// its defaults.
TEST (FxIntegration, TheDefaultChainPlays)
{
    Rig rig;
    rig.layout (false);
    rig.processor->getPart (0)->assigned.store (true);
    rig.prepare();
    auto& part = *rig.processor->getPart (0);
    EXPECT_TRUE (isUnitOf (part.fxUnits[0].load(), 1));
    EXPECT_TRUE (isUnitOf (part.fxUnits[1].load(), 3));
    EXPECT_TRUE (isUnitOf (part.fxUnits[2].load(), 7));
    for (int s = 3; s < CQ7Limits::kFxSlots; ++s)
        EXPECT_EQ (part.fxUnits[s].load(), nullptr);

    const auto out = rig.render (200,
                                 [] (int b, juce::MidiBuffer& midi)
                                 {
                                     if (b == 0)
                                         midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                                     if (b == 40)
                                         midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                                 });
    // The reverb's tail outlasts the note's release by far.
    const size_t late = (size_t) (40 * kBlock) + (size_t) (1.2 * kRate);
    EXPECT_GT (ProcessorRig::peak (out.left, late, late + 4800), 1e-4f);
    EXPECT_TRUE (ProcessorRig::allFinite (out.left));
}

// Steady effects and gains run once over a part's whole block: the same bits as chunk by chunk,
// through notes and a controller inside blocks, a slot switched off and on (blocks that ramp run
// chunk by chunk) and an output-gain glide, into the tail's parking.
TEST (FxIntegration, TheChainOverWholeBlocksGivesTheChunkByChunkBits)
{
    std::array<std::unique_ptr<Rig>, 2> rigs;
    std::array<ProcessorRig::Output, 2> outs;
    for (size_t k = 0; k < rigs.size(); ++k)
    {
        rigs[k] = std::make_unique<Rig>();
        auto& rig = *rigs[k];
        rig.layout (false);
        rig.processor->getPart (0)->assigned.store (true);
        rig.prepare();
        ASSERT_TRUE (isUnitOf (rig.processor->getPart (0)->fxUnits[1].load(), 3));
        rig.processor->getEngine().blockEffects = k == 0;
        outs[k] = rig.render (260,
                              [&rig] (int b, juce::MidiBuffer& midi)
                              {
                                  if (b == 0)
                                      midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                                  if (b == 3)
                                      midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90), 200);
                                  if (b == 6)
                                      midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 300);
                                  if (b == 10 || b == 14)
                                      rig.patch (0, "fxSlot2On", b == 10 ? 0.0f : 1.0f);
                                  if (b == 20)
                                      rig.patch (0, "outputGain", -6.0f);
                                  if (b == 40)
                                  {
                                      midi.addEvent (juce::MidiMessage::noteOff (1, 60), 100);
                                      midi.addEvent (juce::MidiMessage::noteOff (1, 67), 411);
                                  }
                              });
    }
    const auto sameBits = [] (const std::vector<float>& a, const std::vector<float>& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0; };
    EXPECT_TRUE (sameBits (outs[0].left, outs[1].left));
    EXPECT_TRUE (sameBits (outs[0].right, outs[1].right));
    EXPECT_GT (ProcessorRig::peak (outs[0].left, 0, 40 * kBlock), 0.01f);
}

// A thousand blocks on the audio thread while the message thread switches kinds, slots and the
// part between them: not one allocation inside a block.
TEST (FxIntegration, KindSwitchesAllocateNothingOnTheAudioThread)
{
    Player player;
    player.processor().setMulticore (false); // every part on the counting thread
    const int kinds[] { 1, 2, 3, 4, 5, 6, 7, 8, 0 };
    std::vector<juce::MidiBuffer> midi (1000);
    for (int b = 0; b < 1000; ++b)
    {
        if (b % 50 == 0)
            midi[(size_t) b].addEvent (juce::MidiMessage::noteOn (1, 50 + (b / 50) % 20, (juce::uint8) 100), 7);
        if (b % 50 == 40)
            midi[(size_t) b].addEvent (juce::MidiMessage::noteOff (1, 50 + (b / 50) % 20), 3);
        midi[(size_t) b].ensureSize (8192);
    }
    juce::AudioBuffer<float> buffer (2, kBlock);

    int allocations = 0, switches = 0;
    for (int b = 0; b < 1000; ++b)
    {
        if (b % 7 == 3)
        {
            const int slot = 1 + (b / 7) % 3;
            player.kind (slot, kinds[(size_t) ((b / 7) + slot) % 9]);
            ++switches;
        }
        if (b % 97 == 50)
        {
            ASSERT_TRUE (player.processor().setPatchValue (0, "fxSlot2On", (b / 97) % 2 == 0 ? 0.0f : 1.0f));
        }
        if (b % 10 == 0)
            player.processor().timerCallback();
        AllocationCounting::begin();
        player.processor().processBlock (buffer, midi[(size_t) b]);
        allocations += AllocationCounting::end();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_GT (switches, 100);
    EXPECT_TRUE (player.part().retiredFxUnits.size() < 8u) << "the timer's sweeps keep up";
}
} // namespace
