#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>

// One signed exchange with the online service: a request with a fresh nonce under a deadline and
// a size limit, and a reply accepted only when the service signed it for exactly that request.
namespace CQ7Net
{
struct Request
{
    bool post = false;             // true: POST with the body; false: GET without one
    juce::String url;              // full URL, from ServiceHost::serviceUrl
    juce::String body;             // JSON text, sent as UTF-8 for a POST only
    juce::String token;            // bearer token; empty sends no "Authorization"
    int timeoutMs = 20000;         // the whole exchange: connect and reading
    std::int64_t maxBytes = 65536; // largest reply body accepted
};

struct Reply
{
    int outcome = 1;        // 0 accepted, 1 failed
    int httpStatus = 0;     // 0 when no answer arrived
    juce::var json;         // the reply's object when accepted; void otherwise
    bool revoked = false;   // accepted, a token was sent, and the service proved it revoked it
    bool transport = false; // "connect_failed" or "timeout"
    juce::String error;     // empty when accepted
};

// Transfer statuses of one exchange; each but complete becomes the error code beside it.
enum TransferStatus
{
    complete = 0,
    connectFailed = 1, // "connect_failed"
    tooLarge = 2,      // "too_large"
    timedOut = 3,      // "timeout"
    aborted = 4,       // "aborted"
    readFailed = 5     // "read_failed"
};

// The raw result of one transfer inside request().
struct Exchange
{
    int status = readFailed;
    int httpStatus = 0;
    juce::StringPairArray headers; // names compared ignoring case
    juce::MemoryBlock body;
};

using AbortTest = std::function<bool()>;

// Sends one request and returns once it is over; blocks the calling thread (never the message
// thread) for up to about timeoutMs plus a second. shouldAbort is asked from this thread and from
// the watchdog's, so it must be safe to call from both; an empty one never aborts. Never throws.
Reply request (const Request& request, const AbortTest& shouldAbort);

// A failed reply carrying an error code and the status that was received.
Reply undecidable (const juce::String& error, int httpStatus);

// The reply check of a completed transfer: signature, UTF-8, JSON object, proven revocation.
Reply interpretResponse (const juce::String& method, const juce::String& signedPath, const juce::String& nonce,
                         int httpStatus, const juce::StringPairArray& headers, const void* body, std::size_t bodySize,
                         const juce::String& token);

// The service declares the bearer token invalid: status 401, or "status", "error_code" or "detail"
// equal to "invalid_token" ignoring case.
bool isRevocation (int httpStatus, const juce::var& object);

// First 32 lower-case hex digits of the SHA-256 of the token's UTF-8 bytes; empty for no token.
juce::String tokenFingerprint (const juce::String& token);

// Equal UTF-8 bytes, compared over the whole longer length whatever the contents.
bool constantTimeEquals (const juce::String& a, const juce::String& b);

// The path a reply signs: the URL cut before "?" or "#", then what follows the host ("/" when
// nothing does). A URL without "://" is kept as it is after the cut.
juce::String signedPath (const juce::String& url);

// The text of a transfer status ("connect_failed", ...); empty for complete.
juce::String statusText (int transferStatus);

// The text without its C0 control characters, but for TAB, LF and CR. Every text that goes into a
// request body passes through here: the framework's JSON writer emits "\a" for U+0007, which is
// not JSON, so one pasted control character would break the whole request.
juce::String cleanText (const juce::String& text);

// A copy of a JSON value with every text value cleaned, in objects and arrays at any depth; keys
// are kept as they are (the code writes them).
juce::var cleanTexts (const juce::var& value);

// A request body: the object with its texts cleaned, written by the framework's JSON writer.
juce::String jsonBody (const juce::var& object);

// Deadlines on the 32-bit millisecond counter, which wraps after about 49 days.
std::uint32_t deadlineAfter (std::uint32_t nowMs, int timeoutMs) noexcept;
bool deadlinePassed (std::uint32_t nowMs, std::uint32_t deadlineMs) noexcept;
} // namespace CQ7Net
