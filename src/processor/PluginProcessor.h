#pragma once

#include "CQ7Limits.h"
#include "dsp/fx/CQ7Fx.h"
#include "engine/PartRun.h"
#include "engine/PartWorkers.h"
#include "engine/PatchState.h"
#include "engine/SynthPart.h"
#include "params/QuickControlParameter.h"
#include "processor/MidiLearnManager.h"
#include "processor/ParameterRamp.h"
#include "processor/PromptHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

// The plug-in instance: 16 parts, their sounds, the host parameters and everything the instance
// owns. Created by the host's plug-in client on the message thread.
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
    struct MixerValues
    {
        std::atomic<float>* level = nullptr;
        std::atomic<float>* pan = nullptr;
        std::atomic<float>* mute = nullptr;
        std::atomic<float>* solo = nullptr;
        std::atomic<float>* output = nullptr;
    };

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

    using VoiceOp = CQ7Render::VoiceOp;
    using BlockFxFlags = CQ7Render::BlockFxFlags;
    using PartRun = CQ7Render::PartRun;
    using PlannedRound = CQ7Render::PlannedRound;

    CaldrixAudioProcessor();
    ~CaldrixAudioProcessor() override;

    // All 546 parameters in row order.
    static std::vector<std::unique_ptr<juce::RangedAudioParameter>> createAllParameters();

    // Host operations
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

    // Parts and patch values
    int getEditedPart() const noexcept { return editedPart.load (std::memory_order_relaxed); }
    void setEditedPart (int part);
    SynthPart* getPart (int part) noexcept;
    juce::RangedAudioParameter* findPatchParameter (const juce::String& id) const;

    // The part's current value: the calling thread's own open batch, then a pending patch, then
    // the live value. Any thread, no lock.
    float getPatchValue (int part, const juce::String& id, float fallback = 0.0f) const;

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
    void reconcileFxUnits (int part, bool rebuildAll);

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

    // Edit history of the edited part (message thread)
    PromptHistory::Entry makeHistoryEntry (const juce::String& label) const;
    void pushHistoryEntry (PromptHistory::Entry entry);
    void restoreHistoryEntry (const PromptHistory::Entry& entry);
    void beginManualEdit();
    void endManualEdit();
    void endManualEditImpl (const juce::String& key);
    void undo();
    void redo();
    void clearAllHistories();
    bool canUndo() const;
    bool canRedo() const;
    const PromptHistory& getHistory (int part) const { return histories[(size_t) part]; }

    // Message-thread housekeeping: the 50 ms timer and the effect-unit rebuild request.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    // Chunk rendering (PluginProcessor_Midi.cpp, PluginProcessor_Chunk.cpp). Audio thread, or the
    // one thread rendering the part during a round.
    int partChunkEvents (PartRun& run) noexcept;
    void emitVoiceOp (PartRun& run, const VoiceOp& op) noexcept;
    void applyVoiceOp (SynthPart& part, const VoiceOp& op) noexcept;
    void stealAcrossPartsIfNeeded() noexcept;
    void renderPartChunk (PartRun& run) noexcept; // one chunk of chunkLength samples
    void partChunkVoices (PartRun& run) noexcept; // the back end's voice stage
    void partChunkBack (PartRun& run) noexcept;
    static void runWindowJob (void* context, int job) noexcept;      // context: CQ7Render::WindowJob
    static void runDirectRoundJob (void* context, int job) noexcept; // context: CQ7Render::DirectRoundJob
    PartRun& getPartRun (int part) noexcept { return partRuns[(size_t) part]; }
    float getMidiVolume() const noexcept { return midiVolume.load (std::memory_order_relaxed); }
    float getMidiExpression() const noexcept { return midiExpression.load (std::memory_order_relaxed); }
    bool isSoftPedalDown() const noexcept { return softPedal.load (std::memory_order_relaxed); }

    MidiLearnManager& getMidiLearn() noexcept { return midiLearn; }
    ParameterRamp& getParameterRamp() noexcept { return parameterRamp; }
    std::atomic<int>& changeCounterForLearn() noexcept { return changeCounter; }

    // Host tree and records
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    QuickControl& getQuickControl (int part, int slot) noexcept { return quickControls[(size_t) part][(size_t) slot]; }
    const MixerValues& getMixerValues (int part) const noexcept { return mixerValues[(size_t) part]; }

    // Settings shared with the editor
    int getMaxVoices() const noexcept { return maxVoices.load (std::memory_order_relaxed); }
    void setMaxVoices (int voices) noexcept;
    bool getMulticore() const noexcept { return multicore.load(); }
    bool setMulticore (bool on) noexcept { return multicore.exchange (on); }
    int getLastAdvancedPage() const noexcept { return lastAdvancedPage.load(); }
    int setLastAdvancedPage (int page) noexcept { return lastAdvancedPage.exchange (page); }
    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }
    std::shared_ptr<std::atomic<bool>> getCancelFlag() const { return cancelFlag; }

    juce::String getLastPrompt (int part) const;
    juce::String getPartName (int part) const;
    void setPartName (int part, const juce::String& name);
    int getPromptRevision() const noexcept { return promptRevision.load(); }
    int getChangeCounter() const noexcept { return changeCounter.load(); }
    int getStartupSoundState() const noexcept { return startupSoundState.load(); }
    void noteSoundChanged() noexcept;  // moves "none" or "rejected" to "changed"; later states stay
    void noteStateRejected() noexcept; // moves "none" to "rejected"
    void setStartupSoundStateForTests (int state) noexcept; // the unconditional stores of restore and start-up
    juce::CriticalSection& getStartupLock() noexcept { return startupLock; }
    float takePartPeak (int part) noexcept;
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }
    bool isAiBusy() const noexcept { return aiBusy.load(); }

    // Block loop state other threads and tests look at.
    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }
    std::uint64_t getProcessedBlocks() const noexcept { return processedBlocks.load(); }
    int getBlockOversampleFactor() const noexcept { return oversampleFactor; }
    float getMasterGain() const noexcept { return masterGain; }
    int getScratchBufferSamples() const noexcept
    {
        return std::min (mixBuffer.getNumSamples(), partBuffer.getNumSamples());
    }

    // Round planning diagnostics; counted only while `enabled` is set.
    struct RoundStats
    {
        std::atomic<bool> enabled { false };
        std::atomic<int> rounds { 0 }, largestRound { 0 }, windows { 0 }, plans { 0 }, directRounds { 0 };
    };
    static RoundStats& roundStatsForTests() noexcept;
    const PartWorkers& getWorkersForTests() const noexcept { return workers; }
    // Effect-slot reconcile requests: how many were sent, and a lost message for the retry path.
    bool fxReconcilePendingForTests() const noexcept { return fxReconcileRequested.load(); }
    void dropFxReconcileMessageForTests() noexcept { fxReconcileRequested.store (false); }
    void requestFxReconcileForTests (int part, std::uint32_t mask) noexcept
    {
        requestFxReconcile (*parts[(size_t) part], mask);
    }

    double getSampleRateForEngine() const noexcept { return sampleRate.load(); }
    int getPreparedBlockSize() const noexcept { return blockSize.load(); }
    bool isPrepared() const noexcept { return prepared.load(); }

    // Counts the start-up tasks that ran on a live processor.
    static std::atomic<int> startupTasksRunForTests;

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

    static juce::AudioProcessor::BusesProperties makeBuses();
    static void patchApplied (void* context, const std::atomic<float>* values, const std::atomic<std::uint8_t>* dirty);

    void restoreParts (const juce::XmlElement& partsXml);
    void moveHistoryCursor (int step);
    void restoreQuickControls (const juce::XmlElement& root);

    void bindPart (int part);
    void buildQuickControlTargets();
    void bindHostValues();
    void postStartupTask();
    void runStartupTask();

    void writeIntoBatch (int part, int position, float value) noexcept;
    void publishPatchFace (int part);
    bool isAudioRunning() const noexcept;
    void writeScratchIntoBatch (int part);
    const QuickControlTarget* quickControlTarget (int part, const juce::String& id) const;

    // Plain value of a parameter for the tail: the edited part's patch value, else the host value.
    float tailValue (const juce::String& id) const;

    void partChunkFx (PartRun& run, int offset, int count) noexcept;

    // Block processing (PluginProcessor_Block.cpp). Audio thread.
    struct BlockSetup
    {
        int n = 0;
        double rate = 48000.0;
        double bps = 2.0;
        double arpTempo = 120.0;
        bool anyMidi = false;
        bool anySolo = false;
        const juce::MidiBuffer* midi = nullptr;
    };
    // The running state of a part's effect chain back to silence: its rest state and swap levels.
    static void resetLiveFxState (SynthPart& part) noexcept;
    void resetPartForPlay (SynthPart& part, double rate) noexcept;
    void resetAllParts (double rate) noexcept;
    void setUpPart (int w, const BlockSetup& setup) noexcept;
    // Effect slots of one part's block (PluginProcessor_FxControl.cpp).
    void setUpFxSlots (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup) noexcept;
    void requestFxReconcile (SynthPart& part, std::uint32_t mask) noexcept;
    void controllerPassForEmptyPart (int w, const juce::MidiBuffer& midi) noexcept;
    void skipPart (SynthPart& part, int n) noexcept;
    void renderRounds() noexcept;
    void dispatchPlan (int roundCount) noexcept;
    void runDirectRound (const std::int32_t* due, int count) noexcept;
    void mixParts (juce::AudioBuffer<float>& buffer, int n) noexcept;
    void runMasterStage (juce::AudioBuffer<float>& buffer, int n, double rate) noexcept;
    void runPartBuses (juce::AudioBuffer<float>& buffer, int n) noexcept;
    float* partBusChannel (juce::AudioBuffer<float>& buffer, int bus, int channel) const noexcept;
    void applyMasterVolumeNow() noexcept;

    juce::MidiKeyboardState keyboardState;
    std::array<PlannedRound, CQ7Limits::kMaxPlannedRounds> plannedRounds {};
    std::array<PartRun, CQ7Limits::kNumParts> partRuns {};
    PartWorkers workers;
    std::atomic<bool> multicore { true };
    std::atomic<int> lastAdvancedPage { 0 };
    juce::AudioBuffer<float> partBuffer;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> patchParameters;
    std::map<juce::String, juce::RangedAudioParameter*> patchParameterById;
    juce::AudioProcessorValueTreeState parameters;
    std::atomic<float>* hostBypassValue = nullptr;
    std::atomic<float>* masterVolumeValue = nullptr;
    std::atomic<float>* oversamplingValue = nullptr;
    int oversampleFactor = 1;
    std::array<std::unique_ptr<SynthPart>, CQ7Limits::kNumParts> parts;
    double fxPreparedRate = 0.0;
    std::atomic<int> blockSize { 0 };
    std::atomic<bool> prepared { false };
    juce::CriticalSection patchLock;
    std::atomic<std::uint64_t> processedBlocks { 0 };
    std::array<MixerValues, CQ7Limits::kNumParts> mixerValues;
    std::array<std::array<QuickControl, CQ7Limits::kQuickControlsPerPart>, CQ7Limits::kNumParts> quickControls;
    std::vector<QuickControlTarget> quickControlTargets; // part x patch position
    std::atomic<int> editedPart { 0 };
    std::atomic<int> maxVoices { CQ7Limits::kDefaultMaxVoices };
    std::uint64_t noteSerial = 0;
    juce::AudioBuffer<float> mixBuffer;
    std::shared_ptr<std::atomic<bool>> cancelFlag = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> aiBusy { false };
    std::array<PromptHistory, CQ7Limits::kNumParts> histories;
    std::optional<PromptHistory::Entry> pendingSnapshot;
    int pendingSnapshotPart = -1;
    juce::String coalesceKey;
    int coalescePart = -1;
    double coalesceTimeMs = 0.0;
    MidiLearnManager midiLearn;
    ParameterRamp parameterRamp;
    juce::CriticalSection promptLock;
    std::array<juce::String, CQ7Limits::kNumParts> lastPrompts;
    std::atomic<int> promptRevision { 0 };
    juce::CriticalSection namesLock;
    std::array<juce::String, CQ7Limits::kNumParts> partNames;
    std::atomic<int> startupSoundState { startupNone };
    juce::CriticalSection startupLock;
    PatchState patchPrototype;
    std::array<std::uint32_t, CQ7Limits::kNumParts> watchGeneration {};
    std::array<std::uint64_t, CQ7Limits::kNumParts> watchBlock {};
    std::array<std::uint32_t, CQ7Limits::kNumParts> watchSinceMs {};
    std::atomic<float> callbackIntervalMs { 0.0f };
    std::uint32_t lastCallbackMs = 0;
    double callbackIntervalPeakMs = 0.0;
    std::array<PatchBatchRecord, CQ7Limits::kNumParts> patchBatches;
    std::vector<std::uint8_t> scratchDirty;
    std::array<PatchCallbackContext, CQ7Limits::kNumParts> patchCallbackContexts;
    std::atomic<float> outputLevel { 0.0f };
    std::array<std::atomic<float>, CQ7Limits::kNumParts> partPeaks {};
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<int> changeCounter { 0 };
    std::atomic<bool> fxReconcileRequested { false }; // raised by the audio thread, taken by the timer
    ParamRevisionListener revisionListener { *this, changeCounter };
    std::atomic<std::uint32_t> lastBlockMs { 0 };
    float outputPeakFollower = 0.0f;
    std::atomic<double> sampleRate { 0.0 };
    float bypassGain = 1.0f;
    float masterGain = 1.0f, masterGainTarget = 1.0f;
    bool wasSuspended = false;
    std::atomic<float> midiVolume { 1.0f }, midiExpression { 1.0f };
    std::atomic<bool> softPedal { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (CaldrixAudioProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CaldrixAudioProcessor)
};
