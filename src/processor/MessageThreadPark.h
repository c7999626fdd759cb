#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// Keeps the message thread out of an instance while another thread tears it down. The framework's
// own timers inside the instance (the parameter state's flush, which re-arms itself) run on the
// message thread with nothing that waits for them, so a teardown elsewhere posts a message that
// parks the message thread until the teardown ends. Every wait is bounded: a loop that is not
// running, or does not reach the message in time, leaves the teardown to go on unparked and the
// message to do nothing when it comes. Not needed (and not posted) on the message thread itself,
// or where the caller already holds the message manager's lock.
class MessageThreadPark
{
public:
    static constexpr int kParkWaitMs = 1000; // the teardown's wait for the message thread to park
    static constexpr int kParkMaxMs = 10000; // longest a parked message thread waits

    MessageThreadPark() = default;
    ~MessageThreadPark() { release(); }

    // Posts the parking message. Called before anything that lets the message thread's current
    // work end, so that a loop draining its queue reaches the message before it goes idle.
    void request();

    // Waits up to timeoutMs for the message thread to park. False when nothing was posted or the
    // message did not arrive in time; it then never parks for this request.
    bool waitUntilParked (int timeoutMs);

    // Lets a parked message thread go; also the destructor's last act.
    void release() noexcept;

private:
    struct Shared
    {
        enum : int
        {
            posted,
            parked,
            abandoned
        };
        std::atomic<int> state { posted };
        juce::WaitableEvent parkedEvent, releasedEvent;
    };
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadPark)
};
