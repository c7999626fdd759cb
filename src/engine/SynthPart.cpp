#include "engine/SynthPart.h"

#include "dsp/CQ7Math.h"
#include "engine/CQ7EngineStats.h"

#include <algorithm>
#include <cmath>

SynthPart::SynthPart (const PatchState& prototype) : patch (prototype.sharedIndex()), handoff (prototype.count())
{
    setLevelFollowerRate (levelRate);
}

SynthPart::~SynthPart()
{
    while (! retiredFxUnits.empty())
        retiredFxUnits.pop_back();
    for (int slot = CQ7Limits::kFxSlots - 1; slot >= 0; --slot)
    {
        fxUnits[slot].store (nullptr);
        fxOwnedUnits[slot].reset();
    }
}

void SynthPart::setLevelFollowerRate (double rate) noexcept
{
    levelRate = rate;
    const auto coefficient = [rate] (float ms)
    { return CQ7Math::onePoleCoef (std::max ((double) ms, 0.05) * 0.001 * rate); };
    attackCoef = coefficient (levelAttackMs);
    releaseCoef = coefficient (levelReleaseMs);
}

void SynthPart::applyPendingPatch()
{
    apply (true);
}

void SynthPart::applyPatchNow()
{
    apply (false);
}

void SynthPart::apply (bool holdForSwitch)
{
    if (! handoff.isPending())
        return;
    if (holdForSwitch && switchPending() && assigned.load() && switchState.load() != SwitchState::silent)
        return;

    std::uint32_t generation = 0;
    if (! handoff.apply (patch, onPatchApplied, onPatchAppliedContext, generation))
        return;

    // The switch is acknowledged once the patch that carries the new sound is live.
    if (switchPending() && static_cast<std::int32_t> (generation - switchGeneration.load()) >= 0)
        switchAck.store (switchRequest.load());
}

void SynthPart::startFxSwaps (FxUnit* const (&units)[CQ7Limits::kFxSlots], std::uint64_t block) noexcept
{
    // A part that skipped a block (unassigned, reset) has nothing audible to fade from.
    const bool consecutive = fxLastValid && block == fxLastBlock + 1;
    fxSwapsDropped = false;

    // The usual block: the same units as the block before and no slot fading from an old one
    // (each published outgoing unit is then none as well); nothing below would change.
    if (consecutive)
    {
        bool same = true;
        for (int k = 0; k < CQ7Limits::kFxSlots; ++k)
            same = same && units[k] == fxLastUnits[k] && fxOutgoing[k] == nullptr;
        if (same)
        {
            fxLastBlock = block;
            return;
        }
    }
    if (fxLastValid && ! consecutive)
        fxLastValid = false;

    for (int k = 0; k < CQ7Limits::kFxSlots; ++k)
    {
        auto* const u = units[k];
        if (consecutive && u != fxLastUnits[k])
        {
            fxOutgoing[k] = fxLastUnits[k];
            fxSwapLevel[k] = 0.0f;
            CQ7EngineStats::fxSwapStartsForTests.fetch_add (1, std::memory_order_relaxed);
        }
        else if (fxSwapLevel[k] >= 1.0f)
        {
            fxOutgoing[k] = nullptr;
        }
        fxLastUnits[k] = u;
        if (fxOutgoingPublished[k].load (std::memory_order_relaxed) != fxOutgoing[k])
            fxOutgoingPublished[k].store (fxOutgoing[k], std::memory_order_release);
    }
    fxLastValid = true;
    fxLastBlock = block;
}
