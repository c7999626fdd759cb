#pragma once

#include "CQ7Limits.h"

#include <atomic>
#include <cstdint>

class Oscillator;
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

    // Queues a job; false when the queue is full or the job's length differs from the queued ones.
    bool add (const Job& job) noexcept;

    // Renders every queued job into its `out`, leaves each engine as its own render would, and
    // empties the queue.
    void run() noexcept;

    bool empty() const noexcept { return count == 0; }

private:
    Job jobs[kMaxJobs];
    std::int32_t count = 0;
    float mids[kMaxJobs][2][CQ7Limits::kMaxChunkSamples];
    // Each vector's pitches and copy sums, sample by sample, lane by lane.
    alignas (64) double laneF[kMaxJobs / 2][CQ7Limits::kMaxChunkSamples][4];
    alignas (64) float laneAcc[kMaxJobs / 2][CQ7Limits::kMaxChunkSamples][4];
};
