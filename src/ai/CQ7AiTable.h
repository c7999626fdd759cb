#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The service's vocabulary for a sound: where each parameter travels on the wire (a group object
// and a key inside it) and the list its choices are named from. Row i describes the parameter of
// CQ7IDs::kRows row i; the data is src/params/AiRows.def.
namespace CQ7AiTable
{
// Rows that travel as group.key; the engine and the modulation slots travel apart.
inline constexpr int kWireFields = 310;

struct Row
{
    std::uint8_t onWire;              // 1: travels as group.key; 0: not, or outside the groups
    const char* group;                // empty when off the wire
    const char* key;                  // empty when off the wire
    const char* id;                   // the parameter ID, as in CQ7IDs::kRows
    const juce::StringArray* choices; // the parameter's own choice list; null for numbers and switches
};

extern const std::array<Row, CQ7Limits::kParamCount> kRaw;
} // namespace CQ7AiTable
