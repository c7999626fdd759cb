// The account replies read into their result records. A key's text is the framework's text of
// its value (null gives the empty text); a missing key gives the stated default.

#include "online/CQ7AccountClient.h"

#include "online/CQ7AccountEndpoints.h"
#include "params/SafeInt.h"

namespace CQ7AccountClient
{
namespace
{
const juce::String kUnreachable ("network_unreachable");

// A reply that is not a JSON object counts as having no keys. The default stands in for a missing
// key only: a detail sent as null gives empty text, not the caller's fallback.
juce::String text (const CQ7Net::Reply& reply, const char* key, const juce::String& otherwise = {})
{
    const auto* object = reply.json.getDynamicObject();
    const juce::Identifier name (key);
    return object != nullptr && object->hasProperty (name) ? object->getProperty (name).toString() : otherwise;
}

int integer (const CQ7Net::Reply& reply, const char* key, int otherwise)
{
    const auto* object = reply.json.getDynamicObject();
    const juce::Identifier name (key);
    return object != nullptr && object->hasProperty (name) ? CQ7SafeInt::fromVar (object->getProperty (name))
                                                           : otherwise;
}

// No hasProperty test is needed: DynamicObject returns a void var for a missing key, which
// converts to false.
bool flag (const CQ7Net::Reply& reply, const char* key)
{
    const auto* object = reply.json.getDynamicObject();
    return object != nullptr && (bool) object->getProperty (key);
}

// Looks at the outcome alone, so a reply with outcome 0 and no usable JSON goes on to the readers'
// defaults.
bool failed (const CQ7Net::Reply& reply)
{
    return reply.outcome != 0;
}
} // namespace

LoginStartResult readLoginStart (const CQ7Net::Reply& reply)
{
    LoginStartResult result;
    if (failed (reply))
    {
        result.unreachable = true;
        result.error = kUnreachable;
        return result;
    }

    result.ok = text (reply, "status") == "ok";
    result.state = text (reply, "state");
    result.loginUrl = text (reply, "login_url");
    result.userCode = text (reply, "user_code");

    if (result.ok && result.state.isNotEmpty() && result.loginUrl.isNotEmpty())
    {
        // A refused address stays in loginUrl, so callers must go by ok before opening it.
        if (! CQ7AccountEndpoints::isTrustedUrl (result.loginUrl))
        {
            result.ok = false;
            result.error = "untrusted_login_url";
        }
        return result;
    }

    // Also reached with status ok but an empty state or address, hence ok is taken back.
    result.ok = false;
    result.error = text (reply, "detail", "login_start_failed");
    return result;
}

LoginPollResult readLoginPoll (const CQ7Net::Reply& reply)
{
    LoginPollResult result;
    if (failed (reply))
    {
        result.unreachable = true;
        result.error = kUnreachable;
        return result;
    }

    const auto status = text (reply, "status");
    if (status == "ok")
    {
        result.token = text (reply, "token");
        result.userEmail = text (reply, "user_email");
        // An ok status without a token leaves ok and pending both false, which stepForPoll turns
        // into a rejection carrying this error.
        if (result.token.isEmpty())
            result.error = "empty_token";
        else
            result.ok = true;
    }
    else if (status == "pending")
    {
        result.pending = true;
    }
    else
    {
        // Tested for emptiness instead of passing a default to text, so that an empty or null
        // detail also becomes poll_failed.
        result.error = text (reply, "detail");
        if (result.error.isEmpty())
            result.error = "poll_failed";
    }
    return result;
}

LogoutResult readLogout (const CQ7Net::Reply& reply)
{
    LogoutResult result;
    if (failed (reply))
        return result;
    // A revoked token is as invalid as a logged-out one, so either confirms.
    result.confirmed = reply.revoked || text (reply, "status") == "ok";
    return result;
}

CreditsStatusResult readCreditsStatus (const CQ7Net::Reply& reply)
{
    CreditsStatusResult result;
    if (failed (reply))
    {
        result.unreachable = true;
        result.error = kUnreachable;
        return result;
    }

    result.revoked = reply.revoked;
    // ok stays false on a revoked reply even if its status is ok, and the error below becomes
    // invalid_token.
    if (! result.revoked)
        result.ok = text (reply, "status") == "ok";

    // Read whatever the status was; -1 marks a missing balance, which applyCreditsReply does not
    // store.
    result.balance = integer (reply, "balance", -1);
    result.hasSubscription = flag (reply, "has_subscription");
    result.subscriptionPeriodEnd = text (reply, "subscription_period_end");
    result.generateCost = integer (reply, "generate_cost", 5);
    result.refineCost = integer (reply, "refine_cost", 2);
    result.topUpUrl = text (reply, "top_up_url");
    result.userEmail = text (reply, "user_email");
    result.usage.parse (reply.json);

    if (! result.ok)
        result.error = result.revoked ? juce::String ("invalid_token") : text (reply, "detail", "credits_failed");
    return result;
}
} // namespace CQ7AccountClient
