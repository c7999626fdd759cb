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

// The browser sign-in's decisions: what a poll or a verification result asks the dialog to do.
namespace LoginFlow
{
enum StepKind : int
{
    None = 0,            // nothing to do; polling goes on
    Verify = 1,          // check the polled token with one credits call
    Commit = 2,          // store the verified token
    FailUnreachable = 3, // the service could not be reached
    FailRejected = 4     // the service refused
};

struct Step
{
    StepKind kind = None;
    juce::String token;                            // to verify (Verify) or to store (Commit)
    juce::String email;                            // to store (Commit)
    juce::String error;                            // the error code of a failure
    CQ7AccountClient::CreditsStatusResult credits; // applied to the session on Commit
};

// Unreachable polls in a row that are tolerated; the next one ends the attempt.
inline constexpr int kToleratedUnreachablePolls = 4;

// One poll result. networkFailures counts the unreachable results in a row (any other resets it);
// an approval also leaves its token and e-mail in pendingToken and pendingEmail.
Step stepForPoll (const CQ7AccountClient::LoginPollResult& result, int& networkFailures, juce::String& pendingToken,
                  juce::String& pendingEmail);

// The verification of the pending token; clears the pending values whenever it decides.
Step stepForVerification (const CQ7AccountClient::CreditsStatusResult& result, juce::String& pendingToken,
                          juce::String& pendingEmail);
} // namespace LoginFlow
} // namespace CQ7AccountFlow
