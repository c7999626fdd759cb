#pragma once

#include "ai/AICloudClient.h"
#include "online/support/RecordedRequest.h"
#include "online/support/StandIn.h"
#include "support/JsonBuild.h"
#include "support/MessagePump.h"

#include <juce_events/juce_events.h>

#include <initializer_list>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// What the AI client and request tests share: JSON builders, the bodies the stand-in logged and a
// recorder of the requests the client sends.
namespace CQ7AiTest
{
inline const juce::String kGeneratePath = AICloudClient::kPath;

using CQ7Test::list;
using CQ7Test::object;

// The logged requests to the AI endpoint, oldest first.
inline std::vector<juce::var> generateRequests (CQ7Test::StandIn& standIn)
{
    std::vector<juce::var> found;
    const auto all = standIn.requestLog();
    if (auto* log = all.getArray())
        for (auto& entry : *log)
            if (entry["path"].toString() == kGeneratePath)
                found.push_back (entry);
    return found;
}

inline juce::String bodyText (const juce::var& entry)
{
    return CQ7Test::requestBody (entry);
}

inline juce::var bodyOf (const juce::var& entry)
{
    return juce::JSON::parse (bodyText (entry));
}

inline juce::StringArray keysOf (const juce::var& json)
{
    juce::StringArray keys;
    if (auto* o = json.getDynamicObject())
        for (auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}

// Records every request the client sends; may shorten its deadline. Removed with the object.
class RequestRecorder
{
public:
    explicit RequestRecorder (int timeoutMs = -1)
    {
        AICloudClient::setRequestSeamForTests (
            [this, timeoutMs] (CQ7Net::Request& request)
            {
                const std::lock_guard<std::mutex> hold (lock);
                seen.push_back (request);
                if (timeoutMs >= 0)
                    request.timeoutMs = timeoutMs;
            });
    }
    ~RequestRecorder() { AICloudClient::setRequestSeamForTests ({}); }

    std::vector<CQ7Net::Request> requests() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return seen;
    }

private:
    mutable std::mutex lock;
    std::vector<CQ7Net::Request> seen;
};

// Waits without running posted messages (a reply that arrives stays queued) until the stand-in has
// logged `count` AI requests.
inline bool waitForRequestsQueued (CQ7Test::StandIn& standIn, std::size_t count, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (generateRequests (standIn).size() < count)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

// Waits (pumping the message thread) until the stand-in has logged `count` AI requests.
inline bool waitForRequests (CQ7Test::StandIn& standIn, std::size_t count, int timeoutMs = 5000)
{
    return CQ7Test::pumpUntil ([&] { return generateRequests (standIn).size() >= count; }, timeoutMs);
}
} // namespace CQ7AiTest
