#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The row table behind the parameter IDs: each ID's scope, family, member index and help text.
// Needs nothing but the core library, so engine code can use it without the plug-in framework.
// IDs are stored by hosts, states and presets: an ID text never changes.
namespace CQ7IDs
{
enum ParamScope : std::int32_t
{
    Patch = 0,     // per-part sound value, not a host parameter
    Host = 1,      // host-visible, one value per instance
    HostGlobal = 2 // host-visible and read by the voices through each part's cache
};

struct ParamRow
{
    const char* id;
    ParamScope scope;
    const char* family; // null for a single parameter
    std::int32_t index; // position inside the family, -1 for a single parameter
    const char* help;   // null: composed from the slot's effect; empty: no text of its own
};

// The 546 rows in declaration order; row k also describes the k-th parameter the layout creates.
extern const std::array<ParamRow, CQ7Limits::kParamCount> kRows;

// The row whose ID text equals id exactly (bytes, case, spacing), or null.
const ParamRow* findRow (const juce::String& id);
} // namespace CQ7IDs
