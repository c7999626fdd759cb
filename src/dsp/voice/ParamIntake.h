#pragma once

#include "dsp/voice/EnvelopeADSR.h"
#include "params/ParameterCache.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// Reads of the part's parameter values, for the once-per-block intake of the voice and its
// engines and for the values a chunk follows live: values load relaxed; a null slot means "not
// bound".
struct ParamIntake
{
    static constexpr int kLastTable = 19; // the voice's own bound for the wavetable list

    const ParameterCache& cache;

    const std::atomic<float>* slot (int s) const noexcept { return cache.slots[s]; }
    bool bound (int s) const noexcept { return slot (s) != nullptr; }
    float value (int s) const noexcept { return slot (s)->load (std::memory_order_relaxed); }
    float valueOr (int s, float fallback) const noexcept
    {
        const auto* p = slot (s);
        return p != nullptr ? p->load (std::memory_order_relaxed) : fallback;
    }

    // CQ7SafeInt::truncate; inside the int range the cast is that, NaN and the ends take its way.
    static int truncate (float v) noexcept
    {
        if (std::abs (v) < 2147483648.0f)
            return (int) v;
        return CQ7SafeInt::truncate ((double) v);
    }
    int choice (int s, int maxIndex) const noexcept { return std::clamp (truncate (value (s)), 0, maxIndex); }

    // A clamped float that keeps its old value while the slot is unbound.
    void keep (int s, float lo, float hi, float& field) const noexcept
    {
        if (bound (s))
            field = std::clamp (value (s), lo, hi);
    }

    void keepChoice (int s, int maxIndex, std::int32_t& field) const noexcept
    {
        if (bound (s))
            field = choice (s, maxIndex);
    }

    float clampedOr (int s, float lo, float hi, float fallback) const noexcept
    {
        return bound (s) ? std::clamp (value (s), lo, hi) : fallback;
    }

    int choiceOr (int s, int maxIndex, int fallback) const noexcept
    {
        return bound (s) ? choice (s, maxIndex) : fallback;
    }

    // Attack, decay, sustain and release from four slots. The floors keep a voice's envelopes from
    // clicking at their shortest settings; operator envelopes have none.
    void envelope (int a, int d, int s, int r, float attackFloor, EnvelopeADSR& env,
                   float releaseFloor = 0.0f) const noexcept
    {
        env.setTimes (std::max (value (a), attackFloor), value (d), value (s), std::max (value (r), releaseFloor));
    }

    template <typename List> static int lastIndex (const List& list) noexcept { return (int) list.size() - 1; }
};
