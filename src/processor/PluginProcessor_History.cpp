// Edit history: every user gesture on the edited part becomes one undo step.

#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"
#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"

namespace
{
// With no message manager at all this returns false, so an edit made then still counts as being on
// the right thread and is recorded.
bool offMessageThread()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager != nullptr && ! messageManager->isThisTheMessageThread();
}
} // namespace

PromptHistory::Entry CaldrixAudioProcessor::makeHistoryEntry (const juce::String& label) const
{
    return makeHistoryEntry (getEditedPart(), label);
}

PromptHistory::Entry CaldrixAudioProcessor::makeHistoryEntry (int part, const juce::String& label) const
{
    PromptHistory::Entry entry;
    entry.values = AIParameterSet::captureSoundFrom (*this, part, label).values;
    entry.label = label;
    entry.partName = getPartName (part);
    return entry;
}

void CaldrixAudioProcessor::pushHistoryEntry (PromptHistory::Entry entry)
{
    pushHistoryEntry (getEditedPart(), std::move (entry));
}

// Clearing the key ends a running merge, even when the part is invalid. endManualEditImpl
// therefore sets the key again after its own two pushes.
void CaldrixAudioProcessor::pushHistoryEntry (int part, PromptHistory::Entry entry)
{
    coalesceKey = {};
    if (CQ7PartIndex::isValid (part))
        histories[(size_t) part].push (std::move (entry));
}

void CaldrixAudioProcessor::renameCurrentHistoryEntry (int part, const juce::String& name)
{
    if (CQ7PartIndex::isValid (part))
        histories[(size_t) part].renameCurrent (name);
}

void CaldrixAudioProcessor::restoreHistoryEntry (const PromptHistory::Entry& entry)
{
    const int part = getEditedPart();

    // Kinds first: each slot takes its kind (and that kind's frame defaults) before its values.
    for (auto& kindId : CQ7IDs::fxSlotIds())
    {
        auto found = entry.values.find (kindId);
        if (found != entry.values.end())
            setPatchValue (part, kindId, found->second);
    }

    {
        // The kinds are written again here with the same values. syncFxKindFrames finds them
        // already synced and does not refill the frames, so restored frame values survive whatever
        // order the entry lists them in. One batch means one publish.
        PatchWriteBatch batch (*this, part);
        for (auto& [id, value] : entry.values)
            if (findPatchParameter (id) != nullptr)
                writeParam (part, id, value, WriteMode::OwnGesture);
    }
    // Ids without a patch parameter are host parameters, so each gets its own gesture once the
    // patch batch has closed.
    for (auto& [id, value] : entry.values)
        if (findPatchParameter (id) == nullptr)
            writeParam (part, id, value, WriteMode::OwnGesture);

    setPartName (part, entry.partName);
}

void CaldrixAudioProcessor::beginManualEdit()
{
    // Marks the sound as changed on whatever thread called, before the thread check. The snapshot
    // below belongs to the message thread alone.
    noteSoundChanged();
    if (offMessageThread())
        return;
    pendingSnapshot = makeHistoryEntry ("pre-edit");
    pendingSnapshotPart = getEditedPart();
}

void CaldrixAudioProcessor::endManualEdit()
{
    endManualEditImpl ({});
}

void CaldrixAudioProcessor::endManualEditImpl (const juce::String& key)
{
    if (offMessageThread() || ! pendingSnapshot.has_value())
        return;

    // The snapshot is used up before the part is compared, so switching the edited part in
    // mid-gesture discards it and cannot leave it for a later edit.
    auto snapshot = std::move (*pendingSnapshot);
    pendingSnapshot.reset();
    const int part = getEditedPart();
    if (part != pendingSnapshotPart || ! CQ7PartIndex::isValid (part))
        return;

    auto now = makeHistoryEntry ("edit");
    if (now.sameSoundAs (snapshot))
        return;

    auto& history = histories[(size_t) part];
    // The window slides with each merge. Edits with one key ending at 1000, 1400 and 1850 ms
    // become a single step, because the gaps are 400 and 450 ms, although the last is 850 ms after
    // the first.
    const double t = CQ7Clock::nowMsHiRes();
    const bool coalesces = key.isNotEmpty() && key == coalesceKey && part == coalescePart &&
                           t - coalesceTimeMs <= 500.0 && history.getCursor() >= 0 &&
                           history.getCursor() < history.size();
    if (coalesces)
    {
        // A true result ends the merge run, so the next edit with this key pushes a fresh before
        // and after pair.
        if (history.replaceCurrentOrCollapse (std::move (now)))
            coalesceKey = {};
        else
            coalesceTimeMs = t;
        return;
    }

    // Both sides of the edit are pushed, which gives undo the sound from before the gesture to
    // return to.
    pushHistoryEntry (std::move (snapshot));
    pushHistoryEntry (std::move (now));
    if (key.isNotEmpty())
    {
        coalesceKey = key;
        coalescePart = part;
        coalesceTimeMs = t;
    }
}

void CaldrixAudioProcessor::undo()
{
    moveHistoryCursor (-1);
}

void CaldrixAudioProcessor::redo()
{
    moveHistoryCursor (1);
}

void CaldrixAudioProcessor::moveHistoryCursor (int step)
{
    // A gesture still open would otherwise end by comparing its old snapshot with the restored
    // sound and record the undo itself as an edit. This happens even when the cursor cannot move.
    pendingSnapshot.reset();
    coalesceKey = {};
    const int part = getEditedPart();
    if (! CQ7PartIndex::isValid (part))
        return;
    auto& history = histories[(size_t) part];
    const int c = history.getCursor();
    // At cursor 0 an undo gives -1 and stops. On the last entry a redo gives size() and stops.
    const int target = c + step;
    if (c < 0 || target < 0 || target >= history.size())
        return;
    history.setCursor (target);
    restoreHistoryEntry (history.at (target));
}

void CaldrixAudioProcessor::clearAllHistories()
{
    for (auto& history : histories)
        history.clear();
    pendingSnapshot.reset();
    coalesceKey = {};
}

void CaldrixAudioProcessor::emptyPart (int part)
{
    if (! CQ7PartIndex::isValid (part))
        return;

    histories[(size_t) part].clear();
    if (pendingSnapshot.has_value() && pendingSnapshotPart == part)
        pendingSnapshot.reset();
    coalesceKey = {};

    if (auto* synthPart = getPart (part))
    {
        // This has to precede reconcileFxUnits, which treats every slot of an unassigned part as
        // kind 0 and so retires its units. The patch values themselves stay as they are.
        synthPart->assigned.exchange (false);
        synthPart->allNotesOffRequest.store (true);
    }
    reconcileFxUnits (part, false);
    setPartName (part, {});
}

bool CaldrixAudioProcessor::canUndo() const
{
    const int part = getEditedPart();
    return CQ7PartIndex::isValid (part) && histories[(size_t) part].canUndo();
}

bool CaldrixAudioProcessor::canRedo() const
{
    const int part = getEditedPart();
    return CQ7PartIndex::isValid (part) && histories[(size_t) part].canRedo();
}
