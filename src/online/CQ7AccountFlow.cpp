/*
 * Turns account replies into session changes and sign-in steps. A successful poll makes
 * stepForPoll park the token and e-mail in the caller's pending strings and ask for verification;
 * stepForVerification then judges the credits reply, returns Commit or a failure, and empties both
 * strings. The two step functions touch no session and keep their state in the caller's arguments.
 * applyCreditsReply writes a credits reply into the session it is given.
 */
#include "online/CQ7AccountFlow.h"

#include "engine/CQ7Clock.h"
#include "online/CQ7AccountEndpoints.h"

namespace CQ7AccountFlow
{
void applyCreditsReply (CQ7AccountSession& session, const juce::String& tokenUsed,
                        const CQ7AccountClient::CreditsStatusResult& result)
{
    if (result.revoked)
    {
        // A revocation of an older token leaves a newer sign-in alone.
        if (tokenUsed.isNotEmpty() && tokenUsed == session.token)
            session.clear();
        return;
    }
    // A late reply to an earlier token must not overwrite the values of the current sign-in.
    if (! result.ok || tokenUsed != session.token)
        return;

    session.lastCheckMs.store (CQ7Clock::wallMs());
    session.checkStamped.store (true);

    if (result.balance >= 0)
        session.creditBalance.store (result.balance);

    session.subActive.store (result.hasSubscription);
    session.periodEnd = result.subscriptionPeriodEnd;

    if (result.generateCost > 0)
        session.generateCost.store (result.generateCost);
    if (result.refineCost > 0)
        session.refineCost.store (result.refineCost);

    const auto& usage = result.usage;
    // The three usage values change together or not at all; a reply with neither a plan nor a
    // percentage keeps the old ones.
    if (usage.plan != CQ7UsageLimits::planUnknown || usage.weeklyUsedPct >= 0.0)
    {
        session.weeklyUsedPct.store (usage.weeklyUsedPct);
        session.weeklyResetsAtMs.store (usage.weeklyResetsAtMs);
        session.plan.store (usage.plan);
    }
    // Wins over the balance stored above: balance 40 with bonusBalance 25 leaves 25.
    if (usage.bonusBalance >= 0)
        session.creditBalance.store (usage.bonusBalance);

    if (result.topUpUrl.isNotEmpty() && CQ7AccountEndpoints::isTrustedUrl (result.topUpUrl))
        session.topUpUrl = result.topUpUrl;

    // One save, after every stored value is in place; a failed save keeps them in memory.
    if (session.token.isNotEmpty())
        session.save();
}

namespace LoginFlow
{
Step stepForPoll (const CQ7AccountClient::LoginPollResult& result, int& networkFailures, juce::String& pendingToken,
                  juce::String& pendingEmail)
{
    Step step;
    if (result.unreachable)
    {
        const int before = networkFailures++;
        // Compares the failures before this one: with a tolerance of 3, the first three in a row
        // return the default step and the fourth fails. An answered poll resets the count.
        if (before >= kToleratedUnreachablePolls)
        {
            step.kind = FailUnreachable;
            step.error = "network_unreachable";
        }
        return step;
    }

    networkFailures = 0;
    if (result.ok)
    {
        pendingToken = result.token;
        pendingEmail = result.userEmail;
        step.kind = Verify;
        step.token = result.token;
    }
    else if (! result.pending)
    {
        step.kind = FailRejected;
        step.error = result.error.isNotEmpty() ? result.error : juce::String ("poll_failed");
    }
    return step;
}

Step stepForVerification (const CQ7AccountClient::CreditsStatusResult& result, juce::String& pendingToken,
                          juce::String& pendingEmail)
{
    Step step;
    // No token waits for verification, for instance because an earlier reply already used it up.
    if (pendingToken.isEmpty())
        return step;

    if (result.unreachable)
    {
        step.kind = FailUnreachable;
        step.error = "could_not_verify";
    }
    else if (result.ok)
    {
        step.kind = Commit;
        step.token = pendingToken;
        step.email = result.userEmail.isNotEmpty() ? result.userEmail : pendingEmail;
        step.credits = result;
    }
    else
    {
        step.kind = FailRejected;
        step.error = result.error.isNotEmpty() ? result.error : juce::String ("credits_failed");
    }
    // Emptied after failures too, so another verification needs a new successful poll; the step
    // already holds its own copies.
    pendingToken.clear();
    pendingEmail.clear();
    return step;
}
} // namespace LoginFlow
} // namespace CQ7AccountFlow
