#pragma once

#include "CQ7Limits.h"
#include "dsp/voice/ControlLanes.h"
#include "dsp/voice/SynthVoice.h"
#include "engine/ParameterWatch.h"

#include <cstdint>

struct LadderJob;
struct ParameterCache;

// One part's 16 voices with the records that say which note each slot plays and since when:
// slot choice on note-on (retrigger, string re-excitation, free slot, stealing), note-offs with a
// short retrigger guard, and the first phases of the part's chunk. Runs on the thread that renders
// the part; nothing is allocated after construction.
class VoicePool
{
public:
    static constexpr int kSlots = CQ7Limits::kVoicesPerPart;
    static constexpr std::uint64_t kNoSerial = ~(std::uint64_t) 0;

    enum StealMode : std::int32_t
    {
        stealOldest = 0,
        stealLowestVelocity = 1,
        stealHighestNote = 2
    };

    struct Slot
    {
        SynthVoice voice;
        std::int32_t note = -1; // -1: free, or still sounding after its note-off
        std::uint64_t serial = 0;
        float velocity = 0.0f;
        std::int32_t channel = -1; // MPE member channel of the slot's note
        bool retriggered = false;
        std::uint64_t guardUntil = 0;
        bool keyDown = false;
        bool karplusNote = false;

        // The slot plays `newNote` as the note numbered `newSerial`.
        void takeNote (int newNote, float newVelocity, bool karplus, std::uint64_t newSerial) noexcept
        {
            karplusNote = karplus;
            note = newNote;
            velocity = newVelocity;
            serial = newSerial;
            retriggered = false;
            keyDown = true;
        }

        // The slot no longer plays a note: free once its voice is silent.
        void clearNote() noexcept
        {
            note = -1;
            retriggered = false;
            keyDown = false;
        }
    };

    // Prepares every voice at 48 kHz so the pool can play before the host prepares it.
    VoicePool();
    // The slots are an array: its elements are destroyed from slot 15 down to slot 0.
    ~VoicePool() = default;

    VoicePool (const VoicePool&) = delete;
    VoicePool& operator= (const VoicePool&) = delete;

    // Every voice prepared at the rate, records cleared as reset clears them. Not on the audio thread.
    void prepare (double rate);

    // Every voice reset and every record cleared; a rate of 0 or less keeps the old one.
    void reset (double rate) noexcept;

    // Once per block: the cache, the usable voice count, mono legato and the steal mode; the
    // watch looks at the cache's values.
    void setControls (const ParameterCache* partCache) noexcept;

    // Once per block, after setControls: every sounding voice takes the values that moved (with
    // allEngines every engine's, else the one it plays); an idle voice takes them when its next
    // note starts.
    void takeParameters (bool allEngines) noexcept;
    // false: every sounding voice reads every value every block, and a starting note all (for tests).
    void setIntakeOnChange (bool on) noexcept;
    // Once per block: the tempo-synced LFO rates (0: free) for every voice; the voices are only
    // visited when a rate moved.
    void setLfoRateOverrides (float lfo1Hz, float lfo2Hz) noexcept;

    void hardRelease (int slot) noexcept;
    void noteOn (int note, float velocity) noexcept;
    void noteOff (int note) noexcept;
    void allNotesOff() noexcept;
    // Every voice silent at once (all sound off); MPE channels stay with their slots.
    void allSoundOff() noexcept;
    // Fades out the sounding voice that started as note `serial` for the voice budget; false
    // when no such voice sounds.
    bool forceFadeSerial (std::uint64_t serial, float seconds) noexcept;

    // Slots (all 16) whose amp envelope runs and is not being faded out for the voice budget.
    int soundingCount() const noexcept;
    std::uint64_t oldestSoundingSerial() const noexcept;

    // First phase of an n-sample chunk: every sounding voice renders into its buffers; resting
    // voices only advance their control path. Clears busMid and busSide first.
    void renderPhase1 (int n, float* busMid) noexcept;
    // Completes every FM voice whose whole chunk was queued for the batch.
    void phase1cFinishFm() noexcept;
    // Fills the filter-2 inputs of every voice that runs filter 2 and appends its two jobs.
    void phase2CollectB (LadderJob* jobs, int& count) noexcept;
    // Where filter 2 ran: Series keeps its output, Parallel the mean of both filters, written
    // back into the filter-1 outputs; a sample without a side signal gets channel B 0.
    void combineRouting() noexcept;

    bool isFree (int slot) const noexcept;
    bool isKarplusEngine() const noexcept;

    Slot slots[kSlots];
    // The voices' plain subtractive oscillators of the chunk, rendered side by side.
    SubtractiveBatch oscBatch;
    bool batchOscillators = true; // false renders every voice's oscillators alone (for tests)
    // The voices' control of a whole-window chunk, side by side.
    ControlLanes controlLanes;
    bool laneControl = true; // false runs every voice's control alone (for tests)
    // Which of the part's values moved since the last block.
    ParameterWatch watch;
    // Each voice's output level per sample of the chunk, for its peak follower: one row of the
    // slots' levels per sample, so the followers run in lanes.
    alignas (64) float peakInputs[CQ7Limits::kMaxChunkSamples][kSlots] {};
    const ParameterCache* cache = nullptr;
    float envFollow = 0.0f;
    float busSide[CQ7Limits::kMaxChunkSamples] {};
    double sampleRate = 48000.0;
    std::int32_t voiceCount = kSlots;
    std::int32_t oversampleFactor = 1;
    bool legato = false;
    std::int32_t stealMode = stealOldest;
    std::uint64_t ownSerial = 0;
    std::uint64_t* serialCounter = &ownSerial;
    std::uint64_t clock = 0;
    std::uint64_t retriggerGuard = 960;

private:
    std::uint32_t lfoOverrideBits[2] {};
    bool lfoOverridesGiven = false; // every voice holds the rates in lfoOverrideBits

    void clearRecords() noexcept;
    void startSlot (int slot, int note, float velocity, bool karplus) noexcept;
    int chooseVictim() const noexcept;
};
