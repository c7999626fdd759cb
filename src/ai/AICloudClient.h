#pragma once

#include "CQ7Limits.h"
#include "CQ7Version.h"
#include "ai/AIParameterSet.h"
#include "online/CQ7Net.h"
#include "online/CQ7UsageLimits.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

// One AI request on a thread of its own ("CQ7_AICloudClient"): builds the body, sends it once
// through the signed request layer, reads the reply's sound and posts one result to the message
// thread. Nothing is delivered once the client is retired, its owner asks it to stop, or the
// shared cancel flag is set. The owner starts it and, once it has been retired, deletes it only
// after its thread has ended (the destructor joins without a time limit).
class AICloudClient : public juce::Thread
{
public:
    static constexpr const char* kPath = "/v1/cq7/generate-sound";
    static constexpr const char* kClientVersion = CQ7Version::kText;
    static constexpr int kParamSchema = 2;
    static constexpr int kMaxPromptChars = CQ7Limits::kAiMaxPromptChars;
    static constexpr int kTimeoutMs = CQ7Limits::kAiRequestTimeoutMs;
    static constexpr int kMaxReplyBytes = CQ7Limits::kAiMaxReplyBytes;

    struct Result
    {
        bool ok = false;
        juce::String message;
        juce::String errorCode;
        AIParameterSet params;
        int remainingQuota = -1;
        juce::String currentPeriodEnd;
        bool transportFailed = false;
        bool tokenRejected = false;
        int creditBalance = -1;
        int cost = 0;
        juce::String topUpUrl;
        juce::String upgradeUrl;
        bool promptIssue = false;
        CQ7UsageLimits usage;
    };

    AICloudClient (juce::String prompt, std::shared_ptr<std::atomic<bool>> sharedCancel,
                   std::function<void (Result)> onResult, juce::var currentParameters, juce::var conversationHistory,
                   juce::String token);
    ~AICloudClient() override;

    void run() override;

    // Marks the client cancelled and asks its thread to end; returns at once. Any thread.
    void retire() noexcept;

    // The request body as it is sent (JSON text).
    juce::String buildBody() const;

    // The reply of one exchange as a result (what run delivers).
    static Result interpret (const CQ7Net::Reply& reply);

    // Test seam: sees (and may change) every request just before it is sent, on the client's thread.
    static void setRequestSeamForTests (std::function<void (CQ7Net::Request&)> seam);

private:
    bool shouldAbort() const;
    void dispatchResult (Result result);

    const std::shared_ptr<std::atomic<bool>> sharedCancel;
    const juce::String prompt;
    const juce::var currentParameters;
    const juce::var conversationHistory;
    const juce::String token;
    std::atomic<bool> cancelled { false };
    const std::function<void (Result)> onResult;

    JUCE_DECLARE_NON_COPYABLE (AICloudClient)
};
