#pragma once

#include "online/CQ7ServiceCall.h"

#include <functional>

// Sends one prepared JSON document (a user's feedback, or an error report) to the service on a
// pinned background job and tells the caller on the message thread whether the service took it.
// The document is sent as it is: whoever builds it cleans its texts (CQ7Net::jsonBody).
namespace FeedbackClient
{
enum Kind : int
{
    feedback = 0, // "/v1/cq7/feedback"
    telemetry = 1 // "/v1/cq7/telemetry"; so is every other non-zero value
};

struct Result
{
    bool ok = false;      // "status" "ok"
    juce::String message; // the service's "message", or an error code
    bool revoked = false; // proven revocation of the bearer token
};

using Completion = std::function<void (const Result&)>;

// Message thread; returns at once. An empty token sends no "Authorization"; an empty flag is never
// set. The completion runs later on the message thread, at most once, and not at all once the
// flag was seen set; an empty completion still sends the document.
void start (Kind kind, const juce::String& document, const juce::String& token,
            const CQ7ServiceCall::CancelFlag& cancel, Completion completion);

// The path of a kind.
juce::String pathFor (Kind kind);

// The reply read into a result (any thread).
Result readReply (const CQ7Net::Reply& reply);
} // namespace FeedbackClient
