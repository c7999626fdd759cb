// Applying a whole sound to a part (the edited one unless named): the one path of AI results, preset
// loads and the first-run sound.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"

bool CaldrixAudioProcessor::applyAISound (const AIParameterSet& sound, bool replace)
{
    // Read once: a part switch in the middle must not split one sound over two parts.
    return applyAISound (sound, replace, getEditedPart());
}

bool CaldrixAudioProcessor::applyAISound (const AIParameterSet& sound, bool replace, int part)
{
    AIParameterSet kept;
    kept.suggestedName = sound.suggestedName;
    for (auto& [id, value] : sound.values)
        if (findPatchParameter (id) != nullptr)
            kept.values[id] = value;

    if (kept.values.empty() || ! CQ7PartIndex::isValid (part))
        return false;

    startupSoundState.store (startupChanged);
    pendingSnapshot.reset();
    if (replace)
        applyReplace (part, kept);
    else
        applyRefine (part, kept);
    return true;
}

void CaldrixAudioProcessor::requestSwitchFade (int part)
{
    const juce::ScopedLock lock (patchLock);
    auto& synthPart = *engine.getPart (part);
    synthPart.switchGeneration.store (synthPart.handoff.getPublishedGeneration() + 1);

    // Only where a click could be heard: a sounding part while blocks arrive in real time.
    if (synthPart.switchPending() || ! isAudioRunning() || isNonRealtime() || ! synthPart.assigned.load() ||
        ! synthPart.audible.load())
        return;
    auto request = synthPart.switchRequest.load() + 1;
    if (request == 0)
        request = 1;
    synthPart.switchRequest.store (request);
}

void CaldrixAudioProcessor::applyReplace (int part, const AIParameterSet& kept)
{
    const juce::ScopedLock lock (patchLock);
    requestSwitchFade (part);
    pushHistoryEntry (part, makeHistoryEntry (part, "pre-preset"));
    parameterRamp.cancel();

    // The whole sound is staged first: what the set does not name takes its default, and the
    // frames of each slot the defaults of the slot's new kind.
    std::set<juce::String> touched;
    for (auto& [id, value] : kept.values)
    {
        touched.insert (id);
        const int position = patchPrototype.indexOf (id);
        if (position >= 0)
            patchPrototype[position].store (snapPatchValue (id, value), std::memory_order_relaxed);
    }
    fillPatchDefaults (patchPrototype, touched, nullptr);

    PromptHistory::Entry named;
    named.label = kept.suggestedName;
    named.partName = getPartName (part);
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
        {
            const int position = patchPrototype.indexOf (row.id);
            named.values[row.id] = position >= 0 ? patchPrototype[position].load (std::memory_order_relaxed) : 0.0f;
        }
    pushHistoryEntry (part, std::move (named));

    // One publish for all of it, with the slots' kinds recorded first so that no reconcile lays
    // frame defaults over the sound's own frame values.
    {
        PatchWriteBatch batch (*this, part);
        for (int position = 0; position < patchPrototype.count(); ++position)
            writeIntoBatch (part, position, patchPrototype[position].load (std::memory_order_relaxed));

        recordFxKinds (part); // reads this batch's values: the writer sees its own writes
    }
    reconcileFxUnits (part, false);

    engine.getPart (part)->assigned.exchange (true);
    reconcileFxUnits (part, false);
}

void CaldrixAudioProcessor::applyRefine (int part, const AIParameterSet& kept)
{
    pushHistoryEntry (part, makeHistoryEntry (part, "pre-preset"));

    // Kinds first: a changed kind lays its frame defaults, and the named frame values land on them.
    for (auto& kindId : CQ7IDs::fxSlotIds())
        if (auto found = kept.values.find (kindId); found != kept.values.end())
            setPatchValue (part, kindId, found->second);

    auto named = makeHistoryEntry (part, kept.suggestedName);
    for (auto& [id, value] : kept.values)
        named.values[id] = snapPatchValue (id, value);
    pushHistoryEntry (part, std::move (named));

    {
        const juce::ScopedLock lock (patchLock);
        parameterRamp.start (part, kept.values);
    }

    engine.getPart (part)->assigned.exchange (true);
    reconcileFxUnits (part, false);
}
