// The knob tiers of the SYNTH and MOD cards' parameters: the table's size and make-up, and lookups.

#include "params/CQ7IDs.h"
#include "ui/advanced/CQ7SynthCard.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using CQ7SynthCard::Tier;

// The five expected counts add up to the table size: 38 + 102 + 35 + 12 + 8 = 195, so a row moved
// to another tier breaks two counts while the size still fits.
TEST (KnobTiers, OneRowPerPatchParameterWithTheTiersCounts)
{
    const auto& table = CQ7SynthCard::tierTable();
    EXPECT_EQ (table.size(), 195u);
    std::map<Tier, int> counts;
    std::set<std::string> seen;
    for (const auto& row : table)
    {
        SCOPED_TRACE (row.id);
        ++counts[row.tier];
        // insert() reports false in its second member when the ID is already there, which catches
        // a repeated row.
        EXPECT_TRUE (seen.insert (row.id).second) << "twice";
        const auto* param = CQ7IDs::findRow (juce::String (row.id));
        // A fatal check, because the next line reads through the pointer.
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->scope, CQ7IDs::Patch);
    }
    EXPECT_EQ (counts[Tier::None], 0);
    EXPECT_EQ (counts[Tier::Primary], 38);
    EXPECT_EQ (counts[Tier::Secondary], 102);
    EXPECT_EQ (counts[Tier::Selector], 35);
    EXPECT_EQ (counts[Tier::Switch], 12);
    EXPECT_EQ (counts[Tier::Step], 8);
}

TEST (KnobTiers, LookupsMatchWholeIdsOnly)
{
    // "fmOp3Fixed" is a prefix of "fmOp3FixedHz" yet has another tier, so a prefix match in either
    // direction would give a wrong answer here.
    const std::pair<const char*, Tier> cases[] = {
        { "filterCutoff", Tier::Primary }, { "fmOp3FixedHz", Tier::Secondary },
        { "fmOp3Fixed", Tier::Switch },    { "lfoStep8", Tier::Step },
        { "engine", Tier::Selector },      { "polyVoices", Tier::Selector },
        { "aEnvR", Tier::Secondary },      { "wtMorphDepth", Tier::Primary },
        { "fxSlot1P1", Tier::None },       { "voiceMode", Tier::None },
        { "FilterCutoff", Tier::None },    { "filterCutoff ", Tier::None },
        { "filterCutof", Tier::None },     { "", Tier::None },
    };
    for (const auto& [id, tier] : cases)
        EXPECT_EQ (CQ7SynthCard::tierOf (id), tier) << '"' << id << '"';
}
