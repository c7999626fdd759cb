// AI requests of the processor: one client at a time, the reply handler, the account fields an AI
// reply carries and the conversation turns of each part.

#include "processor/PluginProcessor.h"

#include "engine/PartIndex.h"
#include "online/CQ7AccountEndpoints.h"

#include <cstdio>

namespace
{
// The account fields of an AI reply, for the account that made the request only. Saved once, at
// the end, when a balance changed. Message thread.
void applyAIAccountReply (CQ7AccountSession& session, const AICloudClient::Result& result,
                          const juce::String& tokenUsed)
{
    if (result.tokenRejected && tokenUsed.isNotEmpty() && session.token == tokenUsed)
        session.clear();
    if (tokenUsed.isEmpty() || session.token != tokenUsed)
        return; // signed out, or another account signed in meanwhile

    bool balanceChanged = false;
    if (result.creditBalance >= 0)
    {
        session.creditBalance.store (result.creditBalance);
        balanceChanged = true;
    }

    const auto& usage = result.usage;
    if (usage.plan != 0 || usage.weeklyUsedPct >= 0.0)
    {
        session.weeklyUsedPct.store (usage.weeklyUsedPct);
        session.weeklyResetsAtMs.store (usage.weeklyResetsAtMs);
        session.plan.store (usage.plan);
    }
    if (usage.bonusBalance >= 0)
    {
        session.creditBalance.store (usage.bonusBalance);
        balanceChanged = true;
    }

    if (result.topUpUrl.isNotEmpty() && CQ7AccountEndpoints::isTrustedUrl (result.topUpUrl))
        session.topUpUrl = result.topUpUrl;

    if (balanceChanged && session.token.isNotEmpty())
        session.save();
}

CaldrixAudioProcessor::GenerationOutcome outcomeOf (const AICloudClient::Result& result, int part)
{
    CaldrixAudioProcessor::GenerationOutcome outcome;
    outcome.ok = result.ok;
    outcome.message = result.message;
    outcome.errorCode = result.errorCode;
    outcome.remainingQuota = result.remainingQuota;
    outcome.creditBalance = result.creditBalance;
    outcome.cost = result.cost;
    outcome.topUpUrl = result.topUpUrl;
    outcome.upgradeUrl = result.upgradeUrl;
    outcome.promptIssue = result.promptIssue;
    outcome.part = part;
    return outcome;
}
} // namespace

void CaldrixAudioProcessor::requestAIGeneration (const juce::String& prompt,
                                                 std::function<void (GenerationOutcome)> onDone)
{
    startAIRequest (prompt, std::move (onDone), false);
}

void CaldrixAudioProcessor::requestAIRefinement (const juce::String& prompt,
                                                 std::function<void (GenerationOutcome)> onDone)
{
    startAIRequest (prompt, std::move (onDone), true);
}

void CaldrixAudioProcessor::startAIRequest (const juce::String& prompt, std::function<void (GenerationOutcome)> onDone,
                                            bool refine)
{
    // The part that asks is read once: the reply, its history entries, morph and turn go there.
    const int part = getEditedPart();
    // The snapshot comes first: it is the sound the prompt was written for.
    juce::var current;
    if (refine)
        current = AIParameterSet::toCurrentParameters (AIParameterSet::captureForRequest (*this, part));

    setLastPrompt (part, prompt);
    retireAiClient();
    deleteFinishedAiClients();
    const int requestId = ++aiRequestCounter;
    aiBusy.store (true);
    auto turns = conversationTurnsAsArray (part);

    // The handler holds the processor weakly and runs under the guard the destructor waits on.
    auto handler = [weak = juce::WeakReference<CaldrixAudioProcessor> (this), done = std::move (onDone), prompt,
                    requestId, tokenUsed = accountSession.token, part, refine, cancel = cancelFlag,
                    guard = startupTaskRunning] (AICloudClient::Result result)
    {
        auto outcome = outcomeOf (result, part);
        bool deliver = true;
        {
            const juce::ScopedLock hold (*guard);
            if (! cancel->load())
                if (auto* processor = weak.get())
                    deliver = processor->handleAIResult (result, outcome, requestId, prompt, tokenUsed, refine);
        }
        if (deliver && done)
            done (std::move (outcome));
    };

    auto client = std::make_unique<AICloudClient> (prompt, cancelFlag, std::move (handler), std::move (current),
                                                   std::move (turns), accountSession.token);
    client->startThread();
    const juce::ScopedLock hold (aiClientLock);
    aiClient = std::move (client);
}

bool CaldrixAudioProcessor::handleAIResult (const AICloudClient::Result& result, GenerationOutcome& outcome,
                                            int requestId, const juce::String& prompt, const juce::String& tokenUsed,
                                            bool refine)
{
    // Every delivered reply carries the account's numbers, also one a newer request replaced.
    applyAIAccountReply (accountSession, result, tokenUsed);
    if (aiRequestCounter != requestId)
        return false;
    aiBusy.store (false);
    if (! result.ok)
        return true;

    std::fprintf (stderr, "CQ7 AI %s: response carried %d parameter values\n", refine ? "REFINE" : "GENERATE",
                  (int) result.params.values.size());
    std::fflush (stderr);

    if (applyAISound (result.params, ! refine, outcome.part))
    {
        appendTurn (outcome.part, prompt);
        outcome.presetName = result.params.suggestedName;
    }
    else
    {
        outcome.ok = false;
        outcome.errorCode = "ai_no_sound";
        outcome.message = "The response carried no sound.";
        outcome.promptIssue = true;
    }
    return true;
}

juce::var CaldrixAudioProcessor::conversationTurnsAsArray() const
{
    return conversationTurnsAsArray (getEditedPart());
}

juce::var CaldrixAudioProcessor::conversationTurnsAsArray (int part) const
{
    juce::Array<juce::var> turns;
    if (CQ7PartIndex::isValid (part))
        for (auto& turn : conversationTurns[(size_t) part])
            turns.add (turn);
    return turns;
}

void CaldrixAudioProcessor::appendTurn (const juce::String& prompt)
{
    appendTurn (getEditedPart(), prompt);
}

void CaldrixAudioProcessor::appendTurn (int part, const juce::String& prompt)
{
    if (! CQ7PartIndex::isValid (part))
        return;
    auto* turn = new juce::DynamicObject();
    turn->setProperty ("prompt", prompt);
    auto& turns = conversationTurns[(size_t) part];
    turns.push_back (juce::var (turn));
    while ((int) turns.size() > CQ7Limits::kMaxConversationTurns)
        turns.pop_front();
}

void CaldrixAudioProcessor::retireAiClient()
{
    // No waiting here: the client stops delivering at once and its thread ends by itself.
    const juce::ScopedLock hold (aiClientLock);
    if (aiClient == nullptr)
        return;
    aiClient->retire();
    retiringAiClients.push_back (std::move (aiClient));
}

void CaldrixAudioProcessor::deleteFinishedAiClients()
{
    std::vector<std::unique_ptr<AICloudClient>> finished;
    {
        const juce::ScopedLock hold (aiClientLock);
        for (auto it = retiringAiClients.begin(); it != retiringAiClients.end();)
        {
            if (! (*it)->isThreadRunning())
            {
                finished.push_back (std::move (*it));
                it = retiringAiClients.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    // Freed outside the lock: a host's release may be waiting for it.
}

void CaldrixAudioProcessor::joinAllAiClients()
{
    std::vector<std::unique_ptr<AICloudClient>> all;
    {
        const juce::ScopedLock hold (aiClientLock);
        if (aiClient != nullptr)
            all.push_back (std::move (aiClient));
        for (auto& client : retiringAiClients)
            all.push_back (std::move (client));
        retiringAiClients.clear();
    }
    for (auto& client : all)
        client->retire();
    all.clear(); // each destructor waits for its thread
}

int CaldrixAudioProcessor::retiringAiClientsForTests() const
{
    const juce::ScopedLock hold (aiClientLock);
    return (int) retiringAiClients.size();
}

bool CaldrixAudioProcessor::hasAiClientForTests() const
{
    const juce::ScopedLock hold (aiClientLock);
    return aiClient != nullptr;
}
