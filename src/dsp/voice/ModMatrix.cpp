/*
 * Walks the voice's fixed route slots to add source value times amount into destSums, which needs
 * sourceValues filled in first, and to report which destinations and sources the routes use.
 */
#include "dsp/voice/ModMatrix.h"

bool ModMatrix::hasRouteTo (Destination d) const noexcept
{
    for (int k = 0; k < CQ7Limits::kModSlots; ++k)
        if (src[k] != srcOff && dst[k] == d && ! (amount[k] == 0.0f))
            return true;
    return false;
}

std::uint32_t ModMatrix::sourcesRead() const noexcept
{
    std::uint32_t bits = 0;
    for (int k = 0; k < CQ7Limits::kModSlots; ++k)
        if (src[k] >= 0 && src[k] < kSources)
            bits |= 1u << src[k];
    return bits;
}

void ModMatrix::accumulate() noexcept
{
    clearSums();
    for (int k = 0; k < CQ7Limits::kModSlots; ++k)
        if (src[k] > srcOff && src[k] < kSources && dst[k] > off && dst[k] < kDestinations)
            destSums[dst[k]] += sourceValues[src[k]] * amount[k];
}
