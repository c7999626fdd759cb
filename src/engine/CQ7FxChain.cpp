/*
 * Runs a part's stereo signal through its effect slots in order and stops running them once input
 * and tails have died away. applyMasterFx takes one sample and processStretch a whole run; both
 * work on the same counters and ramps in SynthPart. The block path handles a sub-chunk slot by
 * slot only when no ramp, swap, wake or park check can fall inside it, and otherwise goes sample
 * by sample through the same code as applyMasterFx. Quiet marks a chain whose next loud input
 * restarts modulation; parked marks one whose units are not run at all.
 */
#include "engine/CQ7FxChain.h"

#include "dsp/fx/FxUnit.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "engine/CQ7ChunkScan.h"
#include "engine/CQ7EngineStats.h"
#include "engine/SynthPart.h"

#include <algorithm>
#include <cmath>

namespace CQ7FxChain
{
namespace
{
constexpr float kParkHeadroom = 3.981072f; // +12 dB
constexpr float kSilentOutput = 1e-6f;
constexpr int kParkCheckEvery = 256;

inline float peakOf (float left, float right) noexcept
{
    return std::max (std::abs (left), std::abs (right));
}

inline bool finite (const FxUnit::Stereo& pair) noexcept
{
    return std::isfinite (pair.left) && std::isfinite (pair.right);
}

inline bool rampDone (const SynthPart& part, const BlockFxFlags& flags, int slot) noexcept
{
    return flags.slotOn[slot] ? part.fxOnRamp[slot] >= 1.0f : part.fxOnRamp[slot] <= 0.0f;
}

// A quiet chain that hears signal again restarts its units' modulation, except where a tail is
// still sounding: that unit's movement goes on.
void wake (SynthPart& part, const BlockFxFlags& flags, float peakIn) noexcept
{
    bool restarted = false;
    for (auto* unit : flags.units)
    {
        if (unit == nullptr)
            continue;
        if (flags.resetAllOnWake || unit->hiddenTailLevel() < flags.wakeThreshold)
        {
            unit->resetModulationPhase();
            restarted = true;
        }
    }
    CQ7EngineStats::fxParkDecisionsForTests.fetch_add (1, std::memory_order_relaxed);
    if (restarted)
        CQ7EngineStats::fxParkResetsForTests.fetch_add (1, std::memory_order_relaxed);
    // A wake caused by forceWake alone leaves the chain quiet, so a later loud sample still counts
    // as a wake.
    if (peakIn >= flags.wakeThreshold)
        part.fxQuiet = false;
}

// One slot of one sample, the pair in place.
void runSlot (SynthPart& part, const BlockFxFlags& flags, int slot, FxUnit::Stereo& pair) noexcept
{
    auto* const unit = flags.units[slot];
    const bool on = flags.slotOn[slot];
    float& ramp = part.fxOnRamp[slot];

    if (part.fxSwapLevel[slot] < 1.0f)
    {
        // A replaced unit fades to its successor; both hear the same input and the same ramp.
        const float before = ramp;
        if (on && ramp < 1.0f)
            ramp = std::min (1.0f, ramp + flags.rampStep);
        else if (! on && ramp > 0.0f)
            ramp = std::max (0.0f, ramp - flags.rampStep);
        const float r = ramp;

        const FxUnit::Stereo dry = pair;
        const auto side = [&] (FxUnit* u)
        {
            // A missing, inactive or fully faded-out unit contributes the dry signal, so a swap
            // from or to an empty slot is a fade against dry.
            if (u == nullptr || ! (r > 0.0f) || ! u->isActive())
                return dry;
            const auto w = u->process (dry.left, dry.right);
            if (r >= 1.0f)
                return w;
            return FxUnit::Stereo { dry.left + r * (w.left - dry.left), dry.right + r * (w.right - dry.right) };
        };
        const auto incoming = side (unit);
        const auto outgoing = side (part.fxOutgoing[slot]);
        if (! finite (incoming) || ! finite (outgoing))
            part.nanFlags |= 1;

        // The level moves first and is then used: from 0.25 with a step of 0.25, this sample is
        // half outgoing and half incoming. At 1 the outgoing unit is no longer called.
        const float s = std::min (1.0f, part.fxSwapLevel[slot] + flags.rampStep);
        part.fxSwapLevel[slot] = s;
        pair.left = outgoing.left + s * (incoming.left - outgoing.left);
        pair.right = outgoing.right + s * (incoming.right - outgoing.right);

        if (! on && unit != nullptr && before > 0.0f && ramp <= 0.0f)
            unit->resetRunState();
        return;
    }

    if (unit == nullptr)
        return;

    if (on && ramp >= 1.0f)
    {
        if (unit->isActive())
        {
            pair = unit->process (pair.left, pair.right);
            if (! finite (pair))
                part.nanFlags |= 1;
        }
        return;
    }
    // A slot that is fully off leaves the pair untouched and does not run its unit.
    if (! on && ramp <= 0.0f)
        return;

    // Switched on or off: a linear fade between dry and processed.
    ramp = on ? std::min (1.0f, ramp + flags.rampStep) : std::max (0.0f, ramp - flags.rampStep);
    if (unit->isActive())
    {
        const FxUnit::Stereo dry = pair;
        const auto w = unit->process (dry.left, dry.right);
        if (! finite (w))
            part.nanFlags |= 1;
        pair.left = dry.left + ramp * (w.left - dry.left);
        pair.right = dry.right + ramp * (w.right - dry.right);
    }
    // Reached only on the sample that ends the fade-out, since later ones return above; the unit
    // starts afresh when it is switched on again.
    if (! on && ramp <= 0.0f)
        unit->resetRunState();
}

// Parks the chain when no unit holds a tail at or above the park level and every unit rests.
void parkCheck (SynthPart& part, const BlockFxFlags& flags, float outPeak) noexcept
{
    float level = outPeak;
    for (auto* unit : flags.units)
    {
        if (unit == nullptr)
            continue;
        const float tail = unit->hiddenTailLevel();
        // Written as a negation so that a NaN tail also prevents parking. Both returns in this
        // loop come before any state changes, so a refused check leaves the chain running as it
        // was.
        if (! (tail < flags.parkLevel))
            return;
        level = std::max (level, tail);
        if (! unit->restingForSleep())
            return;
    }
    part.fxParked = true;
    // Keeps the loudest of the output and the tails, so parkedSilence can tell later whether a
    // raised gain would make the parked remainder matter.
    part.fxParkedLevel = level;
    for (auto* unit : flags.units)
        if (unit != nullptr)
            unit->enterSleep();
    CQ7EngineStats::fxSleepsForTests.fetch_add (1, std::memory_order_relaxed);
}

// Quiet and park counting after the slots of one sample.
inline void countQuiet (SynthPart& part, const BlockFxFlags& flags, float peakIn, float outPeak) noexcept
{
    bool quiet = part.fxQuiet;
    if (flags.holdSamples >= 0)
    {
        // Loud input or output restarts both counts, so a sounding tail keeps the chain from
        // becoming quiet even after its input has stopped.
        if (peakIn >= flags.wakeThreshold || outPeak >= flags.wakeThreshold)
        {
            part.fxQuiet = false;
            part.fxQuietSamples = 0;
            part.fxParkSamples = 0;
            return;
        }
        ++part.fxQuietSamples;
        quiet = part.fxQuiet || part.fxQuietSamples >= flags.holdSamples;
    }
    else
    {
        part.fxQuietSamples = 0;
    }

    // Parking needs input of exactly zero, while quiet only needs levels below the wake threshold.
    // A faint input can therefore make the chain quiet but never park it.
    if (outPeak < flags.parkLevel && peakIn == 0.0f && flags.parkLevel > 0.0f && quiet)
    {
        ++part.fxParkSamples;
        part.fxQuiet = true;
        // With a hold of 1000 samples the first check falls at 1024, the first multiple of 256
        // that reaches it; a refused check is tried again 256 samples later.
        if (part.fxParkSamples % kParkCheckEvery == 0 && part.fxParkSamples >= flags.holdSamples)
            parkCheck (part, flags, outPeak);
    }
    else
    {
        part.fxQuiet = quiet;
        part.fxParkSamples = 0;
    }
}

// countQuiet over a sub-chunk whose units have run. A loud sample resets every counter, so the
// samples before the last loud one change nothing that lasts: the counting starts after it. (No
// park check falls inside such a sub-chunk; the caller has made sure of it.)
void countQuietRun (SynthPart& part, const BlockFxFlags& flags, const float* peaks, const float* left,
                    const float* right, int n) noexcept
{
    int from = 0;
    if (flags.holdSamples >= 0)
    {
        // Searching backwards finds the last loud sample first. In a run of 8 where that is index
        // 4, counting starts at 5 and fxQuietSamples ends at 3.
        for (int i = n - 1; i >= 0; --i)
            if (peaks[i] >= flags.wakeThreshold || peakOf (left[i], right[i]) >= flags.wakeThreshold)
            {
                part.fxQuiet = false;
                part.fxQuietSamples = 0;
                part.fxParkSamples = 0;
                from = i + 1;
                break;
            }
    }
    else if (! (flags.parkLevel > 0.0f))
    {
        // Nothing can count up: the counters only rest.
        if (n > 0)
        {
            part.fxQuietSamples = 0;
            part.fxParkSamples = 0;
        }
        return;
    }
    for (int i = from; i < n; ++i)
        countQuiet (part, flags, peaks[i], peakOf (left[i], right[i]));
}

// Silences each bad channel on its own and raises the flag. It changes only the samples; the units
// keep whatever state produced them.
inline void guard (SynthPart& part, float& left, float& right) noexcept
{
    if (! std::isfinite (left))
    {
        left = 0.0f;
        part.nanFlags |= 1;
    }
    if (! std::isfinite (right))
    {
        right = 0.0f;
        part.nanFlags |= 1;
    }
}

// The input peaks of n samples (peakOf each); true when any reaches the threshold. Without an
// early exit, so the loop runs in vector lanes.
CQ7_WIDE_CLONES bool inputPeaks (const float* left, const float* right, int n, float threshold, float* peaks) noexcept
{
    int loud = 0;
    for (int i = 0; i < n; ++i)
    {
        const float a = std::abs (left[i]), b = std::abs (right[i]);
        // The operand order matters for NaN: it gives the same result as peakOf, so the block and
        // per-sample paths count alike.
        const float p = a < b ? b : a; // std::max (a, b)
        peaks[i] = p;
        loud |= p >= threshold ? 1 : 0;
    }
    return loud != 0;
}

// CQ7ChunkScan::allFinite, as wide as the processor takes it.
CQ7_WIDE_CLONES bool allFiniteWide (const float* left, const float* right, int n) noexcept
{
    return CQ7ChunkScan::allFinite (left, right, n);
}

// The parked level is compared with the current park level, which falls as gain rises. A chain
// parked at 2e-7 stays parked at a park level of 2.5e-7 but runs again at 1.25e-7.
inline bool parkedSilence (const SynthPart& part, const BlockFxFlags& flags) noexcept
{
    return flags.parkLevel > 0.0f && flags.parkLevel > part.fxParkedLevel;
}

inline void sample (SynthPart& part, float& left, float& right, const BlockFxFlags& flags) noexcept
{
    if (part.fxParked)
    {
        if (left == 0.0f && right == 0.0f && parkedSilence (part, flags))
        {
            left = right = 0.0f;
            return;
        }
        // Any nonzero input, NaN included, or a park level that no longer covers the remainder
        // ends the parking, and this same sample goes through the units.
        part.fxParked = false;
        part.fxParkSamples = 0;
    }

    // Taken before the slots overwrite the pair, since both the wake and the quiet count need the
    // input's level.
    const float peakIn = peakOf (left, right);
    if (flags.holdSamples >= 0 && part.fxQuiet && (peakIn >= flags.wakeThreshold || flags.forceWake))
        wake (part, flags, peakIn);

    FxUnit::Stereo pair { left, right };
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
        runSlot (part, flags, slot, pair);
    left = pair.left;
    right = pair.right;

    // Counting sees the units' raw output; the guard comes last so that no non-finite sample
    // leaves the chain. subChunk keeps the same order.
    countQuiet (part, flags, peakIn, peakOf (left, right));
    guard (part, left, right);
}

void perSample (SynthPart& part, const BlockFxFlags& flags, float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        sample (part, left[i], right[i], flags);
}

// Needs n to be at most kSubChunk, the size of the peaks buffer. Each early return either handles
// the sub-chunk completely or hands it to perSample before any sample has been changed.
void subChunk (SynthPart& part, const BlockFxFlags& flags, float* left, float* right, int n) noexcept
{
    if (part.fxParked)
    {
        bool silent = parkedSilence (part, flags);
        for (int i = 0; i < n && silent; ++i)
            silent = left[i] == 0.0f && right[i] == 0.0f;
        if (silent)
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
        }
        else
        {
            perSample (part, flags, left, right, n);
        }
        return;
    }

    // Ramps and swaps move per sample.
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        // An unfinished ramp on an empty slot is ignored because runSlot does not move it there; a
        // swap counts even when the new unit is missing.
        if (part.fxSwapLevel[slot] < 1.0f || (flags.units[slot] != nullptr && ! rampDone (part, flags, slot)))
        {
            perSample (part, flags, left, right, n);
            return;
        }
    }

    // An empty chain that can neither wake nor park only keeps its counters at rest.
    if (flags.holdSamples < 0 && ! (flags.parkLevel > 0.0f) &&
        std::all_of (std::begin (flags.units), std::end (flags.units), [] (const FxUnit* u) { return u == nullptr; }))
    {
        part.fxQuietSamples = 0;
        part.fxParkSamples = 0;
        for (int i = 0; i < n; ++i)
            guard (part, left[i], right[i]);
        return;
    }

    // A wake or a park check inside the sub-chunk happens on its own sample.
    float peaks[kSubChunk];
    const bool loud = inputPeaks (left, right, n, flags.wakeThreshold, peaks) || flags.forceWake;
    // Errs towards the per-sample path. With a hold of 1000, 990 quiet samples and n = 16, the
    // chain could turn quiet on the tenth sample and be woken by a later one.
    const bool mayWake =
        flags.holdSamples >= 0 && loud && (part.fxQuiet || part.fxQuietSamples + n >= flags.holdSamples);
    bool mayCheck = false;
    if (flags.parkLevel > 0.0f)
    {
        // The next multiple of 256 strictly above the count: 250 gives 256, and 256 gives 512.
        // From 250, a run of 6 or more samples reaches the check, which matters only if that
        // multiple also reaches the hold.
        const std::int64_t next = part.fxParkSamples / kParkCheckEvery * kParkCheckEvery + kParkCheckEvery;
        mayCheck = flags.holdSamples < kParkCheckEvery + 1 ||
                   (next >= flags.holdSamples && next - part.fxParkSamples <= (std::int64_t) n);
    }
    if (mayWake || mayCheck)
    {
        perSample (part, flags, left, right, n);
        return;
    }

    bool finite = true, scanned = false;
    // Each slot processes the whole run before the next begins, which gives the same signal as
    // going sample by sample because a slot depends only on the output of those before it. Slots
    // that are off have finished their ramps by now and can be skipped.
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        auto* const unit = flags.units[slot];
        if (unit == nullptr || ! flags.slotOn[slot])
            continue;
        if (unit->activeGlides != 0 || unit->fadeState != FxUnit::Idle)
        {
            for (int i = 0; i < n; ++i)
            {
                // Asked again for each sample, so a unit that stops being active partway lets the
                // rest through unchanged.
                if (! unit->isActive())
                    continue;
                const auto w = unit->process (left[i], right[i]);
                left[i] = w.left;
                right[i] = w.right;
            }
        }
        else if (unit->isActive())
        {
            unit->ran = true;
            unit->processSteady (left, right, n);
        }
        else
        {
            continue;
        }
        // Scanned after each unit, because a later one might hide a bad value and the flag must
        // still be raised. Only the last result describes the final samples, so it alone decides
        // about the guard.
        finite = allFiniteWide (left, right, n);
        scanned = true;
        if (! finite)
            part.nanFlags |= 1;
    }

    // Nothing changes the samples after the last unit's scan: it serves the guard too.
    countQuietRun (part, flags, peaks, left, right, n);
    if (! (scanned ? finite : allFiniteWide (left, right, n)))
        for (int i = 0; i < n; ++i)
            guard (part, left[i], right[i]);
}
} // namespace

void applyMasterFx (SynthPart& part, float& left, float& right, const BlockFxFlags& flags) noexcept
{
    sample (part, left, right, flags);
}

void processStretch (SynthPart& part, const BlockFxFlags& flags, float* left, float* right, int n) noexcept
{
    // The last piece takes the remainder, and a length of zero does nothing.
    for (int offset = 0; offset < n; offset += kSubChunk)
        subChunk (part, flags, left + offset, right + offset, std::min (kSubChunk, n - offset));
}

// Works backwards from the silent output level through the gains after the chain. With width,
// gains and the louder pan all at 1, the result is 1e-6 / 3.98, about 2.5e-7; doubling a gain
// halves it. Zero means that parking is not allowed, which is also the answer for unsteady gains,
// a negative hold or a gain product of zero.
float parkLevel (const BlockFxFlags& flags, float levelGain, float panLeft, float panRight) noexcept
{
    if (! flags.steady || flags.holdSamples < 0)
        return 0.0f;
    const float g =
        std::max (flags.width, 1.0f) * flags.outputGain * levelGain * std::max (panLeft, panRight) * kParkHeadroom;
    return g > 0.0f ? kSilentOutput / g : 0.0f;
}
} // namespace CQ7FxChain
