// Effect slots of a part's block: each slot's published unit checked against the slot's kind and
// handed the slot's values, replacements crossfaded, and the chain's hold time. Units are only
// ever created on the message thread; this side asks for them and never waits.

#include "engine/SynthEngine.h"

#include "dsp/fx/CQ7FxStore.h"
#include "dsp/fx/FxUnit.h"
#include "engine/CQ7EngineStats.h"
#include "params/ParameterCache.h"

#include <algorithm>
#include <cmath>

void SynthEngine::setUpFxSlots (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup) noexcept
{
    const auto& cache = part.cache;
    const double tempo = setup.bps * 60.0;

    const auto& framesByKind = CQ7Fx::detail::store().framesByKind;
    std::uint32_t mismatch = 0;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        auto* const unit = part.fxUnits[s].load (std::memory_order_acquire);
        const int kind = fx.slotKinds[s];
        if (unit == nullptr || unit->kind() != kind)
        {
            fx.units[s] = nullptr;
            if (kind != 0 || unit != nullptr)
                mismatch |= 1u << s;
            continue;
        }

        // An off slot's unit still follows the patch, so switching it on plays the current values.
        float values[CQ7Limits::kFramesPerSlot] {};
        const int count = std::min (CQ7Limits::kFramesPerSlot, (int) framesByKind[(size_t) kind].size());
        for (int i = 0; i < count; ++i)
            if (const auto* value = cache.slots[CQ7CacheSlots::fxSlot1P1 + s * CQ7Limits::kFramesPerSlot + i])
                values[i] = value->load (std::memory_order_relaxed);
        unit->setTargets (values, tempo, setup.rate, fx.snapTargets);
        unit->applyIfChanged();
        unit->setOversample (oversampleFactor);
        fx.units[s] = unit;
    }

    if (mismatch != 0)
        requestFxReconcile (part, mismatch);

    part.startFxSwaps (fx.units, processedBlocks.load (std::memory_order_relaxed));

    float hold = -1.0f;
    for (auto* unit : fx.units)
        if (unit != nullptr)
        {
            fx.hasUnits = true;
            hold = std::max (hold, unit->silenceHoldSeconds());
        }
    fx.holdSamples = hold < 0.0f ? -1 : (std::int64_t) std::ceil (std::max (1.0, setup.rate) * (double) hold);
}

void SynthEngine::requestFxReconcile (SynthPart& part, std::uint32_t mask) noexcept
{
    auto old = part.fxReconcileMask.load (std::memory_order_relaxed);
    while (! part.fxReconcileMask.compare_exchange_weak (old, old | mask, std::memory_order_acq_rel,
                                                         std::memory_order_relaxed))
    {}

    // A request already recorded is raised again only when it was taken, and never before the
    // first prepareToPlay, when reconciling could not build a unit for a known rate. The audio
    // thread only raises a flag: the processor's timer polls it on the message thread, so no
    // message is posted (and no queue lock taken) from here.
    const bool newBits = (mask & ~old) != 0;
    if (newBits || (! fxReconcileRequested.load() && sampleRate.load (std::memory_order_relaxed) > 0.0))
    {
        fxReconcileRequested.store (true);
        CQ7EngineStats::fxReconcileRequestsForTests.fetch_add (1, std::memory_order_relaxed);
    }
}
