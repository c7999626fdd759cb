#pragma once

#include "engine/PartWorkers.h"

#include "platform/CQ7Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

// The fixture every Workers test shares (one suite takes one fixture class): a pool of its own,
// the stats counting, and the platform seams put back after each test.
namespace WorkersRig
{
using Clock = std::chrono::steady_clock;

inline double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

template <typename Condition> bool waitFor (Condition condition, int timeoutMs)
{
    const auto start = Clock::now();
    while (! condition())
    {
        if (msSince (start) > timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return true;
}

inline std::vector<int> allParts (int count)
{
    std::vector<int> parts ((size_t) count);
    std::iota (parts.begin(), parts.end(), 0);
    return parts;
}

struct Workers : ::testing::Test
{
    PartWorkers workers;
    PartWorkers::Stats& stats = PartWorkers::statsForTests;

    void SetUp() override
    {
        stats.helperMask = 0;
        stats.enabled = true;
    }

    void TearDown() override
    {
        workers.stop();
        stats.enabled = false;
        CQ7Platform::setPerformanceCoreCountOverrideForTests (0);
        CQ7Platform::refuseRealtimeStartsForTests (false);
        CQ7Platform::limitThreadStartsForTests (-1);
    }

    int prepareFor (int cores, double sampleRate = 48000.0, int blockSize = 512)
    {
        CQ7Platform::setPerformanceCoreCountOverrideForTests (cores);
        return workers.prepare (sampleRate, blockSize);
    }

    bool allHelpersAsleep (int timeoutMs = 2000)
    {
        return waitFor (
            [this]
            {
                for (int n = 1; n <= workers.workerCount(); ++n)
                    if (! workers.getWorker (n)->waiting.load())
                        return false;
                return true;
            },
            timeoutMs);
    }

    // Rounds over all 16 parts, with jobs slow enough for every allowed helper to reach its own,
    // until each has run a job or time runs out. Returns the mask of helpers that did.
    std::uint32_t runUntilEveryHelperWorks (int helpers, int timeoutMs = 3000)
    {
        workers.setActiveHelpers (helpers);
        stats.helperMask = 0;
        const std::uint32_t everyone = ((1u << (helpers + 1)) - 1u) & ~1u;
        const auto parts = allParts (16);
        auto job = [] (int) { std::this_thread::sleep_for (std::chrono::milliseconds (1)); };
        const auto start = Clock::now();
        while (stats.helperMask.load() != everyone && msSince (start) < timeoutMs)
            workers.runRound (16, parts.data(), job);
        return stats.helperMask.load();
    }
};
} // namespace WorkersRig
