#include "presets/CQ7FactoryPresets.h"

#include "dsp/fx/CQ7Fx.h"
#include "presets/CQ7FactoryBank.h"

#include <cstring>

namespace CQ7FactoryPresets
{
namespace
{
// Effect values are converted purely (the frame's range and snapping): no shared parameter object
// is written, so a build on one thread never disturbs a reader of the frame templates on another.
Bank build()
{
    Bank bank;
    const auto* rows = detail::bankRows();
    const auto count = detail::bankRowCount();
    bank.reserve (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& row = rows[i];
        Entry entry;
        entry.name = row.name;
        entry.description = row.description;
        entry.tags.assign (row.tags, row.tags + row.tagCount);
        entry.params.reserve (row.pairCount);
        for (std::size_t k = 0; k < row.pairCount; ++k)
        {
            const auto& pair = row.pairs[k];
            const double value =
                pair.legacy != nullptr ? CQ7Fx::frameValueForLegacy (pair.legacy, pair.value) : pair.value;
            entry.params.emplace_back (pair.id, value);
        }
        bank.push_back (std::move (entry));
    }
    return bank;
}
} // namespace

const Bank& all()
{
    // A throwing build leaves the static uninitialised; the next call tries again.
    static const Bank bank = build();
    return bank;
}

const Entry* find (const Bank& bank, const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (auto& entry : bank)
        if (entry.name != nullptr && std::strcmp (entry.name, name) == 0)
            return &entry;
    return nullptr;
}
} // namespace CQ7FactoryPresets
