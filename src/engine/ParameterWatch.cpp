#include "engine/ParameterWatch.h"

#include <algorithm>
#include <cstring>
#include <functional>

static_assert (CQ7CacheSlots::mod8Amt < ParameterWatch::kWatched &&
               CQ7CacheSlots::pitchEnvDecay < ParameterWatch::kWatched &&
               CQ7CacheSlots::fmOp6R < ParameterWatch::kWatched && CQ7CacheSlots::lfoStep8 < ParameterWatch::kWatched);

namespace
{
std::uint32_t bitsOf (const std::atomic<float>* p) noexcept
{
    const float value = p->load (std::memory_order_relaxed);
    std::uint32_t b = 0;
    std::memcpy (&b, &value, sizeof b);
    return b;
}
} // namespace

void ParameterWatch::bind (const ParameterCache& cache) noexcept
{
    std::memcpy (bound, cache.slots, sizeof (bound));
    const std::atomic<float>* cells[kWatched];
    int count = 0;
    for (int s = 0; s < kWatched; ++s)
        if (bound[s] != nullptr)
            cells[count++] = bound[s];
    std::sort (cells, cells + count, std::less<const std::atomic<float>*>());
    runCount = 0;
    cellCount = 0;
    for (int c = 0; c < count; ++c)
    {
        if (cellCount > 0 && cells[c] == cells[c - 1])
            continue; // a cell two slots share is looked at once
        if (runCount > 0 && cells[c] == cells[c - 1] + 1)
            ++runs[runCount - 1].count;
        else
            runs[runCount++] = { cells[c], 1 };
        ++cellCount;
    }
}

void ParameterWatch::scan (const ParameterCache& cache) noexcept
{
    // The bindings as one block of pointers; while they hold, the bound cells are read run by run
    // in address order, each against its kept bits.
    const bool rebind = ! primed || std::memcmp (cache.slots, bound, sizeof (bound)) != 0;
    if (rebind)
        bind (cache);
    else
    {
        std::uint32_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        const std::uint32_t* b = bits;
        for (int r = 0; r < runCount; ++r)
        {
            const auto* const p = runs[r].first;
            const int count = runs[r].count;
            int i = 0;
            for (; i + 4 <= count; i += 4)
            {
                d0 |= bitsOf (p + i) ^ b[i];
                d1 |= bitsOf (p + i + 1) ^ b[i + 1];
                d2 |= bitsOf (p + i + 2) ^ b[i + 2];
                d3 |= bitsOf (p + i + 3) ^ b[i + 3];
            }
            for (; i < count; ++i)
                d0 |= bitsOf (p + i) ^ b[i];
            b += count;
        }
        // A look that finds every value as kept stores nothing.
        if ((d0 | d1 | d2 | d3) == 0)
            return;
    }
    std::uint32_t* b = bits;
    for (int r = 0; r < runCount; ++r)
        for (int i = 0; i < runs[r].count; ++i)
            *b++ = bitsOf (runs[r].first + i);
    primed = true;
    if (++current == kNever)
        ++current;
}
