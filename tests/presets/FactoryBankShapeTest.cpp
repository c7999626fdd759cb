// The shape of the compiled factory bank: every entry against the bank's rules, and the rules
// themselves against entries broken on purpose.

#include "BankShape.h"

#include "dsp/fx/CQ7Fx.h"
#include "presets/CQ7FactoryBank.h"
#include "presets/CQ7FactoryPresets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

namespace
{
// The compiled bank as the shape rules read it: the built entries, with each effect pair's legacy
// ID and plain value taken from the row it was built from.
std::vector<BankSource::Entry> compiledBank()
{
    // The built bank and its source rows run in parallel: entry i comes from row i, and pair k of
    // the entry from pair k of that row. The whole copy rests on this, as nothing here matches
    // them by ID.
    const auto& bank = CQ7FactoryPresets::all();
    const auto* rows = CQ7FactoryPresets::detail::bankRows();
    std::vector<BankSource::Entry> entries;
    for (std::size_t i = 0; i < bank.size(); ++i)
    {
        BankSource::Entry entry;
        // Numbers count from 1, so bank[0] becomes entry 1.
        entry.number = (int) i + 1;
        entry.name = bank[i].name;
        entry.description = bank[i].description;
        entry.tags.assign (bank[i].tags.begin(), bank[i].tags.end());
        for (std::size_t k = 0; k < bank[i].params.size(); ++k)
        {
            // A plain patch pair keeps the ID and value of the built bank. An effect pair keeps
            // the built ID too, but the value is replaced below by the one written in the row.
            BankSource::Pair pair;
            pair.id = bank[i].params[k].first;
            pair.value = bank[i].params[k].second;
            // The bound on pairCount keeps the read inside the row's own pairs. For a legacy pair
            // the rules then see the written unit: the reverb pre-delay of "808 Sub" reads 12
            // here, while the bank holds about 0.245 for it.
            if (k < rows[i].pairCount && rows[i].pairs[k].legacy != nullptr)
            {
                pair.legacy = rows[i].pairs[k].legacy;
                pair.value = rows[i].pairs[k].value;
            }
            entry.pairs.push_back (pair);
        }
        entries.push_back (std::move (entry));
    }
    return entries;
}

const std::vector<BankSource::Entry>& entries()
{
    // Built on the first call and then shared by the tests, which get it by const reference.
    // Whoever wants to change an entry has to copy it first.
    static const auto list = compiledBank();
    return list;
}

// Every violation of one rule group over the whole bank, one per line.
std::string violationsOf (const char* gate)
{
    // An empty result means the group found nothing. Comparing with "" instead of testing a flag
    // puts the text of each violation into the failure message.
    std::string text;
    for (const auto& violation : BankShape::checkEntries (entries()))
        if (violation.gate == gate)
            text += violation.describe() + "\n";
    return text;
}

// Throws for an unknown name, which fails the running test, so a renamed bank entry cannot quietly
// drop out of the broken-entry cases.
const BankSource::Entry& entryNamed (const std::string& name)
{
    for (const auto& entry : entries())
        if (entry.name == name)
            return entry;
    throw std::runtime_error ("no entry " + name);
}

// Leaves the legacy ID unset, so the rules take the pair for an ordinary patch parameter.
BankSource::Pair patchPair (const char* id, double value)
{
    BankSource::Pair pair;
    pair.id = id;
    pair.value = value;
    return pair;
}

// Finds a pair by patch ID or by legacy ID, so a case can name "fxDelayPingPong" without knowing
// which slot the delay sits in. The pointer goes into entry.pairs and dies with the next insert or
// erase. The cases dereference it at once, so the ID must exist in the entry they name.
BankSource::Pair* pairOf (BankSource::Entry& entry, const std::string& id)
{
    for (auto& pair : entry.pairs)
        if (pair.id == id || pair.legacy == id)
            return &pair;
    return nullptr;
}
} // namespace

TEST (FactoryBankShape, NamesOrderAndCategories)
{
    ASSERT_EQ (entries().size(), (std::size_t) BankShape::kBankSize);
    EXPECT_EQ (violationsOf (BankShape::kName), "");

    // The first tag is the category. An entry without tags is counted under the empty key, which
    // the expected map lacks, so it fails the comparison. The expected counts add up to 116;
    // moving one preset to another category changes two of them.
    std::map<std::string, int> categories;
    for (const auto& entry : entries())
        ++categories[entry.tags.empty() ? "" : entry.tags.front()];
    const std::map<std::string, int> expected { { "bell", 13 }, { "lead", 11 }, { "pad", 10 },     { "texture", 10 },
                                                { "bass", 9 },  { "keys", 9 },  { "pluck", 9 },    { "drone", 9 },
                                                { "arp", 8 },   { "brass", 8 }, { "ensemble", 8 }, { "fx", 8 },
                                                { "perc", 4 } };
    EXPECT_EQ (categories, expected);
}

TEST (FactoryBankShape, DescriptionsAndTags)
{
    EXPECT_EQ (violationsOf (BankShape::kDescription), "");
    EXPECT_EQ (violationsOf (BankShape::kTags), "");
}

TEST (FactoryBankShape, PairLayoutAndIds)
{
    EXPECT_EQ (violationsOf (BankShape::kPairs), "");
}

TEST (FactoryBankShape, ValuesInRangeAndOnStep)
{
    EXPECT_EQ (violationsOf (BankShape::kValues), "");
}

TEST (FactoryBankShape, EnginesByPosition)
{
    EXPECT_EQ (violationsOf (BankShape::kEngine), "");
}

TEST (FactoryBankShape, EffectSlotsAndFrames)
{
    EXPECT_EQ (violationsOf (BankShape::kEffects), "");
}

TEST (FactoryBankShape, LegacyValuesAndTheirConversion)
{
    EXPECT_EQ (violationsOf (BankShape::kLegacy), "");

    // What the bank holds is the conversion of the written legacy value, nothing else.
    const auto& bank = CQ7FactoryPresets::all();
    // entries() was filled with the same indices, so pair k of entry i is the same pair on both
    // sides. The comparison is exact, without a tolerance: the stored number must be the very
    // result of frameValueForLegacy for the written value.
    for (std::size_t i = 0; i < bank.size(); ++i)
        for (std::size_t k = 0; k < bank[i].params.size(); ++k)
        {
            const auto& pair = entries()[i].pairs[k];
            if (! pair.legacy.empty())
            {
                EXPECT_EQ (bank[i].params[k].second, CQ7Fx::frameValueForLegacy (pair.legacy.c_str(), pair.value))
                    << bank[i].name << " " << pair.legacy;
            }
        }
}

TEST (FactoryBankShape, NeverSetParametersStayUnset)
{
    EXPECT_EQ (violationsOf (BankShape::kNeverSet), "");
}

// Each rule group notices an entry broken in its way; a clean copy passes.
TEST (FactoryBankShape, RulesCatchBrokenEntries)
{
    // One way to break one entry. The function edits the entry it is given in place, and the named
    // rule group has to report the result.
    struct Case
    {
        const char* entry;
        const char* gate;
        std::function<void (BankSource::Entry&)> breakIt;
    };
    // Several cases address pairs by position and so depend on the bank's layout. In "808 Sub",
    // pairs 0 to 7 are the slot kinds: setting pairs[7] fills slot 8, and swapping the values of
    // pairs[1] and pairs[3] puts the EQ before the reverb. Swapping pairs[10] and pairs[60] drops
    // an effect value among the oscillator settings. Inserting at begin() + 9 lands right after
    // "engine". Reordering those entries means checking these positions again.
    const Case cases[] = {
        { "Temple Bell", BankShape::kName, [] (auto& e) { e.name = "Temple Bells"; } },
        { "House Bass", BankShape::kDescription,
          [] (auto& e) { e.description = "Deep Round House Bass with a pluck"; } },
        { "House Bass", BankShape::kDescription, [] (auto& e) { e.description = "too short"; } },
        { "Temple Bell", BankShape::kTags, [] (auto& e) { e.tags[3] = "gong"; } },
        { "House Bass", BankShape::kTags, [] (auto& e) { e.tags.push_back ("extra"); } },
        { "House Bass", BankShape::kTags, [] (auto& e) { e.tags[0] = "lead"; } },
        { "House Bass", BankShape::kPairs, [] (auto& e) { std::swap (e.pairs[0], e.pairs[1]); } },
        { "House Bass", BankShape::kPairs, [] (auto& e) { e.pairs.insert (e.pairs.end() - 1, e.pairs[12]); } },
        { "House Bass", BankShape::kPairs,
          [] (auto& e) { e.pairs.erase (e.pairs.begin() + 12, e.pairs.begin() + 40); } },
        { "House Bass", BankShape::kValues, [] (auto& e) { pairOf (e, "filterCutoff")->value = 30000; } },
        { "House Bass", BankShape::kValues, [] (auto& e) { pairOf (e, "engine")->value = 0.5; } },
        { "House Bass", BankShape::kEngine, [] (auto& e) { pairOf (e, "engine")->value = 5; } },
        { "Temple Bell", BankShape::kEngine, [] (auto& e) { pairOf (e, "engine")->value = 0; } },
        { "808 Sub", BankShape::kEffects, [] (auto& e) { e.pairs[7].value = 2; } },
        { "808 Sub", BankShape::kEffects, [] (auto& e) { std::swap (e.pairs[1].value, e.pairs[3].value); } },
        { "808 Sub", BankShape::kEffects, [] (auto& e) { std::swap (e.pairs[10], e.pairs[60]); } },
        { "Dub Bass", BankShape::kLegacy, [] (auto& e) { pairOf (e, "fxDelayPingPong")->value = 0.5; } },
        { "808 Sub", BankShape::kLegacy, [] (auto& e) { pairOf (e, "fxReverbSize")->value = 1.5; } },
        { "808 Sub", BankShape::kNeverSet,
          [] (auto& e) { e.pairs.insert (e.pairs.begin() + 9, patchPair ("lfoSkew", 0.2)); } },
        { "808 Sub", BankShape::kNeverSet,
          [] (auto& e) { e.pairs.insert (e.pairs.begin() + 9, patchPair ("fxSlot2On", 1)); } },
    };
    for (const auto& c : cases)
    {
        // This is a copy, since auto drops the reference. The shared list stays whole for the
        // following cases and tests.
        auto entry = entryNamed (c.entry);
        SCOPED_TRACE (std::string (c.entry) + " / " + c.gate);
        // The untouched copy must pass first. Otherwise a violation found below could have been
        // there before the break and would prove nothing.
        EXPECT_TRUE (BankShape::checkEntry (entry).empty());
        c.breakIt (entry);
        // One violation of the expected group is enough. Others may come with it, because a single
        // edit can offend more than one rule.
        bool caught = false;
        for (const auto& violation : BankShape::checkEntry (entry))
            caught = caught || violation.gate == c.gate;
        EXPECT_TRUE (caught);
    }
}

// A report, not a gate: the bank's totals against their targets. It fails only when the bank
// cannot be read; a delta is printed for the record.
TEST (FactoryBankStats, TotalsAgainstTargets)
{
    ASSERT_EQ (entries().size(), (std::size_t) BankShape::kBankSize);
    std::printf ("%-38s %7s %7s %7s\n", "total", "target", "actual", "delta");
    // The delta is actual minus target and is printed with its sign, so +2 means two more than
    // aimed for and -2 two fewer.
    for (const auto& total : BankShape::totals (entries()))
        std::printf ("%-38s %7ld %7ld %+7ld\n", total.what.c_str(), total.target, total.actual,
                     total.actual - total.target);
    const auto unused = BankShape::unusedIds (entries());
    std::printf ("patch IDs no entry sets (besides the never-set ones): %zu\n", unused.size());
    for (const auto& id : unused)
        std::printf ("  %s\n", id.c_str());
}
