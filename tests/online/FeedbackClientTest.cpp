// The feedback and telemetry client against the stand-in: where each kind goes, what each reply
// becomes, and what a cancel flag or a failed launch leaves.

#include "online/FeedbackClient.h"
#include "online/CQ7AccountClient.h"
#include "online/support/CallInbox.h"
#include "online/support/RecordedRequest.h"
#include "online/support/StandInTest.h"
#include "support/JsonBuild.h"

#include <atomic>
#include <memory>

namespace
{
using CQ7Test::hasHeader;
const auto bodyOf = CQ7Test::requestBody;
using CQ7Test::Inbox;
using FeedbackClient::Result;

const juce::String kFeedbackPath = "/v1/cq7/feedback";
const juce::String kTelemetryPath = "/v1/cq7/telemetry";

using CQ7Test::list;
using CQ7Test::object;

// Used both as the document to send and as the text to compare with, so two calls have to give
// identical text.
juce::String feedbackDocument()
{
    return CQ7Net::jsonBody (object ({ { "category", "bug" },
                                       { "message", "The filter clicks" },
                                       { "plugin_version", "1.0.2" },
                                       { "os_name", "Linux" } }));
}

juce::String telemetryDocument()
{
    return CQ7Net::jsonBody (object ({ { "error_code", "ai_no_sound" },
                                       { "error_message", "No sound came back" },
                                       { "plugin_version", "1.0.2" },
                                       { "os_name", "Linux" } }));
}

// Mirrors the client's routing: 0 is feedback and any other number telemetry, including 7 and -1,
// which the tests also send.
juce::String documentFor (int kind)
{
    return kind == 0 ? feedbackDocument() : telemetryDocument();
}

// What each test needs: a clean stand-in with the test key, a message loop and a cancel flag.
// (FeedbackClient names the client's namespace, so the suite uses plain tests around this.)
struct Rig
{
    // Declared first, so the message loop exists before a call is started and outlives the other
    // members.
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7Test::StandIn& standIn = CQ7Test::StandIn::get();
    // Stays false in these tests. Those that cancel make flags of their own, so a set flag can't
    // stop an unrelated send.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);

    Rig()
    {
        standIn.reset();
        CQ7TestEndpoint::useTestKey();
    }

    // The deadline is a process-wide setting that one test shortens. Resetting it here also covers
    // a test that leaves early through an ASSERT.
    ~Rig() { CQ7ServiceCall::setDeadlineForTests (0); }

    // Turns the asynchronous call into a blocking one: it starts the send, waits for a single
    // callback and checks that it came on the message thread.
    Result send (int kind, const juce::String& token = {})
    {
        Inbox<Result> inbox;
        FeedbackClient::start (static_cast<FeedbackClient::Kind> (kind), documentFor (kind), token, cancel,
                               inbox.callback());
        EXPECT_TRUE (inbox.waitFor (1));
        EXPECT_TRUE (inbox.allOnMessageThread());
        // After a timeout the inbox is empty and must not be indexed. The substitute's text
        // matches no expected message, so the caller's check fails as well.
        return inbox.size() > 0 ? inbox[0] : Result { false, "no result", false };
    }

    juce::var lastRequest()
    {
        // The newest request is last in the log. With an empty log the result is a void var, whose
        // properties read as empty, so the comparisons fail without an invalid index.
        const auto log = standIn.requestLog();
        return log.size() > 0 ? log[log.size() - 1] : juce::var();
    }
};

void expectResult (const Result& r, bool ok, const juce::String& message, bool revoked, const juce::String& name)
{
    EXPECT_EQ (r.ok, ok) << name;
    EXPECT_EQ (r.message, message) << name;
    EXPECT_EQ (r.revoked, revoked) << name;
}
} // namespace

TEST (FeedbackClient, EachKindGoesToItsPathWithTheDocumentUnchanged)
{
    Rig rig;
    ASSERT_GT (rig.standIn.port(), 0);
    const auto token = rig.standIn.issueToken();
    struct Case
    {
        int kind;
        const juce::String& path;
    };
    const Case cases[] = { { 0, kFeedbackPath }, { 1, kTelemetryPath }, { 7, kTelemetryPath }, { -1, kTelemetryPath } };
    for (const auto& c : cases)
    {
        const auto r = rig.send (c.kind, token);
        expectResult (r, true, "Thanks, received.", false, "kind " + juce::String (c.kind));
        const auto entry = rig.lastRequest();
        EXPECT_EQ (entry.getProperty ("method", {}).toString(), "POST");
        EXPECT_EQ (entry.getProperty ("path", {}).toString(), c.path) << c.kind;
        // Compares the body as text, so even a different key order or spacing would show.
        EXPECT_EQ (bodyOf (entry), documentFor (c.kind)) << c.kind;
        EXPECT_TRUE (hasHeader (entry, "Authorization"));
    }

    // Signed out: no authorization at all.
    expectResult (rig.send (0), true, "Thanks, received.", false, "signed out");
    EXPECT_FALSE (hasHeader (rig.lastRequest(), "Authorization"));

    // Without a completion function the document still goes out.
    const int base = CQ7Pinned::finishedJobsForTests.load();
    FeedbackClient::start (FeedbackClient::telemetry, telemetryDocument(), {}, rig.cancel, {});
    // With no callback to wait for, the finished-job counter is the only sign of the end. It is
    // read before the start, since a later reading could already include this job.
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    EXPECT_EQ (rig.lastRequest().getProperty ("path", {}).toString(), kTelemetryPath);
    // Four kinds, one signed-out send and this one without a callback make six.
    EXPECT_EQ (rig.standIn.requestLog().size(), 6);
}

TEST (FeedbackClient, RepliesBecomeResults)
{
    Rig rig;
    ASSERT_GT (rig.standIn.port(), 0);
    const auto token = rig.standIn.issueToken();

    rig.standIn.script (kFeedbackPath,
                        list ({ object ({ { "body", object ({ { "status", "ok" } }) } }),
                                object ({ { "body", object ({ { "status", "error" }, { "message", "Too long" } }) } }),
                                object ({ { "body", object ({ { "status", "error" } }) } }) }));
    expectResult (rig.send (0, token), true, "", false, "ok without message");
    expectResult (rig.send (0, token), false, "Too long", false, "refusal");
    // A refusal without a message leaves the text empty; the client puts in no wording of its own.
    expectResult (rig.send (0, token), false, "", false, "refusal without message");

    // The stand-in proves the revocation of a token it does not know.
    expectResult (rig.send (0, "a-token-the-stand-in-never-issued"), false, "invalid_token", true, "revocation");
    rig.standIn.script (kTelemetryPath,
                        list ({ object ({ { "status", 401 },
                                          { "body", object ({ { "status", "error" },
                                                              { "detail", "invalid_token" },
                                                              { "token_fp", CQ7Net::tokenFingerprint (token) },
                                                              { "message", "Signed out elsewhere" } }) } }) }));
    // The body's message wins over its detail. Without a message, as in the revocation before, the
    // result says invalid_token.
    expectResult (rig.send (1, token), false, "Signed out elsewhere", true, "revocation with message");

    // Shorter than the 2500 ms delay below, so the delayed reply counts as a failure.
    CQ7ServiceCall::setDeadlineForTests (800);
    // A dropped connection, a late reply, a missing signature, a changed body and an oversized one
    // must all look the same to the caller. 65537 is one byte over the largest body accepted.
    const juce::var faults[] = {
        object ({ { "drop", "before_headers" } }), object ({ { "delay_ms", 2500 } }),
        object ({ { "sig", "missing" } }),         object ({ { "tamper", true } }),
        object ({ { "body_size", 65537 } }),
    };
    for (const auto& fault : faults)
    {
        rig.standIn.script (kFeedbackPath, list ({ fault }));
        expectResult (rig.send (0, token), false, "network_unreachable", false, juce::JSON::toString (fault, true));
    }
    // Exactly at the limit. The empty message, where a failure would say network_unreachable,
    // shows that the reply was read.
    rig.standIn.script (kFeedbackPath, list ({ object ({ { "body_size", 65536 } }) }));
    expectResult (rig.send (0, token), false, "", false, "a full-size body");
}

TEST (FeedbackClient, ACancelFlagOrAFailedLaunchDeliversOnlyWhatItShould)
{
    Rig rig;
    ASSERT_GT (rig.standIn.port(), 0);
    // One inbox serves all three stages, so its count must stay at 1 after the first: a callback
    // from a cancelled send would raise it.
    Inbox<Result> inbox;

    // A failed launch with the flag clear: later, on the message thread.
    CQ7Pinned::failNextThreadForTests();
    FeedbackClient::start (FeedbackClient::feedback, feedbackDocument(), {}, rig.cancel, inbox.callback());
    // The callback must not run inside start, even when the launch fails at once, so nothing may
    // have arrived before the message loop runs.
    EXPECT_EQ (inbox.size(), 0u);
    ASSERT_TRUE (inbox.waitFor (1));
    EXPECT_TRUE (inbox.allOnMessageThread());
    expectResult (inbox[0], false, "network_unreachable", false, "failed launch");

    // With the flag set: nothing.
    auto set = std::make_shared<std::atomic<bool>> (true);
    CQ7Pinned::failNextThreadForTests();
    FeedbackClient::start (FeedbackClient::feedback, feedbackDocument(), {}, set, inbox.callback());
    // Read between the two starts, so the wait that follows is for the telemetry job.
    const int base = CQ7Pinned::finishedJobsForTests.load();
    FeedbackClient::start (FeedbackClient::telemetry, telemetryDocument(), {}, set, inbox.callback());
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    // Runs the message loop a little longer, because a callback already posted would otherwise
    // arrive after the count was checked.
    CQ7Test::pumpFor (50);
    EXPECT_EQ (inbox.size(), 1u);
    // Neither failed launch sent anything, and the set flag stopped the telemetry job before its
    // request went out.
    EXPECT_EQ (rig.standIn.requestLog().size(), 0);

    // Set while the reply is delayed: nothing either.
    auto later = std::make_shared<std::atomic<bool>> (false);
    rig.standIn.script (kFeedbackPath, list ({ object ({ { "delay_ms", 4000 } }) }));
    const int before = CQ7Pinned::finishedJobsForTests.load();
    FeedbackClient::start (FeedbackClient::feedback, feedbackDocument(), {}, later, inbox.callback());
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return rig.standIn.requestLog().size() == 1; }, 10000));
    // The owner's wait sees the send in progress, and its end once the flag cut it.
    EXPECT_FALSE (CQ7AccountClient::waitForCalls (later, 100));
    later->store (true);
    EXPECT_TRUE (CQ7AccountClient::waitForCalls (later, 5000));
    ASSERT_TRUE (CQ7Test::waitForJobs (before, 1));
    CQ7Test::pumpFor (50);
    // The one result is still that of the first failed launch.
    EXPECT_EQ (inbox.size(), 1u);
}
