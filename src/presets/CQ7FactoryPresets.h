#pragma once

#include <utility>
#include <vector>

// The built-in bank of factory sounds, in bank order. Each entry is one part's sound: its patch
// values as plain values, effect-slot values already in the generic slot form.
namespace CQ7FactoryPresets
{
struct Entry
{
    const char* name = nullptr;                         // UTF-8, never empty, unique ignoring case
    const char* description = nullptr;                  // one line; becomes the preset's prompt
    std::vector<const char*> tags;                      // the first tag is the category
    std::vector<std::pair<const char*, double>> params; // parameter ID and plain value, in bank order
};

using Bank = std::vector<Entry>;

// The sound a new instance starts with.
inline constexpr const char* kFirstRunName = "Warm Tine EP";

// The bank, built on the first call (any thread; concurrent first callers wait for one build) and
// unchanged afterwards. A build that runs out of memory throws std::bad_alloc and leaves nothing
// behind; the next call builds again.
const Bank& all();

// The first entry whose name is exactly `name`, or null.
const Entry* find (const Bank& bank, const char* name);
} // namespace CQ7FactoryPresets
