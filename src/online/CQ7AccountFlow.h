#pragma once

#include "online/CQ7AccountClient.h"
#include "online/CQ7AccountSession.h"

// What the account results do to the instance's session. Message thread only.
namespace CQ7AccountFlow
{
// Carries a credits result into the session. tokenUsed is the token the request carried: a
// result for a token that is no longer the session's changes nothing, and only a proven
// revocation of the current token signs out (and removes the file). An accepted result stamps the
// check, takes the balance (the bonus balance when known), subscription, costs above 0, plan and
// usage, and a trusted top-up link, then saves the session once.
void applyCreditsReply (CQ7AccountSession& session, const juce::String& tokenUsed,
                        const CQ7AccountClient::CreditsStatusResult& result);
} // namespace CQ7AccountFlow
