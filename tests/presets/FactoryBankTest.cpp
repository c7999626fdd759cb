/*
 * Pins the compiled factory bank from three sides: two entries are compared pair by pair with
 * lists written out here, the whole bank is held to rules on names, slots, ranges and steps, and
 * the first access is made from several threads at once. The lists give effect values in their
 * plain units; converted() turns these into the expected stored values by way of real JUCE
 * parameters rather than the bank's own conversion call. Pair order counts throughout, because
 * entries are compared and read by index.
 */
#include "presets/CQ7FactoryPresets.h"

#include "dsp/fx/CQ7Fx.h"
#include "params/CQ7FxTemplates.h"
#include "params/CQ7IDs.h"
#include "processor/PluginProcessor.h"
#include "support/TempHome.h"

#include "BankShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

namespace
{
// Each test gets a new fixture and with it a temporary home of its own, which lasts until the test
// ends.
struct FactoryBank : ::testing::Test
{
    CQ7Test::TempHome home;
};

// A pair as the bank lists it: with a legacy ID the value is that effect parameter's plain value.
struct Listed
{
    // Rows with two values leave the legacy ID null, and their value is compared as it stands.
    // Rows with three go through converted() first.
    const char* id;
    double value;
    const char* legacy = nullptr;
};

// What the framework's own parameter stores for a legacy value: clamped, set, read back.
double converted (const char* legacy, double plain)
{
    // Both are filled in by findLegacy and mean nothing unless it returns true.
    FxKind kind {};
    int index = 0;
    if (! CQ7Fx::findLegacy (legacy, kind, index))
    {
        // Records the failure but does not stop the test, so the remaining pairs of the entry are
        // still compared.
        ADD_FAILURE() << legacy;
        return plain;
    }
    const auto& frame = *CQ7Fx::frameFor (kind, index);
    // Clamps in the plain unit before any conversion, so a listed value beyond the frame's end
    // counts as that end. The result is narrowed to float because JUCE parameters hold floats.
    const float clamped = (float) juce::jlimit ((double) frame.start, (double) frame.end, plain);
    // A toggle is already 0 or 1, which is also its normalised value, so no parameter is needed.
    if (frame.type == CQ7Fx::FrameType::toggle)
        return clamped;
    if (frame.type == CQ7Fx::FrameType::choice)
    {
        // A choice is normalised as index / (items - 1): index 2 of four items gives 2/3, and the
        // last item always gives 1.
        juce::AudioParameterChoice parameter ({ "x", 1 }, "x", frame.items, 0);
        // The value is read through the base class because the JUCE parameter classes make their
        // own getValue() private.
        juce::AudioProcessorParameter& base = parameter;
        base.setValueNotifyingHost (parameter.convertTo0to1 (clamped));
        return base.getValue();
    }
    // Setting the parameter snaps the value to the frame's interval, and reading it back applies
    // the skew. A threshold of -12 in -60..0 gives 48/60 = 0.8; a pre-delay of 12 in 0..200 with
    // skew 0.5 gives (12/200)^0.5, about 0.245.
    juce::AudioParameterFloat parameter ({ "x", 1 }, "x", { frame.start, frame.end, frame.interval, frame.skew },
                                         frame.defaultValue);
    juce::AudioProcessorParameter& base = parameter;
    base.setValueNotifyingHost (parameter.convertTo0to1 (clamped));
    return base.getValue();
}

// Compares one bank entry with its written-out form: name, description, tags and pairs, the last
// two in order. The sizes are asserted before each loop, so an entry that is too short or too long
// ends the comparison instead of being indexed past its end.
void expectEntry (const CQ7FactoryPresets::Entry& entry, const char* name, const char* description,
                  std::vector<const char*> tags, const std::vector<Listed>& pairs)
{
    SCOPED_TRACE (name);
    EXPECT_STREQ (entry.name, name);
    EXPECT_STREQ (entry.description, description);
    ASSERT_EQ (entry.tags.size(), tags.size());
    for (size_t i = 0; i < tags.size(); ++i)
        EXPECT_STREQ (entry.tags[i], tags[i]);
    ASSERT_EQ (entry.params.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i)
    {
        // Traces count pairs from 1, so "pair 58" in a failure is params[57].
        SCOPED_TRACE ("pair " + std::to_string (i + 1));
        EXPECT_STREQ (entry.params[i].first, pairs[i].id);
        const double expected =
            pairs[i].legacy != nullptr ? converted (pairs[i].legacy, pairs[i].value) : pairs[i].value;
        // The comparison allows only a few units in the last place of a double. A plain 0.22 must
        // therefore be stored as the double 0.22 and not as a widened float, while an effect value
        // must match the float that the parameter gave back.
        EXPECT_DOUBLE_EQ (entry.params[i].second, expected);
    }
}

// Takes over the parameters and keys them by ID. The ID is read before the pointer is moved, since
// std::move itself moves nothing until the assignment runs. References into the map hold only as
// long as the map does.
std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> parametersById()
{
    std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> byId;
    for (auto& parameter : CaldrixAudioProcessor::createAllParameters())
        byId[parameter->getParameterID()] = std::move (parameter);
    return byId;
}
} // namespace

// Stands ahead of the tests in this suite that call all(). After them the threads would meet a
// bank that had already been asked for.
TEST_F (FactoryBank, ConcurrentFirstCallersShareOneBankAndNoTemplateMoves)
{
    // Template values are recorded before the bank is touched and compared exactly at the end, so
    // building the bank must leave each of them as it was.
    std::vector<float> before;
    for (auto& parameter : CQ7FxTemplates::all())
        before.push_back (parameter->getValue());

    // The threads spin on this flag until all eight have been created, so that their calls to
    // all() fall as close together as possible.
    std::atomic<bool> go { false };
    // Sized before the threads start: each one writes only its own element and nothing
    // reallocates, so the vector needs no lock. The joins below make the writes visible to this
    // thread.
    std::vector<const CQ7FactoryPresets::Bank*> seen (8, nullptr);
    std::vector<std::thread> callers;
    // The index is captured by value because t changes while the threads start; the flag and the
    // vector are captured by reference.
    for (size_t t = 0; t < seen.size(); ++t)
        callers.emplace_back (
            [&, t]
            {
                while (! go.load())
                {}
                seen[t] = &CQ7FactoryPresets::all();
            });
    go = true;
    for (auto& caller : callers)
        caller.join();

    // Comparing addresses, not contents, shows that no caller got a second bank, even an equal
    // one.
    for (auto* bank : seen)
        EXPECT_EQ (bank, &CQ7FactoryPresets::all());
    EXPECT_EQ (CQ7FactoryPresets::all().size(), (size_t) CQ7Limits::kFactoryPresetCount);

    std::vector<float> after;
    for (auto& parameter : CQ7FxTemplates::all())
        after.push_back (parameter->getValue());
    EXPECT_EQ (after, before);
}

TEST_F (FactoryBank, NamesOrderAndCategories)
{
    const auto& bank = CQ7FactoryPresets::all();
    // The fixed slots are matched by position: slot i names the entry and the category that
    // bank[i] must have.
    const auto* kNames = BankShape::fixedSlots();
    ASSERT_EQ (bank.size(), static_cast<size_t> (BankShape::kBankSize));
    // Holds the names in lower case, so two names that differ only in case count as duplicates:
    // insert() then reports false.
    std::set<juce::String> folded;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        SCOPED_TRACE (i + 1);
        const auto& entry = bank[i];
        EXPECT_STREQ (entry.name, kNames[i].name);
        ASSERT_FALSE (entry.tags.empty());
        EXPECT_STREQ (entry.tags[0], kNames[i].category);

        const juce::String name (entry.name);
        EXPECT_TRUE (name.isNotEmpty());
        EXPECT_LE (name.length(), 17);
        // Allows printable ASCII only, 0x20 to 0x7E. The cast matters where char is signed, since
        // a byte from 0x80 up would otherwise compare as negative.
        for (auto* p = entry.name; *p != 0; ++p)
            EXPECT_TRUE ((unsigned char) *p >= 0x20 && (unsigned char) *p < 0x7F) << name;
        EXPECT_TRUE (folded.insert (name.toLowerCase()).second) << name;

        // The limits are inclusive. "warm tine electric piano, soulful and mellow" has 44
        // characters and fits between 33 and 72.
        const juce::String description (entry.description);
        EXPECT_GE (description.length(), 33) << description;
        EXPECT_LE (description.length(), 72) << description;
    }
    // The lookup is exact, including case. Index 16 is the seventeenth preset, the one
    // FirstRunEntryAsListed spells out.
    EXPECT_EQ (CQ7FactoryPresets::find (bank, "Warm Tine EP"), &bank[16]);
    EXPECT_EQ (CQ7FactoryPresets::find (bank, "warm tine ep"), nullptr);
    EXPECT_STREQ (bank.back().name, "Ringing Chimes");
}

TEST_F (FactoryBank, FirstEntryAsListed)
{
    // The order is part of what is checked: eight slot kinds, the engine, the patch parameters,
    // then the effect frames by slot, and the output gain last. A frame ID belongs to the kind in
    // its slot, so the reverb parameters sit under fxSlot2 because fxSlot2 holds 3.
    const std::vector<Listed> pairs = {
        { "fxSlot1", 0 },
        { "fxSlot2", 3 },
        { "fxSlot3", 5 },
        { "fxSlot4", 7 },
        { "fxSlot5", 0 },
        { "fxSlot6", 0 },
        { "fxSlot7", 0 },
        { "fxSlot8", 0 },
        { "engine", 0 },
        { "osc1Wave", 2 },
        { "osc1Tune", 0 },
        { "osc2Wave", 2 },
        { "osc2Tune", 0 },
        { "osc2Detune", 2 },
        { "subOctave", 0 },
        { "subLevel", 0.22 },
        { "mixOsc1", 1 },
        { "mixOsc2", 0 },
        { "driveType", 1 },
        { "driveAmount", 0.12 },
        { "driveTone", 0.7 },
        { "filterType", 1 },
        { "filterCutoff", 600 },
        { "filterReso", 0.88 },
        { "filterEnvAmt", 0.18 },
        { "filterKeyTrk", 0.5 },
        { "fEnvA", 0.002 },
        { "fEnvD", 0.3 },
        { "fEnvS", 0.3 },
        { "fEnvR", 0.25 },
        { "aEnvA", 0.002 },
        { "aEnvD", 1.6 },
        { "aEnvS", 0.55 },
        { "aEnvR", 0.35 },
        { "pitchEnvAmt", -5 },
        { "pitchEnvDecay", 60 },
        { "velCurve", 0.42 },
        { "polyVoices", 0 },
        { "voiceMode", 1 },
        { "glideTime", 30 },
        { "mod1Src", 4 },
        { "mod1Dst", 2 },
        { "mod1Amt", 0.3 },
        { "mod2Src", 6 },
        { "mod2Dst", 1 },
        { "mod2Amt", 0.15 },
        { "oscDrift", 0.04 },
        { "env3A", 0.001 },
        { "env3D", 0.9 },
        { "env3S", 0 },
        { "env3R", 0.3 },
        { "mod3Src", 5 },
        { "mod3Dst", 2 },
        { "mod3Amt", 0.2 },
        { "mod4Src", 10 },
        { "mod4Dst", 2 },
        { "mod4Amt", 0.25 },
        { "fxSlot2P1", 0, "fxReverbMode" },
        { "fxSlot2P2", 0.3, "fxReverbSize" },
        { "fxSlot2P3", 0.06, "fxReverbMix" },
        { "fxSlot2P4", 0.8, "fxReverbDamping" },
        { "fxSlot2P5", 0.5, "fxReverbWidth" },
        { "fxSlot2P7", 12, "fxReverbPreDelay" },
        { "fxSlot3P1", -12, "fxCompThreshold" },
        { "fxSlot3P3", 3, "fxCompRatio" },
        { "fxSlot3P4", 18, "fxCompAttack" },
        { "fxSlot3P5", 160, "fxCompRelease" },
        { "fxSlot3P6", 7, "fxCompMakeup" },
        { "fxSlot4P6", 1, "fxParaEqEn" },
        { "fxSlot4P1", 1, "fxPeqHpLpEn" },
        { "fxSlot4P2", 28, "fxPeq1Freq" },
        { "fxSlot4P3", 0.7, "fxPeq1Q" },
        { "outputGain", -5.1 },
    };
    const auto& entry = CQ7FactoryPresets::all().front();
    expectEntry (entry, "808 Sub", "deep 808 sub bass for trap and hip hop, clean and round",
                 { "bass", "808", "sub", "trap" }, pairs);

    // The conversions the bank is known by.
    EXPECT_EQ (entry.params[57].second, 0.0);                                // pair 58: "Room"
    // The stored number is a float widened to double, near 0.2449, so it gets a tolerance. The 0.0
    // of the pair before is exact and needs none.
    EXPECT_NEAR (entry.params[62].second, std::sqrt (12.0 / 200.0), 1.0e-6); // pair 63: 12 ms, skew 0.5
    EXPECT_NEAR (entry.params[63].second, 0.8, 1.0e-6);                      // -12 dB of -60..0
    EXPECT_STREQ (entry.params[68].first, "fxSlot4P6");                      // the mid switch before P1
    EXPECT_STREQ (entry.params[69].first, "fxSlot4P1");
}

TEST_F (FactoryBank, FirstRunEntryAsListed)
{
    // Zero values are listed as well, such as fmOp4Level, because the pair counts must agree: a
    // pair left out fails even where its value would be 0. Frames need not be in numeric order
    // either, as fxSlot2P7 stands before fxSlot2P6.
    const std::vector<Listed> pairs = {
        { "fxSlot1", 4 },
        { "fxSlot2", 1 },
        { "fxSlot3", 3 },
        { "fxSlot4", 7 },
        { "fxSlot5", 0 },
        { "fxSlot6", 0 },
        { "fxSlot7", 0 },
        { "fxSlot8", 0 },
        { "engine", 1 },
        { "fmAlgo", 2 },
        { "fmFeedback", 0.12 },
        { "fmOp1Ratio", 1 },
        { "fmOp1Level", 0.92 },
        { "fmOp1A", 0.001 },
        { "fmOp1D", 1.6 },
        { "fmOp1S", 0.25 },
        { "fmOp1R", 0.6 },
        { "fmOp2Ratio", 14 },
        { "fmOp2Level", 0 },
        { "fmOp2A", 0.001 },
        { "fmOp2D", 0.06 },
        { "fmOp2S", 0 },
        { "fmOp2R", 0.08 },
        { "fmOp3Ratio", 1 },
        { "fmOp3Level", 0.4 },
        { "fmOp3A", 0.001 },
        { "fmOp3D", 1.2 },
        { "fmOp3S", 0.2 },
        { "fmOp3R", 0.5 },
        { "fmOp4Ratio", 2 },
        { "fmOp4Level", 0 },
        { "fmOp4A", 0.001 },
        { "fmOp4D", 0.8 },
        { "fmOp4S", 0.15 },
        { "fmOp4R", 0.4 },
        { "fmOp5Ratio", 1 },
        { "fmOp5Level", 0.45 },
        { "fmOp5A", 0.001 },
        { "fmOp5D", 1.4 },
        { "fmOp5S", 0.2 },
        { "fmOp5R", 0.5 },
        { "fmOp6Fixed", 1 },
        { "fmOp6FixedHz", 3200 },
        { "fmOp6Level", 0 },
        { "fmOp6A", 0.001 },
        { "fmOp6D", 0.04 },
        { "fmOp6S", 0 },
        { "fmOp6R", 0.05 },
        { "filterType", 0 },
        { "filterCutoff", 4000 },
        { "filterReso", 0.92 },
        { "filterEnvAmt", 0.2 },
        { "filterKeyTrk", 0.35 },
        { "aEnvA", 0.001 },
        { "aEnvD", 1.8 },
        { "aEnvS", 0.22 },
        { "aEnvR", 0.55 },
        { "velCurve", 0.62 },
        { "polyVoices", 2 },
        { "lfoRate", 5.2 },
        { "lfoShape", 0 },
        { "lfoDest", 0 },
        { "lfoAmount", 0 },
        { "subLevel", 0 },
        { "subOctave", 0 },
        { "lfo2Rate", 0.22 },
        { "lfo2Shape", 0 },
        { "lfo2Dest", 0 },
        { "lfo2Amount", 0 },
        { "mod1Src", 4 },
        { "mod1Dst", 2 },
        { "mod1Amt", 0.42 },
        { "mod2Src", 6 },
        { "mod2Dst", 2 },
        { "mod2Amt", 0.35 },
        { "mod3Src", 4 },
        { "mod3Dst", 10 },
        { "mod3Amt", 0.1 },
        { "mod4Src", 6 },
        { "mod4Dst", 10 },
        { "mod4Amt", 0.07 },
        { "mod5Src", 5 },
        { "mod5Dst", 9 },
        { "mod5Amt", 0.2 },
        { "mod6Src", 8 },
        { "mod6Dst", 1 },
        { "mod6Amt", 0.002 },
        { "mod7Src", 9 },
        { "mod7Dst", 2 },
        { "mod7Amt", 0.06 },
        { "fxSlot1P1", 0.5, "fxDistFocus" },
        { "fxSlot1P2", 0, "fxDistType" },
        { "fxSlot1P3", 0.14, "fxDistDrive" },
        { "fxSlot1P4", 0.5, "fxDistTone" },
        { "fxSlot1P5", 0.3, "fxDistMix" },
        { "fxSlot2P1", 0, "fxModType" },
        { "fxSlot2P2", 0.35, "fxModRate" },
        { "fxSlot2P3", 0.3, "fxModDepth" },
        { "fxSlot2P5", 0.26, "fxModMix" },
        { "fxSlot2P7", 6, "fxModSync" },
        { "fxSlot2P6", 1, "fxModStereo" },
        { "fxSlot3P1", 2, "fxReverbMode" },
        { "fxSlot3P2", 0.5, "fxReverbSize" },
        { "fxSlot3P3", 0.2, "fxReverbMix" },
        { "fxSlot3P4", 0.55, "fxReverbDamping" },
        { "fxSlot3P7", 14, "fxReverbPreDelay" },
        { "fxSlot4P1", 1, "fxPeqHpLpEn" },
        { "fxSlot4P2", 60, "fxPeq1Freq" },
        { "fxSlot4P3", 0.7, "fxPeq1Q" },
        { "outputGain", -13.3 },
    };
    const auto& entry = CQ7FactoryPresets::all()[16];
    expectEntry (entry, "Warm Tine EP", "warm tine electric piano, soulful and mellow",
                 { "keys", "tine", "warm", "soulful" }, pairs);
    // Item 6 is the last of the list, so the normalised value is 6/6.
    EXPECT_NEAR (entry.params[99].second, 1.0, 1.0e-9);        // pair 100: sync 1/2, the last item
    EXPECT_STREQ (entry.params[100].first, "fxSlot2P6");       // pair 101 after 100
    EXPECT_NEAR (entry.params[101].second, 2.0 / 3.0, 1.0e-6); // pair 102: "Plate", third of four
}

TEST_F (FactoryBank, EveryEntryHasTheShape)
{
    const auto parameters = parametersById();
    const auto& bank = CQ7FactoryPresets::all();
    for (auto& entry : bank)
    {
        SCOPED_TRACE (entry.name);
        const auto& params = entry.params;
        // Eleven is the least an entry can hold: eight slots, an optional subLevel, the engine and
        // the output gain. The assertion also covers the fixed reads of params[0] to params[9]
        // below.
        ASSERT_GE (params.size(), 11u);

        // The kind in each slot, kept for the whole entry: the frame checks further down need it
        // to know which effect a frame value belongs to.
        int kinds[CQ7Limits::kFxSlots] {};
        for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
        {
            EXPECT_EQ (juce::String (params[(size_t) slot].first), CQ7IDs::fxSlotIds()[(size_t) slot]);
            const double kind = params[(size_t) slot].second;
            // Must be a whole number from 0 to 8 before the cast to int, which would otherwise
            // turn 3.5 into a valid-looking 3. Zero stands for an empty slot.
            EXPECT_TRUE (kind >= 0.0 && kind <= 8.0 && kind == std::floor (kind)) << kind;
            kinds[slot] = (int) kind;
        }
        // An entry may put subLevel in front of the engine, which moves the engine from pair 9 to
        // pair 10.
        const bool subFirst = juce::String (params[8].first) == "subLevel";
        EXPECT_EQ (juce::String (params[subFirst ? 9 : 8].first), "engine");
        EXPECT_EQ (juce::String (params.back().first), "outputGain");

        // Effect kinds: each at most once, a reverb and an EQ, the EQ last, slots 7 and 8 empty, no filter.
        std::set<int> used;
        // With kinds 0, 3, 5, 7 both lastUsed and eqSlot end at 3, and the EQ is last. Without an
        // EQ, eqSlot stays at -1 and differs from lastUsed, as the required reverb fills at least
        // one slot.
        int lastUsed = -1, eqSlot = -1, reverbs = 0;
        for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
            if (kinds[slot] != 0)
            {
                EXPECT_TRUE (used.insert (kinds[slot]).second);
                lastUsed = slot;
                eqSlot = kinds[slot] == (int) FxKind::EQ ? slot : eqSlot;
                reverbs += kinds[slot] == (int) FxKind::Reverb ? 1 : 0;
            }
        EXPECT_EQ (reverbs, 1);
        EXPECT_EQ (eqSlot, lastUsed);
        // Kinds are not negative, so a sum of zero means that both slots are empty.
        EXPECT_EQ (kinds[6] + kinds[7], 0);
        EXPECT_EQ (used.count ((int) FxKind::Filter), 0u);

        std::set<juce::String> ids;
        std::set<int> slotsWithFrames;
        for (auto& [id, value] : params)
        {
            SCOPED_TRACE (id);
            EXPECT_TRUE (ids.insert (id).second);
            // Asserted, not just expected, because the row is dereferenced next. An ID unknown to
            // the table ends the test here.
            auto* row = CQ7IDs::findRow (id);
            ASSERT_NE (row, nullptr);
            EXPECT_EQ (row->scope, CQ7IDs::Patch);
            if (row->family != nullptr && juce::String (row->family) == "fxFrame")
            {
                // The row index runs through the frames of all slots: the quotient is the slot and
                // the remainder the frame within it, so kFramesPerSlot + 1 means slot 1, frame 1,
                // both counted from 0. No frame for that kind means the entry sets something its
                // effect does not have.
                const int slot = row->index / CQ7Limits::kFramesPerSlot;
                auto* frame = CQ7Fx::frameFor (kinds[slot], row->index % CQ7Limits::kFramesPerSlot);
                ASSERT_NE (frame, nullptr);
                EXPECT_TRUE (value >= 0.0 && value <= 1.0) << value;
                // Quantising must change nothing, which shows that the stored value already lies
                // on one of the frame's steps. Both sides are floats, so equality can be exact.
                EXPECT_EQ (CQ7Fx::quantise (*frame, (float) value), (float) value);
                slotsWithFrames.insert (slot);
                // Frame values are normalised and finished here; the checks below compare plain
                // values with the parameter's own range.
                continue;
            }
            auto& parameter = *parameters.at (id);
            const auto& range = parameter.getNormalisableRange();
            EXPECT_GE ((float) value, range.start);
            EXPECT_LE ((float) value, range.end);
            // In JUCE an interval of 0 means a continuous range, which has no steps to check and
            // would cause a division by zero.
            if (range.interval > 0.0f)
            {
                // Counts steps from the start of the range. With start 0 and interval 0.01, a
                // value of 0.22 gives 22 and passes, while 0.225 gives 22.5 and fails. The
                // tolerance absorbs the rounding of a float interval.
                const double steps = ((double) value - range.start) / range.interval;
                EXPECT_NEAR (steps, std::round (steps), 1.0e-3) << value;
            }
        }
        // Holds in both directions: a filled slot needs at least one frame value, and an empty
        // slot may have none.
        for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
            EXPECT_EQ (slotsWithFrames.count (slot) > 0, kinds[slot] != 0) << slot;
    }
}
