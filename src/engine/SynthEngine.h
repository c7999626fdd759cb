#pragma once

#include "CQ7Limits.h"
#include "engine/PartRun.h"
#include "engine/PartWorkers.h"
#include "engine/PatchState.h"
#include "engine/SynthPart.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The sound engine of one instance: the 16 parts with their voice pools, MIDI intake and voice
// operations, part setup, round planning and dispatch to the part workers, the chunk pipeline,
// the bus mix and the master stage. It knows no host, parameter tree or editor: its owner hands
// it the host's values (as atomics it reads), its buses and its MIDI once per block.
//
// Files: SynthEngine.cpp (construction, prepare, reset), SynthEngine_Block.cpp (block loop and
// part setup), SynthEngine_Rounds.cpp (round planning and dispatch), SynthEngine_Midi.cpp (intake
// and voice operations), SynthEngine_Chunk.cpp (a part's chunk), SynthEngine_FxControl.cpp
// (effect slots per block), SynthEngine_Output.cpp (bus mix, master stage, part buses).
class SynthEngine
{
public:
    using VoiceOp = CQ7Render::VoiceOp;
    using BlockFxFlags = CQ7Render::BlockFxFlags;
    using PartRun = CQ7Render::PartRun;
    using PlannedRound = CQ7Render::PlannedRound;

    // The raw values of one part's mixer strip.
    struct MixerValues
    {
        std::atomic<float>* level = nullptr;
        std::atomic<float>* pan = nullptr;
        std::atomic<float>* mute = nullptr;
        std::atomic<float>* solo = nullptr;
        std::atomic<float>* output = nullptr;
    };

    // Where the owner keeps the value of a host parameter, by ID; null when it keeps none (the
    // engine then reads a value of its own, 0 until someone stores into it).
    using HostValueLookup = std::function<std::atomic<float>*(const juce::String& id)>;

    // Takes the controllers the engine does not play itself (MIDI learn). Called on the audio
    // thread, or on the thread rendering a part; must not block or allocate.
    class ControllerSink
    {
    public:
        virtual ~ControllerSink() = default;
        virtual bool wantsController (int controller) const noexcept = 0;
        virtual void handleController (int controller, float value) noexcept = 0;
    };

    // The host's side of one block.
    struct BlockIO
    {
        float* mainLeft = nullptr;  // null: no main output
        float* mainRight = nullptr; // null with mainLeft set: a mono main bus gets the mean
        std::array<float*, CQ7Limits::kNumParts> partLeft {}, partRight {}; // bus b at b - 1; null: off
        double hostRate = 0.0;                                              // 0 or less: unknown
        bool suspended = false;
        bool hasTempo = false; // the host reported a finite tempo
        double tempoBpm = 0.0;
    };

    // Round planning diagnostics; counted only while `enabled` is set.
    struct RoundStats
    {
        std::atomic<bool> enabled { false };
        std::atomic<int> rounds { 0 }, largestRound { 0 }, windows { 0 }, plans { 0 }, directRounds { 0 };
    };

    // Parts whose patches have the positions of `prototype`; host values from `lookup`.
    explicit SynthEngine (const PatchState& prototype, const HostValueLookup& lookup = {});
    ~SynthEngine();

    SynthEngine (const SynthEngine&) = delete;
    SynthEngine& operator= (const SynthEngine&) = delete;

    // --- Setup (message thread, before audio runs)

    void setControllerSink (ControllerSink* sink) noexcept { controllerSink = sink; }
    // Counted up when the host's tempo changes; the engine's own counter by default.
    void setChangeCounter (std::atomic<int>* counter) noexcept { changeCounter = counter; }

    // Workers, every voice and every part's playing state at the rate, pending patches applied,
    // and the rate and block size recorded. The owner reconciles effect units after it, then calls
    // finishPrepare.
    void prepare (double rate, int maximumBlockSize);
    // Effect chains at rest, scratch buffers for at least the block, master gain set, block timing
    // restarted.
    void finishPrepare (int maximumBlockSize);
    void stopWorkers();
    // Pending patches applied and every part back to silence at the rate.
    void release (double rate);
    // Every part back to silence at the rate, master gain set without a ramp.
    void reset (double rate) noexcept;

    // --- Audio thread

    // Brings every part's published patch live (held while its sound switch fades out).
    void applyPendingPatches() noexcept;
    // One block of n samples; n of 0 or less renders nothing and only counts the block.
    void renderBlock (int n, const juce::MidiBuffer& midi, const BlockIO& io) noexcept;

    // Chunk rendering, on the audio thread or the one thread rendering the part during a round.
    int partChunkEvents (PartRun& run) noexcept;
    void applyVoiceOp (SynthPart& part, const VoiceOp& op) noexcept;
    void renderPartChunk (PartRun& run) noexcept; // one chunk of chunkLength samples
    void partChunkVoices (PartRun& run) noexcept; // the back end's voice stage
    void partChunkBack (PartRun& run) noexcept;
    // The output stage of n samples written at `at` of the part's output, and the block's end.
    void partOutput (PartRun& run, const float* left, const float* right, int at, int n) noexcept;
    void partChunkFade (PartRun& run, const float* left, const float* right, int at, int n) noexcept;
    void finishPartBlock (PartRun& run) noexcept;
    static void runWindowJob (void* context, int job) noexcept;      // context: CQ7Render::WindowJob
    static void runDirectRoundJob (void* context, int job) noexcept; // context: CQ7Render::DirectRoundJob

    // --- Any thread

    SynthPart* getPart (int part) noexcept;
    const SynthPart* getPart (int part) const noexcept;
    PartRun& getPartRun (int part) noexcept { return partRuns[(size_t) part]; }
    const MixerValues& getMixerValues (int part) const noexcept { return mixerValues[(size_t) part]; }

    int getMaxVoices() const noexcept { return maxVoices.load (std::memory_order_relaxed); }
    void setMaxVoices (int voices) noexcept;
    bool getMulticore() const noexcept { return multicore.load(); }
    bool setMulticore (bool on) noexcept { return multicore.exchange (on); }

    float getMidiVolume() const noexcept { return midiVolume.load (std::memory_order_relaxed); }
    float getMidiExpression() const noexcept { return midiExpression.load (std::memory_order_relaxed); }
    bool isSoftPedalDown() const noexcept { return softPedal.load (std::memory_order_relaxed); }
    float takePartPeak (int part) noexcept;
    float getOutputLevel() const noexcept { return outputLevel.load (std::memory_order_relaxed); }
    double getHostBpm() const noexcept { return hostBpm.load (std::memory_order_relaxed); }

    // Block timing, for the owner's watchdogs.
    std::uint64_t getProcessedBlocks() const noexcept { return processedBlocks.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getPreparedBlockSize() const noexcept { return blockSize.load(); }
    std::uint32_t getLastBlockMs() const noexcept { return lastBlockMs.load(); }
    float getCallbackIntervalMs() const noexcept { return callbackIntervalMs.load(); }

    int getBlockOversampleFactor() const noexcept { return oversampleFactor; }
    float getMasterGain() const noexcept { return masterGain; }
    int getScratchBufferSamples() const noexcept
    {
        return std::min (mixBuffer.getNumSamples(), partBuffer.getNumSamples());
    }

    // Effect-slot reconcile requests: raised by the audio thread, taken by the owner's timer.
    bool takeFxReconcileRequest() noexcept { return fxReconcileRequested.exchange (false); }
    bool fxReconcilePendingForTests() const noexcept { return fxReconcileRequested.load(); }
    // Steady effects run once over the part's whole block; false runs them chunk by chunk (for tests).
    bool blockEffects = true;
    // Voices whose whole chunk is plain mix together; false mixes every voice on its own (for tests).
    bool plainBatchMix = true;
    void dropFxReconcileMessageForTests() noexcept { fxReconcileRequested.store (false); }
    void requestFxReconcileForTests (int part, std::uint32_t mask) noexcept
    {
        requestFxReconcile (*parts[(size_t) part], mask);
    }

    static RoundStats& roundStatsForTests() noexcept;
    const PartWorkers& getWorkersForTests() const noexcept { return workers; }
    void setPartPeakForTests (int part, float peak) noexcept { partPeaks[(size_t) part].store (peak); }
    float partPeakForTests (int part) const noexcept { return partPeaks[(size_t) part].load(); }

    // The running state of a part's effect chain back to silence: its rest state and swap levels.
    static void resetLiveFxState (SynthPart& part) noexcept;

private:
    struct BlockSetup
    {
        int n = 0;
        double rate = 48000.0;
        double bps = 2.0;
        double arpTempo = 120.0;
        bool anyMidi = false;
        bool anySolo = false;
        const juce::MidiBuffer* midi = nullptr;
        int gainRampSamples = 1; // the mixer gains' glide at `rate`
        int maxChunk = 32;       // CQ7Output::maxChunk at `rate`
    };

    std::atomic<float>* hostValue (const HostValueLookup& lookup, const juce::String& id);
    void bindPart (int n, const HostValueLookup& lookup);
    void bindHostValues (const HostValueLookup& lookup);

    void resetPartForPlay (SynthPart& part) noexcept;
    void resetAllParts (double rate) noexcept;
    void applyMasterVolumeNow() noexcept;
    void noteBlockTiming() noexcept;

    // Part setup (SynthEngine_Block.cpp)
    void setUpPart (int w, const BlockSetup& setup) noexcept;
    void setUpEmptyPart (int w, const BlockSetup& setup) noexcept;
    bool advanceSoundSwitch (SynthPart& part, float rate) noexcept; // true: the new sound starts now
    void setUpVoices (SynthPart& part, const BlockSetup& setup) noexcept;
    void setUpPartFlags (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup, bool restart) noexcept;
    void setUpFxSlots (SynthPart& part, BlockFxFlags& fx, const BlockSetup& setup) noexcept;
    void requestFxReconcile (SynthPart& part, std::uint32_t mask) noexcept;
    static void dropFxSwaps (SynthPart& part) noexcept;
    void controllerPassForEmptyPart (int w, const juce::MidiBuffer& midi) noexcept;
    void skipPart (SynthPart& part, int n) noexcept;

    // Rounds (SynthEngine_Rounds.cpp)
    void renderRounds() noexcept;
    void dispatchPlan (int roundCount) noexcept;
    void runDirectRound (const std::int32_t* due, int count) noexcept;

    // Intake (SynthEngine_Midi.cpp)
    void emitVoiceOp (PartRun& run, const VoiceOp& op) noexcept;
    void stealAcrossPartsIfNeeded() noexcept;

    // Output (SynthEngine_Output.cpp)
    void mixParts (const BlockIO& io, int n) noexcept;
    void runMasterStage (const BlockIO& io, int n, double rate) noexcept;
    void runPartBuses (const BlockIO& io, int n) noexcept;

    std::array<PlannedRound, CQ7Limits::kMaxPlannedRounds> plannedRounds {};
    std::array<PartRun, CQ7Limits::kNumParts> partRuns {};
    // Bit w: part w has no sound and setUpEmptyPart already left it silent (not audible, no gain
    // ramp, no crossfade, not rendering); cleared when the part is set up with a sound.
    std::uint32_t silentEmptyParts = 0;
    PartWorkers workers;
    std::atomic<bool> multicore { true };
    juce::AudioBuffer<float> partBuffer;
    std::map<juce::String, std::unique_ptr<std::atomic<float>>> ownHostValues;
    std::atomic<float>* hostBypassValue = nullptr;
    std::atomic<float>* masterVolumeValue = nullptr;
    std::atomic<float>* oversamplingValue = nullptr;
    int oversampleFactor = 1;
    std::array<std::unique_ptr<SynthPart>, CQ7Limits::kNumParts> parts;
    std::atomic<int> blockSize { 0 };
    std::atomic<std::uint64_t> processedBlocks { 0 };
    std::array<MixerValues, CQ7Limits::kNumParts> mixerValues;
    std::atomic<int> maxVoices { CQ7Limits::kDefaultMaxVoices };
    std::uint64_t noteSerial = 0;
    juce::AudioBuffer<float> mixBuffer;
    ControllerSink* controllerSink = nullptr;
    std::atomic<int> ownChangeCounter { 0 };
    std::atomic<int>* changeCounter = &ownChangeCounter;
    std::atomic<float> callbackIntervalMs { 0.0f };
    std::uint32_t lastCallbackMs = 0;
    double callbackIntervalPeakMs = 0.0;
    std::atomic<float> outputLevel { 0.0f };
    std::array<std::atomic<float>, CQ7Limits::kNumParts> partPeaks {};
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<bool> fxReconcileRequested { false }; // raised by the audio thread, taken by the timer
    std::atomic<std::uint32_t> lastBlockMs { 0 };
    float outputPeakFollower = 0.0f;
    std::atomic<double> sampleRate { 0.0 };
    float bypassGain = 1.0f;
    float masterGain = 1.0f, masterGainTarget = 1.0f;
    bool wasSuspended = false;
    std::atomic<float> midiVolume { 1.0f }, midiExpression { 1.0f };
    std::atomic<bool> softPedal { false };
};
