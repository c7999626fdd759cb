#pragma once

#include "online/CQ7Pinned.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace CQ7Test
{
// Collects the results a background call posts to the message thread, noting whether each
// arrived there; outlives the call however the test ends.
template <typename Result> class Inbox
{
public:
    std::function<void (const Result&)> callback() const
    {
        return [s = state] (const Result& result)
        {
            s->onMessageThread = s->onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
            s->results.push_back (result);
        };
    }

    std::size_t size() const { return state->results.size(); }
    const Result& operator[] (std::size_t i) const { return state->results.at (i); }
    const Result& last() const { return state->results.back(); }
    bool allOnMessageThread() const { return state->onMessageThread; }

    // Pumps the message loop until n results are in.
    bool waitFor (std::size_t n, int timeoutMs = 20000) const
    {
        return pumpUntil ([this, n] { return size() >= n; }, timeoutMs);
    }

private:
    struct State
    {
        std::vector<Result> results;
        bool onMessageThread = true;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// Pumps until `count` pinned jobs have finished since `base` was read, then delivers everything
// they posted: after it, a call that did not deliver never will.
inline bool waitForJobs (int base, int count, int timeoutMs = 20000)
{
    return pumpUntil ([base, count] { return CQ7Pinned::finishedJobsForTests.load() >= base + count; }, timeoutMs);
}
} // namespace CQ7Test
