#include "processor/MessageThreadPark.h"

void MessageThreadPark::request()
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (shared != nullptr || messageManager == nullptr || messageManager->isThisTheMessageThread() ||
        messageManager->currentThreadHasLockedMessageManager())
        return;

    auto state = std::make_shared<Shared>();
    const bool posted = juce::MessageManager::callAsync (
        [state]
        {
            int expected = Shared::posted;
            if (! state->state.compare_exchange_strong (expected, Shared::parked))
                return;
            state->parkedEvent.signal();
            // Bounded, so that a teardown that ever needs this thread only stalls.
            state->releasedEvent.wait (kParkMaxMs);
        });
    if (posted)
        shared = std::move (state);
}

bool MessageThreadPark::waitUntilParked (int timeoutMs)
{
    if (shared == nullptr)
        return false;
    if (shared->parkedEvent.wait (timeoutMs))
        return true;
    int expected = Shared::posted;
    if (shared->state.compare_exchange_strong (expected, Shared::abandoned))
        return false;
    // It parked between the time-out and the claim: its signal is on the way.
    shared->parkedEvent.wait (-1);
    return true;
}

void MessageThreadPark::release() noexcept
{
    if (shared != nullptr)
        shared->releasedEvent.signal();
    shared.reset();
}
