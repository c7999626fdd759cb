// Patch store: write batches, the hand-off to the audio thread, patch writes and defaults, and
// the start-up sound state.

#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"
#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"
#include "params/PluginProcessor_ParamLayout.h"

#include <cmath>

namespace
{
bool isKindSwitch (const juce::String& id)
{
    const auto& ids = CQ7IDs::fxSlotIds();
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

//==============================================================================
CaldrixAudioProcessor::PatchWriteBatch::PatchWriteBatch (CaldrixAudioProcessor& owner, int partIndex)
    : processor (owner), part (partIndex), lock (owner.patchLock)
{
    // The lock is taken in the initialiser list, before this call, and released after the
    // destructor's body. Opening, writing and publishing a batch thus all happen under patchLock.
    processor.beginPatchEdit (part);
}

CaldrixAudioProcessor::PatchWriteBatch::~PatchWriteBatch()
{
    processor.endPatchEdit (part);
}

// Batches nest by depth, and only the outermost one opens the hand-off and fetches its buffers.
// Inner batches write into the same buffers.
void CaldrixAudioProcessor::beginPatchEdit (int part)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    auto& record = patchBatches[(size_t) part];
    if (record.depth.load() == 0)
    {
        auto& handoff = engine.getPart (part)->handoff;
        handoff.beginOutermost();
        record.values = handoff.writeValues();
        record.dirty = handoff.writeDirty();
        record.wrote = false;
        // The thread id lets getPatchValueAt show unpublished writes to the writer alone.
        record.writer.store (juce::Thread::getCurrentThreadId());
    }
    record.depth.fetch_add (1);
}

void CaldrixAudioProcessor::endPatchEdit (int part)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    auto& record = patchBatches[(size_t) part];
    const int depth = record.depth.load();
    // When setPatchValue changes a kind, its batch has depth 1 and the one in syncFxKindFrames
    // makes it 2. The inner end only goes back to 1, so kind and frame defaults leave in one
    // publish.
    if (depth > 1)
    {
        record.depth.fetch_sub (1);
        return;
    }
    if (depth != 1)
        return;

    const bool wrote = record.wrote;
    record.wrote = false;
    // This runs while the buffers are still open, so it works on the batch's own values before
    // they are published. It is skipped while a sound switch is pending.
    if (wrote && ! engine.getPart (part)->switchPending())
        syncQuickControlsFromFace (part, record.values, record.dirty);

    // The record is closed before publishing. From here writeIntoBatch ignores writes and
    // getPatchValueAt stops looking at these buffers.
    record.depth.store (0);
    record.writer.store (nullptr);
    record.values = nullptr;
    record.dirty = nullptr;

    // A batch that wrote nothing abandons its buffer: no publish, no generation, no counter.
    if (wrote)
        publishPatchFace (part);
}

// Outside an open batch the buffer pointer is null and the write is dropped silently, as is a
// position out of range. The value is stored as given, so callers snap it first.
void CaldrixAudioProcessor::writeIntoBatch (int part, int position, float value) noexcept
{
    auto& record = patchBatches[(size_t) part];
    if (record.values == nullptr || position < 0 || position >= engine.getPart (part)->handoff.count())
        return;
    record.values[position].store (value, std::memory_order_relaxed);
    record.dirty[position].store (1, std::memory_order_relaxed);
    record.wrote = true;
}

bool CaldrixAudioProcessor::isAudioRunning() const noexcept
{
    // A last time of 0 counts as no block yet.
    const auto last = engine.getLastBlockMs();
    if (! prepared.load() || isSuspended() || last == 0)
        return false;

    const double rate = engine.getSampleRate();
    const int block = engine.getPreparedBlockSize();
    // The window is four block lengths or callback intervals, whichever is longer, kept within 250
    // to 2000 ms. A 512-sample block at 48 kHz lasts 10.7 ms, so four make 43 ms and the window
    // becomes 250. At 44.1 kHz, 8192 samples last 186 ms and give about 743.
    const double blockMs = (rate > 0.0 && block > 0) ? block * 1000.0 / rate : 0.0;
    const double window =
        juce::jlimit (250.0, 2000.0, 4.0 * std::max (blockMs, (double) engine.getCallbackIntervalMs()));
    // Taking the difference as an unsigned 32-bit number keeps the elapsed time right when the
    // millisecond clock wraps round.
    return (double) (std::uint32_t) (CQ7Clock::nowMs() - last) <= window;
}

void CaldrixAudioProcessor::publishPatchFace (int part)
{
    auto& synthPart = *engine.getPart (part);
    // Stored ahead of publish(), as one more than the last published generation, so it is already
    // in place when the new values become visible.
    synthPart.switchGeneration.store (synthPart.handoff.getPublishedGeneration() + 1);
    synthPart.handoff.publish();
    changeCounter.fetch_add (1);

    // Nobody renders: apply here, or the patch would wait for a block that does not come.
    if (! isAudioRunning())
        synthPart.applyPatchNow();
}

// Applies on the calling thread without asking whether audio is running. prepareToPlay and
// releaseResources clear the prepared flag before they call it.
void CaldrixAudioProcessor::flushPendingPatch (int part)
{
    if (CQ7PartIndex::isValid (part))
        engine.getPart (part)->applyPatchNow();
}

float CaldrixAudioProcessor::getPatchValue (int part, const juce::String& id, float fallback) const
{
    if (! CQ7PartIndex::isValid (part))
        return fallback;
    return getPatchValueAt (part, engine.getPart (part)->patch.indexOf (id), fallback);
}

int CaldrixAudioProcessor::patchIndexOf (const juce::String& id) const
{
    return patchPrototype.indexOf (id);
}

// Looks for the newest value first: the calling thread's open batch, then a published patch still
// waiting to be applied, then the live patch. The fallback is returned only for an invalid part or
// position, not for a value that was never written.
float CaldrixAudioProcessor::getPatchValueAt (int part, int position, float fallback) const
{
    if (! CQ7PartIndex::isValid (part))
        return fallback;

    const auto& synthPart = *engine.getPart (part);
    if (position < 0 || position >= synthPart.handoff.count())
        return fallback;

    // The writer sees its own unpublished writes; only the writing thread touches its buffers.
    const auto& record = patchBatches[(size_t) part];
    // A position the batch has not marked dirty falls through to the later sources, because its
    // buffer slot holds nothing written by this batch.
    if (record.depth.load() > 0 && record.writer.load() == juce::Thread::getCurrentThreadId() &&
        record.values != nullptr && record.dirty[position].load (std::memory_order_relaxed) != 0)
        return record.values[position].load (std::memory_order_relaxed);

    float pending = 0.0f;
    if (synthPart.handoff.pendingValue (position, pending))
        return pending;

    return synthPart.patch[position].load (std::memory_order_relaxed);
}

//==============================================================================
bool CaldrixAudioProcessor::setPatchValue (int part, const juce::String& id, float plain)
{
    if (! CQ7PartIndex::isValid (part) || findPatchParameter (id) == nullptr)
        return false;
    const int position = engine.getPart (part)->patch.indexOf (id);
    if (position < 0)
        return false;

    const bool kindSwitch = isKindSwitch (id);
    {
        // The kind and the frame defaults that follow from it share this batch, so the audio side
        // does not receive a new kind with the old kind's frame values.
        PatchWriteBatch batch (*this, part);
        writeIntoBatch (part, position, snapPatchValue (id, plain));
        if (kindSwitch)
            syncFxKindFrames (part);
    }
    if (kindSwitch)
        reconcileFxUnits (part, false);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // A depth above 0 here means a caller's batch is still open and its values are unpublished, so
    // the host is not told yet. Other threads leave the flush undone.
    if (patchBatches[(size_t) part].depth.load() == 0 && messageManager != nullptr &&
        messageManager->isThisTheMessageThread())
        flushQuickControlHost();
    return true;
}

float CaldrixAudioProcessor::snapPatchValue (const juce::String& id, float plain)
{
    auto* parameter = findPatchParameter (id);
    if (parameter == nullptr)
        return plain;

    const auto& range = parameter->getNormalisableRange();
    // Finite input is clamped to the range, so 14 in a range of 0 to 10 is treated as 10. NaN and
    // both infinities take the default, not the nearest end.
    const float normalised = std::isfinite (plain) ? range.convertTo0to1 (juce::jlimit (range.start, range.end, plain))
                                                   : parameter->getDefaultValue();
    return CQ7Layout::settledValue (*parameter, normalised);
}

void CaldrixAudioProcessor::fillPatchDefaults (PatchState& state, const std::set<juce::String>& keep,
                                               std::vector<std::uint8_t>* dirty)
{
    auto mark = [dirty] (int position)
    {
        if (dirty != nullptr && position < (int) dirty->size())
            (*dirty)[(size_t) position] = 1;
    };

    // Ids in keep are neither written nor marked, so a later copy by the marks leaves them alone.
    for (auto& [id, parameter] : patchParameterById)
    {
        if (keep.count (id) > 0 || parameter == nullptr)
            continue;
        const int position = state.indexOf (id);
        if (position < 0)
            continue;
        state[position].store (CQ7Layout::settledValue (*parameter, parameter->getDefaultValue()),
                               std::memory_order_relaxed);
        mark (position);
    }

    // Frames come second because their defaults depend on the slot's kind. The kind is read back
    // from the state, so a kept kind must already hold its right value there.
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        const int position = state.indexOf (CQ7IDs::fxSlotIds()[(size_t) slot]);
        const float kindValue = position >= 0 ? state[position].load (std::memory_order_relaxed) : 0.0f;
        fillSlotFrameDefaults (state, slot, (int) CQ7Fx::kindFromValue (kindValue), keep, dirty);
    }
}

void CaldrixAudioProcessor::fillSlotFrameDefaults (PatchState& state, int slot, int kind,
                                                   const std::set<juce::String>& keep, std::vector<std::uint8_t>* dirty)
{
    if (! CQ7PartIndex::isValidSlot (slot, CQ7Limits::kFxSlots))
        return;

    for (int k = 0; k < CQ7Limits::kFramesPerSlot; ++k)
    {
        // Frame ids lie slot after slot: with 8 frames to a slot, frame 3 of slot 2 would be index
        // 19. frameMeaningFor undoes this by division and remainder.
        const auto& id = CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + k)];
        const int position = state.indexOf (id);
        if (position < 0 || keep.count (id) > 0)
            continue;

        // The shared templates are never written: the pure quantiser gives their default.
        auto* frame = CQ7Fx::frameFor (juce::jlimit (0, CQ7Limits::kFxKinds - 1, kind), k);
        // A frame the kind does not use gets 0, so no value of the previous kind stays behind in
        // it.
        state[position].store (frame != nullptr ? CQ7Fx::normalisedDefault (*frame) : 0.0f, std::memory_order_relaxed);
        if (dirty != nullptr && position < (int) dirty->size())
            (*dirty)[(size_t) position] = 1;
    }
}

// Copies just the marked positions, since the others in the prototype may be left from an earlier
// use, perhaps for another part. The caller needs an open batch on this part, whose lock also
// guards the shared scratch data from filling to copying.
void CaldrixAudioProcessor::writeScratchIntoBatch (int part)
{
    for (int position = 0; position < (int) scratchDirty.size(); ++position)
        if (scratchDirty[(size_t) position] != 0)
            writeIntoBatch (part, position, patchPrototype[position].load (std::memory_order_relaxed));
}

void CaldrixAudioProcessor::resetPatchToDefaults (int part, const std::set<juce::String>& keep)
{
    if (! CQ7PartIndex::isValid (part))
        return;
    {
        PatchWriteBatch batch (*this, part);
        // Kept values are first copied into the prototype, so that a kept kind selects the right
        // frame defaults. They stay unmarked and are not written back to the part.
        for (auto& id : keep)
        {
            const int position = patchPrototype.indexOf (id);
            if (position >= 0)
                patchPrototype[position].store (getPatchValue (part, id), std::memory_order_relaxed);
        }
        scratchDirty.assign ((size_t) patchPrototype.count(), 0);
        fillPatchDefaults (patchPrototype, keep, &scratchDirty);
        writeScratchIntoBatch (part);
    }
    // Runs after the batch, so the effect units are matched to the kinds the reset has left.
    reconcileFxUnits (part, false);
}

void CaldrixAudioProcessor::writeParam (int part, const juce::String& id, float plain, WriteMode mode)
{
    // Patch values take the batch path whatever the mode, since gestures concern host parameters
    // only.
    if (findPatchParameter (id) != nullptr)
    {
        setPatchValue (part, id, plain);
        return;
    }

    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const float normalised = range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
    // Here the caller has already opened the gesture, and beginning another would nest two on one
    // parameter. Otherwise the single write is bracketed below as a complete gesture.
    if (mode == WriteMode::InGesture)
    {
        parameter->setValueNotifyingHost (normalised);
        return;
    }
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (normalised);
    parameter->endChangeGesture();
}

//==============================================================================
CaldrixAudioProcessor::ParamRevisionListener::ParamRevisionListener (CaldrixAudioProcessor& owner,
                                                                     std::atomic<int>& counter)
    : processor (owner), changes (counter)
{}

// Runs on whatever thread changed the parameter (the audio thread too): an increment and at most
// one compare-and-swap.
void CaldrixAudioProcessor::ParamRevisionListener::parameterValueChanged (int parameterIndex, float newValue)
{
    // Counted before the early returns, so every callback raises the revision, even one that
    // leaves the start-up state alone.
    changes.fetch_add (1);
    // Relies on the order of the states: a value above startupRejected is already settled, and the
    // lookup below can be skipped.
    if (processor.startupSoundState.load() > startupRejected)
        return;

    const auto& hosted = processor.getParameters();
    if (parameterIndex < 0 || parameterIndex >= hosted.size())
        return;
    // A host that merely sends the default does not count as a change of sound.
    if (newValue == hosted.getUnchecked (parameterIndex)->getDefaultValue())
        return;
    processor.noteSoundChanged();
}

void CaldrixAudioProcessor::noteSoundChanged() noexcept
{
    int state = startupSoundState.load();
    // A failed exchange reloads the state, so the loop retries a spurious failure and stops once
    // another thread has moved it past none or rejected.
    while (state == startupNone || state == startupRejected)
        if (startupSoundState.compare_exchange_weak (state, startupChanged))
            return;
}

void CaldrixAudioProcessor::noteStateRejected() noexcept
{
    // Only the untouched state becomes rejected, so a change noted earlier is not overwritten.
    // noteSoundChanged can still turn rejected into changed afterwards.
    int expected = startupNone;
    startupSoundState.compare_exchange_strong (expected, startupRejected);
}

void CaldrixAudioProcessor::setStartupSoundStateForTests (int state) noexcept
{
    startupSoundState.store (state);
}
