// Effect slots: what a generic slot value means, and keeping a slot's generic values in line
// with its kind.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"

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

// Effect units are not built yet: bringing the generic values in line with the kinds is all a
// reconcile does so far.
void CaldrixAudioProcessor::reconcileFxUnits (int part, bool)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    const juce::ScopedLock lock (patchLock);
    engine.getPart (part)->fxReconcileMask.store (0);
    syncFxKindFrames (part);
}
