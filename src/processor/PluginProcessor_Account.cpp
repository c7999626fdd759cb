// The account status refresh and the daily re-check.

#include "processor/PluginProcessor.h"

#include "engine/CQ7Clock.h"
#include "online/CQ7AccountClient.h"
#include "online/CQ7AccountFlow.h"

void CaldrixAudioProcessor::refreshAccountStatus (std::function<void()> done)
{
    const auto token = accountSession.token;
    if (token.isEmpty())
        return;

    // Stamped at send: an unanswered or failed check also counts as the day's check.
    accountSession.lastCheckMs.store (CQ7Clock::wallMs());
    accountSession.checkStamped.store (true);

    CQ7AccountClient::requestCreditsStatus (
        cancelFlag, token,
        [processor = juce::WeakReference<CaldrixAudioProcessor> (this), cancelled = cancelFlag,
         running = startupTaskRunning, done = std::move (done),
         token] (const CQ7AccountClient::CreditsStatusResult& result)
        {
            // Under the guard the destructor waits on: a destructor on another thread returns
            // only after done has.
            const juce::ScopedLock hold (*running);
            if (cancelled->load())
                return;
            auto* owner = processor.get();
            if (owner == nullptr)
                return;
            CQ7AccountFlow::applyCreditsReply (owner->accountSession, token, result);
            if (done != nullptr)
                done();
        });
}

void CaldrixAudioProcessor::recheckAccount()
{
    if (accountSession.token.isEmpty())
        return;

    // Wraps rather than overflows for any stamp; a stamp in the future makes the check due.
    const auto elapsed =
        (std::int64_t) ((std::uint64_t) CQ7Clock::wallMs() - (std::uint64_t) accountSession.lastCheckMs.load());
    if (accountSession.checkStamped.load() && elapsed >= 0 && elapsed < CQ7Limits::kAccountRecheckMs)
        return;
    refreshAccountStatus ({});
}
