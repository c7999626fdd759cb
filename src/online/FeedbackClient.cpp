#include "online/FeedbackClient.h"

#include "online/CQ7AccountClient.h"
#include "online/ServiceHost.h"

#include <juce_events/juce_events.h>

namespace FeedbackClient
{
namespace
{
void post (const Completion& completion, const Result& result)
{
    if (completion != nullptr)
        juce::MessageManager::callAsync ([completion, result] { completion (result); });
}

Result unreachable()
{
    return { false, "network_unreachable", false };
}
} // namespace

juce::String pathFor (Kind kind)
{
    return kind == feedback ? "/v1/cq7/feedback" : "/v1/cq7/telemetry";
}

Result readReply (const CQ7Net::Reply& reply)
{
    if (reply.outcome != 0)
        return unreachable();

    Result result;
    result.revoked = reply.revoked;
    result.ok = reply.json.getProperty ("status", {}).toString() == "ok";
    result.message = reply.json.getProperty ("message", {}).toString();
    if (result.revoked && result.message.isEmpty())
        result.message = "invalid_token";
    return result;
}

void start (Kind kind, const juce::String& document, const juce::String& token,
            const CQ7ServiceCall::CancelFlag& cancel, Completion completion)
{
    // Counted under the flag like the account calls, so an owner's waitForCalls covers it; a
    // job that cannot start gets a failed reply on this thread, posted, never delivered here.
    CQ7AccountClient::runAsync (cancel, true, ServiceHost::serviceUrl (pathFor (kind)), document, token,
                                [completion] (const CQ7Net::Reply& reply) { post (completion, readReply (reply)); });
}
} // namespace FeedbackClient
