#pragma once

#include <cstddef>

// The factory bank as written: constant rows in bank order, read once by the bank's build.
namespace CQ7FactoryPresets
{
namespace detail
{
// One (ID, value) pair. With `legacy` set, the ID is a generic effect-slot value and `value` is
// the plain value of the older per-effect parameter `legacy`; the build converts it.
struct Pair
{
    const char* id;
    double value;
    const char* legacy = nullptr;
};

struct Row
{
    const char* name;
    const char* description;
    const char* const* tags;
    std::size_t tagCount;
    const Pair* pairs;
    std::size_t pairCount;
};

// The rows in bank order and their count.
const Row* bankRows() noexcept;
std::size_t bankRowCount() noexcept;
} // namespace detail
} // namespace CQ7FactoryPresets
