#pragma once

#include "CQ7Limits.h"

namespace CQ7PartIndex
{
// Part indices from callers are compared as unsigned, so negatives are out of range too.
constexpr bool isValid (int part) noexcept
{
    return static_cast<unsigned> (part) < static_cast<unsigned> (CQ7Limits::kNumParts);
}

constexpr bool isValidSlot (int slot, int slotCount) noexcept
{
    return static_cast<unsigned> (slot) < static_cast<unsigned> (slotCount);
}
} // namespace CQ7PartIndex
