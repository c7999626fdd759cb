#include "engine/ParameterWatch.h"

#include <cstring>

static_assert (CQ7CacheSlots::mod8Amt < ParameterWatch::kWatched &&
               CQ7CacheSlots::pitchEnvDecay < ParameterWatch::kWatched &&
               CQ7CacheSlots::fmOp6R < ParameterWatch::kWatched && CQ7CacheSlots::lfoStep8 < ParameterWatch::kWatched);

void ParameterWatch::scan (const ParameterCache& cache) noexcept
{
    // A look that finds every value as kept stores nothing.
    std::uint32_t differ = primed ? 0u : 1u;
    for (int s = 0; s < kWatched; ++s)
    {
        const auto* p = cache.slots[s];
        const float value = p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
        std::uint32_t b = 0;
        std::memcpy (&b, &value, sizeof b);
        differ |= (std::uint32_t) (p != bound[s]) | (b ^ bits[s]);
    }
    if (differ == 0)
        return;
    for (int s = 0; s < kWatched; ++s)
    {
        const auto* p = cache.slots[s];
        const float value = p != nullptr ? p->load (std::memory_order_relaxed) : 0.0f;
        bound[s] = p;
        std::memcpy (&bits[s], &value, sizeof value);
    }
    primed = true;
    if (++current == kNever)
        ++current;
}
