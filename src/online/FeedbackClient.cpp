#include "online/FeedbackClient.h"

#include "online/CQ7Pinned.h"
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
    const bool launched = CQ7Pinned::launch (
        [kind, document, token, cancel, completion]
        {
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            const auto reply =
                CQ7ServiceCall::exchange (cancel, true, ServiceHost::serviceUrl (pathFor (kind)), document, token);
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            post (completion, readReply (reply));
        });

    // Never delivered synchronously: the caller may not be ready for its result yet.
    if (! launched && ! CQ7ServiceCall::isCancelled (cancel))
        post (completion, unreachable());
}
} // namespace FeedbackClient
