/*
 * Makes one sound request on a background thread and turns the reply into one Result. run() puts
 * the request together from buildBody(), the token and the limits, hands it to CQ7Net::request,
 * reads the reply with interpret() and passes the outcome on through dispatchResult(). The
 * thread's exit signal, the client's own cancelled flag and the flag shared with the owner meet in
 * shouldAbort(), which is asked before the body is built, before and during the exchange, and
 * again before delivery. The inputs are const members set by the constructor, so run() reads them
 * without a lock.
 */
#include "ai/AICloudClient.h"

#include "online/CQ7DeviceId.h"
#include "online/ServiceHost.h"
#include "params/SafeInt.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace
{
// Guards the seam function, which one thread may replace while a client's thread is calling it.
std::mutex seamLock;
// The static is created on first use, so it does not depend on the start-up order of other
// globals. Callers hold seamLock for as long as they use the reference.
std::function<void (CQ7Net::Request&)>& requestSeam()
{
    static std::function<void (CQ7Net::Request&)> seam;
    return seam;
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
    // The fallback keeps a missing number apart from a real zero: an absent "credit_balance" gives
    // -1, one sent as 0 gives 0.
    int integer (const char* key, int fallback) const { return has (key) ? CQ7SafeInt::fromVar (json[key]) : fallback; }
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
    // run() reads this object's members, so they must outlive it. retire() has to come first, or
    // the wait could last as long as the whole exchange.
    waitForThreadToExit (-1);
}

// Sets only this client's own flags; sharedCancel is left alone, so whoever else watches it is not
// stopped.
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
    // The prompt is cleaned before the cut, so the cut counts only what is sent; the body writer
    // cleans every other text (on copies: the turns are shared with the processor).
    auto* body = new juce::DynamicObject();
    // The var takes shared ownership of the new object, which is therefore freed when this method
    // returns.
    const juce::var root (body);
    body->setProperty ("hwid", CQ7Net::machineId());
    body->setProperty ("prompt", CQ7Net::cleanText (prompt).substring (0, kMaxPromptChars));
    body->setProperty ("client_version", kClientVersion);
    body->setProperty ("param_schema", kParamSchema);
    if (currentParameters.isObject())
        body->setProperty ("current_parameters", currentParameters);
    if (auto* turns = conversationHistory.getArray(); turns != nullptr && ! turns->isEmpty())
        body->setProperty ("conversation_history", conversationHistory);
    body->setProperty ("include_fx", true);
    return CQ7Net::jsonBody (root);
}

AICloudClient::Result AICloudClient::interpret (const CQ7Net::Reply& reply)
{
    Result result;
    // A nonzero outcome ends here before the JSON is read, so usage, tokenRejected and the credit
    // fields keep their defaults.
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
    // Read before the status is judged, so that failed replies carry the usage limits as well as
    // successful ones.
    result.usage.parse (reply.json);

    if (status != "success")
    {
        result.message = keys.text ("message", "Unknown error");
        result.errorCode = keys.text ("error_code");
        // Fills in a code only where the service gave none; its own code wins. The banner needs
        // "invalid_token" to offer signing in.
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
    // fromJson skips what it cannot use, so a reply marked "success" can still yield no values.
    // That counts as a failure, and ok stays false.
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
        // The lock is held while the seam runs, so a seam must not call setRequestSeamForTests
        // itself. The block ends before the exchange, so a slow reply does not hold up other
        // clients here.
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
            // Calling an empty std::function would throw on the message thread.
            if (handler)
                handler (delivered);
        });
}
