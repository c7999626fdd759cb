// Effect slots of a part's block: each slot's published unit checked against the slot's kind and
// handed the slot's values, replacements crossfaded, and the chain's hold time. Units are only
// ever created on the message thread; this side asks for them and never waits.

#include "engine/SynthEngine.h"

#include "dsp/CQ7Math.h"
#include "dsp/fx/CQ7FxStore.h"
#include "dsp/fx/FxUnit.h"
#include "engine/CQ7EngineStats.h"
#include "params/ParameterCache.h"

#include <algorithm>
#include <cmath>

namespace
{
// The first `count` frame values of a slot as the hand-over takes them (an unbound one reads 0).
void readFrames (const ParameterCache& cache, int slot, int count, float (&values)[CQ7Limits::kFramesPerSlot]) noexcept
{
    const int first = CQ7CacheSlots::fxSlot1P1 + slot * CQ7Limits::kFramesPerSlot;
    for (int i = 0; i < count; ++i)
        if (const auto* value = cache.slots[first + i])
            values[i] = value->load (std::memory_order_relaxed);
}

// The usual block: the same units published for the same kinds as in the block before, at the same
// rate, tempo and oversampling, without a snap, and each unit resting on the values it reads. Its
// hand-over would change nothing but the units' run flags: takes that, fills fx.units and returns
// true. Otherwise returns false having changed nothing.
bool takeSteadyHandOver (SynthPart& part, CQ7Render::BlockFxFlags& fx, double rate, double tempo,
                         int oversample) noexcept
{
    const auto& kept = part.fxHandOver;
    if (! kept.valid || fx.snapTargets || kept.oversample != oversample || ! CQ7Math::sameBits (kept.rate, rate) ||
        ! CQ7Math::sameBits (kept.tempo, tempo))
        return false;
    bool same = true;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        same &= (part.fxUnits[s].load (std::memory_order_acquire) == kept.published[s]) &
                (fx.slotKinds[s] == kept.kinds[s]);
    if (! same)
        return false;
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        if (const auto* unit = kept.taken[s])
        {
            float values[CQ7Limits::kFramesPerSlot] {};
            readFrames (part.cache, s, kept.frames[s], values);
            if (! unit->restsOn (values, tempo, rate))
                return false;
        }
    }
    for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
    {
        fx.units[s] = kept.taken[s];
        if (auto* unit = kept.taken[s])
            unit->takeRest();
    }
    return true;
}
} // namespace

void SynthEngine::setUpFxSlots (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup) noexcept
{
    const double tempo = setup.bps * 60.0;
    auto& kept = part.fxHandOver;
    if (! takeSteadyHandOver (part, fx, setup.rate, tempo, oversampleFactor))
    {
        const auto& cache = part.cache;
        const auto& framesByKind = CQ7Fx::detail::store().framesByKind;
        std::uint32_t mismatch = 0;
        for (int s = 0; s < CQ7Limits::kFxSlots; ++s)
        {
            auto* const unit = part.fxUnits[s].load (std::memory_order_acquire);
            const int kind = fx.slotKinds[s];
            kept.published[s] = unit;
            kept.kinds[s] = kind;
            kept.taken[s] = nullptr;
            kept.frames[s] = 0;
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
            readFrames (cache, s, count, values);
            unit->setTargets (values, tempo, setup.rate, fx.snapTargets);
            unit->applyIfChanged();
            unit->setOversample (oversampleFactor);
            fx.units[s] = unit;
            kept.taken[s] = unit;
            kept.frames[s] = count;
        }
        kept.valid = true;
        kept.rate = setup.rate;
        kept.tempo = tempo;
        kept.oversample = oversampleFactor;
        kept.mismatch = mismatch;
    }

    if (kept.mismatch != 0)
        requestFxReconcile (part, kept.mismatch);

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
