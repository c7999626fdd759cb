/*
 * Builds one request from the caller's arguments and the shared limits, then hands it to
 * CQ7Net::request with a test of the cancel flag. The atomics are shared by the whole process: one
 * feeds a shorter deadline into later exchanges, the other two record what the latest exchange
 * asked for.
 */
#include "online/CQ7ServiceCall.h"

#include "CQ7Limits.h"

namespace CQ7ServiceCall
{
namespace
{
std::atomic<int> deadlineForTests { 0 };
std::atomic<int> lastTimeoutMs { 0 };
std::atomic<std::int64_t> lastMaxBytes { 0 };
} // namespace

bool isCancelled (const CancelFlag& flag) noexcept
{
    return flag != nullptr && flag->load();
}

CQ7Net::Reply exchange (const CancelFlag& cancel, bool post, const juce::String& url, const juce::String& body,
                        const juce::String& token)
{
    CQ7Net::Request request;
    request.post = post;
    request.url = url;
    // A GET drops whatever body the caller passed.
    request.body = post ? body : juce::String();
    request.token = token;
    request.timeoutMs = CQ7Limits::kServiceCallTimeoutMs;
    request.maxBytes = CQ7Limits::kServiceCallMaxReplyBytes;

    lastTimeoutMs.store (request.timeoutMs);
    lastMaxBytes.store (request.maxBytes);
    if (const int shorter = deadlineForTests.load(); shorter > 0)
        request.timeoutMs = shorter;

    // Read from this thread and from the watchdog's: it holds its own reference to the flag.
    return CQ7Net::request (request, [cancel] { return isCancelled (cancel); });
}

void setDeadlineForTests (int timeoutMs)
{
    // Negative values are stored as 0, which exchange takes as no override.
    deadlineForTests.store (timeoutMs > 0 ? timeoutMs : 0);
}

Limits lastLimitsForTests()
{
    return { lastTimeoutMs.load(), lastMaxBytes.load() };
}
} // namespace CQ7ServiceCall
