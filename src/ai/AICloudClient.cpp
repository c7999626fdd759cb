#include "ai/AICloudClient.h"

#include "online/CQ7DeviceId.h"
#include "online/ServiceHost.h"
#include "params/SafeInt.h"

#include <juce_events/juce_events.h>

#include <limits>
#include <mutex>

namespace
{
std::mutex seamLock;
std::function<void (CQ7Net::Request&)>& requestSeam()
{
    static std::function<void (CQ7Net::Request&)> seam;
    return seam;
}

// A reply key read "as an integer": a number cut toward zero (saturating), a text by its leading
// number, null and false 0, true 1. The framework's own conversion casts a huge double undefined.
int integerOf (const juce::var& value)
{
    if (value.isInt64() || value.isInt())
        return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(),
                                   (juce::int64) std::numeric_limits<int>::max(), (juce::int64) value);
    if (value.isDouble())
        return CQ7SafeInt::truncate ((double) value);
    if (value.isString())
        return CQ7SafeInt::fromText (value.toString());
    if (value.isBool())
        return (bool) value ? 1 : 0;
    return 0;
}

// Reads keys of the reply's object: a present key by the framework's conversions (null gives 0,
// the empty text and false), an absent one the default.
struct ReplyKeys
{
    const juce::var& json;

    bool has (const char* key) const
    {
        auto* object = json.getDynamicObject();
        return object != nullptr && object->hasProperty (key);
    }
    juce::String text (const char* key, const juce::String& fallback = {}) const
    {
        return has (key) ? json[key].toString() : fallback;
    }
    int integer (const char* key, int fallback) const { return has (key) ? integerOf (json[key]) : fallback; }
    bool flag (const char* key) const { return has (key) && (bool) json[key]; }
};
} // namespace

AICloudClient::AICloudClient (juce::String promptText, std::shared_ptr<std::atomic<bool>> cancelFlag,
                              std::function<void (Result)> resultHandler, juce::var current, juce::var history,
                              juce::String bearer)
    : juce::Thread ("CQ7_AICloudClient"), sharedCancel (std::move (cancelFlag)), prompt (std::move (promptText)),
      currentParameters (std::move (current)), conversationHistory (std::move (history)), token (std::move (bearer)),
      onResult (std::move (resultHandler))
{}

AICloudClient::~AICloudClient()
{
    // The exchange polls the abort test, so a pending one ends within about a second.
    retire();
    waitForThreadToExit (-1);
}

void AICloudClient::retire() noexcept
{
    cancelled.store (true);
    signalThreadShouldExit();
}

bool AICloudClient::shouldAbort() const
{
    return threadShouldExit() || cancelled.load() || (sharedCancel != nullptr && sharedCancel->load());
}

void AICloudClient::setRequestSeamForTests (std::function<void (CQ7Net::Request&)> seam)
{
    const std::lock_guard<std::mutex> hold (seamLock);
    requestSeam() = std::move (seam);
}

juce::String AICloudClient::buildBody() const
{
    // Texts lose their control characters before the cut: the JSON writer would emit some of
    // them in forms that are not JSON.
    auto* body = new juce::DynamicObject();
    const juce::var root (body);
    body->setProperty ("hwid", CQ7Net::machineId());
    body->setProperty ("prompt", CQ7Net::cleanText (prompt).substring (0, kMaxPromptChars));
    body->setProperty ("client_version", kClientVersion);
    body->setProperty ("param_schema", kParamSchema);
    if (currentParameters.isObject())
        body->setProperty ("current_parameters", currentParameters);
    if (auto* turns = conversationHistory.getArray(); turns != nullptr && ! turns->isEmpty())
    {
        // New objects: the processor's turns are shared with it and never changed.
        juce::Array<juce::var> cleaned;
        for (auto& turn : *turns)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("prompt", CQ7Net::cleanText (turn["prompt"].toString()));
            cleaned.add (juce::var (entry));
        }
        body->setProperty ("conversation_history", cleaned);
    }
    body->setProperty ("include_fx", true);
    return juce::JSON::toString (root);
}

AICloudClient::Result AICloudClient::interpret (const CQ7Net::Reply& reply)
{
    Result result;
    if (reply.outcome != 0)
    {
        result.transportFailed = true;
        result.message = "Network unreachable";
        result.errorCode = "network_unreachable";
        return result;
    }

    const ReplyKeys keys { reply.json };
    result.tokenRejected = reply.revoked;
    const auto status = keys.text ("status");
    result.usage.parse (reply.json);

    if (status != "success")
    {
        result.message = keys.text ("message", "Unknown error");
        result.errorCode = keys.text ("error_code");
        if (result.tokenRejected && result.errorCode.isEmpty())
            result.errorCode = "invalid_token";
        result.promptIssue = keys.flag ("prompt_issue");
        result.creditBalance = keys.integer ("credit_balance", -1);
        result.cost = keys.integer ("cost", 0);
        result.upgradeUrl = keys.text ("upgrade_url");
        result.topUpUrl = keys.text ("top_up_url");
        return result;
    }

    result.params = AIParameterSet::fromJson (reply.json["parameters"], keys.text ("suggested_preset_name"));
    if (result.params.values.empty())
    {
        result.message = "Parameter parse failed";
        result.errorCode = "bad_parameters";
        return result;
    }

    result.ok = true;
    result.message = "OK";
    result.remainingQuota = keys.integer ("remaining_quota", -1);
    result.currentPeriodEnd = keys.text ("current_period_end");
    result.creditBalance = keys.integer ("credit_balance", -1);
    result.cost = keys.integer ("cost", 0);
    result.topUpUrl = keys.text ("top_up_url");
    return result;
}

void AICloudClient::run()
{
    if (shouldAbort())
        return;

    CQ7Net::Request request;
    request.post = true;
    request.url = ServiceHost::serviceUrl (kPath);
    request.body = buildBody();
    request.token = token;
    request.timeoutMs = kTimeoutMs;
    request.maxBytes = kMaxReplyBytes;
    {
        const std::lock_guard<std::mutex> hold (seamLock);
        if (requestSeam())
            requestSeam() (request);
    }

    if (shouldAbort())
        return;
    const auto reply = CQ7Net::request (request, [this] { return shouldAbort(); });
    if (shouldAbort())
        return; // replaced, released or the owner is going away: nothing is delivered
    dispatchResult (interpret (reply));
}

void AICloudClient::dispatchResult (Result result)
{
    if (shouldAbort())
        return;
    // The message carries the handler itself, not the client, which may be gone when it runs.
    juce::MessageManager::callAsync (
        [handler = onResult, delivered = std::move (result)]
        {
            if (handler)
                handler (delivered);
        });
}
