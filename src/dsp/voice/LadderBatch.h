#pragma once

#include "dsp/voice/CQ7CoefTrack.h"

#include <atomic>
#include <cstdint>

class LadderFilter;

// One filter's work for one chunk.
struct LadderJob
{
    LadderFilter* filter = nullptr;            // states and half-band priming are read and written
    const float* in = nullptr;                 // samples 0..count-1
    const CQ7Kern::CoefTrack* track = nullptr; // the filter's coefficients of this chunk
    float* out = nullptr;                      // a sample that is not processed is not written
    const std::uint8_t* flags = nullptr;       // per sample, or null to process every sample
    std::int32_t count = 0;                    // samples in the chunk
    std::uint8_t active = 0;                   // 1 = run the job
    std::uint8_t reset = 0;                    // skipped job: re-prime its half-band filters next time

    static constexpr std::uint8_t kProcess = 1; // flag bit 0: process this sample
    static constexpr std::uint8_t kReprime = 2; // flag bit 1: re-prime the half-band filters first
};

// Runs a chunk's filter jobs up to sixteen at a time: grouped by type and oversampling with a
// stable counting sort, each full or partial group in one pass of 4, 8 or 16 SIMD lanes (the
// narrowest that holds it), a lone job through the scalar reference. A job's output does not
// depend on which jobs share its pass.
namespace LadderBatch
{
// Jobs of one bucket that share a pass.
inline constexpr int kGroupJobs = 16;

// Diagnostic counters that no code reads; only counted while `enabled` is set, which nothing sets.
struct Stats
{
    std::atomic<bool> enabled { false };
    std::atomic<std::int64_t> kernelJobs { 0 }; // nonlinear jobs run in lane passes
    std::atomic<std::int64_t> scalarJobs { 0 }; // nonlinear jobs run alone
};

extern Stats statsForTests;

// What lanes without a job read: no segments, default rows, and an input of 0.
extern const CQ7Kern::CoefTrack dummyTrack;
extern const float zeroIn;

// Runs every active job; `order` is caller-owned scratch for at least `count` indices. An inactive
// job with `reset` set only clears its filter's half-band priming.
void runAll (LadderJob* jobs, int count, int* order);

// One job sample by sample through LadderFilter::processWith.
void runScalar (const LadderJob& job);

// 0-4 linear types, 5-7 saturating types at 2x, 8-10 the same at 1x.
int bucketOf (const LadderFilter& f);
// Appends one filter job of a chunk to a job list. The job byte's bit 0 runs the filter; bit 1
// marks a skipped job whose half-band filters re-prime the next time it runs.
inline void appendJob (LadderJob* jobs, int& count, LadderFilter& filter, const float* in,
                       const CQ7Kern::CoefTrack& track, float* out, const std::uint8_t* flags, int n,
                       std::uint8_t jobByte) noexcept
{
    LadderJob& job = jobs[count++];
    job = LadderJob {};
    job.filter = &filter;
    job.in = in;
    job.track = &track;
    job.out = out;
    job.flags = flags;
    job.count = n;
    job.active = (std::uint8_t) (jobByte & 1);
    job.reset = (std::uint8_t) ((jobByte >> 1) & 1);
}
} // namespace LadderBatch
