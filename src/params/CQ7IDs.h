#pragma once

#include "CQ7Limits.h"
#include "params/CQ7ParamRows.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <cstring>

// The parameter vocabulary: one ID constant per parameter and the family accessors, on top of the
// row table (CQ7ParamRows.h).
// IDs are stored by hosts, states and presets: an ID text never changes.
namespace CQ7IDs
{
// One constant per row, named as its ID text, version hint 1. Internal linkage: every source
// file holds its own copies; code compares IDs by their text.
#define CQ7_PARAM(name, scope, family, index, help) const juce::ParameterID name { #name, 1 };
#include "params/ParamRows.def"
#undef CQ7_PARAM

// Family arrays: element i is the member with index i. Members whose index does not fit are
// skipped; elements no row fills stay the empty ID with version hint 0.
template <std::size_t N> std::array<juce::ParameterID, N> paramIdsOf (const char* family)
{
    std::array<juce::ParameterID, N> ids;
    for (auto& row : kRows)
    {
        if (row.family == nullptr || std::strcmp (row.family, family) != 0)
            continue;
        if (row.index < 0 || static_cast<std::size_t> (row.index) >= N)
        {
            jassertfalse; // the array is smaller than the family
            continue;
        }
        ids[static_cast<std::size_t> (row.index)] = juce::ParameterID { row.id, 1 };
    }
    return ids;
}

template <std::size_t N> std::array<juce::String, N> idStrings (const std::array<juce::ParameterID, N>& ids)
{
    std::array<juce::String, N> texts;
    for (std::size_t i = 0; i < N; ++i)
        texts[i] = ids[i].getParamID();
    return texts;
}

const std::array<juce::ParameterID, CQ7Limits::kFxSlots>& fxSlotParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot>& fxFrameParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpFixedParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpFixedHzParamIds();
const std::array<juce::ParameterID, CQ7Limits::kLfoSteps>& lfoStepParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpRatioParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpLevelParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpAParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpDParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpSParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFmOperators>& fmOpRParamIds();
const std::array<juce::ParameterID, CQ7Limits::kModSlots>& modSrcParamIds();
const std::array<juce::ParameterID, CQ7Limits::kModSlots>& modDstParamIds();
const std::array<juce::ParameterID, CQ7Limits::kModSlots>& modAmtParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts>& partLevelParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts>& partPanParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts>& partMuteParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts>& partSoloParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts>& partOutputParamIds();
const std::array<juce::ParameterID, CQ7Limits::kNumParts * CQ7Limits::kQuickControlsPerPart>& partQCParamIds();
const std::array<juce::ParameterID, CQ7Limits::kFxSlots>& fxSlotOnParamIds();

const std::array<juce::String, CQ7Limits::kFxSlots>& fxSlotIds();
const std::array<juce::String, CQ7Limits::kFxSlots>& fxSlotOnIds();
const std::array<juce::String, CQ7Limits::kFxSlots * CQ7Limits::kFramesPerSlot>& fxFrameIds();

// Envelope roles: group g (0 amp, 1 env 3, 2 filter, 2 + K FM operator K), stage 0..3 (A, D, S, R).
inline constexpr const char* kAdsrGroups[CQ7Limits::kEnvelopeGroups][CQ7Limits::kEnvelopeStages] = {
    { "aEnvA", "aEnvD", "aEnvS", "aEnvR" },     { "env3A", "env3D", "env3S", "env3R" },
    { "fEnvA", "fEnvD", "fEnvS", "fEnvR" },     { "fmOp1A", "fmOp1D", "fmOp1S", "fmOp1R" },
    { "fmOp2A", "fmOp2D", "fmOp2S", "fmOp2R" }, { "fmOp3A", "fmOp3D", "fmOp3S", "fmOp3R" },
    { "fmOp4A", "fmOp4D", "fmOp4S", "fmOp4R" }, { "fmOp5A", "fmOp5D", "fmOp5S", "fmOp5R" },
    { "fmOp6A", "fmOp6D", "fmOp6S", "fmOp6R" },
};

struct AdsrRole
{
    std::int32_t group;
    std::int32_t stage; // negative: not an envelope parameter
};

inline constexpr AdsrRole kNoAdsrRole { -1, -1 };

AdsrRole adsrRoleOf (const juce::String& id);
} // namespace CQ7IDs

// The host-visible IDs that the voices also read, in row order: "hostBypass", "masterTranspose",
// "mpeEnabled". Built once; the same list object on every call.
const juce::StringArray& hostGlobalParameterIDs();
