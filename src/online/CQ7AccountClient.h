#pragma once

#include "online/CQ7Net.h"
#include "online/CQ7ServiceCall.h"
#include "online/CQ7UsageLimits.h"

#include <functional>

// The client side of the service's account endpoints: starting a browser sign-in, polling for it,
// signing out and asking for the credit and plan status. Each call is one signed exchange on a
// pinned background job; the reply becomes a result record on that job's thread and the record
// reaches the caller's callback on the message thread. Nothing is kept between calls.
namespace CQ7AccountClient
{
using CancelFlag = CQ7ServiceCall::CancelFlag;

struct LoginStartResult
{
    bool ok = false;          // a sign-in started and every part of the answer is usable
    bool unreachable = false; // no usable reply
    juce::String state;       // handle the poll sends back
    juce::String loginUrl;    // page the user approves the sign-in on
    juce::String userCode;    // code that page also shows
    juce::String error;       // error code or the service's explanation
};

struct LoginPollResult
{
    bool ok = false;      // signed in: a non-empty token arrived
    bool pending = false; // not approved yet; poll again
    bool unreachable = false;
    juce::String token;
    juce::String userEmail;
    juce::String error;
};

struct LogoutResult
{
    bool confirmed = false; // the service confirmed the token is no longer valid
};

struct CreditsStatusResult
{
    bool ok = false; // "status" "ok"; never on a revoked reply
    bool unreachable = false;
    bool revoked = false; // proven revocation of the token sent
    int balance = -1;
    bool hasSubscription = false;
    juce::String subscriptionPeriodEnd;
    int generateCost = 5;
    int refineCost = 2;
    juce::String topUpUrl; // not yet checked for trust
    juce::String userEmail;
    CQ7UsageLimits usage;
    juce::String error;
};

using ReplyCallback = std::function<void (const CQ7Net::Reply&)>;

// Runs one exchange on a pinned job and hands its reply to onReply on the job's thread; nothing
// when the flag is set before or after the exchange (setting it also cuts one in progress). When
// no job can be started, onReply gets a failed reply at once, on the calling thread, unless the
// flag is set.
void runAsync (const CancelFlag& cancel, bool post, const juce::String& url, const juce::String& body,
               const juce::String& token, ReplyCallback onReply);

// Waits until every exchange started with this flag has ended, or timeoutMs passed; true when
// none is left. Set the flag first: a cancelled exchange ends within its watchdog's polling. An
// owner calls it as it goes, so that no job of its own is still in the network code afterwards.
bool waitForCalls (const CancelFlag& cancel, int timeoutMs);

// Message thread. Each posts its result to the message thread at most once, never once the flag
// was seen set; an empty callback still makes the exchange.
void requestLoginStart (const CancelFlag& cancel, std::function<void (const LoginStartResult&)> onResult);
void requestLoginPoll (const CancelFlag& cancel, const juce::String& state,
                       std::function<void (const LoginPollResult&)> onResult);
void requestLogout (const CancelFlag& cancel, const juce::String& token,
                    std::function<void (const LogoutResult&)> onResult);
void requestCreditsStatus (const CancelFlag& cancel, const juce::String& token,
                           std::function<void (const CreditsStatusResult&)> onResult);

// The replies read into their records (any thread).
LoginStartResult readLoginStart (const CQ7Net::Reply& reply);
LoginPollResult readLoginPoll (const CQ7Net::Reply& reply);
LogoutResult readLogout (const CQ7Net::Reply& reply);
CreditsStatusResult readCreditsStatus (const CQ7Net::Reply& reply);

// The sign-in start's body: "hwid" then "device_name".
juce::String loginStartBody();

// The computer's name as sent: control characters removed, then cut to its first 64 characters.
juce::String deviceName();

// Test seam: where the computer's name comes from (empty: the system's).
void setComputerNameForTests (std::function<juce::String()> source);
} // namespace CQ7AccountClient
