#pragma once

#include "params/CQ7ParamRows.h"

#include <atomic>
#include <functional>

// The value locations the voices read, one pointer per parameter, in a fixed slot order: the
// voice code addresses slots by number, so the order below is a contract with it.
// Slots 0..143: the single patch and host-global parameters in row order; then the families in
// the order of kFamilyOrder, each in member order.
struct ParameterCache
{
    static constexpr int kSlotCount = CQ7Limits::kPatchParamCount + CQ7Limits::kHostGlobalParamCount;

    // Every ID resolves once, in row order; the answer (null included) is stored as is.
    // An empty resolver throws std::bad_function_call before any slot is written.
    void initialize (const std::function<std::atomic<float>*(const juce::String&)>& resolve);

    std::atomic<float>* slots[kSlotCount];
};

namespace CQ7CacheSlots
{
namespace detail
{
struct RowInfo
{
    CQ7IDs::ParamScope scope;
    const char* family;
    int index;
};

inline constexpr RowInfo kRows[] = {
#define CQ7_PARAM(name, scope, family, index, help) { CQ7IDs::scope, family, index },
#include "params/ParamRows.def"
#undef CQ7_PARAM
};

inline constexpr const char* kFamilyOrder[] = { "fmOpFixed", "fmOpFixedHz", "lfoStep", "fmOpRatio", "fmOpLevel",
                                                "fmOpA",     "fmOpD",       "fmOpS",   "fmOpR",     "modSrc",
                                                "modDst",    "modAmt",      "fxSlot",  "fxFrame",   "fxSlotOn" };

constexpr bool sameText (const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != 0 && *a == *b; ++a, ++b)
    {}
    return *a == *b;
}

struct SlotTable
{
    int slotOfRow[CQ7Limits::kParamCount];
};

constexpr SlotTable makeSlotTable()
{
    SlotTable table {};
    int next = 0;
    for (int r = 0; r < CQ7Limits::kParamCount; ++r)
    {
        table.slotOfRow[r] = -1;
        if (kRows[r].scope != CQ7IDs::Host && kRows[r].family == nullptr)
            table.slotOfRow[r] = next++;
    }
    for (auto* family : kFamilyOrder)
    {
        int size = 0;
        for (int r = 0; r < CQ7Limits::kParamCount; ++r)
            if (sameText (kRows[r].family, family))
            {
                table.slotOfRow[r] = next + kRows[r].index;
                ++size;
            }
        next += size;
    }
    return table;
}

inline constexpr SlotTable kSlotTable = makeSlotTable();

// Row numbers, named as the IDs.
enum RowNumber : int
{
#define CQ7_PARAM(name, scope, family, index, help) name,
#include "params/ParamRows.def"
#undef CQ7_PARAM
};
} // namespace detail

// The cache slot of a parameter, named as its ID; -1 for host parameters that have no slot.
enum Slot : int
{
#define CQ7_PARAM(name, scope, family, index, help) name = detail::kSlotTable.slotOfRow[detail::RowNumber::name],
#include "params/ParamRows.def"
#undef CQ7_PARAM
};

constexpr int slotOfRow (int row)
{
    return row >= 0 && row < CQ7Limits::kParamCount ? detail::kSlotTable.slotOfRow[row] : -1;
}

static_assert (hostBypass == 72 && masterTranspose == 126 && mpeEnabled == 139);
static_assert (fxSlot1 == 224 && fxSlot3P5 == 260 && mod8Amt == 223 && fmOp6R == 199);
static_assert (osc1Wave == 0 && pitchEnvDecay == 143 && fxSlot8On == ParameterCache::kSlotCount - 1);
static_assert (masterVolume == -1 && part1QC1 == -1);
} // namespace CQ7CacheSlots
