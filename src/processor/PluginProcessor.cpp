/*
 * Sets up and tears down a synth instance, and links its parameters, parts, quick controls and
 * MIDI learn. Parameters are split in two: the host sees those in the parameter tree, while sound
 * parameters stay in a private list and have one live value per part inside the engine. The
 * constructor wires the parts and controls to those values, and a timer on the message thread does
 * the work that the audio thread leaves behind. Shared state is guarded by separate locks for
 * patches, prompts and names, while values that the audio thread touches are atomics.
 */
#include "processor/PluginProcessor.h"

#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/CQ7FxStore.h"
#include "engine/CQ7Clock.h"
#include "engine/PartIndex.h"
#include "online/CQ7AccountClient.h"
#include "params/CQ7Choices.h"
#include "params/CQ7IDs.h"
#include "params/PluginProcessor_ParamLayout.h"
#include "params/SafeInt.h"
#include "processor/StartupTables.h"
#include "ui/editor/CQ7UserSettings.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>
#include <set>

// Stops the build on a target where these atomics would need a hidden lock, on which the audio
// thread could block.
static_assert (std::atomic<float>::is_always_lock_free);
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

std::atomic<int> CaldrixAudioProcessor::startupTasksRunForTests { 0 };
std::atomic<int> CaldrixAudioProcessor::fxUpdatesForTests { 0 };
std::atomic<bool> CaldrixAudioProcessor::skipFirstRunSoundForTests { false };

namespace
{
// Splits the full parameter list by scope: Patch rows move to patchParameters and the id map,
// everything else moves into the layout for the host. Null entries are dropped, and all is left
// empty.
juce::AudioProcessorValueTreeState::ParameterLayout
takeHostLayout (std::vector<std::unique_ptr<juce::RangedAudioParameter>>& all,
                std::vector<std::unique_ptr<juce::RangedAudioParameter>>& patchParameters,
                std::map<juce::String, juce::RangedAudioParameter*>& patchParameterById)
{
    std::set<juce::String> patchIds;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            patchIds.insert (row.id);

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& parameter : all)
    {
        if (parameter == nullptr)
            continue;
        if (patchIds.count (parameter->getParameterID()) > 0)
        {
            // The raw pointer is taken before the move below empties the unique_ptr. It stays
            // valid for as long as patchParameters owns the object, since moving the owner does
            // not move the parameter.
            patchParameterById[parameter->getParameterID()] = parameter.get();
            patchParameters.push_back (std::move (parameter));
        }
        else
        {
            layout.add (std::move (parameter));
        }
    }
    all.clear();
    return layout;
}
} // namespace

juce::AudioProcessor::BusesProperties CaldrixAudioProcessor::makeBuses()
{
    // The part outputs start disabled, so a host that asks for nothing gets the stereo main output
    // alone.
    auto buses = BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true);
    for (int n = 1; n <= CQ7Limits::kNumParts; ++n)
        buses = buses.withOutput ("Part " + juce::String (n), juce::AudioChannelSet::stereo(), false);
    return buses;
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> CaldrixAudioProcessor::createAllParameters()
{
    return CQ7Layout::createAllParameters();
}

// The shared tables start building first thing, beside everything the constructor does before it
// needs them.
CaldrixAudioProcessor::CaldrixAudioProcessor()
    : juce::AudioProcessor ((StartupTables::start(), makeBuses())),
      parameters (*this, nullptr, "CQ7",
                  [this]
                  {
                      // Runs while the parameters member is being initialised and fills
                      // patchParameters and patchParameterById, so both must be declared before
                      // parameters in the class; otherwise they would be used before they are
                      // constructed.
                      auto all = createAllParameters();
                      return takeHostLayout (all, patchParameters, patchParameterById);
                  }()),
      engine (patchPrototype, hostValueLookup())
{
    // The effect-frame catalogue allocates when first built: never on the audio thread.
    CQ7Fx::detail::store();

    // The user's choice, or an override made earlier in this process; read before any part renders.
    engine.setMulticore (CQ7UserSettings::multicore());
    engine.setChangeCounter (&changeCounter);
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        bindPart (n);
    buildQuickControlTargets();
    bindQuickControlHosts();
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        resetPatchToDefaults (n, {});
    // setHost collects addresses from the parts and the parameter tree and works only once, so
    // both must be complete by now. The engine gets the manager as its sink only after the tables
    // are filled.
    midiLearn.setHost (&learnHost);
    engine.setControllerSink (&midiLearn);
    parameterRamp.bind (this);
    for (auto* parameter : getParameters())
        parameter->addListener (&revisionListener);
    presetStore.createFolders();
    presetBrowserState = {};

    // Some hosts render, save or re-create an instance before its posted task runs (the Linux
    // wrappers run it on a thread of their own): the sound is in place before anyone holds it.
    runFirstRunStep (&CQ7FactoryPresets::all);
    StartupTables::join();
    postStartupTask();
}

CaldrixAudioProcessor::~CaldrixAudioProcessor()
{
    // Torn down on another thread, the instance parks the message thread first (bounded), so no
    // framework timer inside it runs meanwhile; posted before the flag is set, so that a loop
    // draining its queue reaches the park before the task below can end.
    teardownPark.request();
    // A task, tick or account result running on the message thread sees the flag between its
    // steps; wait for it to end.
    cancelFlag->store (true);
    accountRecheckTicker.stopTimer();
    {
        // The lock protects nothing in this scope; taking it just waits until its present holder
        // lets go.
        const juce::ScopedLock waitForTask (*startupTaskRunning);
    }
    // Comes after the lock, because work still running on the message thread keeps it from
    // reaching the parking message and would use up this wait. The result is ignored, as the
    // teardown goes on either way. A parked thread is let go when teardownPark is destroyed, or
    // after kParkMaxMs at the latest.
    teardownPark.waitUntilParked (MessageThreadPark::kParkWaitMs);
    stopTimer();
    cancelPendingUpdate();
    for (auto* parameter : getParameters())
        parameter->removeListener (&revisionListener);
    // With the cancel flag set no client delivers; each ends within its exchange's abort polling.
    joinAllAiClients();
    // Account checks and feedback sends run on detached jobs; none may still be in the network code once this
    // instance is gone (bounded, in case a cancel cannot reach a blocked call).
    CQ7AccountClient::waitForCalls (cancelFlag, CQ7Limits::kAccountCallStopWaitMs);
    masterReference.clear();
}

SynthEngine::HostValueLookup CaldrixAudioProcessor::hostValueLookup()
{
    // The lambda keeps this and reads parameters, so it must not be called before that member is
    // constructed or after it is gone.
    return [this] (const juce::String& id) { return parameters.getRawParameterValue (id); };
}

void CaldrixAudioProcessor::bindPart (int n)
{
    auto& part = *engine.getPart (n);
    // The part keeps a bare pointer to this entry, so the entry must stay in place while the
    // callback is set. It carries the instance and part number that the static patchApplied needs.
    patchCallbackContexts[(size_t) n] = { this, n };
    part.onPatchApplied = &CaldrixAudioProcessor::patchApplied;
    part.onPatchAppliedContext = &patchCallbackContexts[(size_t) n];
}

void CaldrixAudioProcessor::buildQuickControlTargets()
{
    const int count = patchPrototype.count();
    // One flat table for all parts, with position p of part n at n * count + p: if a part had 300
    // values, position 5 of part 2 would be entry 605. A value without a patch parameter keeps its
    // default range.
    quickControlTargets.resize ((size_t) (CQ7Limits::kNumParts * count));
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        for (auto& [id, position] : patchPrototype.getIndex())
        {
            auto& target = quickControlTargets[(size_t) (n * count + position)];
            target.value = &engine.getPart (n)->patch[position];
            target.index = position;
            if (auto* parameter = findPatchParameter (id))
                target.range = parameter->getNormalisableRange();
        }
}

void CaldrixAudioProcessor::bindQuickControlHosts()
{
    for (int n = 0; n < CQ7Limits::kNumParts; ++n)
        for (int s = 0; s < CQ7Limits::kQuickControlsPerPart; ++s)
        {
            // The id list is flat as well, with all the controls of one part next to each other.
            const auto& id = CQ7IDs::partQCParamIds()[(size_t) (n * CQ7Limits::kQuickControlsPerPart + s)];
            auto& qc = quickControls[(size_t) n][(size_t) s];
            qc.hostValue = parameters.getRawParameterValue (id.getParamID());
            // Null if the parameter is of another type, so users of hostParam have to allow for
            // that.
            qc.hostParam = dynamic_cast<QuickControlParameter*> (parameters.getParameter (id.getParamID()));
        }
}

void CaldrixAudioProcessor::patchApplied (void* context, const std::atomic<float>* values,
                                          const std::atomic<std::uint8_t>* dirty)
{
    auto* c = static_cast<PatchCallbackContext*> (context);
    c->processor->syncQuickControlsFromFace (c->part, values, dirty);
}

void CaldrixAudioProcessor::timerCallback()
{
    deleteFinishedAiClients();
    flushQuickControlHost();
    midiLearn.flushPendingWrites();
    // Called directly instead of being posted, so the effect units are dealt with in this tick. It
    // takes patchLock itself.
    if (engine.takeFxReconcileRequest())
        handleAsyncUpdate();

    const juce::ScopedLock lock (patchLock);
    sweepRetiredFxUnits();

    const auto now = CQ7Clock::nowMs();
    const auto blocks = engine.getProcessedBlocks();
    const double rate = engine.getSampleRate();
    const int block = engine.getPreparedBlockSize();
    const double blockMs = (rate > 0.0 && block > 0) ? block * 1000.0 / rate : 0.0;
    // Three blocks or callback intervals, whichever is longer, kept within 100 to 2000 ms. With
    // 512 samples at 48 kHz a block is about 10.7 ms, so the lower limit applies; 8192 samples at
    // 44.1 kHz give about 557 ms. An unprepared engine has a block time of 0.
    const double threshold =
        juce::jlimit (100.0, 2000.0, 3.0 * std::max (blockMs, (double) engine.getCallbackIntervalMs()));

    // A pending patch is applied here only when neither it nor the block count moved for the
    // whole threshold: the audio thread has stopped.
    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
    {
        const auto& handoff = engine.getPart (i)->handoff;
        if (! handoff.isPending())
        {
            // Forgets the earlier watch, so the next pending patch starts with a full threshold.
            watchGeneration[(size_t) i] = 0;
            continue;
        }
        const auto generation = handoff.getPublishedGeneration();
        if (watchGeneration[(size_t) i] != generation || watchBlock[(size_t) i] != blocks)
        {
            // A newer patch or a processed block restarts the wait from now. The elapsed time is
            // cut to 32 bits in the test below, so it stays right even if a 32-bit millisecond
            // clock wraps in between.
            watchGeneration[(size_t) i] = generation;
            watchBlock[(size_t) i] = blocks;
            watchSinceMs[(size_t) i] = now;
        }
        else if ((double) (std::uint32_t) (now - watchSinceMs[(size_t) i]) >= threshold)
        {
            flushPendingPatch (i);
            // If the part is still pending at the next tick, it waits a whole threshold again
            // before another flush.
            watchGeneration[(size_t) i] = 0;
        }
    }
}

void CaldrixAudioProcessor::handleAsyncUpdate()
{
    fxUpdatesForTests.fetch_add (1);
    // Held for the whole pass, so the reconciling of all parts and the sweep after it happen as
    // one step for others that take this lock.
    const juce::ScopedLock lock (patchLock);
    for (int i = 0; i < CQ7Limits::kNumParts; ++i)
        if (engine.getPart (i)->fxReconcileMask.load() != 0)
            reconcileFxUnits (i, false);
    sweepRetiredFxUnits();
}

//==============================================================================
const juce::String CaldrixAudioProcessor::getName() const
{
    return "CQ-7";
}

bool CaldrixAudioProcessor::acceptsMidi() const
{
    return true;
}

bool CaldrixAudioProcessor::producesMidi() const
{
    return false;
}

bool CaldrixAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* CaldrixAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (CQ7IDs::hostBypass.getParamID());
}

juce::AudioProcessorEditor* CaldrixAudioProcessor::createEditor()
{
    return new CaldrixAudioProcessorEditor (*this);
}

bool CaldrixAudioProcessor::hasEditor() const
{
    return true;
}

int CaldrixAudioProcessor::getNumPrograms()
{
    // There are no programs to choose from, but some hosts cope badly with a count of 0.
    return 1;
}

int CaldrixAudioProcessor::getCurrentProgram()
{
    return 0;
}

void CaldrixAudioProcessor::setCurrentProgram (int)
{}

const juce::String CaldrixAudioProcessor::getProgramName (int)
{
    return {};
}

void CaldrixAudioProcessor::changeProgramName (int, const juce::String&)
{}

bool CaldrixAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // The main bus is read by index below, so an empty list has to be refused first.
    if (layout.outputBuses.isEmpty())
        return false;

    const auto main = layout.outputBuses.getReference (0);
    // A disabled main output is refused too, as it is neither mono nor stereo.
    if (main != juce::AudioChannelSet::mono() && main != juce::AudioChannelSet::stereo())
        return false;

    for (int i = 1; i < layout.outputBuses.size(); ++i)
    {
        // A part output may be off or stereo; mono is accepted on the main output only.
        const auto& bus = layout.outputBuses.getReference (i);
        if (! bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;
    }
    return true;
}

//==============================================================================
float CaldrixAudioProcessor::tailValue (const juce::String& id) const
{
    // A patch id is read from the edited part, so the reported tail follows the part being edited
    // and not the longest of all parts. Other ids fall back to the host value, and unknown ones to
    // 0.
    const int part = getEditedPart();
    if (findPatchParameter (id) != nullptr && CQ7PartIndex::isValid (part) &&
        engine.getPart (part)->patch.indexOf (id) >= 0)
        return getPatchValue (part, id, 0.0f);
    if (auto* raw = parameters.getRawParameterValue (id))
        return raw->load (std::memory_order_relaxed);
    return 0.0f;
}

double CaldrixAudioProcessor::getTailLengthSeconds() const
{
    const double envTail = std::max (tailValue (CQ7IDs::fEnvR.getParamID()), tailValue (CQ7IDs::aEnvR.getParamID()));

    // Plain value of frame k of a slot under a kind, 0 where the kind has no such frame.
    auto frameValue = [this] (int slot, FxKind kind, int k) -> double
    {
        auto* frame = CQ7Fx::frameFor (kind, k);
        if (frame == nullptr)
            return 0.0;
        return CQ7Fx::plainValue (*frame,
                                  tailValue (CQ7IDs::fxFrameIds()[(size_t) (slot * CQ7Limits::kFramesPerSlot + k)]));
    };

    double fxTail = 0.0;
    for (int slot = 0; slot < CQ7Limits::kFxSlots; ++slot)
    {
        // The negated test treats a NaN as off, as well as values below 0.5.
        if (! (tailValue (CQ7IDs::fxSlotOnIds()[(size_t) slot]) >= 0.5f))
            continue;
        const auto kind = CQ7Fx::kindFromValue (tailValue (CQ7IDs::fxSlotIds()[(size_t) slot]));
        if (kind == FxKind::Reverb)
        {
            const double size = juce::jlimit (0.0, 1.0, frameValue (slot, kind, 1));
            const double damping = juce::jlimit (0.0, 1.0, frameValue (slot, kind, 3));
            // Size lengthens the tail and damping shortens it by up to half: size 0.5 and damping
            // 0.4 give (0.3 + 4.5) * 0.8 = 3.84 s. Each active slot adds to the sum, as the
            // effects may feed one another.
            fxTail += (0.3 + 9.0 * size) * (1.0 - 0.5 * damping);
        }
        else if (kind == FxKind::Delay)
        {
            const int note = juce::jlimit (0, (int) CQ7Choices::syncBeats.size() - 1,
                                           CQ7SafeInt::truncate (frameValue (slot, kind, 0)));
            const double beats = CQ7Choices::syncBeats[(size_t) note];
            const double tempo = engine.getHostBpm();
            // A tempo of 1 or less, such as 0, would give an absurd or infinite delay time, so the
            // default tempo replaces it.
            const double bpm = tempo > 1.0 ? tempo : CQ7Limits::kDefaultTempoBpm;
            const double feedback = juce::jlimit (0.0, 0.95, frameValue (slot, kind, 2));
            // Counts the repeats until the level has fallen to a thousandth (-60 dB): feedback 0.5
            // gives -3 / -0.301, about 10 repeats, or about 5 s for one beat at 120 bpm. The 0.95
            // limit keeps the logarithm away from 0, and very low feedback counts as one repeat so
            // that log10 never sees 0.
            const double repeats = feedback > 0.001 ? -3.0 / std::log10 (feedback) : 1.0;
            fxTail += beats * 60.0 / bpm * repeats;
        }
    }

    const double tail = std::max (fxTail, envTail);
    // Negated so that a NaN also ends at the minimum, not only short tails.
    if (! (tail >= CQ7Limits::kMinTailSeconds))
        return CQ7Limits::kMinTailSeconds;
    return std::min (tail, CQ7Limits::kMaxTailSeconds);
}

//==============================================================================
void CaldrixAudioProcessor::setEditedPart (int part)
{
    // Choosing the current part again does nothing, so the host is not asked to refresh its
    // display for no change.
    if (! CQ7PartIndex::isValid (part) || part == editedPart.load (std::memory_order_relaxed))
        return;
    editedPart.store (part, std::memory_order_relaxed);
    // Learned controllers write to the target part, so it has to move along with the edited one.
    midiLearn.setTargetPart (part);
    updateHostDisplay();
}

juce::RangedAudioParameter* CaldrixAudioProcessor::findPatchParameter (const juce::String& id) const
{
    auto found = patchParameterById.find (id);
    // Callers also use the null result to tell a host parameter from a patch parameter. The
    // pointer is not theirs to delete, as patchParameters owns the object.
    return found != patchParameterById.end() ? found->second : nullptr;
}

juce::String CaldrixAudioProcessor::getLastPrompt (int part) const
{
    if (! CQ7PartIndex::isValid (part))
        return {};
    const juce::ScopedLock lock (promptLock);
    // The returned copy is made before the lock is released, so a setLastPrompt on another thread
    // cannot change the string during the copy.
    return lastPrompts[(size_t) part];
}

void CaldrixAudioProcessor::setLastPrompt (int part, const juce::String& prompt)
{
    if (! CQ7PartIndex::isValid (part))
        return;
    const juce::ScopedLock lock (promptLock);
    lastPrompts[(size_t) part] = prompt;
}

juce::String CaldrixAudioProcessor::getPartName (int part) const
{
    if (! CQ7PartIndex::isValid (part))
        return {};
    const juce::ScopedLock lock (namesLock);
    return partNames[(size_t) part];
}

void CaldrixAudioProcessor::setPartName (int part, const juce::String& name)
{
    if (! CQ7PartIndex::isValid (part))
        return;
    const juce::ScopedLock lock (namesLock);
    partNames[(size_t) part] = name;
}

//==============================================================================
juce::Array<juce::AudioProcessorParameter*> CaldrixAudioProcessor::LearnHost::hostParameters() const
{
    return processor.getParameters();
}

juce::RangedAudioParameter* CaldrixAudioProcessor::LearnHost::findPatchParameter (const juce::String& id) const
{
    return processor.findPatchParameter (id);
}

std::atomic<float>* CaldrixAudioProcessor::LearnHost::patchValueAddress (int part, const juce::String& id)
{
    auto* synthPart = processor.getPart (part);
    // A null for any single part makes MidiLearnManager::setHost leave this parameter out for all
    // of them.
    return synthPart != nullptr ? synthPart->patch.valueFor (id) : nullptr;
}

std::atomic<float>* CaldrixAudioProcessor::LearnHost::hostValueAddress (const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id);
}

int CaldrixAudioProcessor::LearnHost::editedPart() const
{
    return processor.getEditedPart();
}

std::atomic<int>& CaldrixAudioProcessor::LearnHost::changeCounter()
{
    return processor.changeCounter;
}

void CaldrixAudioProcessor::LearnHost::noteSoundChanged()
{
    processor.noteSoundChanged();
}

void CaldrixAudioProcessor::LearnHost::learnedValueStored (int part, const std::atomic<float>* value, float plain)
{
    if (! CQ7PartIndex::isValid (part) || value == nullptr)
        return;
    for (int slot = 0; slot < CQ7Limits::kQuickControlsPerPart; ++slot)
    {
        auto& control = processor.getQuickControl (part, slot);
        // Loaded once, so that the null test, the comparison and the store below all use the same
        // target even if the control is reassigned meanwhile. Targets are matched by the address
        // of the live value, which differs from part to part, and the loop goes on after a match
        // because several controls may share one value.
        auto* target = control.target.load();
        if (control.active.load() && target != nullptr && target->value == value && control.hostValue != nullptr)
            storeQuickControlNorm (control, target, plain);
    }
}

float CaldrixAudioProcessor::LearnHost::patchValue (int part, const juce::String& id, float fallback) const
{
    return processor.getPatchValue (part, id, fallback);
}

void CaldrixAudioProcessor::LearnHost::writePatchValue (int part, const juce::String& id, float plain)
{
    // Reached from flushPendingWrites for learned effect-kind switches, on the message thread;
    // other learned sound values are stored straight into the part's atomics.
    processor.setPatchValue (part, id, plain);
}
