/*
 * Turns incoming MIDI controller numbers into parameter moves, through tables that setHost fills
 * once and that are only read afterwards, so the audio thread can index them without a lock. One
 * learnable index ties everything together: the controller map and the armed field hold it, or -1
 * for none. Arming picks an index, the next controller message claims it, and later messages from
 * that controller either store a sound value at once or leave a pending write. Those writes reach
 * the host and the patch only when flushPendingWrites runs on the message thread.
 */
#include "processor/MidiLearnManager.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"

#include <cmath>
#include <limits>

MidiLearnManager::MidiLearnManager()
{
    // Index 0 is a real learnable, so an unbound entry has to hold -1.
    for (auto& entry : controllerMap)
        entry.store (-1, std::memory_order_relaxed);
}

void MidiLearnManager::setHost (Host* host)
{
    if (configured || host == nullptr)
        return;

    owner = host;
    changeCounter = &host->changeCounter();
    partCount = CQ7Limits::kNumParts;

    // This loop and the next must push to every table for each learnable, since one index
    // addresses them all. Only values gets partCount cells per learnable, at index * partCount +
    // part: with 16 parts, index 3 and part 2 would be cell 50.
    for (auto* hosted : host->hostParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (hosted))
        {
            params.push_back (ranged);
            ids.push_back (ranged->getParameterID());
            values.insert (values.end(), (size_t) partCount, nullptr);
            hostValues.push_back (host->hostValueAddress (ranged->getParameterID()));
            ranges.push_back (ranged->getNormalisableRange());
            viaMessageThread.push_back (true);
        }

    const auto& kindIds = CQ7IDs::fxSlotIds();
    for (auto& row : CQ7IDs::kRows)
    {
        if (row.scope != CQ7IDs::Patch)
            continue;
        auto* parameter = host->findPatchParameter (row.id);
        std::vector<std::atomic<float>*> addresses;
        for (int part = 0; part < partCount; ++part)
            addresses.push_back (host->patchValueAddress (part, row.id));
        // One part without an address drops the sound parameter for all parts, so handleController
        // can use the cell of a directly written one without a null test.
        if (parameter == nullptr || std::find (addresses.begin(), addresses.end(), nullptr) != addresses.end())
            continue;

        params.push_back (parameter);
        ids.push_back (row.id);
        values.insert (values.end(), addresses.begin(), addresses.end());
        hostValues.push_back (nullptr);
        ranges.push_back (parameter->getNormalisableRange());
        viaMessageThread.push_back (std::find (kindIds.begin(), kindIds.end(), juce::String (row.id)) != kindIds.end());
    }

    // Allocated once both loops are done, one slot per learnable; the slots hold atomics, which
    // cannot be moved, so this array could not grow later.
    pending.reset (new PendingWrite[ids.size()]);
    targetPart.store (juce::jlimit (0, partCount - 1, host->editedPart()), std::memory_order_relaxed);
    configured = true;
}

int MidiLearnManager::indexOf (const juce::String& id) const
{
    for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id)
            return (int) i;
    return -1;
}

void MidiLearnManager::arm (const juce::String& id)
{
    // An unknown id gives -1, which ends a learn in progress just as cancel does.
    armed.store (indexOf (id), std::memory_order_relaxed);
}

void MidiLearnManager::cancel()
{
    armed.store (-1, std::memory_order_relaxed);
}

void MidiLearnManager::clear (const juce::String& id)
{
    const int index = indexOf (id);
    if (index < 0)
        return;
    for (auto& entry : controllerMap)
    {
        // Set again on each pass, because a failed exchange overwrites expected with the entry it
        // found. An entry that has meanwhile gone to another parameter keeps its new binding.
        int expected = index;
        entry.compare_exchange_strong (expected, -1, std::memory_order_relaxed);
    }
}

int MidiLearnManager::boundController (const juce::String& id) const
{
    const int index = indexOf (id);
    if (index < 0)
        return -1;
    // bind can leave several controllers on one parameter; the lowest number is then the one
    // reported.
    for (int cc = 0; cc < kControllers; ++cc)
        if (controllerMap[(size_t) cc].load (std::memory_order_relaxed) == index)
            return cc;
    return -1;
}

juce::String MidiLearnManager::armedId() const
{
    // Loaded once, so the index that was checked is the index used even if the audio thread
    // completes the learn in between.
    const int index = armed.load (std::memory_order_relaxed);
    return validIndex (index) ? ids[(size_t) index] : juce::String();
}

void MidiLearnManager::setTargetPart (int part)
{
    // An out-of-range part (a user-interface sentinel) keeps the current target.
    if (! CQ7PartIndex::isValid (part))
        return;
    // Until setHost has run, partCount is 1 and part 3 becomes min (0, 3) = 0; setHost then takes
    // the host's edited part.
    targetPart.store (std::min (std::max (partCount, 1) - 1, part), std::memory_order_relaxed);
}

bool MidiLearnManager::isBound (int controller) const noexcept
{
    return controller >= 0 && controller < kControllers &&
           validIndex (controllerMap[(size_t) controller].load (std::memory_order_relaxed));
}

int MidiLearnManager::controllerEntry (int controller) const noexcept
{
    return controller >= 0 && controller < kControllers
               ? controllerMap[(size_t) controller].load (std::memory_order_relaxed)
               : -1;
}

void MidiLearnManager::unbindAll() noexcept
{
    for (auto& entry : controllerMap)
        entry.store (-1, std::memory_order_relaxed);
}

void MidiLearnManager::bind (int controller, const juce::String& id)
{
    const int index = indexOf (id);
    // An unknown id or a number out of range leaves the map as it was. Unlike a learn, this does
    // not take the parameter away from other controllers.
    if (controller >= 0 && controller < kControllers && index >= 0)
        controllerMap[(size_t) controller].store (index, std::memory_order_relaxed);
}

bool MidiLearnManager::wantsController (int controller) const noexcept
{
    // While a parameter is armed the answer is true for unbound controllers too, as one of them
    // may be the one to learn.
    return isBound (controller) || validIndex (armed.load (std::memory_order_relaxed));
}

void MidiLearnManager::handleController (int controller, float value) noexcept
{
    if (controller < 0 || controller >= kControllers)
        return;

    const int learning = armed.load (std::memory_order_relaxed);
    if (learning != -1)
    {
        // The parameter leaves the controllers it had before, so a learn ends with one controller
        // driving it.
        for (auto& entry : controllerMap)
        {
            int expected = learning;
            entry.compare_exchange_strong (expected, -1, std::memory_order_relaxed);
        }
        controllerMap[(size_t) controller].store (learning, std::memory_order_relaxed);
        armed.store (-1, std::memory_order_relaxed);
        // The message that completes a learn moves nothing; the parameter follows from the next
        // one.
        return;
    }

    const int index = controllerMap[(size_t) controller].load (std::memory_order_relaxed);
    if (! validIndex (index))
        return;

    // The fraction is dropped before scaling: 64.9 becomes 64, and 64 / 127 is about 0.504. Values
    // outside 0 to 127 end at the limits, and a non-finite one counts as 0.
    const float steps = std::isfinite (value) ? std::trunc (value) : 0.0f;
    const float normalised = juce::jlimit (0.0f, 1.0f, steps / 127.0f);
    const int part = targetPart.load (std::memory_order_relaxed);
    auto* address = values[(size_t) (index * partCount + part)];

    // Host parameters and kind switches go through the message thread: gestures belong there,
    // and a kind switch must bring its slot's frames along. A host value is live at once, as a
    // quick control's is, so an offline bounce hears the move where it is in the song.
    if (viaMessageThread[(size_t) index])
    {
        if (auto* live = hostValues[(size_t) index])
        {
            const auto& range = ranges[(size_t) index];
            live->store (range.snapToLegalValue (range.convertFrom0to1 (normalised)), std::memory_order_relaxed);
        }
        // Several moves between two flushes share this slot, so only the last is passed on. due is
        // stored last, with release order, so that a flush which sees it set also sees the value
        // and part stored before it.
        auto& write = pending[(size_t) index];
        write.value.store (address == nullptr ? normalised
                                              : ranges[(size_t) index].snapToLegalValue (
                                                    ranges[(size_t) index].convertFrom0to1 (normalised)),
                           std::memory_order_relaxed);
        write.part.store (part, std::memory_order_relaxed);
        write.due.store (true, std::memory_order_release);
        return;
    }

    const auto& range = ranges[(size_t) index];
    const float plain = range.snapToLegalValue (range.convertFrom0to1 (normalised));
    // Called before the exchange, and even if the value turns out to be unchanged; only a real
    // change goes on to the counter and noteSoundChanged below.
    if (owner != nullptr)
        owner->learnedValueStored (part, address, plain);

    const float old = address->exchange (plain, std::memory_order_relaxed);
    if (old != plain)
    {
        if (changeCounter != nullptr)
            changeCounter->fetch_add (1);
        if (owner != nullptr)
            owner->noteSoundChanged();
    }
}

void MidiLearnManager::flushPendingWrites()
{
    if (! configured)
        return;

    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto& write = pending[i];
        // due is cleared before the value is read, so a move that lands later sets it again and
        // waits for the next flush; at worst the same value is sent twice.
        if (! write.due.exchange (false, std::memory_order_acquire))
            continue;

        const float v = write.value.load (std::memory_order_relaxed);
        // The first part's cell tells the two kinds apart: null for a host parameter, an address
        // for a sound parameter.
        if (values[i * (size_t) partCount] == nullptr)
        {
            // The live value already holds the move, so the tree would see no change in the set
            // below and keep a stale copy for the saved state: a value one step off makes it count.
            if (auto* live = hostValues[i])
            {
                const auto& range = ranges[i];
                const float plain = range.snapToLegalValue (range.convertFrom0to1 (v));
                if (live->load (std::memory_order_relaxed) == plain)
                    live->store (std::nextafter (plain, std::numeric_limits<float>::infinity()),
                                 std::memory_order_relaxed);
            }
            params[i]->beginChangeGesture();
            params[i]->setValueNotifyingHost (v);
            params[i]->endChangeGesture();
        }
        else
        {
            // The value already held: a publish would count as a change the editor must redraw.
            const int part = write.part.load (std::memory_order_relaxed);
            // v is also the fallback, so if the fallback comes back it counts as already held and
            // nothing is written.
            if (owner->patchValue (part, ids[i], v) == v)
                continue;
            owner->writePatchValue (part, ids[i], v);
            owner->noteSoundChanged();
        }
    }
}
