#include "engine/PartWorkers.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// Orders: the board and workgroup hand-offs are Dekker pairs (one side writes a counter and then
// reads the other's), which need sequential consistency on both sides; the defaults give it.

PartWorkers::Stats PartWorkers::statsForTests;
std::atomic<void (*)()> PartWorkers::threadStartHookForTests { nullptr };

PartWorkers::PartWorkers()
{
    workers.reserve ((size_t) maxWorkers);
}

PartWorkers::~PartWorkers()
{
    stop();
}

int PartWorkers::workerCountFor (int performanceCores) noexcept
{
    return performanceCores < 2 ? 0 : std::min (performanceCores - 1, maxWorkers);
}

double PartWorkers::periodMsFor (double sampleRate, int blockSize) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    return (double) std::max (1, blockSize) * 1000.0 / rate;
}

int PartWorkers::prepare (double sampleRate, int blockSize)
{
    const int wanted = workerCountFor (CQ7Platform::performanceCoreCount());
    if (wanted == count)
        return count;

    stop();
    const double period = periodMsFor (sampleRate, blockSize);
    for (int number = 1; number <= wanted; ++number)
    {
        auto worker = std::make_unique<Worker> (*this, number, period);
        const auto start = CQ7Platform::startRealtimeThread (*worker, period);
        if (start == CQ7Platform::ThreadStart::failed)
            break;
        worker->startedRealtime = start == CQ7Platform::ThreadStart::realtime;
        workers.push_back (std::move (worker));
        count = (int) workers.size();
    }
    return count;
}

void PartWorkers::stop() noexcept
{
    for (auto& worker : workers)
        worker->signalThreadShouldExit();
    activeHelpers.exchange (0);
    // Wake them all before joining any, so that they wind down together.
    for (auto& worker : workers)
        worker->semaphore.release();
    for (auto& worker : workers)
        worker->stopThread (-1);
    while (! workers.empty())
        workers.pop_back();
    count = 0;
}

const PartWorkers::Worker* PartWorkers::getWorker (int number) const noexcept
{
    return number >= 1 && number <= count ? workers[(size_t) number - 1].get() : nullptr;
}

void PartWorkers::setActiveHelpers (int helpers) noexcept
{
    activeHelpers.exchange (std::clamp (helpers, 0, count));
}

int PartWorkers::ownerOf (int job) const noexcept
{
    return job >= 0 && job < maxJobs ? owner[(size_t) job] : 0;
}

bool PartWorkers::takeWaitingForTests (int number) noexcept
{
    return number >= 1 && number <= count && workers[(size_t) number - 1]->waiting.exchange (false);
}

void PartWorkers::runRound (int jobsInRound, const int* parts, JobFunction function, void* context) noexcept
{
    const int helpers = std::min (activeHelpers.load(), count);
    if (helpers <= 0 || jobsInRound < 2 || jobsInRound > maxJobs)
    {
        for (int i = 0; i < jobsInRound; ++i)
            function (context, i);
        return;
    }

    const bool counting = statsForTests.enabled.load (std::memory_order_relaxed);
    const auto roundStart = counting ? juce::Time::getHighResolutionTicks() : 0;

    // Close the board, then let helpers still inside the last round leave it.
    const std::uint32_t generation = roundGen.load (std::memory_order_relaxed);
    roundGen.exchange (generation + 1);
    while (helpersInside.load() != 0)
        CQ7Platform::pauseHint();

    jobFn = function;
    jobContext = context;
    jobCount = jobsInRound;
    for (int i = 0; i < jobsInRound; ++i)
    {
        owner[(size_t) i] = parts[i] % (helpers + 1);
        claimed[(size_t) i].store (0, std::memory_order_relaxed);
    }
    jobsDone.store (0, std::memory_order_relaxed);

    roundGen.exchange (generation + 2);

    // Only a helper whose flag this thread takes is sure to be asleep and owed a signal; one
    // that took its own flag back is already on its way to the board.
    for (int k = 0; k < helpers; ++k)
    {
        if (workers[(size_t) k]->waiting.exchange (false))
        {
            workers[(size_t) k]->semaphore.release();
            if (counting)
                statsForTests.wakes.fetch_add (1, std::memory_order_relaxed);
        }
    }

    runJobs (0);

    const auto waitStart = counting ? juce::Time::getHighResolutionTicks() : 0;
    while (jobsDone.load (std::memory_order_acquire) != jobsInRound)
        CQ7Platform::pauseHint();

    if (counting)
    {
        const auto end = juce::Time::getHighResolutionTicks();
        statsForTests.rounds.fetch_add (1, std::memory_order_relaxed);
        statsForTests.roundTicks.fetch_add (end - roundStart, std::memory_order_relaxed);
        statsForTests.waitTicks.fetch_add (end - waitStart, std::memory_order_relaxed);
    }
}

void PartWorkers::runJobs (int runner) noexcept
{
    auto claim = [this] (int i)
    {
        auto& flag = claimed[(size_t) i];
        return flag.load (std::memory_order_relaxed) == 0 && flag.exchange (1, std::memory_order_acq_rel) == 0;
    };

    int ran = 0;
    auto runJob = [&] (int i)
    {
        jobFn (jobContext, i);
        jobsDone.fetch_add (1, std::memory_order_release);
        ++ran;
    };

    for (int i = 0; i < jobCount; ++i)
        if (owner[(size_t) i] == runner && claim (i))
            runJob (i);
    for (int i = 0; i < jobCount; ++i)
        if (claim (i))
            runJob (i);

    if (runner > 0 && ran > 0 && statsForTests.enabled.load (std::memory_order_relaxed))
    {
        statsForTests.helperJobs.fetch_add (ran, std::memory_order_relaxed);
        statsForTests.helperMask.fetch_or (1u << runner, std::memory_order_relaxed);
    }
}

bool PartWorkers::roundOpenFor (const Worker& worker) const noexcept
{
    if (worker.index > activeHelpers.load())
        return false;
    const std::uint32_t generation = roundGen.load();
    return (generation & 1u) == 0 && generation != 0 && generation != worker.roundServed;
}

void PartWorkers::setWorkgroup (const CQ7Platform::Workgroup& newWorkgroup) noexcept
{
    // Claiming the counter by compare-and-swap keeps two host threads from interleaving changes.
    std::uint32_t generation = workgroupGen.load();
    while ((generation & 1u) != 0 || ! workgroupGen.compare_exchange_weak (generation, generation + 1))
    {
        CQ7Platform::pauseHint();
        generation = workgroupGen.load();
    }

    while (workgroupReaders.load() != 0)
        CQ7Platform::pauseHint();

    workgroup = newWorkgroup.isValid() ? newWorkgroup : CQ7Platform::Workgroup();
    workgroupGen.store (generation + 2);
}

//==============================================================================
PartWorkers::Worker::Worker (PartWorkers& owningBoard, int number, double period)
    : juce::Thread ("CQ7 part worker " + juce::String (number)), board (&owningBoard), index (number), periodMs (period)
{}

PartWorkers::Worker::~Worker()
{
    signalThreadShouldExit();
    semaphore.release();
    stopThread (-1);
}

void PartWorkers::Worker::run()
{
    if (auto* hook = threadStartHookForTests.load())
        hook();

    // Linux refuses system thread names over 15 bytes, so the framework's longer name never
    // reaches the system; this one fits everywhere.
    juce::Thread::setCurrentThreadName ("CQ7 worker " + juce::String (index));
    const juce::ScopedNoDenormals noDenormals;

    while (! threadShouldExit())
    {
        followWorkgroup();
        serveRounds();
        sleepUntilWoken();
    }

    if (inWorkgroup)
        joined.leave();
    inWorkgroup = false;
}

void PartWorkers::Worker::followWorkgroup() noexcept
{
    const std::uint32_t generation = board->workgroupGen.load();
    if ((generation & 1u) != 0 || generation == workgroupSeen.load (std::memory_order_relaxed))
        return;

    board->workgroupReaders.fetch_add (1);
    const bool unchanged = board->workgroupGen.load() == generation;
    CQ7Platform::Workgroup copy;
    if (unchanged)
        copy = board->workgroup;
    board->workgroupReaders.fetch_sub (1);

    if (! unchanged)
        return;

    // Joining and leaving are system calls: done after the reader count is down, so that a
    // change never waits on them.
    if (copy.handle() != joined.handle())
    {
        if (inWorkgroup)
            joined.leave();
        joined = copy;
        inWorkgroup = joined.isValid() && joined.join();
    }
    workgroupSeen.store (generation, std::memory_order_release);
}

void PartWorkers::Worker::serveRounds() noexcept
{
    for (;;)
    {
        if (index > board->activeHelpers.load())
            return;
        const std::uint32_t generation = board->roundGen.load();
        if ((generation & 1u) != 0 || generation == 0 || generation == roundServed)
            return;

        // Announce the visit, then look again: a board closed in between is left untouched.
        board->helpersInside.fetch_add (1);
        if (board->roundGen.load() == generation)
        {
            roundServed = generation;
            board->runJobs (index);
        }
        board->helpersInside.fetch_sub (1, std::memory_order_release);
    }
}

void PartWorkers::Worker::sleepUntilWoken() noexcept
{
    if (threadShouldExit())
        return;

    auto wait = [this]
    {
        if (semaphore.isValid())
            semaphore.tryAcquireFor (100);
        else
            juce::Thread::sleep (1);
    };

    waiting.store (true);
    if (! board->roundOpenFor (*this))
        wait();
    else if (! waiting.exchange (false))
        wait(); // the audio thread took the flag, so its signal is on the way: consume it now
    waiting.store (false);
}
