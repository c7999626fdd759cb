// Effect slots: what a generic slot value means, keeping a slot's generic values in line with its
// kind, and the slot lifecycle: units made, published, retired and freed on the message thread
// (or the host's thread in prepare, release and state restore), never on the audio thread.

#include "processor/PluginProcessor.h"

#include "dsp/fx/CQ7FxUnits.h"
#include "engine/PartIndex.h"
#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"

#include <algorithm>
#include <cstdio>
#include <new>

const CQ7Fx::Frame* CaldrixAudioProcessor::frameMeaningFor (int part, const juce::String& id) const
{
    auto* row = CQ7IDs::findRow (id);
    if (row == nullptr || row->family == nullptr || std::strcmp (row->family, "fxFrame") != 0)
        return nullptr;

    const int slot = row->index / CQ7Limits::kFramesPerSlot;
    const int k = row->index % CQ7Limits::kFramesPerSlot;
    const auto kind = CQ7Fx::kindFromValue (getPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) slot], 0.0f));
    return CQ7Fx::frameFor (kind, k);
}

void CaldrixAudioProcessor::syncFxKindFrames (int part)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    // One batch for every changed slot: a reconcile publishes once.
    PatchWriteBatch batch (*this, part);
    auto& synthPart = *engine.getPart (part);
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        const int kind = (int) CQ7Fx::kindFromValue (getPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) slot], 0.0f));
        if (kind == synthPart.fxSyncedKinds[slot])
            continue;
        scratchDirty.assign ((size_t) patchPrototype.count(), 0);
        fillSlotFrameDefaults (patchPrototype, slot, kind, {}, &scratchDirty);
        writeScratchIntoBatch (part);
        synthPart.fxSyncedKinds[slot] = kind;
    }
}

void CaldrixAudioProcessor::recordFxKinds (int part)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    const juce::ScopedLock lock (patchLock);
    auto& synthPart = *engine.getPart (part);
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
        synthPart.fxSyncedKinds[slot] =
            (int) CQ7Fx::kindFromValue (getPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) slot], 0.0f));
}

float CaldrixAudioProcessor::fxLiveReading (int part, int slot, int kind)
{
    if (! CQ7PartIndex::isValid (part) || ! CQ7PartIndex::isValidSlot (slot, CQ7Limits::kFxSlots))
        return FxUnit::kNothingToShow;

    // The lock keeps the unit alive while it is read; a busy lock means no figure this time.
    const juce::ScopedTryLock lock (patchLock);
    if (! lock.isLocked())
        return FxUnit::kNothingToShow;

    const auto* unit = engine.getPart (part)->fxOwnedUnits[slot].get();
    if (unit == nullptr || unit->kind() != kind)
        return FxUnit::kNothingToShow;
    return unit->liveReading();
}

void CaldrixAudioProcessor::setFxUnitFactoryForTests (FxUnitFactory factory)
{
    const juce::ScopedLock lock (patchLock);
    fxUnitFactory = factory ? std::move (factory) : FxUnitFactory (&CQ7Fx::makeUnit);
}

namespace
{
// One line on standard error, composed without the heap: memory has just run out.
void reportUnitFailure (int part, int slot, int kind) noexcept
{
    char line[200];
    std::snprintf (line, sizeof (line),
                   "CQ7 fx: out of memory making the %s unit of part %d, slot %d; the slot keeps its unit "
                   "until its kind changes or the host prepares again\n",
                   CQ7Choices::fxSlot[kind].toRawUTF8(), part + 1, slot + 1);
    std::fputs (line, stderr);
    std::fflush (stderr);
}
} // namespace

void CaldrixAudioProcessor::reconcileFxUnits (int part, bool force)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    const juce::ScopedLock lock (patchLock);
    syncFxKindFrames (part);

    // Without a rate no unit can be prepared: the request stays raised until prepareToPlay.
    const double rate = engine.getSampleRate();
    if (! (rate > 0.0))
        return;

    auto& synthPart = *engine.getPart (part);
    const bool rebuild = force || rate != synthPart.fxUnitsRate;
    synthPart.fxReconcileMask.store (0);
    const bool assigned = synthPart.assigned.load();
    const int blockSize = std::max (1, engine.getPreparedBlockSize());

    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        const int kind =
            assigned ? (int) CQ7Fx::kindFromValue (getPatchValue (part, CQ7IDs::fxSlotIds()[(size_t) slot], 0.0f)) : 0;
        auto& owned = synthPart.fxOwnedUnits[slot];
        // A kind that ran out of memory is tried again only once chosen anew, or at the next prepare.
        int& failed = synthPart.fxFailedKinds[slot];
        if (failed != kind)
            failed = 0;
        if (! rebuild && (owned != nullptr ? owned->kind() == kind : kind == 0))
            continue;
        if (failed != 0)
            continue;

        std::unique_ptr<FxUnit> unit;
        try
        {
            if (kind != 0)
                if ((unit = fxUnitFactory ((FxKind) kind)) != nullptr)
                    unit->prepare (rate, blockSize);
            // Room for the replaced unit before the new one is published: nothing can fail after.
            auto& retired = synthPart.retiredFxUnits;
            if (owned != nullptr && retired.size() == retired.capacity())
                retired.reserve (std::max<size_t> (CQ7Limits::kFxSlots, 2 * retired.capacity()));
        }
        catch (const std::bad_alloc&)
        {
            unit.reset();
            failed = kind;
            reportUnitFailure (part, slot, kind);
            continue;
        }

        synthPart.fxUnits[slot].store (unit.get(), std::memory_order_release);
        if (owned != nullptr)
            synthPart.retiredFxUnits.push_back ({ std::move (owned), engine.getProcessedBlocks() });
        owned = std::move (unit);
    }

    synthPart.fxUnitsRate = rate;
    sweepRetiredFxUnits();
}

void CaldrixAudioProcessor::sweepRetiredFxUnits()
{
    const juce::ScopedLock lock (patchLock);
    const auto done = engine.getProcessedBlocks();
    // Without a prepared, running host no block can reach a retired unit, unless one is still in
    // progress (a host may overlap a block with its release): then the two-block rule holds.
    const bool freeAll = (isSuspended() || ! prepared.load()) && blocksInProgress.load() == 0;

    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
    {
        auto& synthPart = *engine.getPart (n);
        auto& retired = synthPart.retiredFxUnits;
        if (retired.empty())
            continue;

        const auto mayFree = [&] (const SynthPart::RetiredFxUnit& record)
        {
            if (! freeAll && done < record.retiredAt + 2)
                return false;
            if (record.unit == nullptr)
                return true;
            for (const auto& outgoing : synthPart.fxOutgoingPublished)
                if (outgoing.load (std::memory_order_acquire) == record.unit.get())
                    return false;
            return true;
        };
        // Stable: the records kept stay in retirement order.
        retired.erase (std::remove_if (retired.begin(), retired.end(), mayFree), retired.end());
    }
}
