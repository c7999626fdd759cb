#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <bitset>
#include <memory>

// Reads a whole plug-in state into plain values before anything of the instance is touched: the
// container (magic number, a length that the data holds, the text), the text (StateXmlReader) and
// every rule that rejects a state. What it returns can be applied without a reason to refuse.
// Time and memory are linear in the size of the state, which is capped before reading.
namespace CQ7StateReader
{
inline constexpr std::uint32_t kMagic = 0x21324356; // the framework's binary XML container
inline constexpr int kStateVersion = 2;             // what this build writes; 1 is read and migrated
inline constexpr int kHostCount = CQ7Limits::kHostParamCount + CQ7Limits::kHostGlobalParamCount;

struct HostValue
{
    bool listed = false;   // a "PARAM" element named the parameter (the last one counts)
    bool hasValue = false; // ... with a "value" attribute; without one the parameter takes its default
    bool finite = false;   // ... that is a number: a non-finite value leaves the parameter as it was
    float value = 0.0f;
};

struct Part
{
    bool present = false; // a "part" element with this index (the last one counts)
    bool assigned = false;
    juce::String lastPrompt, presetName;
    std::array<float, CQ7Limits::kPatchParamCount> values {}; // in row order of the patch rows
    std::bitset<CQ7Limits::kPatchParamCount> has;
};

struct Contents
{
    int version = 0;
    int maxVoices = CQ7Limits::kDefaultMaxVoices;
    int editedPart = 0;
    std::array<HostValue, kHostCount> host; // in host order (row order of the non-patch rows)
    std::array<Part, CQ7Limits::kNumParts> parts;
    std::array<juce::String, 128> bindings; // controller -> parameter ID, empty: unbound
    bool hasQuickControls = false;          // an older state keeps the current assignments
    std::array<std::array<juce::String, CQ7Limits::kQuickControlsPerPart>, CQ7Limits::kNumParts> quickControls;
};

struct Result
{
    std::unique_ptr<Contents> contents; // null when the state is rejected
    juce::String reason;                // why, for the one rejection line
};

Result read (const void* data, int sizeInBytes);

// The patch rows' IDs in row order: position k of `Part::values` is the k-th of them.
const std::array<const char*, CQ7Limits::kPatchParamCount>& patchIds();
// The host parameters' IDs in host order.
const std::array<const char*, kHostCount>& hostIds();
} // namespace CQ7StateReader
