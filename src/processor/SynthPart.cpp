/*
 * Moves a published patch into the part's live one and sets the level follower's coefficients. A
 * patch can be held back while a pending sound switch on an assigned part has not yet reached
 * silence.
 */
#include "processor/SynthPart.h"

#include <algorithm>
#include <cmath>

SynthPart::SynthPart (const PatchState& prototype)
    : patch (prototype.sharedIndex()), handoff (prototype.count())
{
    setLevelFollowerRate (levelRate);
}

void SynthPart::setLevelFollowerRate (double rate) noexcept
{
    levelRate = rate;
    // Share of the remaining distance covered per sample: 10 ms at 48000 Hz gives 1 - exp(-1/480),
    // about 0.0021. The 0.05 ms floor keeps the divisor above zero.
    const auto coefficient = [rate] (float ms)
    { return (float) (1.0 - std::exp (-1.0 / (std::max ((double) ms, 0.05) * 0.001 * rate))); };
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
    if (holdForSwitch && switchPending() && assigned.load() && switchState.load() != 2)
        return;

    std::uint32_t generation = 0;
    // The generation is compared below by signed difference, which survives counter wrap: 1
    // against 0xFFFFFFFF gives 2.
    if (! handoff.apply (patch, onPatchApplied, onPatchAppliedContext, generation))
        return;

    // The switch is acknowledged once the patch that carries the new sound is live.
    if (switchPending() && static_cast<std::int32_t> (generation - switchGeneration.load()) >= 0)
        switchAck.store (switchRequest.load());
}
