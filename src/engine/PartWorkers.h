#pragma once

#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The helper threads that render parts in parallel with the audio thread, their job board, and the
// copy of the host's audio workgroup they join.
//
// The board is lock-free: `roundGen` is odd while the audio thread sets a round up and even while
// it is open, and `helpersInside` counts helpers looking at it, so the audio thread rewrites the
// board only when no helper can read it. Jobs are claimed by exchange; a late or sleeping helper
// never holds a round up, because the audio thread steals whatever is still unclaimed.
class PartWorkers
{
public:
    static constexpr int maxWorkers = 7;
    static constexpr int maxJobs = 16;

    using JobFunction = void (*) (void* context, int job);

    class Worker : public juce::Thread
    {
    public:
        Worker (PartWorkers& board, int index, double periodMs);
        ~Worker() override;

        void run() override;

        PartWorkers* const board;
        const int index;
        CQ7Platform::Semaphore semaphore;
        std::atomic<bool> waiting { false };
        const double periodMs;

        // Written by the thread that starts it, before any round.
        bool startedRealtime = false;
        // The workgroup generation this helper last acted on.
        std::atomic<std::uint32_t> workgroupSeen { 0 };

    private:
        std::uint32_t roundServed = 0;
        CQ7Platform::Workgroup joined;
        bool inWorkgroup = false;

        void serveRounds() noexcept;
        void sleepUntilWoken() noexcept;
        void followWorkgroup() noexcept;

        friend class PartWorkers;
    };

    PartWorkers();
    ~PartWorkers();

    // 0 below 2 cores, else one helper per core beside the audio thread's, at most maxWorkers.
    static int workerCountFor (int performanceCores) noexcept;
    // One block in milliseconds, the work period a helper is scheduled for.
    static double periodMsFor (double sampleRate, int blockSize) noexcept;

    // Sizes the pool for this machine's performance cores. Threads are rebuilt only when the
    // count changes, so a prepare with the same count keeps the helpers and their period. A
    // helper that cannot start at all ends the creation. Returns the helpers running. Never
    // while a round runs.
    int prepare (double sampleRate, int blockSize);
    // Tells every helper to exit, wakes and joins them, and deletes them.
    void stop() noexcept;

    int workerCount() const noexcept { return count; }
    // Worker `number` from 1, or nullptr.
    const Worker* getWorker (int number) const noexcept;

    // Block code: the helpers allowed into this block's rounds, clamped to the pool.
    void setActiveHelpers (int helpers) noexcept;
    int activeHelperCount() const noexcept { return activeHelpers.load (std::memory_order_relaxed); }

    // Audio thread: calls job (i) for i in 0..count-1, where job i renders part parts[i], and
    // returns when every call has returned. With no helper allowed, or a single job, the jobs run
    // right here in order and no helper is woken.
    template <typename Job> void runRound (int count, const int* parts, Job& job) noexcept
    {
        runRound (count, parts, &callJob<Job>, &job);
    }
    void runRound (int count, const int* parts, JobFunction function, void* context) noexcept;

    // The preferred runner of job i in the last round: 0 the audio thread, k helper k.
    int ownerOf (int job) const noexcept;

    // Host thread: replaces the stored workgroup (an invalid one by an empty value); helpers leave
    // their old one and join the new one at their next loop.
    void setWorkgroup (const CQ7Platform::Workgroup& newWorkgroup) noexcept;

    // Takes helper `number`'s waiting flag as runRound does, but without signalling it, so that
    // it sleeps through its whole wait. True when the flag was set.
    bool takeWaitingForTests (int number) noexcept;

    // Diagnostics; nothing is counted or timed while `enabled` is clear.
    struct Stats
    {
        std::atomic<bool> enabled { false };
        std::atomic<std::int64_t> rounds { 0 };
        std::atomic<std::int64_t> helperJobs { 0 };
        std::atomic<std::uint32_t> helperMask { 0 };
        std::atomic<std::int64_t> wakes { 0 };
        // High-resolution ticks the audio thread spent in rounds, and of those spinning while
        // other threads finished their jobs.
        std::atomic<std::int64_t> roundTicks { 0 };
        std::atomic<std::int64_t> waitTicks { 0 };
    };
    static Stats statsForTests;

    // Called first thing on every helper thread that starts, when set (allocation tests mark
    // the helpers whose allocations they count).
    static std::atomic<void (*)()> threadStartHookForTests;

private:
    std::vector<std::unique_ptr<Worker>> workers;
    int count = 0;
    std::atomic<int> activeHelpers { 0 };
    // Apart from each other: helpers poll the first, write the second, and every job bumps the
    // third while the audio thread spins on it.
    alignas (64) std::atomic<std::uint32_t> roundGen { 0 };
    alignas (64) std::atomic<int> helpersInside { 0 };
    alignas (64) std::atomic<int> jobsDone { 0 };

public:
    alignas (64) std::atomic<std::uint32_t> workgroupGen { 0 };
    std::atomic<int> workgroupReaders { 0 };
    CQ7Platform::Workgroup workgroup;

private:
    // Written only while the board is closed.
    JobFunction jobFn = nullptr;
    void* jobContext = nullptr;
    int jobCount = 0;
    std::array<int, maxJobs> owner {};
    alignas (64) std::array<std::atomic<std::uint8_t>, maxJobs> claimed {};

    template <typename Job> static void callJob (void* context, int job) { (*static_cast<Job*> (context)) (job); }

    bool roundOpenFor (const Worker& worker) const noexcept;
    // Runs the jobs `runner` owns, then every job still unclaimed, in index order.
    void runJobs (int runner) noexcept;

public:
    PartWorkers (const PartWorkers&) = delete;
    PartWorkers& operator= (const PartWorkers&) = delete;
};
