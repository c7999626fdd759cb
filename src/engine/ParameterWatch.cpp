#include "engine/ParameterWatch.h"

#include <cstring>

static_assert (CQ7CacheSlots::mod8Amt < ParameterWatch::kWatched &&
               CQ7CacheSlots::pitchEnvDecay < ParameterWatch::kWatched &&
               CQ7CacheSlots::fmOp6R < ParameterWatch::kWatched && CQ7CacheSlots::lfoStep8 < ParameterWatch::kWatched);
static_assert (ParameterWatch::kWatched % 8 == 0);

namespace
{
// What an unbound slot reads: 0, as a bound slot holding +0 would.
const std::atomic<float> unboundValue { 0.0f };

std::uint32_t bitsOf (const std::atomic<float>* p) noexcept
{
    const float value = p->load (std::memory_order_relaxed);
    std::uint32_t b = 0;
    std::memcpy (&b, &value, sizeof b);
    return b;
}
} // namespace

void ParameterWatch::scan (const ParameterCache& cache) noexcept
{
    // The bindings as one block of pointers; while they hold, each value is read through the kept
    // binding (the unbound ones through a +0 cell), eight slots to a step.
    bool differ = ! primed || std::memcmp (cache.slots, bound, sizeof (bound)) != 0;
    if (! differ)
    {
        std::uint32_t d0 = 0, d1 = 0, d2 = 0, d3 = 0;
        for (int s = 0; s < kWatched; s += 8)
        {
            d0 |= bitsOf (readable[s]) ^ bits[s];
            d1 |= bitsOf (readable[s + 1]) ^ bits[s + 1];
            d2 |= bitsOf (readable[s + 2]) ^ bits[s + 2];
            d3 |= bitsOf (readable[s + 3]) ^ bits[s + 3];
            d0 |= bitsOf (readable[s + 4]) ^ bits[s + 4];
            d1 |= bitsOf (readable[s + 5]) ^ bits[s + 5];
            d2 |= bitsOf (readable[s + 6]) ^ bits[s + 6];
            d3 |= bitsOf (readable[s + 7]) ^ bits[s + 7];
        }
        differ = (d0 | d1 | d2 | d3) != 0;
    }
    // A look that finds every value as kept stores nothing.
    if (! differ)
        return;
    for (int s = 0; s < kWatched; ++s)
    {
        const auto* p = cache.slots[s];
        bound[s] = p;
        readable[s] = p != nullptr ? p : &unboundValue;
        bits[s] = bitsOf (readable[s]);
    }
    primed = true;
    if (++current == kNever)
        ++current;
}
