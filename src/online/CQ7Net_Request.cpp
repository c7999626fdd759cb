#include "online/CQ7Crypto.h"
#include "online/CQ7Net.h"
#include "online/StreamWatchdog.h"

namespace CQ7Net
{
namespace
{
constexpr int kReadChunk = 1024;
constexpr std::size_t kNonceBytes = 16;

// A control character in the token would end the "Authorization" line early and start a header
// of the sender's choosing, because the header block travels as lines.
bool tokenIsSendable (const juce::String& token)
{
    for (auto p = token.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 32 || c == 127)
            return false;
    }
    return true;
}

juce::String headerBlock (const Request& request, const juce::String& nonce)
{
    juce::StringArray lines;
    lines.add ("X-MIRQ-Nonce: " + nonce);
    if (request.post)
        lines.add ("Content-Type: application/json");
    if (request.token.isNotEmpty())
        lines.add ("Authorization: Bearer " + request.token);
    return lines.joinIntoString ("\r\n");
}

// What a failed connect or read means: the watchdog's reason first, then the clock.
int failureStatus (const StreamWatchdog& watchdog, std::uint32_t deadline, int beforeDeadline)
{
    switch (watchdog.reason())
    {
        case StreamWatchdog::deadline:
            return timedOut;
        case StreamWatchdog::abortRequested:
            return aborted;
        default:
            return deadlinePassed (juce::Time::getMillisecondCounter(), deadline) ? (int) timedOut : beforeDeadline;
    }
}

void readReply (juce::WebInputStream& stream, const StreamWatchdog& watchdog, std::uint32_t deadline,
                const Request& request, const AbortTest& shouldAbort, Exchange& exchange)
{
    // JUCE's curl stream reports a refused connection as connected with status 0.
    if (! stream.connect (nullptr) || stream.getStatusCode() == 0)
    {
        exchange.status = failureStatus (watchdog, deadline, connectFailed);
        return;
    }

    exchange.httpStatus = stream.getStatusCode();
    exchange.headers = stream.getResponseHeaders();
    if (stream.getTotalLength() > request.maxBytes)
    {
        exchange.status = tooLarge;
        return;
    }

    char chunk[kReadChunk];
    for (;;)
    {
        if (shouldAbort && shouldAbort())
        {
            exchange.status = aborted;
            return;
        }
        if (deadlinePassed (juce::Time::getMillisecondCounter(), deadline))
        {
            exchange.status = timedOut;
            return;
        }

        const int got = stream.read (chunk, kReadChunk);
        if (got <= 0)
        {
            // The stream reads 0 both at its end and on an error (a cut length, a cancel); a fired
            // watchdog is asked before the stream, which it may be cancelling at this moment.
            const bool failed = watchdog.reason() != StreamWatchdog::notFired || stream.isError();
            exchange.status = failed ? failureStatus (watchdog, deadline, readFailed) : (int) complete;
            return;
        }
        if ((std::int64_t) exchange.body.getSize() + got > request.maxBytes)
        {
            exchange.status = tooLarge;
            return;
        }
        exchange.body.append (chunk, (std::size_t) got);
    }
}

void transfer (const Request& request, const juce::String& headers, const AbortTest& shouldAbort, Exchange& exchange)
{
    const auto deadline = deadlineAfter (juce::Time::getMillisecondCounter(), request.timeoutMs);

    // Unparsed, so a query stays in the address instead of moving into a POST body.
    auto url = juce::URL::createWithoutParsing (request.url);
    if (request.post)
        url = url.withPOSTData (juce::MemoryBlock (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8()));

    juce::WebInputStream stream (url, request.post);
    stream.withExtraHeaders (headers);
    stream.withConnectionTimeout (request.timeoutMs);
    stream.withNumRedirectsToFollow (0);

    StreamWatchdog watchdog (stream, deadline, shouldAbort);
    if (! watchdog.startThread())
    {
        // Without a watchdog nothing could hold the deadline over a blocked connect.
        exchange.status = connectFailed;
        return;
    }
    readReply (stream, watchdog, deadline, request, shouldAbort, exchange);
    watchdog.stop();
}
} // namespace

Reply undecidable (const juce::String& error, int httpStatus)
{
    Reply reply;
    reply.outcome = 1;
    reply.httpStatus = httpStatus;
    reply.error = error;
    return reply;
}

juce::String statusText (int transferStatus)
{
    switch (transferStatus)
    {
        case connectFailed:
            return "connect_failed";
        case tooLarge:
            return "too_large";
        case timedOut:
            return "timeout";
        case aborted:
            return "aborted";
        case readFailed:
            return "read_failed";
        default:
            return {};
    }
}

std::uint32_t deadlineAfter (std::uint32_t nowMs, int timeoutMs) noexcept
{
    return nowMs + (std::uint32_t) timeoutMs;
}

bool deadlinePassed (std::uint32_t nowMs, std::uint32_t deadlineMs) noexcept
{
    return (std::int32_t) (nowMs - deadlineMs) >= 0;
}

juce::String signedPath (const juce::String& url)
{
    auto path = url;
    const int cut = path.indexOfAnyOf ("?#");
    if (cut >= 0)
        path = path.substring (0, cut);

    const int scheme = path.indexOf ("://");
    if (scheme < 0)
        return path;
    const auto afterScheme = path.substring (scheme + 3);
    const int slash = afterScheme.indexOfChar ('/');
    return slash < 0 ? juce::String ("/") : afterScheme.substring (slash);
}

Reply request (const Request& request, const AbortTest& shouldAbort)
{
    std::uint8_t nonceBytes[kNonceBytes];
    if (! CQ7Crypto::randomBytes (nonceBytes, kNonceBytes))
        return undecidable ("no_rng", 0);
    const auto nonce = CQ7Crypto::toHex (nonceBytes, kNonceBytes);

    if (! tokenIsSendable (request.token))
        return undecidable ("bad_token", 0);
    const auto headers = headerBlock (request, nonce);

    Exchange exchange;
    if (shouldAbort && shouldAbort())
        exchange.status = aborted;
    else
        transfer (request, headers, shouldAbort, exchange);

    if (exchange.status == complete)
        return interpretResponse (request.post ? "POST" : "GET", signedPath (request.url), nonce, exchange.httpStatus,
                                  exchange.headers, exchange.body.getData(), exchange.body.getSize(), request.token);

    auto reply = undecidable (statusText (exchange.status), exchange.httpStatus);
    reply.transport = exchange.status == connectFailed || exchange.status == timedOut;
    return reply;
}
} // namespace CQ7Net
