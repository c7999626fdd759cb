/*
 * Runs the PartWorkers pool with real threads and checks which thread runs each job, how helpers
 * sleep and wake, and how the pool is sized, rebuilt and stopped. A test sets a core count through
 * prepareFor, limits the helpers with setActiveHelpers, then calls runRound, which hands job
 * indices to the calling thread and the helpers. Jobs record what happened in shared arrays or
 * counters, and the test reads them once the round has returned. Time limits are set against the
 * helpers' 100 ms wait, to tell a real wake-up from a wait that ran out. The last two tests change
 * the workgroup from one thread while others run or read.
 */
#include "WorkersFixture.h"

#include "engine/PartWorkers.h"

#include "platform/CQ7Platform.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using WorkersRig::allParts;
using WorkersRig::Clock;
using WorkersRig::msSince;
using WorkersRig::waitFor;
using WorkersRig::Workers;

// A product below the smallest normal float: zero only where denormals are flushed.
bool flushesDenormals()
{
    // 1e-30 times 1e-10 is 1e-40, which a float can hold only as a denormal. The volatile operands
    // force the product to be computed at run time, under the float mode of the thread that calls
    // this.
    volatile float tiny = 1.0e-30f;
    volatile float small = 1.0e-10f;
    return tiny * small == 0.0f;
}

// Records who ran each job, and in which order.
struct RecordingJob
{
    // Counts rather than flags, so a job that runs twice shows up as 2. The index is the job's
    // place in the round, not its part number.
    std::array<std::atomic<int>, PartWorkers::maxJobs> runs {};
    std::array<std::atomic<int>, PartWorkers::maxJobs> order {};
    std::array<std::atomic<bool>, PartWorkers::maxJobs> onCaller {};
    std::atomic<int> next { 0 };
    // Taken when the object is built, so build it on the thread that will call runRound.
    const juce::Thread::ThreadID caller = juce::Thread::getCurrentThreadId();

    void operator() (int i)
    {
        runs[(size_t) i].fetch_add (1);
        onCaller[(size_t) i] = juce::Thread::getCurrentThreadId() == caller;
        // fetch_add returns the old value, so each run gets a slot of its own even when two
        // threads finish together.
        order[(size_t) next.fetch_add (1)] = i;
    }
};
} // namespace

TEST_F (Workers, SingleJobsAndRoundsWithoutHelpersStayOnTheCallingThread)
{
    struct Case
    {
        const char* name;
        int cores;
        int helpers;
        std::vector<int> parts;
    };
    // In the first case part 7 would belong to helper 3 (7 % 4), yet a lone job must stay with the
    // caller. In the last, one core gives a pool of 0, so the 3 allowed helpers come down to min
    // (3, 0) = 0.
    const Case cases[] = {
        { "one job with three helpers allowed", 4, 3, { 7 } },
        { "five jobs with no helper allowed", 4, 0, { 0, 1, 2, 3, 4 } },
        { "one core, so no helpers to allow", 1, 3, { 0, 1, 2 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int pool = prepareFor (c.cores);
        workers.setActiveHelpers (c.helpers);
        EXPECT_EQ (workers.activeHelperCount(), std::min (c.helpers, pool));
        // Helpers still on their way to sleep could blur the counts taken next. An empty pool
        // passes at once.
        ASSERT_TRUE (allHelpersAsleep());

        // The counters are static and carry on from one case to the next, so only their change is
        // compared.
        const auto wakesBefore = stats.wakes.load();
        const auto roundsBefore = stats.rounds.load();
        RecordingJob job;
        const int count = (int) c.parts.size();
        workers.runRound (count, c.parts.data(), job);

        for (int i = 0; i < count; ++i)
        {
            EXPECT_EQ (job.runs[(size_t) i].load(), 1) << i;
            EXPECT_TRUE (job.onCaller[(size_t) i].load()) << i;
            EXPECT_EQ (job.order[(size_t) i].load(), i);
        }
        // Such a round wakes nobody and isn't even counted as a round.
        EXPECT_EQ (stats.wakes.load(), wakesBefore);
        EXPECT_EQ (stats.rounds.load(), roundsBefore);
    }
}

TEST_F (Workers, JobsPreferTheRunnerOfTheirPartModuloHelpersPlusOne)
{
    // Seven helpers cover the largest case. The smaller cases change only how many may take part,
    // not the pool.
    ASSERT_EQ (prepareFor (8), 7);

    struct Case
    {
        int helpers;
        std::vector<int> parts;
        std::vector<int> owners;
    };
    // The owner is part % (helpers + 1), with 0 for the calling thread. With 3 helpers, part 9
    // goes to 9 % 4 = 1; with 7, part 15 goes to 15 % 8 = 7.
    const Case cases[] = {
        { 3, { 0, 1, 4, 5, 9 }, { 0, 1, 0, 1, 1 } },
        { 1, { 2, 3, 6, 11 }, { 0, 1, 0, 1 } },
        { 2, { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 0, 1, 2 } },
        { 7, { 0, 3, 8, 15 }, { 0, 3, 0, 7 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.helpers);
        workers.setActiveHelpers (c.helpers);
        RecordingJob job;
        const int count = (int) c.parts.size();
        workers.runRound (count, c.parts.data(), job);
        for (int i = 0; i < count; ++i)
        {
            // ownerOf takes the job's index in the round just run. Who really ran the job isn't
            // checked, because a free runner may take a job that another one owns.
            EXPECT_EQ (workers.ownerOf (i), c.owners[(size_t) i]) << i;
            EXPECT_EQ (job.runs[(size_t) i].load(), 1) << i;
        }
    }
}

TEST_F (Workers, EveryJobRunsExactlyOnceOverManyRandomRounds)
{
    // Two job objects take turns, so a helper that runs a job of a finished round, or runs one
    // twice, leaves a count other than 1 inside a round or other than 0 beyond it.
    struct CountingJob
    {
        std::array<std::atomic<int>, PartWorkers::maxJobs> runs {};
        // Plain ints will do: the test thread fills them between rounds and the jobs only read
        // them.
        std::array<int, PartWorkers::maxJobs> spins {};

        void operator() (int i)
        {
            runs[(size_t) i].fetch_add (1);
            volatile float sink = 0.0f;
            for (int k = 0; k < spins[(size_t) i]; ++k)
                sink = sink + 1.0f;
        }

        bool ranExactlyOnce (int count) const
        {
            // Looks at every slot up to maxJobs, so a stray run past the round's count is caught
            // too.
            for (int i = 0; i < PartWorkers::maxJobs; ++i)
                if (runs[(size_t) i].load() != (i < count ? 1 : 0))
                    return false;
            return true;
        }
    };

    // A fixed seed repeats the same sequence of rounds, though the timing of the threads still
    // differs from run to run.
    std::mt19937 random (0x5eed);
    for (const int pool : { 1, 3, 7 })
    {
        SCOPED_TRACE (pool);
        ASSERT_EQ (prepareFor (pool + 1), pool);
        const auto helperJobsBefore = stats.helperJobs.load();

        std::array<CountingJob, 2> jobs;
        std::array<int, 2> counts {};
        std::array<int, 16> order {};
        std::iota (order.begin(), order.end(), 0);
        int rounds = 0;
        bool allExact = true;
        const auto start = Clock::now();
        // Each pool size gets at most 20000 rounds or 600 ms, and stops at the first wrong count.
        while (allExact && rounds < 20000 && msSince (start) < 600.0)
        {
            auto& job = jobs[(size_t) (rounds & 1)];
            const int count = std::uniform_int_distribution<int> (1, 16) (random);
            // Shuffling all 16 parts and sorting the first count of them gives a random set of
            // distinct parts in rising order: with count 3, a shuffle starting 9, 2, 14 becomes 2,
            // 9, 14. The array still holds each part once, so the next round can shuffle it again.
            std::shuffle (order.begin(), order.end(), random);
            std::sort (order.begin(), order.begin() + count);
            for (auto& s : job.spins)
                s = std::uniform_int_distribution<int> (0, 400) (random);
            // Only this round's object is cleared. The other keeps the counts of the round before,
            // which are checked again below.
            for (auto& r : job.runs)
                r = 0;
            workers.setActiveHelpers (std::uniform_int_distribution<int> (0, pool) (random));

            workers.runRound (count, order.data(), job);

            counts[(size_t) (rounds & 1)] = count;
            // Checking the previous round's object again catches a helper that was late and ran
            // one of its jobs after that round had ended. The first round has no earlier one to
            // look at.
            allExact =
                job.ranExactlyOnce (count) &&
                (rounds == 0 || jobs[(size_t) ((rounds + 1) & 1)].ranExactlyOnce (counts[(size_t) ((rounds + 1) & 1)]));
            ++rounds;
        }
        EXPECT_TRUE (allExact) << "round " << rounds;
        // Keeps the test from passing on a handful of rounds.
        EXPECT_GT (rounds, 100);
        EXPECT_GT (stats.helperJobs.load(), helperJobsBefore) << "the helpers never took part";
    }
}

TEST_F (Workers, HelperBlockedInAJobLeavesTheOtherJobsToTheCallingThread)
{
    ASSERT_EQ (prepareFor (2), 1);
    workers.setActiveHelpers (1);
    // With one helper, parts 0 to 7 split into four jobs each. The caller can reach seven only by
    // taking at least three that belong to the helper.
    constexpr int jobs = 8;
    const auto parts = allParts (jobs);

    // After a round the helper starts a fresh 100 ms wait: only the round's signal can end it soon.
    RecordingJob warmUp;
    workers.runRound (jobs, parts.data(), warmUp);
    ASSERT_TRUE (allHelpersAsleep());

    const auto caller = juce::Thread::getCurrentThreadId();
    std::atomic<bool> helperInJob { false };
    std::atomic<int> helperRuns { 0 };
    std::atomic<int> callerRuns { 0 };
    // These two are not atomic: the helper writes them inside its job, and this thread reads them
    // only after runRound has returned.
    bool helperSawTheRestDone = false;
    double helperArrivedMs = -1.0;
    const auto start = Clock::now();

    auto job = [&] (int)
    {
        if (juce::Thread::getCurrentThreadId() != caller)
        {
            helperRuns.fetch_add (1);
            // exchange returns the old value, so only the helper's first job blocks. Any further
            // one would just raise helperRuns and fail the check for 1.
            if (! helperInJob.exchange (true))
            {
                helperArrivedMs = msSince (start);
                // Holds the helper until the caller has done the other seven jobs. If the round
                // left the helper's jobs to it, this would run into the 3 s limit and give false.
                helperSawTheRestDone = waitFor ([&] { return callerRuns.load() == jobs - 1; }, 3000);
            }
            return;
        }
        // Let the helper wake and take a job before this thread could steal them all.
        waitFor ([&] { return helperInJob.load(); }, 3000);
        callerRuns.fetch_add (1);
    };

    workers.runRound (jobs, parts.data(), job);

    EXPECT_TRUE (helperSawTheRestDone);
    EXPECT_EQ (helperRuns.load(), 1);
    EXPECT_EQ (callerRuns.load(), jobs - 1);
    EXPECT_GE (helperArrivedMs, 0.0);
    // Half of the 100 ms wait, so a helper that merely timed out would arrive too late.
    EXPECT_LT (helperArrivedMs, 50.0) << "the round did not wake the sleeping helper";
}

TEST_F (Workers, HelperSleepingThroughItsWaitDoesNotDelayARound)
{
    ASSERT_EQ (prepareFor (2), 1);
    workers.setActiveHelpers (1);
    const auto parts = allParts (4);

    // A round wakes the helper; its next wait then starts afresh, with a whole 100 ms to run.
    RecordingJob warmUp;
    workers.runRound (4, parts.data(), warmUp);
    ASSERT_TRUE (allHelpersAsleep());
    // Comes after the helper is known to sleep and before the timed round. All four jobs must then
    // run here, even parts 1 and 3, which belong to the helper (1 % 2 and 3 % 2).
    ASSERT_TRUE (workers.takeWaitingForTests (1));

    RecordingJob job;
    const auto start = Clock::now();
    workers.runRound (4, parts.data(), job);
    const double elapsedMs = msSince (start);

    // Far below the 100 ms wait, so a round that held on until the helper woke by itself would
    // show.
    EXPECT_LT (elapsedMs, 20.0);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (job.runs[(size_t) i].load(), 1) << i;
        EXPECT_TRUE (job.onCaller[(size_t) i].load()) << i;
    }
}

TEST_F (Workers, StopWakesSleepingHelpersAtOnce)
{
    ASSERT_EQ (prepareFor (8), 7);
    workers.setActiveHelpers (0);
    ASSERT_TRUE (allHelpersAsleep());

    const auto start = Clock::now();
    // TearDown calls stop again, so a second call on an emptied pool must do no harm.
    workers.stop();
    const double elapsedMs = msSince (start);

    // Helpers left to finish their 100 ms wait would take longer than this to join.
    EXPECT_LT (elapsedMs, 50.0);
    EXPECT_EQ (workers.workerCount(), 0);
    EXPECT_EQ (workers.getWorker (1), nullptr);
    EXPECT_EQ (workers.activeHelperCount(), 0);
}

TEST_F (Workers, HelperCountFollowsThePerformanceCores)
{
    // One core is kept for the calling thread and the pool ends at seven: 8 cores give 7 helpers,
    // and so do 12.
    const std::pair<int, int> cases[] = { { 1, 0 }, { 2, 1 }, { 3, 2 }, { 8, 7 }, { 12, 7 } };
    for (const auto& [cores, helpers] : cases)
    {
        SCOPED_TRACE (cores);
        EXPECT_EQ (prepareFor (cores), helpers);
        EXPECT_EQ (workers.workerCount(), helpers);
        // Helpers are numbered from 1, and asking for one past the last gives null.
        for (int n = 1; n <= helpers; ++n)
        {
            ASSERT_NE (workers.getWorker (n), nullptr);
            EXPECT_EQ (workers.getWorker (n)->index, n);
            EXPECT_TRUE (workers.getWorker (n)->isThreadRunning());
        }
        EXPECT_EQ (workers.getWorker (helpers + 1), nullptr);
    }
}

TEST_F (Workers, PrepareKeepsTheThreadsWhileTheCountStaysTheSame)
{
    ASSERT_EQ (prepareFor (4, 48000.0, 512), 3);
    std::vector<juce::Thread::ThreadID> ids;
    for (int n = 1; n <= 3; ++n)
        ids.push_back (workers.getWorker (n)->getThreadId());

    // Called directly, so the override of 4 cores stays and the count is again 3.
    ASSERT_EQ (workers.prepare (44100.0, 256), 3);
    for (int n = 1; n <= 3; ++n)
    {
        EXPECT_EQ (workers.getWorker (n)->getThreadId(), ids[(size_t) n - 1]) << n;
        // Kept helpers also keep their first period, 10.667 ms, although 256 samples at 44.1 kHz
        // would give 5.805 ms.
        EXPECT_NEAR (workers.getWorker (n)->periodMs, 512.0 * 1000.0 / 48000.0, 1e-9) << n;
    }

    // A new count rebuilds every helper, with the new period.
    ASSERT_EQ (prepareFor (6, 44100.0, 256), 5);
    for (int n = 1; n <= 5; ++n)
        EXPECT_NEAR (workers.getWorker (n)->periodMs, 256.0 * 1000.0 / 44100.0, 1e-9) << n;
}

TEST_F (Workers, PeriodIsOneBlockInMilliseconds)
{
    struct Case
    {
        double sampleRate;
        int blockSize;
        double periodMs;
    };
    const Case cases[] = {
        { 44100.0, 512, 11.61 },
        { 48000.0, 0, 0.0208 }, // an unknown block counts as one sample
        { 0.0, 480, 10.0 },     // an unknown rate counts as 48 kHz
        { 96000.0, 64, 0.6667 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (PartWorkers::periodMsFor (c.sampleRate, c.blockSize), c.periodMs, 0.005)
            << c.sampleRate << " / " << c.blockSize;

    ASSERT_EQ (prepareFor (2, 44100.0, 512), 1);
    EXPECT_NEAR (workers.getWorker (1)->periodMs, 11.61, 0.005);
}

TEST_F (Workers, HelpersRunJobsUnderTheirNamesWithDenormalsFlushed)
{
    // If this thread flushed denormals already, finding the same on a helper would say nothing
    // about the helper's own set-up.
    ASSERT_FALSE (flushesDenormals()) << "the check needs a thread that keeps denormals";
    ASSERT_EQ (prepareFor (8), 7);

    struct Seen
    {
        std::string systemName;
        bool flushes = false;
        bool ran = false;
    };
    // Indexed by helper number, with slot 0 unused. Each helper writes only its own entry, and
    // this thread reads them between rounds.
    std::array<Seen, 8> seen {};
    std::array<juce::Thread::ThreadID, 8> ids {};
    for (int n = 1; n <= 7; ++n)
        ids[(size_t) n] = workers.getWorker (n)->getThreadId();

    workers.setActiveHelpers (7);
    const auto parts = allParts (16);
    auto job = [&] (int)
    {
        const auto self = juce::Thread::getCurrentThreadId();
        for (int n = 1; n <= 7; ++n)
        {
            if (ids[(size_t) n] == self)
            {
                char name[32] = {};
                pthread_getname_np (pthread_self(), name, sizeof (name));
                seen[(size_t) n] = { name, flushesDenormals(), true };
            }
        }
        // Makes the jobs long enough for helpers to wake and take their own before the caller gets
        // to them.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    const auto start = Clock::now();
    auto everyoneRan = [&] { return std::all_of (seen.begin() + 1, seen.end(), [] (const Seen& s) { return s.ran; }); };
    while (! everyoneRan() && msSince (start) < 3000.0)
        workers.runRound (16, parts.data(), job);

    for (int n = 1; n <= 7; ++n)
    {
        SCOPED_TRACE (n);
        ASSERT_TRUE (seen[(size_t) n].ran);
        // JUCE's name and the system's name are separate and differ: "CQ7 part worker 3" against
        // "CQ7 worker 3".
        EXPECT_EQ (workers.getWorker (n)->getThreadName(), "CQ7 part worker " + juce::String (n));
        EXPECT_EQ (seen[(size_t) n].systemName, "CQ7 worker " + std::to_string (n));
        EXPECT_TRUE (seen[(size_t) n].flushes);
    }
}

TEST_F (Workers, RefusedRealtimeStartStillStartsWorkingHelpers)
{
    // Must come before prepareFor, which starts the threads.
    CQ7Platform::refuseRealtimeStartsForTests (true);
    ASSERT_EQ (prepareFor (4), 3);
    for (int n = 1; n <= 3; ++n)
    {
        SCOPED_TRACE (n);
        const auto* worker = workers.getWorker (n);
        EXPECT_TRUE (worker->isThreadRunning());
        EXPECT_FALSE (worker->startedRealtime);
        EXPECT_FALSE (worker->isRealtime());
    }
    // Bit n stands for helper n and bit 0 stays clear, so helpers 1 to 3 give 0b1110.
    EXPECT_EQ (runUntilEveryHelperWorks (3), 0b1110u);
}

TEST_F (Workers, HelperThatCannotStartEndsTheCreation)
{
    CQ7Platform::limitThreadStartsForTests (2);
    // Seven are wanted but only two threads may start, and prepare reports the helpers it really
    // has.
    EXPECT_EQ (prepareFor (8), 2);
    EXPECT_EQ (workers.getWorker (3), nullptr);
    EXPECT_EQ (runUntilEveryHelperWorks (2), 0b110u);

    // The short pool is not the wanted size, so the next prepare builds it again.
    CQ7Platform::limitThreadStartsForTests (-1);
    EXPECT_EQ (workers.prepare (48000.0, 512), 7);
}

TEST_F (Workers, WorkgroupChangeReachesEveryHelperWhileRoundsRun)
{
    ASSERT_EQ (prepareFor (8), 7);
    workers.setActiveHelpers (7);

    std::atomic<bool> rendering { true };
    // Use only EXPECT until the join below: a failed ASSERT would return early and destroy a
    // running std::thread, which ends the whole program.
    std::thread audio (
        [&]
        {
            const auto parts = allParts (16);
            auto job = [] (int)
            {
                volatile float sink = 0.0f;
                for (int k = 0; k < 500; ++k)
                    sink = sink + 1.0f;
            };
            while (rendering.load())
            {
                workers.runRound (16, parts.data(), job);
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    auto everyHelperAt = [this] (std::uint32_t generation)
    {
        for (int n = 1; n <= workers.workerCount(); ++n)
            if (workers.getWorker (n)->workgroupSeen.load() != generation)
                return false;
        return true;
    };

    bool allFollowed = true;
    for (std::uint32_t change = 1; change <= 10 && allFollowed; ++change)
    {
        workers.setWorkgroup (CQ7Platform::Workgroup());
        // Each change moves the generation on by two, so the third leaves it at 6. The odd value
        // in between marks a change under way, as the next test shows.
        EXPECT_EQ (workers.workgroupGen.load(), 2 * change);
        allFollowed = waitFor ([&] { return everyHelperAt (2 * change); }, 1000);
        EXPECT_TRUE (allFollowed) << "change " << change;
    }

    // Has to be cleared before the join, or the loop would never end.
    rendering = false;
    audio.join();
}

TEST_F (Workers, WorkgroupChangeWaitsForHelpersReadingTheOldOne)
{
    ASSERT_EQ (prepareFor (2), 1);
    const auto& helper = *workers.getWorker (1);

    workers.workgroupReaders = 1; // a helper in the middle of copying
    std::atomic<bool> changed { false };
    std::thread host (
        [&]
        {
            workers.setWorkgroup (CQ7Platform::Workgroup());
            changed = true;
        });

    // Gives the other thread time to enter setWorkgroup and get stuck on the reader count.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_FALSE (changed.load());
    EXPECT_EQ (workers.workgroupGen.load(), 1u);
    EXPECT_EQ (helper.workgroupSeen.load(), 0u) << "a helper took a workgroup while it changed";

    // Lets the change go on. The join would hang if this came after it.
    workers.workgroupReaders = 0;
    host.join();
    EXPECT_TRUE (changed.load());
    EXPECT_EQ (workers.workgroupGen.load(), 2u);
    // No round runs in this test, so the helper must notice the new generation without being given
    // work.
    EXPECT_TRUE (waitFor ([&] { return helper.workgroupSeen.load() == 2u; }, 1000));
}
