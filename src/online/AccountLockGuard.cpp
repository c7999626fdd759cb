/*
 * Enters the lock in the constructor; the destructor asks the lock itself whether to exit.
 */
#include "online/AccountLockGuard.h"

AccountLockGuard::AccountLockGuard (const juce::String& lockName, int timeoutMs, const std::atomic<bool>* cancel)
    : lock (lockName)
{
    lock.enter (timeoutMs, cancel);
}

AccountLockGuard::~AccountLockGuard()
{
    if (lock.isEntered())
        lock.exit();
}
