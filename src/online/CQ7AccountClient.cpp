// The account calls: jobs, bodies and posting. The replies are read in CQ7AccountClient_Replies.cpp.

#include "online/CQ7AccountClient.h"

#include "CQ7Limits.h"
#include "online/CQ7DeviceId.h"
#include "online/CQ7Pinned.h"
#include "online/ServiceHost.h"

#include <juce_events/juce_events.h>

#include <mutex>

namespace CQ7AccountClient
{
namespace
{
std::mutex nameSourceLock;
std::function<juce::String()>& nameSource()
{
    static std::function<juce::String()> source;
    return source;
}

// A reply callback that reads the reply into its record on the job's thread and posts the record
// to the message thread; when the loop is gone the post fails and the record is dropped.
template <typename Result>
ReplyCallback poster (std::function<void (const Result&)> onResult, Result (*read) (const CQ7Net::Reply&))
{
    return [onResult = std::move (onResult), read] (const CQ7Net::Reply& reply)
    {
        auto result = read (reply);
        if (onResult != nullptr)
            juce::MessageManager::callAsync ([onResult, result] { onResult (result); });
    };
}
} // namespace

void runAsync (const CancelFlag& cancel, bool post, const juce::String& url, const juce::String& body,
               const juce::String& token, ReplyCallback onReply)
{
    const bool launched = CQ7Pinned::launch (
        [cancel, post, url, body, token, onReply]
        {
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            const auto reply = CQ7ServiceCall::exchange (cancel, post, url, body, token);
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            if (onReply != nullptr)
                onReply (reply);
        });

    if (! launched && ! CQ7ServiceCall::isCancelled (cancel) && onReply != nullptr)
        onReply (CQ7Net::Reply {});
}

void requestLoginStart (const CancelFlag& cancel, std::function<void (const LoginStartResult&)> onResult)
{
    runAsync (cancel, true, ServiceHost::serviceUrl ("/v1/cq7/login/start"), loginStartBody(), {},
              poster (std::move (onResult), &readLoginStart));
}

void requestLoginPoll (const CancelFlag& cancel, const juce::String& state,
                       std::function<void (const LoginPollResult&)> onResult)
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("state", state);
    runAsync (cancel, true, ServiceHost::serviceUrl ("/v1/cq7/login/poll"), CQ7Net::jsonBody (juce::var (body)), {},
              poster (std::move (onResult), &readLoginPoll));
}

void requestLogout (const CancelFlag& cancel, const juce::String& token,
                    std::function<void (const LogoutResult&)> onResult)
{
    runAsync (cancel, true, ServiceHost::serviceUrl ("/v1/cq7/logout"), "{}", token,
              poster (std::move (onResult), &readLogout));
}

void requestCreditsStatus (const CancelFlag& cancel, const juce::String& token,
                           std::function<void (const CreditsStatusResult&)> onResult)
{
    runAsync (cancel, false, ServiceHost::serviceUrl ("/v1/cq7/credits/status"), {}, token,
              poster (std::move (onResult), &readCreditsStatus));
}

juce::String deviceName()
{
    std::function<juce::String()> source;
    {
        const std::lock_guard<std::mutex> hold (nameSourceLock);
        source = nameSource();
    }
    const auto name = source != nullptr ? source() : juce::SystemStats::getComputerName();
    return CQ7Net::cleanText (name).substring (0, CQ7Limits::kDeviceNameMaxChars);
}

juce::String loginStartBody()
{
    auto* body = new juce::DynamicObject();
    body->setProperty ("hwid", CQ7Net::machineId());
    body->setProperty ("device_name", deviceName());
    return CQ7Net::jsonBody (juce::var (body));
}

void setComputerNameForTests (std::function<juce::String()> source)
{
    const std::lock_guard<std::mutex> hold (nameSourceLock);
    nameSource() = std::move (source);
}
} // namespace CQ7AccountClient
