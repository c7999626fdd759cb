#pragma once

#include "CQ7Limits.h"
#include "ai/AICloudClient.h"
#include "ai/AIParameterSet.h"
#include "dsp/fx/CQ7Fx.h"
#include "dsp/fx/CQ7FxUnits.h"
#include "engine/PatchState.h"
#include "engine/SynthEngine.h"
#include "engine/SynthPart.h"
#include "online/CQ7AccountRecheck.h"
#include "online/CQ7AccountSession.h"
#include "params/QuickControlParameter.h"
#include "presets/CQ7FactoryPresets.h"
#include "presets/PresetBrowserViewState.h"
#include "presets/PresetStore.h"
#include "processor/MessageThreadPark.h"
#include "processor/MidiLearnManager.h"
#include "processor/ParameterRamp.h"
#include "processor/PromptHistory.h"
#include "processor/StateReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The plug-in instance: the host-facing side of the instrument (parameters and their tree, patch
// writes, state, edit history, MIDI learn, quick controls, the ramp, the timer and the start-up
// task) around the sound engine, which it owns. Created by the host's plug-in client on the
// message thread.
class CaldrixAudioProcessor : public juce::AudioProcessor, private juce::Timer, private juce::AsyncUpdater
{
public:
    // One patch parameter of one part as a quick control sees it. Built at construction and never
    // changed, so the audio thread may use one while the message thread reassigns a control.
    struct QuickControlTarget
    {
        std::atomic<float>* value = nullptr;  // the part's live value
        juce::NormalisableRange<float> range; // the parameter's range, conversions included
        int index = -1;                       // position in the part's patch
    };

    // One quick-control slot: a host control that drives one patch parameter of its part.
    // The target is published as one pointer: stored before `active` is set, cleared after it is
    // cleared. `targetId` and `targetIndex` belong to the message thread.
    struct QuickControl
    {
        std::atomic<bool> active { false };
        std::atomic<float>* hostValue = nullptr; // the control's 0..1 value in the host tree
        std::atomic<const QuickControlTarget*> target { nullptr };
        juce::String targetId;
        int targetIndex = -1;
        QuickControlParameter* hostParam = nullptr;
        std::atomic<bool> hostUpdatePending { false };
        std::atomic<bool> gestureOpen { false };
    };

    struct QuickControlAssignment
    {
        int part = 0, slot = 0;
        juce::String targetId;
    };

    // The raw values of one part's mixer strip in the host tree.
    using MixerValues = SynthEngine::MixerValues;

    enum class WriteMode : int
    {
        OwnGesture = 0, // wrap a host-parameter write in its own change gesture
        InGesture = 1   // the caller holds the gesture
    };

    // Opens a write batch on a part under the patch lock; the outermost close publishes.
    class PatchWriteBatch
    {
    public:
        PatchWriteBatch (CaldrixAudioProcessor& owner, int part);
        ~PatchWriteBatch();

    private:
        CaldrixAudioProcessor& processor;
        const int part;
        const juce::ScopedLock lock;

        JUCE_DECLARE_NON_COPYABLE (PatchWriteBatch)
    };

    // Counts every host parameter change and notes the first one away from its default.
    class ParamRevisionListener : public juce::AudioProcessorParameter::Listener
    {
    public:
        ParamRevisionListener (CaldrixAudioProcessor& owner, std::atomic<int>& counter);
        void parameterValueChanged (int parameterIndex, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

    private:
        CaldrixAudioProcessor& processor;
        std::atomic<int>& changes;
    };

    // What happened to the sound since construction; decides the first-run sound.
    enum StartupSound : int
    {
        startupNone = 0,
        startupRejected = 1,
        startupDefault = 2,
        startupRestored = 3,
        startupChanged = 4
    };

    // What the posted start-up task holds: the instance (weakly), its cancel flag, the lock the
    // destructor takes to wait for a task that is running, and where the factory bank comes from.
    struct StartupTask
    {
        juce::WeakReference<CaldrixAudioProcessor> processor;
        std::shared_ptr<std::atomic<bool>> cancelled;
        std::shared_ptr<juce::CriticalSection> running;
        std::function<const CQ7FactoryPresets::Bank&()> bank;
    };

    // What an AI request ends with, handed to the caller's onDone on the message thread.
    struct GenerationOutcome
    {
        bool ok = false;
        juce::String message;
        juce::String errorCode;
        juce::String presetName; // the applied sound's name; empty unless ok
        int remainingQuota = -1;
        int creditBalance = -1;
        int cost = 0;
        juce::String topUpUrl;   // as sent: check before use
        juce::String upgradeUrl; // as sent: check before use
        bool promptIssue = false;
        int part = 0; // the part that asked, and that the sound went to
    };

    CaldrixAudioProcessor();
    ~CaldrixAudioProcessor() override;

    // All 546 parameters in row order.
    static std::vector<std::unique_ptr<juce::RangedAudioParameter>> createAllParameters();

    // Host operations (PluginProcessor.cpp, PluginProcessor_Audio.cpp)
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    // The sound engine and its parts.
    SynthEngine& getEngine() noexcept { return engine; }
    SynthPart* getPart (int part) noexcept { return engine.getPart (part); }

    // Parts and patch values
    int getEditedPart() const noexcept { return editedPart.load (std::memory_order_relaxed); }
    void setEditedPart (int part);
    juce::RangedAudioParameter* findPatchParameter (const juce::String& id) const;

    // The part's current value: the calling thread's own open batch, then a pending patch, then
    // the live value. Any thread, no lock.
    float getPatchValue (int part, const juce::String& id, float fallback = 0.0f) const;

    // The position of a patch ID, the same in every part's patch; -1 when it is none. Readers that
    // look one value up many times resolve it once and read by position with the same rule.
    int patchIndexOf (const juce::String& id) const;
    float getPatchValueAt (int part, int position, float fallback = 0.0f) const;

    // Patch writes (message thread or the host's thread; they take the patch lock)
    bool setPatchValue (int part, const juce::String& id, float plain);
    float snapPatchValue (const juce::String& id, float plain);
    void resetPatchToDefaults (int part, const std::set<juce::String>& keep);
    void writeParam (int part, const juce::String& id, float plain, WriteMode mode);
    void fillPatchDefaults (PatchState& state, const std::set<juce::String>& keep, std::vector<std::uint8_t>* dirty);
    void fillSlotFrameDefaults (PatchState& state, int slot, int kind, const std::set<juce::String>& keep,
                                std::vector<std::uint8_t>* dirty);
    void beginPatchEdit (int part);
    void endPatchEdit (int part);
    void flushPendingPatch (int part);
    juce::CriticalSection& getPatchLock() noexcept { return patchLock; }

    // Effect slots
    const CQ7Fx::Frame* frameMeaningFor (int part, const juce::String& id) const;
    void syncFxKindFrames (int part);
    void recordFxKinds (int part); // a whole sound was written: its generic values belong to its kinds

    // The slot lifecycle (message thread, or the host's thread in prepare, release and state
    // restore; both take the patch lock). Reconcile makes, prepares and publishes a unit for every
    // slot whose kind has none (every slot with rebuildAll, and after a rate change), retires the
    // replaced ones and sweeps; the sweep frees the retired units no block can reach any more.
    void reconcileFxUnits (int part, bool rebuildAll);
    void sweepRetiredFxUnits();

    // The live figure of the unit in a slot (0-based) of a part when it is of the given kind, else
    // FxUnit::kNothingToShow; also while another thread holds the patch lock, which may be freeing
    // units (prepare, release, state restore): the caller never waits. Message thread.
    float fxLiveReading (int part, int slot, int kind);

    // Kind to new, unprepared unit: CQ7Fx::makeUnit, unless a test puts its own in (null restores it).
    using FxUnitFactory = std::function<std::unique_ptr<FxUnit> (FxKind)>;
    void setFxUnitFactoryForTests (FxUnitFactory factory);

    // Quick controls
    void assignQuickControl (int part, int slot, const juce::String& paramId);
    void refreshQuickControlName (int part, int slot);
    void endQuickControlGesture (int part, juce::RangedAudioParameter* qcParam);
    void flushQuickControlHost();
    void syncQuickControlsFromFace (int part, const std::atomic<float>* values, const std::atomic<std::uint8_t>* dirty);
    static void storeQuickControlNorm (QuickControl& control, float targetPlain);
    // The same for a target the caller has already checked: nothing is stored once the control
    // points elsewhere.
    static void storeQuickControlNorm (QuickControl& control, const QuickControlTarget* target, float targetPlain);
    void runQuickControlStep() noexcept; // audio thread, once per block after the pending patches
    std::vector<QuickControlAssignment> getQuickControlAssignments() const;
    void setQuickControlAssignments (const std::vector<QuickControlAssignment>& assignments);

    // A whole sound into the edited part: replace (everything else to its defaults, published at
    // once, behind a switch fade when a click could be heard) or refine (stepped values at once,
    // the rest morphed over 500 ms). False, with nothing changed, when no ID names a patch
    // parameter. Message thread.
    bool applyAISound (const AIParameterSet& sound, bool replace);

    // The same into a given part: its values, history entries and morph, whichever part is edited
    // meanwhile (a reply goes to the part that asked for it).
    bool applyAISound (const AIParameterSet& sound, bool replace, int part);

    // AI requests for the edited part (message thread): each records the prompt, retires the
    // running client and starts a new one, and returns at once. The reply goes to the part that
    // asked; onDone runs at most once, never for a request a newer one replaced.
    void requestAIGeneration (const juce::String& prompt, std::function<void (GenerationOutcome)> onDone);
    void requestAIRefinement (const juce::String& prompt, std::function<void (GenerationOutcome)> onDone);

    // A part's last prompts that made a sound, oldest first, at most CQ7Limits::kMaxConversationTurns (in
    // memory only); without a part, the edited part's. Message thread.
    juce::var conversationTurnsAsArray() const;
    juce::var conversationTurnsAsArray (int part) const;
    void appendTurn (const juce::String& prompt);
    void appendTurn (int part, const juce::String& prompt);

    // Clients still ending (a retired one is deleted once its thread has ended); the current one.
    int retiringAiClientsForTests() const;
    bool hasAiClientForTests() const;

    // Edit history (message thread); without a part, the edited part's.
    PromptHistory::Entry makeHistoryEntry (const juce::String& label) const;
    PromptHistory::Entry makeHistoryEntry (int part, const juce::String& label) const;
    void pushHistoryEntry (PromptHistory::Entry entry);
    void pushHistoryEntry (int part, PromptHistory::Entry entry);
    void restoreHistoryEntry (const PromptHistory::Entry& entry);
    void beginManualEdit();
    void endManualEdit();
    void endManualEditImpl (const juce::String& key);
    void undo();
    void redo();
    void clearAllHistories();
    bool canUndo() const;
    bool canRedo() const;
    // Clears a part back to "empty": its history, a pending capture of its own open edit, the
    // coalescing key, its assigned flag (the next block releases its voices), its effect units and
    // its name. Patch and mixer values, quick controls, learn bindings and the edited part stay;
    // nothing is recorded in any history. Message thread.
    void emptyPart (int part);
    const PromptHistory& getHistory (int part) const { return histories[(size_t) part]; }
    // The part name kept with the part's current history entry, so undoing back to it restores it.
    void renameCurrentHistoryEntry (int part, const juce::String& name);

    // Message-thread housekeeping: the 50 ms timer and the effect-unit rebuild request.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    MidiLearnManager& getMidiLearn() noexcept { return midiLearn; }
    ParameterRamp& getParameterRamp() noexcept { return parameterRamp; }

    // Host tree and records
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    QuickControl& getQuickControl (int part, int slot) noexcept { return quickControls[(size_t) part][(size_t) slot]; }
    const MixerValues& getMixerValues (int part) const noexcept { return engine.getMixerValues (part); }

    // Settings shared with the editor
    int getMaxVoices() const noexcept { return engine.getMaxVoices(); }
    void setMaxVoices (int voices) noexcept { engine.setMaxVoices (voices); }
    bool getMulticore() const noexcept { return engine.getMulticore(); }
    bool setMulticore (bool on) noexcept { return engine.setMulticore (on); }
    int getLastAdvancedPage() const noexcept { return lastAdvancedPage.load(); }
    int setLastAdvancedPage (int page) noexcept { return lastAdvancedPage.exchange (page); }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    std::shared_ptr<std::atomic<bool>> getCancelFlag() const { return cancelFlag; }

    // The locks of the prompts and the part names, for tests that hold them while blocks run.
    juce::CriticalSection& getPromptLockForTests() noexcept { return promptLock; }
    juce::CriticalSection& getNamesLockForTests() noexcept { return namesLock; }
    juce::String getLastPrompt (int part) const;
    void setLastPrompt (int part, const juce::String& prompt);
    juce::String getPartName (int part) const;
    void setPartName (int part, const juce::String& name);
    int getPromptRevision() const noexcept { return promptRevision.load(); }
    int getChangeCounter() const noexcept { return changeCounter.load(); }
    int getStartupSoundState() const noexcept { return startupSoundState.load(); }
    void noteSoundChanged() noexcept;  // moves "none" or "rejected" to "changed"; later states stay
    void noteStateRejected() noexcept; // moves "none" to "rejected"
    void setStartupSoundStateForTests (int state) noexcept; // the unconditional stores of restore and start-up
    juce::CriticalSection& getStartupLock() noexcept { return startupLock; }
    float takePartPeak (int part) noexcept { return engine.takePartPeak (part); }
    float getOutputLevel() const noexcept { return engine.getOutputLevel(); }
    double getHostBpm() const noexcept { return engine.getHostBpm(); }
    bool isAiBusy() const noexcept { return aiBusy.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }

    // Preset files
    PresetStore& getPresetStore() noexcept { return presetStore; }

    // The preset browser's view between two openings, also across editors. Message thread only;
    // not part of the plug-in state.
    PresetBrowserViewState presetBrowserState;

    // The sign-in state, restored by the start-up task (message thread).
    CQ7AccountSession& getAccountSession() noexcept { return accountSession; }

    // Asks the service for the account status when signed in (stamping the check at once), applies
    // the result that arrives and then runs done; signed out, nothing happens and done never runs.
    // Message thread. A result reaching a processor that is going away does nothing.
    void refreshAccountStatus (std::function<void()> done);

    // Ticks once a second from the start-up task on: a status refresh when none was stamped, or the
    // last is a day old or in the future.
    CQ7AccountRecheck::Ticker& getAccountRecheckTicker() noexcept { return accountRecheckTicker; }

    // The start-up task as the constructor posts it, and its body: the factory installation, the
    // first-run sound, then the account restore. Does nothing once the cancel flag is set or the
    // instance is gone.
    StartupTask makeStartupTask();
    static void runStartupTask (const StartupTask& task);

    // The task's account step: under the account lock (waiting up to 1500 ms, less once cancelled),
    // restores the session from the account file, or forgets it when the file does not restore.
    static void restoreAccount (CQ7AccountSession& session, const std::atomic<bool>* cancelled);

    // Loads the bank's first-run sound into the edited part when nothing was restored or changed
    // yet (start-up states "none" and "rejected"). True when it did.
    bool loadFirstRunSound (const CQ7FactoryPresets::Bank& bank);

    // Counts the start-up tasks that ran on a live processor.
    static std::atomic<int> startupTasksRunForTests;
    // Counts the asynchronous updates that reconciled effect slots.
    static std::atomic<int> fxUpdatesForTests;

    // Set: instances skip the first-run sound (constructor and task), for tests that need a
    // pristine instance.
    static std::atomic<bool> skipFirstRunSoundForTests;

private:
    struct PatchCallbackContext
    {
        CaldrixAudioProcessor* processor = nullptr;
        int part = 0;
    };

    struct PatchBatchRecord
    {
        std::atomic<int> depth { 0 };
        std::atomic<juce::Thread::ThreadID> writer { nullptr };
        std::atomic<float>* values = nullptr; // only the writing thread uses these
        std::atomic<std::uint8_t>* dirty = nullptr;
        bool wrote = false;
    };

    // MIDI learn's view of the instance: the parameters it binds, the values it writes and the
    // quick controls its writes must follow.
    class LearnHost : public MidiLearnManager::Host
    {
    public:
        explicit LearnHost (CaldrixAudioProcessor& owner) : processor (owner) {}
        juce::Array<juce::AudioProcessorParameter*> hostParameters() const override;
        juce::RangedAudioParameter* findPatchParameter (const juce::String& id) const override;
        std::atomic<float>* patchValueAddress (int part, const juce::String& id) override;
        std::atomic<float>* hostValueAddress (const juce::String& id) override;
        int editedPart() const override;
        std::atomic<int>& changeCounter() override;
        void noteSoundChanged() override;
        void learnedValueStored (int part, const std::atomic<float>* value, float plain) override;
        float patchValue (int part, const juce::String& id, float fallback) const override;
        void writePatchValue (int part, const juce::String& id, float plain) override;

    private:
        CaldrixAudioProcessor& processor;
    };

    static juce::AudioProcessor::BusesProperties makeBuses();
    static void patchApplied (void* context, const std::atomic<float>* values, const std::atomic<std::uint8_t>* dirty);
    SynthEngine::HostValueLookup hostValueLookup();

    void restoreHostValues (const CQ7StateReader::Contents& contents);
    void restoreParts (const CQ7StateReader::Contents& contents);
    void moveHistoryCursor (int step);
    void restoreQuickControls (const CQ7StateReader::Contents& contents);

    void bindPart (int part);
    void buildQuickControlTargets();
    void bindQuickControlHosts();
    void postStartupTask();
    void recheckAccount();
    void runFirstRunStep (const std::function<const CQ7FactoryPresets::Bank&()>& bank);
    void startAIRequest (const juce::String& prompt, std::function<void (GenerationOutcome)> onDone, bool refine);
    bool handleAIResult (const AICloudClient::Result& result, GenerationOutcome& outcome, int requestId,
                         const juce::String& prompt, const juce::String& tokenUsed, bool refine);
    void retireAiClient();          // any thread: the current client stops delivering and ends
    void deleteFinishedAiClients(); // message thread: frees retired clients whose thread ended
    void joinAllAiClients();        // destructor: waits for every client, without a time limit
    void applyReplace (int part, const AIParameterSet& kept);
    void applyRefine (int part, const AIParameterSet& kept);
    void requestSwitchFade (int part);

    // The engine's side of one host block: buses, rate, suspension and tempo.
    SynthEngine::BlockIO blockIO (juce::AudioBuffer<float>& buffer) noexcept;

    void writeIntoBatch (int part, int position, float value) noexcept;
    void publishPatchFace (int part);
    bool isAudioRunning() const noexcept;
    void writeScratchIntoBatch (int part);
    const QuickControlTarget* quickControlTarget (int part, const juce::String& id) const;

    // Plain value of a parameter for the tail: the edited part's patch value, else the host value.
    float tailValue (const juce::String& id) const;

    void mergeKeyboard (juce::MidiBuffer& midi, int n) noexcept;

    // First, so that it lets the message thread go only after every other member is gone.
    MessageThreadPark teardownPark;
    juce::MidiKeyboardState keyboardState;
    juce::MidiBuffer keyboardInjection;
    juce::MidiBuffer keyboardShown; // the block's events the on-screen keyboard shows
    std::atomic<int> lastAdvancedPage { 0 };
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> patchParameters;
    std::map<juce::String, juce::RangedAudioParameter*> patchParameterById;
    juce::AudioProcessorValueTreeState parameters;
    PatchState patchPrototype;
    std::atomic<int> changeCounter { 0 };
    SynthEngine engine;
    std::atomic<bool> prepared { false };
    juce::CriticalSection patchLock;
    std::array<std::array<QuickControl, CQ7Limits::kQuickControlsPerPart>, CQ7Limits::kNumParts> quickControls;
    // Set before the first control goes active and never cleared: until then the block step has
    // nothing to look at.
    std::atomic<bool> anyQuickControlActivated { false };
    std::vector<QuickControlTarget> quickControlTargets; // part x patch position
    std::atomic<int> editedPart { 0 };
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>> (false);
    // Held by the start-up task, each re-check tick and each account result while they reach into
    // the instance; the destructor waits for it after setting the flag.
    std::shared_ptr<juce::CriticalSection> startupTaskRunning = std::make_shared<juce::CriticalSection>();
    PresetStore presetStore;
    CQ7AccountSession accountSession;
    CQ7AccountRecheck::Ticker accountRecheckTicker { [this, cancelled = cancelFlag, running = startupTaskRunning]
                                                     {
                                                         const juce::ScopedLock hold (*running);
                                                         if (! cancelled->load())
                                                             recheckAccount();
                                                     } };
    std::atomic<bool> aiBusy { false };
    mutable juce::CriticalSection
        aiClientLock; // aiClient and retiringAiClients: release may come off the message thread
    std::unique_ptr<AICloudClient> aiClient;
    std::vector<std::unique_ptr<AICloudClient>> retiringAiClients;
    int aiRequestCounter = 0;
    std::array<std::deque<juce::var>, CQ7Limits::kNumParts> conversationTurns;
    std::array<PromptHistory, CQ7Limits::kNumParts> histories;
    std::optional<PromptHistory::Entry> pendingSnapshot;
    int pendingSnapshotPart = -1;
    juce::String coalesceKey;
    int coalescePart = -1;
    double coalesceTimeMs = 0.0;
    LearnHost learnHost { *this };
    MidiLearnManager midiLearn;
    ParameterRamp parameterRamp;
    juce::CriticalSection promptLock;
    std::array<juce::String, CQ7Limits::kNumParts> lastPrompts;
    std::atomic<int> promptRevision { 0 };
    juce::CriticalSection namesLock;
    std::array<juce::String, CQ7Limits::kNumParts> partNames;
    std::atomic<int> startupSoundState { startupNone };
    juce::CriticalSection startupLock;
    std::array<std::uint32_t, CQ7Limits::kNumParts> watchGeneration {};
    std::array<std::uint64_t, CQ7Limits::kNumParts> watchBlock {};
    std::array<std::uint32_t, CQ7Limits::kNumParts> watchSinceMs {};
    std::array<PatchBatchRecord, CQ7Limits::kNumParts> patchBatches;
    std::vector<std::uint8_t> scratchDirty;
    FxUnitFactory fxUnitFactory { &CQ7Fx::makeUnit };
    std::atomic<int> blocksInProgress { 0 }; // processBlock calls running now
    std::array<PatchCallbackContext, CQ7Limits::kNumParts> patchCallbackContexts;
    ParamRevisionListener revisionListener { *this, changeCounter };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CaldrixAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrixAudioProcessor)
};
