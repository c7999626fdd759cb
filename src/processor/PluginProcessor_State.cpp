// The plug-in state: the host saves and restores the whole instance through these two calls.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "params/CQ7IDs.h"
#include "presets/CQ7StateMigration.h"

#include <cstdio>

namespace
{
constexpr int kStateVersion = 2;
constexpr const char* kRootTag = "CQ7";

// Element names are matched ignoring case when read.
juce::XmlElement* firstChild (const juce::XmlElement& parent, const char* name)
{
    for (auto* child : parent.getChildIterator())
        if (child->getTagName().equalsIgnoreCase (name))
            return child;
    return nullptr;
}

std::vector<const char*> patchIds()
{
    std::vector<const char*> ids;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            ids.push_back (row.id);
    return ids;
}
} // namespace

void CaldrixAudioProcessor::getStateInformation (juce::MemoryBlock& dest)
{
    const auto state = parameters.copyState();
    if (! state.isValid())
        return;
    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute ("stateVersion", kStateVersion);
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

    const auto ids = patchIds();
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

void CaldrixAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock startup (startupLock);

    auto reject = [this] (const juce::String& reason)
    {
        const auto line = CQ7StateMigration::rejectionLine ("state", reason) + "\n";
        std::fputs (line.toRawUTF8(), stderr);
        std::fflush (stderr);
        noteStateRejected();
    };

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return reject ("the data is not an XML plugin state");
    if (! xml->getTagName().equalsIgnoreCase (kRootTag))
        return reject ("unknown root element <" + xml->getTagName() + "> (this build writes <" + kRootTag + ">)");
    if (! xml->hasAttribute ("stateVersion"))
        return reject ("no stateVersion (written before versioning)");

    const int version = xml->getStringAttribute ("stateVersion").getIntValue();
    if (version > kStateVersion)
        return reject ("stateVersion " + juce::String (version) + " is newer than this build (" +
                       juce::String (kStateVersion) + ")");
    if (version <= 0)
        return reject ("stateVersion " + juce::String (version) + " is not a version this plugin ever wrote");

    if (version == 1)
    {
        // Karplus-Strong damping was stored inverted before version 2.
        if (auto* partsXml = firstChild (*xml, "parts"))
            for (auto* partXml : partsXml->getChildIterator())
                if (partXml->getTagName().equalsIgnoreCase ("part") && partXml->hasAttribute ("ksDamping"))
                    partXml->setAttribute ("ksDamping",
                                           juce::jlimit (0.0, 1.0, 1.0 - partXml->getDoubleAttribute ("ksDamping")));
        xml->setAttribute ("stateVersion", kStateVersion);
    }

    auto* partsXml = firstChild (*xml, "parts");
    if (partsXml == nullptr)
        return reject ("stateVersion " + juce::String (version) + " but no <parts> element");

    // Host-visible values. The tree keeps its own type, so the next save writes <CQ7> again.
    juce::XmlElement hostValues (parameters.state.getType().toString());
    for (auto* child : xml->getChildIterator())
        if (child->getTagName().equalsIgnoreCase ("PARAM"))
        {
            auto* copy = new juce::XmlElement (*child);
            copy->setTagName ("PARAM");
            hostValues.addChildElement (copy);
        }
    parameters.replaceState (juce::ValueTree::fromXml (hostValues));

    const int edited = partsXml->getIntAttribute ("edited", 0);
    if (CQ7PartIndex::isValid (edited) && edited != getEditedPart())
        setEditedPart (edited);

    restoreParts (*partsXml);

    startupSoundState.store (startupRestored);
    changeCounter.fetch_add (1);
    engine.setMaxVoices (xml->getIntAttribute ("maxVoices", CQ7Limits::kDefaultMaxVoices));

    midiLearn.unbindAll();
    if (auto* learn = firstChild (*xml, "MidiLearn"))
        for (auto* binding : learn->getChildIterator())
            if (binding->getTagName().equalsIgnoreCase ("Binding"))
            {
                const int cc = binding->getIntAttribute ("cc", -1);
                const auto id = binding->getStringAttribute ("param");
                if (cc >= 0 && cc < MidiLearnManager::kControllers && id.isNotEmpty())
                    midiLearn.bind (cc, id);
            }

    promptRevision.fetch_add (1);
    restoreQuickControls (*xml);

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

void CaldrixAudioProcessor::restoreParts (const juce::XmlElement& partsXml)
{
    const auto ids = patchIds();
    std::array<bool, CQ7Limits::kNumParts> seen {};

    for (auto* partXml : partsXml.getChildIterator())
    {
        if (! partXml->getTagName().equalsIgnoreCase ("part") || ! partXml->hasAttribute ("index"))
            continue;
        const int i = partXml->getIntAttribute ("index", -1);
        if (! CQ7PartIndex::isValid (i))
            continue;

        {
            const juce::ScopedLock lock (promptLock);
            lastPrompts[(size_t) i] = partXml->getStringAttribute ("lastPrompt");
        }
        setPartName (i, partXml->getStringAttribute ("presetName"));

        // One publish per part; kinds come before their generic values in row order, so every
        // slot switches kind (taking its frame defaults) before the stored values land.
        {
            PatchWriteBatch batch (*this, i);
            resetPatchToDefaults (i, {});
            for (auto* id : ids)
                if (partXml->hasAttribute (id))
                    setPatchValue (i, id, (float) partXml->getDoubleAttribute (id));
        }

        seen[(size_t) i] = true;
        auto& synthPart = *engine.getPart (i);
        if (partXml->getIntAttribute ("assigned", 0) != 0)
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

    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
    {
        if (seen[(size_t) i])
            continue;
        resetPatchToDefaults (i, {});
        {
            const juce::ScopedLock lock (promptLock);
            lastPrompts[(size_t) i] = {};
        }
        setPartName (i, {});
        engine.getPart (i)->assigned.store (false);
        engine.getPart (i)->allNotesOffRequest.store (true);
        reconcileFxUnits (i, false);
    }
}

void CaldrixAudioProcessor::restoreQuickControls (const juce::XmlElement& root)
{
    auto* qcXml = firstChild (root, "QuickControls");
    if (qcXml == nullptr)
        return; // an older state: the current assignments stay

    std::vector<QuickControlAssignment> list;
    for (auto* entry : qcXml->getChildIterator())
        if (entry->getTagName().equalsIgnoreCase ("QC"))
            list.push_back ({ entry->getIntAttribute ("part", -1), entry->getIntAttribute ("slot", -1),
                              entry->getStringAttribute ("target") });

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
