#include "ai/CQ7AiTable.h"

#include "params/CQ7Choices.h"

namespace CQ7AiTable
{
constexpr std::array<Row, CQ7Limits::kParamCount> kRaw { {
#define CQ7_AI_ROW(onWire, group, key, id, choices) Row { onWire, group, key, #id, choices },
#include "params/AiRows.def"
#undef CQ7_AI_ROW
} };

namespace
{
// The parameter table's IDs, read from its own list, so that a row added to one list and not the
// other stops the build here.
constexpr const char* kParamIds[] = {
#define CQ7_PARAM(name, scope, family, index, help) #name,
#include "params/ParamRows.def"
#undef CQ7_PARAM
};

constexpr bool sameText (const char* a, const char* b)
{
    for (; *a != 0 && *a == *b; ++a, ++b)
    {}
    return *a == *b;
}

constexpr bool alignedWithParamRows()
{
    if (std::size (kParamIds) != kRaw.size())
        return false;
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (! sameText (kRaw[i].id, kParamIds[i]))
            return false;
    return true;
}

constexpr int wireRows()
{
    int n = 0;
    for (auto& row : kRaw)
        n += row.onWire != 0 ? 1 : 0;
    return n;
}

constexpr bool wireRowsNamed()
{
    for (auto& row : kRaw)
        if ((row.onWire != 0) != (row.group[0] != 0 && row.key[0] != 0))
            return false;
    return true;
}

static_assert (alignedWithParamRows(), "AiRows.def must list the rows of ParamRows.def, in order");
static_assert (wireRows() == CQ7AiTable::kWireFields);
static_assert (wireRowsNamed(), "a row travels on the wire exactly when it has a group and a key");
} // namespace
} // namespace CQ7AiTable
