// The plug-in state: the host saves and restores the whole instance through these two calls.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"
#include "presets/CQ7StateMigration.h"
#include "processor/StateReader.h"

#include <cmath>
#include <cstdio>

void CaldrixAudioProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    // The host values: every host parameter once, in host order, from the values the engine
    // reads. Nothing else of the tree is written, whatever a host or an older state put there.
    auto xml = std::make_unique<juce::XmlElement> (parameters.state.getType());
    for (auto* id : CQ7StateReader::hostIds())
    {
        auto* raw = parameters.getRawParameterValue (id);
        auto* parameter = parameters.getParameter (id);
        if (raw == nullptr || parameter == nullptr)
            continue;
        const float value = raw->load();
        auto* entry = xml->createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", std::isfinite (value)
                                          ? (double) value
                                          : (double) parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }

    xml->setAttribute ("stateVersion", CQ7StateReader::kStateVersion);
    xml->setAttribute ("maxVoices", getMaxVoices());

    auto* learn = xml->createNewChildElement ("MidiLearn");
    for (int cc = 0; cc < MidiLearnManager::kControllers; ++cc)
    {
        const int index = midiLearn.controllerEntry (cc);
        if (index < 0 || index >= midiLearn.learnableCount())
            continue;
        auto* binding = learn->createNewChildElement ("Binding");
        binding->setAttribute ("cc", cc);
        binding->setAttribute ("param", midiLearn.learnableId (index));
    }

    const int edited = getEditedPart();
    if (CQ7PartIndex::isValid (edited))
    {
        if (auto prompt = getLastPrompt (edited); prompt.isNotEmpty())
            xml->setAttribute ("lastPrompt", prompt);
        if (auto name = getPartName (edited); name.isNotEmpty())
            xml->setAttribute ("presetName", name);
    }

    const auto& ids = CQ7StateReader::patchIds();
    {
        const juce::ScopedLock lock (patchLock);
        auto* partsXml = xml->createNewChildElement ("parts");
        partsXml->setAttribute ("edited", edited);

        for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        {
            auto& synthPart = *engine.getPart (p);
            auto* partXml = partsXml->createNewChildElement ("part");
            partXml->setAttribute ("index", p);
            partXml->setAttribute ("assigned", synthPart.assigned.load() ? 1 : 0);
            if (auto prompt = getLastPrompt (p); prompt.isNotEmpty())
                partXml->setAttribute ("lastPrompt", prompt);
            if (auto name = getPartName (p); name.isNotEmpty())
                partXml->setAttribute ("presetName", name);

            // One consistent snapshot: repeat while another thread publishes into the part.
            std::vector<float> snapshot ((size_t) synthPart.patch.count());
            for (int pass = 0; pass < 100; ++pass)
            {
                const auto before = synthPart.handoff.getPublishedGeneration();
                for (auto& [id, position] : synthPart.patch.getIndex())
                    snapshot[(size_t) position] = getPatchValue (p, id, 0.0f);
                if (synthPart.handoff.getPublishedGeneration() == before)
                    break;
            }

            for (auto* id : ids)
            {
                const int position = synthPart.patch.indexOf (id);
                const float value =
                    position >= 0 && position < (int) snapshot.size() ? snapshot[(size_t) position] : 0.0f;
                partXml->setAttribute (id, (double) value);
            }
        }
    }

    // Quick-control assignments, so a reopened song drives the same sound parameters. Read through
    // the published target, not the target's ID text: that string belongs to the message thread,
    // and a host may save from any thread.
    juce::XmlElement* qcXml = nullptr;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
        {
            const auto& control = quickControls[(size_t) p][(size_t) slot];
            auto* target = control.target.load();
            if (target == nullptr || ! control.active.load() || target->index < 0 || target->index >= (int) ids.size())
                continue;
            if (qcXml == nullptr)
                qcXml = xml->createNewChildElement ("QuickControls");
            auto* entry = qcXml->createNewChildElement ("QC");
            entry->setAttribute ("part", p);
            entry->setAttribute ("slot", slot);
            entry->setAttribute ("target", ids[(size_t) target->index]);
        }

    copyXmlToBinary (*xml, dest);
}

// Everything is read and judged first (CQ7StateReader); only a state that passed is applied, so a
// rejected one changes nothing but the start-up state and the one line on standard error.
void CaldrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock startup (startupLock);

    auto read = CQ7StateReader::read (data, sizeInBytes);
    if (read.contents == nullptr)
    {
        const auto line = CQ7StateMigration::rejectionLine ("state", read.reason) + "\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        noteStateRejected();
        return;
    }
    const auto& contents = *read.contents;

    restoreHostValues (contents);

    if (CQ7PartIndex::isValid (contents.editedPart) && contents.editedPart != getEditedPart())
        setEditedPart (contents.editedPart);

    restoreParts (contents);

    startupSoundState.store (startupRestored);
    changeCounter.fetch_add (1);
    engine.setMaxVoices (contents.maxVoices);

    midiLearn.unbindAll();
    for (int cc = 0; cc < (int) contents.bindings.size(); ++cc)
        if (contents.bindings[(size_t) cc].isNotEmpty())
            midiLearn.bind (cc, contents.bindings[(size_t) cc]);

    promptRevision.fetch_add (1);
    if (contents.hasQuickControls)
        restoreQuickControls (contents);

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        clearAllHistories();
    }
    else
    {
        juce::WeakReference<CaldrixAudioProcessor> weakThis (this);
        juce::MessageManager::callAsync (
            [weakThis]
            {
                if (auto* processor = weakThis.get())
                    processor->clearAllHistories();
            });
    }
}

// The host values go through the tree as the framework restores them, but from a tree of our own
// making: each host parameter once. A parameter the state does not list keeps its value, one listed
// without a value takes its default (as the framework reads it), and one whose value is not a
// number keeps its value.
void CaldrixAudioProcessor::restoreHostValues (const CQ7StateReader::Contents& contents)
{
    juce::ValueTree tree (parameters.state.getType());
    const auto& ids = CQ7StateReader::hostIds();
    for (size_t h = 0; h < ids.size(); ++h)
    {
        auto* parameter = parameters.getParameter (ids[h]);
        auto* raw = parameters.getRawParameterValue (ids[h]);
        if (parameter == nullptr || raw == nullptr)
            continue;
        const auto& stored = contents.host[h];
        float value = raw->load();
        if (stored.listed && ! stored.hasValue)
            value = parameter->convertFrom0to1 (parameter->getDefaultValue());
        else if (stored.listed && stored.finite)
            value = stored.value;

        juce::ValueTree entry ("PARAM");
        entry.setProperty ("id", juce::String (ids[h]), nullptr);
        entry.setProperty ("value", value, nullptr);
        tree.appendChild (entry, nullptr);
    }
    parameters.replaceState (tree);
}

void CaldrixAudioProcessor::restoreParts (const CQ7StateReader::Contents& contents)
{
    const auto& ids = CQ7StateReader::patchIds();
    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
    {
        const auto& stored = contents.parts[(size_t) i];
        {
            const juce::ScopedLock lock (promptLock);
            lastPrompts[(size_t) i] = stored.lastPrompt;
        }
        setPartName (i, stored.presetName);

        if (stored.present)
        {
            // One publish per part; kinds come before their generic values in row order, so every
            // slot switches kind (taking its frame defaults) before the stored values land.
            PatchWriteBatch batch (*this, i);
            resetPatchToDefaults (i, {});
            for (size_t k = 0; k < ids.size(); ++k)
                if (stored.has[k])
                    setPatchValue (i, ids[k], stored.values[k]);
        }
        else
        {
            resetPatchToDefaults (i, {});
        }

        auto& synthPart = *engine.getPart (i);
        if (stored.present && stored.assigned)
        {
            synthPart.assigned.exchange (true);
        }
        else
        {
            synthPart.assigned.store (false);
            synthPart.allNotesOffRequest.store (true);
        }
        reconcileFxUnits (i, false);
    }
}

void CaldrixAudioProcessor::restoreQuickControls (const CQ7StateReader::Contents& contents)
{
    std::vector<QuickControlAssignment> list;
    for (int p = 0; p < CQ7Limits::kNumParts; ++p)
        for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
            list.push_back ({ p, slot, contents.quickControls[(size_t) p][(size_t) slot] });

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
    {
        setQuickControlAssignments (list);
        return;
    }
    juce::WeakReference<CaldrixAudioProcessor> weakThis (this);
    juce::MessageManager::callAsync (
        [weakThis, list]
        {
            if (auto* processor = weakThis.get())
                processor->setQuickControlAssignments (list);
        });
}
