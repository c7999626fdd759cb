#pragma once

#include "platform/CQ7NamedLock.h"

#include <atomic>

// Holds the per-user account lock for a scope when it could be entered: every save, clear and
// start-up restore of the account file goes through one. Leaves it on every path, and only if it
// was entered.
class AccountLockGuard
{
public:
    // Waits up to timeoutMs; a set cancel flag ends the wait at once.
    AccountLockGuard (const juce::String& lockName, int timeoutMs, const std::atomic<bool>* cancel = nullptr);
    ~AccountLockGuard();

    bool isEntered() const noexcept { return lock.isEntered(); }

private:
    CQ7NamedLock lock;

    JUCE_DECLARE_NON_COPYABLE (AccountLockGuard)
};
