/*
 * Expands the parameter row list into a compile-time table and answers lookups from it: ID to row,
 * family to ID array, ID to envelope role, and the host-global ID list. Counts per scope and per
 * family are checked while compiling. The lookups are built in function-local statics on first
 * use, so their initialisation is thread-safe and the returned references stay valid until static
 * destruction.
 */
#include "params/CQ7IDs.h"

#include <string_view>
#include <unordered_map>

namespace CQ7IDs
{
// The preprocessor turns each name into its ID text, and scope resolves to this namespace's
// enumerators. Being constexpr, the table can feed the static_asserts below and is ready before
// any dynamic initialiser runs. More rows than kParamCount do not compile.
constexpr std::array<ParamRow, CQ7Limits::kParamCount> kRows { {
#define CQ7_PARAM(name, scope, family, index, help) ParamRow { #name, scope, family, index, help },
#include "params/ParamRows.def"
#undef CQ7_PARAM
} };

namespace
{
// Compile-time text comparison, with null equal to null alone so that single parameters join no
// named family. "fxSlot" against "fxSlotOn" stops at the end of the first text and compares 0 with
// 'O', giving false.
constexpr bool sameText (const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != 0 && *a == *b; ++a, ++b)
    {}
    return *a == *b;
}

// Counts the rows that carry this family name; CQ7_FAMILY_ACCESSOR compares the result with the
// array size.
constexpr int familySize (const char* family)
{
    int n = 0;
    for (auto& row : kRows)
        n += sameText (row.family, family) ? 1 : 0;
    return n;
}

constexpr int countScope (ParamScope scope)
{
    int n = 0;
    for (auto& row : kRows)
        n += row.scope == scope ? 1 : 0;
    return n;
}

static_assert (countScope (Patch) == CQ7Limits::kPatchParamCount);
static_assert (countScope (Host) == CQ7Limits::kHostParamCount);
static_assert (countScope (HostGlobal) == CQ7Limits::kHostGlobalParamCount);
} // namespace

const ParamRow* findRow (const juce::String& id)
{
    static const auto index = []
    {
        // The keys are views of the ID literals in kRows, which live as long as the program, so
        // the map copies no text.
        std::unordered_map<std::string_view, const ParamRow*> map;
        map.reserve (kRows.size());
        for (auto& row : kRows)
            map.emplace (row.id, &row); // keeps the first row of a repeated ID
        return map;
    }();

    auto found = index.find (std::string_view (id.toRawUTF8()));
    return found != index.end() ? found->second : nullptr;
}

// Each accessor's array size must equal its family's size, checked when this file compiles.
#define CQ7_FAMILY_ACCESSOR(accessor, family, size)                                                                    \
    static_assert (familySize (family) == (size), "family size of " family);                                           \
    const std::array<juce::ParameterID, size>& accessor()                                                              \
    {                                                                                                                  \
        static const auto ids = paramIdsOf<size> (family);                                                             \
        return ids;                                                                                                    \
    }

// The family argument must be a string literal, because the macro joins it to the assertion
// message. Its members need distinct indices from 0 to size - 1, since paramIdsOf places them by
// index.
CQ7_FAMILY_ACCESSOR (fxSlotParamIds, "fxSlot", CQ7Limits::kFxSlots)
CQ7_FAMILY_ACCESSOR (fxFrameParamIds, "fxFrame", CQ7Limits::kFxSlots* CQ7Limits::kFramesPerSlot)
CQ7_FAMILY_ACCESSOR (fmOpFixedParamIds, "fmOpFixed", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpFixedHzParamIds, "fmOpFixedHz", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (lfoStepParamIds, "lfoStep", CQ7Limits::kLfoSteps)
CQ7_FAMILY_ACCESSOR (fmOpRatioParamIds, "fmOpRatio", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpLevelParamIds, "fmOpLevel", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpAParamIds, "fmOpA", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpDParamIds, "fmOpD", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpSParamIds, "fmOpS", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (fmOpRParamIds, "fmOpR", CQ7Limits::kFmOperators)
CQ7_FAMILY_ACCESSOR (modSrcParamIds, "modSrc", CQ7Limits::kModSlots)
CQ7_FAMILY_ACCESSOR (modDstParamIds, "modDst", CQ7Limits::kModSlots)
CQ7_FAMILY_ACCESSOR (modAmtParamIds, "modAmt", CQ7Limits::kModSlots)
CQ7_FAMILY_ACCESSOR (partLevelParamIds, "partLevel", CQ7Limits::kNumParts)
CQ7_FAMILY_ACCESSOR (partPanParamIds, "partPan", CQ7Limits::kNumParts)
CQ7_FAMILY_ACCESSOR (partMuteParamIds, "partMute", CQ7Limits::kNumParts)
CQ7_FAMILY_ACCESSOR (partSoloParamIds, "partSolo", CQ7Limits::kNumParts)
CQ7_FAMILY_ACCESSOR (partOutputParamIds, "partOutput", CQ7Limits::kNumParts)
CQ7_FAMILY_ACCESSOR (partQCParamIds, "partQC", CQ7Limits::kNumParts* CQ7Limits::kQuickControlsPerPart)
CQ7_FAMILY_ACCESSOR (fxSlotOnParamIds, "fxSlotOn", CQ7Limits::kFxSlots)

#undef CQ7_FAMILY_ACCESSOR

const std::array<juce::String, CQ7Limits::kFxSlots>& fxSlotIds()
{
    static const auto texts = idStrings (fxSlotParamIds());
    return texts;
}

const std::array<juce::String, CQ7Limits::kFxSlots>& fxSlotOnIds()
{
    static const auto texts = idStrings (fxSlotOnParamIds());
    return texts;
}

const std::array<juce::String, CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot>& fxFrameIds()
{
    static const auto texts = idStrings (fxFrameParamIds());
    return texts;
}

// "fmOp2S" gives group 4, stage 2; a text outside kAdsrGroups gives kNoAdsrRole, whose stage is
// negative.
AdsrRole adsrRoleOf (const juce::String& id)
{
    static const auto roles = []
    {
        std::unordered_map<std::string_view, AdsrRole> map;
        for (std::int32_t g = 0; g < CQ7Limits::kEnvelopeGroups; ++g)
            for (std::int32_t s = 0; s < CQ7Limits::kEnvelopeStages; ++s)
                map.emplace (kAdsrGroups[g][s], AdsrRole { g, s });
        return map;
    }();

    auto found = roles.find (std::string_view (id.toRawUTF8()));
    return found != roles.end() ? found->second : kNoAdsrRole;
}
} // namespace CQ7IDs

const juce::StringArray& hostGlobalParameterIDs()
{
    // Collects the IDs in row order, so reordering rows in the .def file reorders this list.
    static const auto ids = []
    {
        juce::StringArray list;
        for (auto& row : CQ7IDs::kRows)
            if (row.scope == CQ7IDs::HostGlobal)
                list.add (row.id);
        return list;
    }();
    return ids;
}
