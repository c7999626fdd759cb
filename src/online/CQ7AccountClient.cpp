// The account calls: jobs, bodies and posting. The replies are read in CQ7AccountClient_Replies.cpp.

#include "online/CQ7AccountClient.h"

#include "CQ7Limits.h"
#include "online/CQ7DeviceId.h"
#include "online/CQ7Pinned.h"
#include "online/ServiceHost.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <condition_variable>
#include <map>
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

// Exchanges still running, by the flag they were started with. Never destroyed: a job may end
// after the static objects of the process are gone.
struct RunningCalls
{
    std::mutex lock;
    std::condition_variable ended;
    std::map<const void*, int> count;
};

RunningCalls& runningCalls()
{
    static auto* calls = new RunningCalls();
    return *calls;
}

void callStarted (const void* key)
{
    auto& calls = runningCalls();
    const std::lock_guard<std::mutex> hold (calls.lock);
    ++calls.count[key];
}

void callEnded (const void* key)
{
    auto& calls = runningCalls();
    const std::lock_guard<std::mutex> hold (calls.lock);
    if (--calls.count[key] <= 0)
        calls.count.erase (key);
    calls.ended.notify_all();
}

// Counts one exchange as running from its construction to its destruction.
struct RunningCall
{
    explicit RunningCall (const void* k) : key (k)
    {
        if (key != nullptr)
            callStarted (key);
    }
    ~RunningCall()
    {
        if (key != nullptr)
            callEnded (key);
    }
    RunningCall (const RunningCall&) = delete;
    RunningCall& operator= (const RunningCall&) = delete;
    const void* key;
};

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
    // Counted from here, so that a wait that starts once this returns sees the job; the count
    // moves to the job, which ends it after its exchange and callback, or is ended here.
    auto running = std::make_shared<RunningCall> (cancel.get());
    const bool launched = CQ7Pinned::launch (
        [cancel, post, url, body, token, onReply, running]() mutable
        {
            const auto counted = std::move (running);
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            const auto reply = CQ7ServiceCall::exchange (cancel, post, url, body, token);
            if (CQ7ServiceCall::isCancelled (cancel))
                return;
            if (onReply != nullptr)
                onReply (reply);
        });

    running.reset();
    if (! launched && ! CQ7ServiceCall::isCancelled (cancel) && onReply != nullptr)
        onReply (CQ7Net::Reply {});
}

bool waitForCalls (const CancelFlag& cancel, int timeoutMs)
{
    if (cancel == nullptr)
        return true;
    auto& calls = runningCalls();
    std::unique_lock<std::mutex> hold (calls.lock);
    return calls.ended.wait_for (hold, std::chrono::milliseconds (timeoutMs > 0 ? timeoutMs : 0),
                                 [&] { return calls.count.find (cancel.get()) == calls.count.end(); });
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
