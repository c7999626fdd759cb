#pragma once

#include "CQ7Limits.h"

#include "dsp/voice/Oscillator.h"

#include <atomic>
#include <cstdint>

class SubtractiveEngine;

// Renders the oscillators of a part's subtractive voices side by side, four oscillators to a
// vector, one oscillator per lane: the drifted pitches, the phases of each unison copy,
// the plain saw or pulse with its edge corrections and the sum of the copies. Every lane runs the
// oscillator's own IEEE operations in its own order, so a voice sounds exactly as it does alone,
// whoever shares its vector. It takes whole chunks of plain saw or square oscillators without
// sync, ring, sub, noise, side signal or offset correction (SubtractiveEngine decides); the rest
// renders voice by voice.
class SubtractiveBatch
{
public:
    static constexpr int kMaxJobs = CQ7Limits::kVoicesPerPart;

    SubtractiveBatch() = default;
    ~SubtractiveBatch();
    SubtractiveBatch (const SubtractiveBatch&) = delete;
    SubtractiveBatch& operator= (const SubtractiveBatch&) = delete;

    // One voice's chunk: the control values it ramps from `was` to `now`.
    struct Job
    {
        SubtractiveEngine* engine = nullptr;
        float* out = nullptr;
        std::int32_t n = 0;
        bool perSample = false; // pitches and shapes follow their ramps sample by sample
        float freq[2][2] {};    // oscillator, was / now
        float pw[2][2] {};
        float position[2][2] {};
        bool positionBound[2] {};
        float level[2][2] {};
        float trim = 0.0f;
    };

    // Diagnostic counter that no code reads: voices rendered in lanes.
    static std::atomic<std::int64_t>& voicesForTests() noexcept;

    // The place for the next job of n samples, to be filled and then queued by commit(); null when
    // the queue is full or n differs from the queued jobs' length.
    Job* next (int n) noexcept
    {
        if (count >= kMaxJobs || (count > 0 && jobs[0].n != n) || n < 1 || n > CQ7Limits::kMaxChunkSamples)
            return nullptr;
        return &jobs[count];
    }
    void commit() noexcept { ++count; }

    // Renders every queued job into its `out`, leaves each engine as its own render would, and
    // empties the queue.
    void run() noexcept;

    bool empty() const noexcept { return count == 0; }

    // Between chunks the batch keeps each engine's oscillators in its lanes (phases, drift walks,
    // last pitch, width and position) while the same engines come back: the oscillators' own copy
    // is stale until this writes the lanes back and ends the keeping (SubtractiveEngine::settle).
    void release (SubtractiveEngine& engine) noexcept;

    // An oscillator's drift walk (Oscillator's drift members), kept by the batch between chunks.
    struct Walk
    {
        std::uint64_t stream;
        double factorFrom, factorStep, factorTo;
        float state, toState, toAmount, amount;
        std::int32_t position;
    };

    static constexpr int kLanes = 4;
    static constexpr int kCopies = Oscillator::kMaxCopies;
    static constexpr int kGroups = 2 * kMaxJobs / kLanes;

    // One vector of oscillators: what each lane reads and the state it carries. Only what the chunk
    // reads is filled (the copies up to maxCopies), so nothing is cleared ahead.
    struct LaneSet
    {
        bool pulse;
        bool anyDrift;
        std::int32_t copies[kLanes];
        // The pitch ramp (its first value where it does not follow the ramp), the limits and drift.
        float rampFrom[kLanes], rampDelta[kLanes], rampTo[kLanes], firstValue[kLanes];
        std::int32_t perSample[kLanes];
        float top[kLanes];
        std::int32_t drift[kLanes];
        // Chunks of at most one drift segment: the factors' two segments per lane
        // (Oscillator::DriftSpan), else the factors themselves wait in the pitch rows.
        bool spans;
        double fromA[kLanes], stepA[kLanes], fromB[kLanes], stepB[kLanes], position[kLanes];
        // Per copy: phase, its increment per hertz, and the lanes that have the copy.
        std::int32_t maxCopies;
        double phase[kCopies][kLanes];
        double scale[kCopies][kLanes];
        std::int64_t active[kCopies][kLanes];
        std::int32_t activeFloat[kCopies][kLanes];
        double pw[kLanes];
        // The mix: the equal-power gain of the lane's copies, its level ramp and its row in mids.
        float gain[kLanes], levelFrom[kLanes], levelTo[kLanes];
        std::int32_t row[kLanes];
    };

private:
    // Where each oscillator sits: the jobs' engines and what decides the vectors, kept while the
    // same voices come back with oscillators alike, so a steady chord keeps its vectors.
    struct Layout
    {
        static constexpr int kOscillators = 2 * kMaxJobs;
        struct Key
        {
            SubtractiveEngine* engine;
            std::int32_t wave, copies;
            float spread;
            double sampleRate;
            bool drifts;
            bool operator== (const Key& o) const noexcept
            {
                return engine == o.engine && wave == o.wave && copies == o.copies && spread == o.spread &&
                       sampleRate == o.sampleRate && drifts == o.drifts;
            }
        };
        Key keys[kOscillators] {};
        std::int32_t count = 0; // jobs
        std::int32_t groups = 0;
        std::int32_t lanesUsed[kGroups] {};
        // Per group and lane: the job and oscillator (spare lanes repeat the group's first).
        std::int32_t job[kGroups][kLanes] {};
        std::int32_t osc[kGroups][kLanes] {};
        // Per oscillator (2 * job + osc): its group and lane.
        std::int32_t groupOf[kOscillators] {};
        std::int32_t laneOf[kOscillators] {};
    };

    // What the lanes keep of an oscillator besides its phases, and what its own render would
    // have left in it: the last pitch, width and, where bound, position.
    struct Kept
    {
        Walk walk;
        float freq, pulseWidth, position;
        bool positionSet;
    };

    // Whether the layout fits the queued jobs; else it is built anew.
    bool layoutFits() noexcept;
    void buildLayout() noexcept;
    // Writes back and ends the keeping of the engine kept at job j, if any.
    void releaseJob (int j) noexcept;

    Job jobs[kMaxJobs];
    std::int32_t count = 0;
    Layout layout;
    // The engines kept in the lanes, by job; and per job of this chunk, whether its oscillators
    // are read into the lanes anew.
    SubtractiveEngine* keptEngines[kMaxJobs] {};
    bool fresh[kMaxJobs] {};
    Kept kept[2 * kMaxJobs] {};
    alignas (64) LaneSet sets[kGroups];
    // Each oscillator's levelled sum; spare lanes write to the last row.
    float mids[kMaxJobs * 2 + 1][CQ7Limits::kMaxChunkSamples];
    // Each vector's pitches and copy sums, sample by sample, lane by lane.
    alignas (64) double laneF[kGroups][CQ7Limits::kMaxChunkSamples][kLanes];
    alignas (64) float laneAcc[kGroups][CQ7Limits::kMaxChunkSamples][kLanes];
};
