// The AI client against the stand-in service: the body it sends, how it reads replies, every
// failure of the exchange, and retiring a client whose reply is still on its way.

#include "ai/AiTestSupport.h"
#include "online/support/AcceptedReply.h"

#include "online/support/StandInTest.h"
#include "support/Slowdown.h"
#include "support/StandardErrorCapture.h"

#include "online/CQ7DeviceId.h"
#include "processor/PluginProcessor.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using namespace CQ7AiTest;

// Fixture for the client tests. Results are collected in a list by the client's callback, so a
// test can tell no delivery from one or several, and it has to pump messages while it waits.
struct AiClient : CQ7Test::StandInTest
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Shared by the clients a test starts, so setting it concerns each of them, including one
    // started afterwards.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
    std::vector<AICloudClient::Result> results;

    // The caller owns the running client and has to keep it until its thread has ended or let its
    // destructor deal with that. The history defaults to an empty array, not to a void value.
    std::unique_ptr<AICloudClient> start (const juce::String& prompt, const juce::String& token, juce::var current = {},
                                          juce::var history = juce::Array<juce::var>())
    {
        auto client = std::make_unique<AICloudClient> (
            prompt, cancel, [this] (AICloudClient::Result r) { results.push_back (std::move (r)); }, current, history,
            token);
        client->startThread();
        return client;
    }

    // One whole run: started, its result awaited (a failed wait leaves the list empty).
    std::optional<AICloudClient::Result> runOnce (const juce::String& prompt, const juce::String& token,
                                                  juce::var current = {}, juce::var history = juce::Array<juce::var>())
    {
        results.clear();
        auto client = start (prompt, token, current, history);
        CQ7Test::pumpUntil ([this] { return ! results.empty(); }, 10000);
        client.reset();
        // Counted after the client is gone. A second delivery is treated like a missing one, so
        // callers that check for a value also check that exactly one result came.
        if (results.size() != 1)
            return std::nullopt;
        return results.front();
    }

    // Queues a single scripted reply for the generate path. Tests that need several special
    // replies call this before each run.
    void script (const juce::var& options) { standIn->script (kGeneratePath, list ({ options })); }
};

using CQ7Test::accepted;
} // namespace

// Sends a plain request and then a refinement, and compares both logged bodies key by key. The
// optional keys must be missing from the first, not present with empty values, and must sit before
// include_fx in the second.
TEST_F (AiClient, BodyHoldsItsKeysInOrderAndOnlyWhatTheRequestHas)
{
    const auto token = standIn->issueToken();
    RequestRecorder recorder;

    const auto generation = runOnce ("warm pad", token);
    ASSERT_TRUE (generation.has_value());
    EXPECT_TRUE (generation->ok) << generation->message;

    // Two turns, so that both the count and the order of the history can be checked below.
    auto turns = juce::Array<juce::var> { object ({ { "prompt", "warm pad" } }), object ({ { "prompt", "darker" } }) };
    const auto refinement =
        runOnce ("brighter", token, object ({ { "filter", object ({ { "cutoff", 900.0 } }) } }), juce::var (turns));
    ASSERT_TRUE (refinement.has_value());
    EXPECT_TRUE (refinement->ok) << refinement->message;

    const auto logged = generateRequests (*standIn);
    ASSERT_EQ (logged.size(), 2u);
    const auto first = bodyOf (logged[0]);
    EXPECT_EQ (keysOf (first),
               (juce::StringArray { "hwid", "prompt", "client_version", "param_schema", "include_fx" }));
    EXPECT_EQ (first["hwid"].toString(), CQ7Net::machineId());
    EXPECT_EQ (first["prompt"].toString(), "warm pad");
    EXPECT_EQ (first["client_version"].toString(), "1.0.2");
    // Checks the JSON type as well as the value, since the cast below would also accept 2.0 or the
    // text "2".
    EXPECT_TRUE (first["param_schema"].isInt());
    EXPECT_EQ ((int) first["param_schema"], 2);
    EXPECT_TRUE (first["include_fx"].isBool() && (bool) first["include_fx"]);

    const auto second = bodyOf (logged[1]);
    EXPECT_EQ (keysOf (second), (juce::StringArray { "hwid", "prompt", "client_version", "param_schema",
                                                     "current_parameters", "conversation_history", "include_fx" }));
    EXPECT_EQ ((double) second["current_parameters"]["filter"]["cutoff"], 900.0);
    ASSERT_EQ (second["conversation_history"].size(), 2);
    EXPECT_EQ (second["conversation_history"][1]["prompt"].toString(), "darker");
    EXPECT_EQ (keysOf (second["conversation_history"][0]), juce::StringArray { "prompt" });

    // Both went out once each, to the service's address, with the client's own limits.
    const auto sent = recorder.requests();
    ASSERT_EQ (sent.size(), 2u);
    for (auto& request : sent)
    {
        EXPECT_TRUE (request.post);
        EXPECT_EQ (request.url, ServiceHost::serviceUrl ("/v1/cq7/generate-sound"));
        EXPECT_EQ (request.token, token);
        EXPECT_EQ (request.timeoutMs, 100000);
        EXPECT_EQ (request.maxBytes, 262144);
    }
}

// Proves the order of the two steps. If the prompt were cut first, the 40 removable control
// characters among its first 2000 would leave 1960; cleaned first, 2450 remain and the cut gives
// the full 2000.
TEST_F (AiClient, PromptIsCleanedThenCutToItsFirst2000CodePoints)
{
    const auto token = standIn->issueToken();

    // 2500 characters, many outside ASCII (one to four bytes in UTF-8), with a control character
    // every 25: removed, but for TAB, LF and CR.
    const juce::juce_wchar pieces[] = { 'a', 0xe9, 0x1f3b9, 'b', 0x7f, 0x4e2d };
    const juce::juce_wchar controls[] = { 0x1, '\t', 0x7, '\n', 0x1b, '\r' };
    juce::String prompt;
    // Position 3 of each block of 25 takes the next control character, 100 in all. Every second
    // one is TAB, LF or CR and stays, so 50 are removed.
    for (int n = 0; n < 2500; ++n)
        prompt += juce::String::charToString (n % 25 == 3 ? controls[(n / 25) % 6] : pieces[n % 6]);
    ASSERT_EQ (prompt.length(), 2500);

    juce::String expected;
    for (auto p = prompt.getCharPointer(); ! p.isEmpty() && expected.length() < 2000;)
    {
        const auto c = p.getAndAdvance();
        // 0x7f passes this test, so the client is expected to keep it although it is a control
        // character too.
        if (c >= 32 || c == '\t' || c == '\n' || c == '\r')
            expected += juce::String::charToString (c);
    }
    ASSERT_EQ (expected.length(), 2000);

    // The literal is split because a hex escape takes in as many hex digits as follow: without the
    // breaks, \x01b would be read as one character.
    auto turns = juce::Array<juce::var> { object ({ { "prompt", juce::String ("a\x01"
                                                                              "b\x07"
                                                                              "c\td") } }) };
    ASSERT_TRUE (runOnce (prompt, token, {}, juce::var (turns)).has_value());

    const auto logged = generateRequests (*standIn);
    ASSERT_EQ (logged.size(), 1u);
    // Compared as written: the framework's reader does not join the surrogate pairs it writes.
    const auto text = bodyText (logged[0]);
    // The trailing comma ties the match to the end of the value, so a longer prompt that merely
    // begins with the expected text fails.
    EXPECT_TRUE (text.contains ("\"prompt\": " + juce::JSON::toString (expected) + ","));
    EXPECT_EQ (bodyOf (logged[0])["conversation_history"][0]["prompt"].toString(), "abc\td");
    // The turns handed in are left as they were.
    EXPECT_EQ (turns[0]["prompt"].toString(), juce::String ("a\x01"
                                                            "b\x07"
                                                            "c\td"));
}

// Feeds ready-made replies straight to the interpreter, without thread or network. Each row
// changes one thing about the reply; the fields that only a success or only a failure carries are
// checked after the table.
TEST_F (AiClient, ReplyTable)
{
    struct Case
    {
        // Names the row in the failure output.
        const char* what;
        const char* json;
        // Whether the reply counts as a proven revocation. It is passed in beside the JSON, so a
        // body that merely says invalid_token does not decide it.
        bool revoked;
        bool ok;
        const char* message;
        const char* errorCode;
        int creditBalance;
        int cost;
        bool promptIssue;
    };

    // clang-format off
    const Case cases[] = {
        { "status differing in case", R"({"status": "Success", "message": "Try again", "parameters": {"filter": {"cutoff": 300}}})",
          false, false, "Try again", "", -1, 0, false },
        { "failure without message", R"({"status": "error"})", false, false, "Unknown error", "", -1, 0, false },
        { "no status", R"({"parameters": {"filter": {"cutoff": 300}}})", false, false, "Unknown error", "", -1, 0, false },
        { "revoked without code", R"({"status": "error", "detail": "invalid_token"})", true, false, "Unknown error",
          "invalid_token", -1, 0, false },
        { "revoked keeps its code", R"({"status": "error", "error_code": "usage_limit", "message": "Weekly limit"})",
          true, false, "Weekly limit", "usage_limit", -1, 0, false },
        { "null balance", R"({"status": "error", "credit_balance": null, "cost": null, "prompt_issue": true})",
          false, false, "Unknown error", "", 0, 0, true },
        { "absent balance", R"({"status": "error", "cost": 3})", false, false, "Unknown error", "", -1, 3, false },
        { "huge balance", R"({"status": "error", "credit_balance": 4294967336, "cost": 2.9})", false, false,
          "Unknown error", "", 2147483647, 2, false },
        { "text balance", R"({"status": "error", "credit_balance": "17 credits"})", false, false, "Unknown error", "",
          17, 0, false },
        { "parameters missing", R"({"status": "success", "credit_balance": 9})", false, false,
          "Parameter parse failed", "bad_parameters", -1, 0, false },
        { "parameters not an object", R"({"status": "success", "parameters": [1, 2]})", false, false,
          "Parameter parse failed", "bad_parameters", -1, 0, false },
        { "only unknown groups", R"({"status": "success", "parameters": {"osc9": {"wave": "Saw"}, "volume": 3}})",
          false, false, "Parameter parse failed", "bad_parameters", -1, 0, false },
        { "success", R"({"status": "success", "parameters": {"filter": {"cutoff": 300}}, "credit_balance": 12,
                         "cost": 5, "remaining_quota": 7, "current_period_end": "2030-02-01T00:00:00Z",
                         "top_up_url": "https://cq7-service.test/top-up", "upgrade_url": "https://x.test/",
                         "suggested_preset_name": "Dark Pad", "message": "ignored"})",
          false, true, "OK", "", 12, 5, false },
    };
    // clang-format on

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto json = juce::JSON::parse (c.json);
        // Catches a typing error in the table itself, which would otherwise look like a fault in
        // the interpreter.
        ASSERT_TRUE (json.isObject());
        const auto result = AICloudClient::interpret (accepted (json, c.revoked));
        EXPECT_EQ (result.ok, c.ok);
        EXPECT_EQ (result.message, c.message);
        // A revoked reply without an error code takes its code from the detail field, while an
        // existing code such as usage_limit is kept.
        EXPECT_EQ (result.errorCode, c.errorCode);
        // A null balance reads as 0, an absent one as -1, and leading digits of a text count.
        // 4294967336 is 2^32 + 40, so a plain cut to 32 bits would give 40; the expected value is
        // the largest int. Unusable parameters leave the balance at -1 even though the reply names
        // 9.
        EXPECT_EQ (result.creditBalance, c.creditBalance);
        EXPECT_EQ (result.cost, c.cost);
        EXPECT_EQ (result.promptIssue, c.promptIssue);
        EXPECT_EQ (result.tokenRejected, c.revoked);
        EXPECT_FALSE (result.transportFailed);
        // Parameters are present exactly when the result is ok, so a failed reply that contains
        // valid ones must not pass them on.
        EXPECT_EQ (result.params.values.empty(), ! c.ok);
    }

    // Index 12 is the last row, the success. A row inserted before it shifts this index.
    const auto success = AICloudClient::interpret (accepted (juce::JSON::parse (cases[12].json)));
    EXPECT_EQ (success.params.values.at ("filterCutoff"), 300.0f);
    EXPECT_EQ (success.params.suggestedName, "Dark Pad");
    EXPECT_EQ (success.remainingQuota, 7);
    EXPECT_EQ (success.currentPeriodEnd, "2030-02-01T00:00:00Z");
    EXPECT_EQ (success.topUpUrl, "https://cq7-service.test/top-up");
    EXPECT_EQ (success.upgradeUrl, "") << "a success carries no upgrade link";

    const auto failure = AICloudClient::interpret (accepted (juce::JSON::parse (
        R"({"status": "error", "upgrade_url": "https://cq7-service.test/plans", "remaining_quota": 3,
            "top_up_url": "https://cq7-service.test/top-up"})")));
    EXPECT_EQ (failure.upgradeUrl, "https://cq7-service.test/plans");
    EXPECT_EQ (failure.topUpUrl, "https://cq7-service.test/top-up");
    EXPECT_EQ (failure.remainingQuota, -1) << "a failure reads no quota";

    // An exchange that never produced a reply. Its own error text, connect_failed, is replaced by
    // the general code and message that the result carries.
    CQ7Net::Reply lost;
    lost.outcome = 1;
    lost.error = "connect_failed";
    const auto unreachable = AICloudClient::interpret (lost);
    EXPECT_FALSE (unreachable.ok);
    EXPECT_TRUE (unreachable.transportFailed);
    EXPECT_EQ (unreachable.message, "Network unreachable");
    EXPECT_EQ (unreachable.errorCode, "network_unreachable");
}

// Runs the whole path, from thread to callback, for the three kinds of answer: a sound, a refused
// prompt and a revoked token. The refusals are not transport failures, because a valid reply did
// arrive.
TEST_F (AiClient, RepliesFromTheStandIn)
{
    const auto token = standIn->issueToken();

    const auto success = runOnce ("warm pad", token);
    ASSERT_TRUE (success.has_value());
    EXPECT_TRUE (success->ok);
    EXPECT_EQ (success->params.suggestedName, "Stand-in Pad");
    EXPECT_EQ (success->params.values.at ("osc1Wave"), 1.0f);
    EXPECT_EQ (success->creditBalance, 35);
    EXPECT_EQ (success->cost, 5);
    EXPECT_EQ (success->usage.bonusBalance, 55);

    // Changes how the account answers from here on, so it has to follow the successful run above.
    standIn->setAccount (object ({ { "generate", "prompt_issue" } }));
    const auto rejected = runOnce ("asdf", token);
    ASSERT_TRUE (rejected.has_value());
    EXPECT_FALSE (rejected->ok);
    EXPECT_TRUE (rejected->promptIssue);
    EXPECT_EQ (rejected->errorCode, "prompt_rejected");
    EXPECT_EQ (rejected->message, "No sound could be made from that prompt.");

    // A token the service does not know: a proven revocation.
    const auto revoked = runOnce ("warm pad", "not-a-token-the-service-knows");
    ASSERT_TRUE (revoked.has_value());
    EXPECT_TRUE (revoked->tokenRejected);
    EXPECT_FALSE (revoked->transportFailed);
    EXPECT_EQ (revoked->errorCode, "invalid_token");
}

// Each way an exchange can break must end in the same result, with nothing taken from the reply.
// That includes replies that arrive complete but cannot be verified, and a 401 that names
// invalid_token without proof, which must not count as a rejected token.
TEST_F (AiClient, EveryFailedExchangeIsNetworkUnreachable)
{
    const auto token = standIn->issueToken();
    // The stall case ends at this deadline; under a sanitizer the large reply needs longer.
    const int deadlineMs = (int) CQ7Test::scaledMs (1000.0);
    // Replaces the client's own limit of 100000 ms, which would make the stall case far too slow.
    RequestRecorder recorder (deadlineMs);

    struct Case
    {
        const char* what;
        juce::var options;
    };
    const Case cases[] = {
        { "dropped connection", object ({ { "drop", "before_headers" } }) },
        { "dropped mid-body", object ({ { "drop", "mid_body" } }) },
        { "stall past the deadline", object ({ { "delay_ms", deadlineMs + 3000 } }) },
        { "missing signature", object ({ { "sig", "missing" } }) },
        { "tampered body", object ({ { "tamper", true } }) },
        { "signed by another key", object ({ { "sig", "second_key" } }) },
        { "unproven revocation",
          object ({ { "status", 401 },
                    { "body", object ({ { "status", "error" },
                                        { "detail", "invalid_token" },
                                        { "token_fp", "0123456789abcdef0123456789abcdef" } }) } }) },
        { "reply one byte too large", object ({ { "body_size", AICloudClient::kMaxReplyBytes + 1 } }) },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        script (c.options);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Gives one result even for a failure: the callback is expected to run, and a client that
        // stayed silent would end the test at the assertion below.
        const auto result = runOnce ("warm pad", token);
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (result->ok);
        EXPECT_TRUE (result->transportFailed);
        EXPECT_FALSE (result->tokenRejected);
        EXPECT_EQ (result->message, "Network unreachable");
        EXPECT_EQ (result->errorCode, "network_unreachable");
        EXPECT_EQ (result->creditBalance, -1);
        // With a deadline of 1000 ms the stalled reply would come after 4000 ms, while the limit
        // here is 3500 ms. A client that waited for the reply instead of giving up would therefore
        // exceed it.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, deadlineMs + 2500.0);
    }

    // A signed success of 200,000 bytes is read.
    juce::String body = R"({"status": "success", "parameters": {"filter": {"cutoff": 300}}, "pad": ")";
    // The 2 stands for the closing quote and brace added below. The text is plain ASCII, so its
    // length in characters equals its size in bytes.
    const int padding = 200000 - body.length() - 2;
    body << juce::String::repeatedString ("a", padding) << "\"}";
    ASSERT_EQ (body.getNumBytesAsUTF8(), (size_t) 200000);
    // Sent as text, so that the size on the wire is exactly the one measured above.
    script (object ({ { "status", 200 }, { "body_text", body } }));
    const auto large = runOnce ("warm pad", token);
    ASSERT_TRUE (large.has_value());
    EXPECT_TRUE (large->ok) << large->message;
    EXPECT_EQ (large->params.values.at ("filterCutoff"), 300.0f);
}

// Uses a recognisable token and runs through four failures and one unscripted reply while both
// standard streams are captured.
TEST_F (AiClient, NoRunWritesTheTokenAnywhere)
{
    const juce::String marker = "cq7-marker-token-5d1e0b7a9c3f28";
    // A short limit, so that the reply delayed by 3000 ms ends as a time-out after 600 ms.
    RequestRecorder recorder (600);
    std::string said;
    {
        // Descriptors 2 and 1 are standard error and standard output. They are finished in the
        // reverse order of their start, before the block ends.
        CQ7Test::StandardErrorCapture errors (2);
        CQ7Test::StandardErrorCapture output (1);
        for (auto options : { object ({ { "drop", "before_headers" } }), object ({ { "delay_ms", 3000 } }),
                              object ({ { "tamper", true } }), object ({ { "sig", "missing" } }), juce::var() })
        {
            if (! options.isVoid())
                script (options);
            // The marker is also in the prompt and the history, so printing any of these texts
            // would be noticed as well.
            runOnce (marker + " as a prompt", marker, {}, list ({ object ({ { "prompt", marker } }) }));
        }
        said = output.finish() + errors.finish();
    }
    // The prompt went out, so the runs really happened; nothing printed holds the token.
    EXPECT_EQ (generateRequests (*standIn).size(), 5u);
    // Searches for the beginning of the marker only, so a token printed in shortened form is found
    // too.
    EXPECT_EQ (said.find ("cq7-marker-token"), std::string::npos) << said;
}

TEST_F (AiClient, RetiredWhileItsReplyIsDelayedDeliversNothing)
{
    const auto token = standIn->issueToken();
    script (object ({ { "delay_ms", 5000 } }));
    results.clear();
    auto client = start ("warm pad", token);
    // The request must have reached the service before the client is retired; otherwise the test
    // would merely show a run stopped before sending.
    ASSERT_TRUE (waitForRequests (*standIn, 1));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    client->retire();
    // Retiring may only signal the thread. Waiting for it would take far longer than 50 ms, with
    // the reply held back for 5000 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 50.0);

    // The thread notices within the exchange's abort polling and ends without a result.
    const bool ended = CQ7Test::pumpUntil ([&] { return ! client->isThreadRunning(); }, 1500);
    EXPECT_TRUE (ended);
    // Gives a result that was already queued for the message thread the chance to arrive, so that
    // the empty list below means something.
    CQ7Test::pumpFor (200);
    EXPECT_TRUE (results.empty());
    client.reset();
}

TEST_F (AiClient, ACancelFlagSetBeforeTheRunSendsNothing)
{
    // Set before the thread starts, so the run finds the flag at its very beginning.
    cancel->store (true);
    results.clear();
    auto client = start ("warm pad", standIn->issueToken());
    CQ7Test::pumpUntil ([&] { return ! client->isThreadRunning(); }, 2000);
    CQ7Test::pumpFor (100);
    EXPECT_TRUE (results.empty());
    // The empty result list alone could also come from a discarded reply; the empty log shows that
    // no request went out.
    EXPECT_TRUE (generateRequests (*standIn).empty());
}

// Through the processor: the retiring call never waits, and the ended thread is joined later by
// the next request, a timer tick or the destructor.
TEST_F (AiClient, RetiredClientsAreJoinedLaterWithoutWaiting)
{
    CQ7Test::TempHome home;
    auto processor = std::make_unique<CaldrixAudioProcessor>();
    CQ7Test::pumpMessages();
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    // Puts the token straight into the session, so no sign-in is needed before the first request.
    processor->getAccountSession().token = standIn->issueToken();

    int done = 0;
    script (object ({ { "delay_ms", 5000 } }));
    processor->requestAIGeneration ("first", [&] (auto) { ++done; });
    ASSERT_TRUE (waitForRequests (*standIn, 1));

    auto before = juce::Time::getMillisecondCounterHiRes();
    // Retires the running client. The processor forgets it as its current one at once, but keeps
    // it in the retiring list until its thread has ended.
    processor->releaseResources();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 250.0) << "far from the second a join would take";
    EXPECT_FALSE (processor->isAiBusy());
    EXPECT_FALSE (processor->hasAiClientForTests());
    EXPECT_EQ (processor->retiringAiClientsForTests(), 1);

    // A timer tick while the thread still runs keeps it; once it has ended, the next tick frees it.
    processor->timerCallback();
    EXPECT_EQ (processor->retiringAiClientsForTests(), 1);
    EXPECT_TRUE (CQ7Test::pumpUntil (
        [&]
        {
            // The tick is called directly, so the test does not depend on the processor's own
            // timer running.
            processor->timerCallback();
            return processor->retiringAiClientsForTests() == 0;
        },
        1600));

    // The next request frees an ended client too, and retires the running one without waiting.
    script (object ({ { "delay_ms", 5000 } }));
    processor->requestAIGeneration ("second", [&] (auto) { ++done; });
    // The count covers the whole test: the first request is included, which is why 2 is awaited
    // here and 4 further down.
    ASSERT_TRUE (waitForRequests (*standIn, 2));
    before = juce::Time::getMillisecondCounterHiRes();
    processor->requestAIGeneration ("third", [&] (auto) { ++done; });
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 250.0) << "far from the second a join would take";
    EXPECT_EQ (processor->retiringAiClientsForTests(), 1);
    // The one scripted delay went to the second request, so the third is answered normally and
    // raises the counter to 1.
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return done == 1; }, 5000));
    // Leaves time for a late answer of the second request to show up, and for its thread to end
    // before the fourth request.
    CQ7Test::pumpFor (1600);
    EXPECT_EQ (done, 1) << "only the newest request answers";

    script (object ({ { "delay_ms", 5000 } }));
    processor->requestAIGeneration ("fourth", [&] (auto) { ++done; });
    // By now the earlier threads have ended: the fourth request frees what is left and finds
    // nothing running that it would have to retire.
    EXPECT_EQ (processor->retiringAiClientsForTests(), 0);
    ASSERT_TRUE (waitForRequests (*standIn, 4));

    // The destructor joins the running one.
    before = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    // The destructor does wait for the thread, but the thread has to break off its exchange:
    // sitting out the delayed reply would take about 5000 ms.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1500.0);
    CQ7Test::pumpFor (200);
    // The fourth callback must not run during or after destruction, so the counter stays where the
    // third request left it.
    EXPECT_EQ (done, 1);
}
