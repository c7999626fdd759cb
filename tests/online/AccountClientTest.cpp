// The account calls: their reply parsers on built replies, then each call live against the
// stand-in: bodies and headers as sent, every reply path, cancelling, failed launches and what
// never leaves the machine or reaches a log.

#include "online/CQ7AccountClient.h"
#include "online/CQ7DeviceId.h"
#include "online/support/AcceptedReply.h"
#include "online/support/CallInbox.h"
#include "online/support/RecordedRequest.h"
#include "online/support/StandInTest.h"
#include "support/JsonBuild.h"
#include "support/StandardErrorCapture.h"

#include <atomic>
#include <memory>

namespace
{
using CQ7Test::hasHeader;
using CQ7Test::headerValue;
const auto bodyOf = CQ7Test::requestBody;
using namespace CQ7AccountClient;
using CQ7Test::Inbox;

// The tests use these paths twice, as the key under which a reply is scripted and as the path
// expected in the request log, so both sides change together.
const juce::String kStart = "/v1/cq7/login/start";
const juce::String kPoll = "/v1/cq7/login/poll";
const juce::String kLogout = "/v1/cq7/logout";
const juce::String kCredits = "/v1/cq7/credits/status";

using CQ7Test::list;
using CQ7Test::object;

using CQ7Test::accepted;

// A reply that never became a usable answer. The readers drop the given reason: timeout, bad_sig
// and connect_failed all come out as network_unreachable in the tables below.
CQ7Net::Reply failedReply (const char* error)
{
    return CQ7Net::undecidable (error, 0);
}

// The body of a logged request as text.
class AccountClient : public CQ7Test::StandInTest
{
protected:
    // Results arrive through the message loop, which the test thread pumps itself, so the loop has
    // to exist for as long as the fixture does.
    juce::ScopedJuceInitialiser_GUI gui;
    // The flag behind the single-call helpers. A new fixture is built for each test, so it starts
    // false even after a test that set it. The pointer also identifies an owner: waitForCalls
    // waits by flag.
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);

    // Both overrides are set through free functions, not on the fixture, so without this a
    // shortened deadline or a made-up computer name would carry over into the next test.
    void TearDown() override
    {
        CQ7ServiceCall::setDeadlineForTests (0);
        CQ7AccountClient::setComputerNameForTests ({});
        StandInTest::TearDown();
    }

    // Runs one call to its end: start receives the inbox's callback, then the wait blocks until a
    // result has arrived. Result has to be named by the caller, since nothing in the arguments
    // lets it be deduced.
    template <typename Result, typename Start> Result once (Start start)
    {
        Inbox<Result> inbox;
        start (inbox.callback());
        EXPECT_TRUE (inbox.waitFor (1));
        EXPECT_TRUE (inbox.allOnMessageThread());
        // With no result the expectation above has already failed the test; an empty Result keeps
        // the index in range and lets the remaining checks run.
        return inbox.size() > 0 ? inbox[0] : Result {};
    }

    LoginStartResult startLogin()
    {
        return once<LoginStartResult> ([this] (auto done) { requestLoginStart (cancel, done); });
    }
    LoginPollResult poll (const juce::String& state)
    {
        return once<LoginPollResult> ([this, state] (auto done) { requestLoginPoll (cancel, state, done); });
    }
    LogoutResult logout (const juce::String& token)
    {
        return once<LogoutResult> ([this, token] (auto done) { requestLogout (cancel, token, done); });
    }
    CreditsStatusResult credits (const juce::String& token)
    {
        return once<CreditsStatusResult> ([this, token] (auto done) { requestCreditsStatus (cancel, token, done); });
    }

    // The newest log entry, which belongs to the call just made only because the helpers above
    // wait for each call before returning. An empty log gives a void value, whose properties read
    // as empty text.
    juce::var lastRequest()
    {
        const auto log = standIn->requestLog();
        return log.size() > 0 ? log[log.size() - 1] : juce::var();
    }
};
} // namespace

// Feeds built replies straight to the reader, with no exchange. Success needs the status "ok", a
// state and an accepted link together; state, link and code are passed on even when the result is
// a refusal.
TEST_F (AccountClient, LoginStartRepliesBecomeTheirResults)
{
    // The error column holds either a fixed code or the service's own detail text. It is also
    // empty for a refusal whose detail is empty or null, so an empty error alone does not mean
    // success.
    struct Case
    {
        const char* name;
        CQ7Net::Reply reply;
        bool ok, unreachable;
        const char *state, *url, *code, *error;
    };
    const char* trusted = "https://cq7-service.test/login?code=AB12";
    // The rows fix which error wins. A link on another host or with a port gives
    // untrusted_login_url; otherwise a detail that is present is used as it stands, even if empty,
    // and only a missing one gives login_start_failed. The status is compared with case, so "OK"
    // is a refusal.
    const Case cases[] = {
        { "ok",
          accepted (
              R"({"status":"ok","state":"s1","login_url":"https://cq7-service.test/login?code=AB12","user_code":"AB12"})"),
          true, false, "s1", trusted, "AB12", "" },
        { "untrusted link",
          accepted (R"({"status":"ok","state":"s1","login_url":"https://evil.example/login","user_code":"AB12"})"),
          false, false, "s1", "https://evil.example/login", "AB12", "untrusted_login_url" },
        { "link with a port",
          accepted (
              R"({"status":"ok","state":"s1","login_url":"https://cq7-service.test:8443/login","user_code":"C"})"),
          false, false, "s1", "https://cq7-service.test:8443/login", "C", "untrusted_login_url" },
        { "no state, detail",
          accepted (R"({"status":"ok","login_url":"https://cq7-service.test/login","detail":"Try again later"})"),
          false, false, "", "https://cq7-service.test/login", "", "Try again later" },
        { "no state, no detail", accepted (R"({"status":"ok","login_url":"https://cq7-service.test/login"})"), false,
          false, "", "https://cq7-service.test/login", "", "login_start_failed" },
        { "no link", accepted (R"({"status":"ok","state":"s1"})"), false, false, "s1", "", "", "login_start_failed" },
        { "empty detail", accepted (R"({"status":"error","detail":""})"), false, false, "", "", "", "" },
        { "null detail", accepted (R"({"status":"error","detail":null})"), false, false, "", "", "", "" },
        { "refused with everything",
          accepted (R"({"status":"error","state":"s1","login_url":"https://cq7-service.test/login"})"), false, false,
          "s1", "https://cq7-service.test/login", "", "login_start_failed" },
        { "status in capitals", accepted (R"({"status":"OK","state":"s1","login_url":"https://cq7-service.test/l"})"),
          false, false, "s1", "https://cq7-service.test/l", "", "login_start_failed" },
        { "failed", failedReply ("timeout"), false, true, "", "", "", "network_unreachable" },
        { "failed signature", failedReply ("bad_sig"), false, true, "", "", "", "network_unreachable" },
    };
    for (const auto& c : cases)
    {
        const auto r = readLoginStart (c.reply);
        EXPECT_EQ (r.ok, c.ok) << c.name;
        EXPECT_EQ (r.unreachable, c.unreachable) << c.name;
        EXPECT_EQ (r.state, c.state) << c.name;
        EXPECT_EQ (r.loginUrl, c.url) << c.name;
        EXPECT_EQ (r.userCode, c.code) << c.name;
        EXPECT_EQ (r.error, c.error) << c.name;
    }
}

// A poll has four outcomes: signed in, pending, unreachable, or a final refusal with none of the
// three flags set. A caller that only looked at ok would take pending for a failure.
TEST_F (AccountClient, PollAndLogoutRepliesBecomeTheirResults)
{
    struct Case
    {
        const char* name;
        CQ7Net::Reply reply;
        bool ok, pending, unreachable;
        const char *token, *email, *error;
    };
    // Unlike the start of a sign-in, an empty or null detail falls back to the fixed code
    // poll_failed here. The pending and status-less rows carry a token on purpose: it must not
    // reach the result. An "ok" without a token keeps the e-mail but fails as empty_token.
    const Case cases[] = {
        { "ok", accepted (R"({"status":"ok","token":"t1","user_email":"a@b.test"})"), true, false, false, "t1",
          "a@b.test", "" },
        { "empty token", accepted (R"({"status":"ok","token":"","user_email":"a@b.test"})"), false, false, false, "",
          "a@b.test", "empty_token" },
        { "no token", accepted (R"({"status":"ok","user_email":"a@b.test"})"), false, false, false, "", "a@b.test",
          "empty_token" },
        { "pending", accepted (R"({"status":"pending","token":"t1","detail":"x"})"), false, true, false, "", "", "" },
        { "other status, detail", accepted (R"({"status":"expired","detail":"Sign-in expired"})"), false, false, false,
          "", "", "Sign-in expired" },
        { "other status, empty detail", accepted (R"({"status":"expired","detail":""})"), false, false, false, "", "",
          "poll_failed" },
        { "other status, null detail", accepted (R"({"status":"expired","detail":null})"), false, false, false, "", "",
          "poll_failed" },
        { "no status", accepted (R"({"token":"t1"})"), false, false, false, "", "", "poll_failed" },
        { "failed", failedReply ("connect_failed"), false, false, true, "", "", "network_unreachable" },
    };
    for (const auto& c : cases)
    {
        const auto r = readLoginPoll (c.reply);
        EXPECT_EQ (r.ok, c.ok) << c.name;
        EXPECT_EQ (r.pending, c.pending) << c.name;
        EXPECT_EQ (r.unreachable, c.unreachable) << c.name;
        EXPECT_EQ (r.token, c.token) << c.name;
        EXPECT_EQ (r.userEmail, c.email) << c.name;
        EXPECT_EQ (r.error, c.error) << c.name;
    }

    // A sign-out has one answer, confirmed or not, so a failed exchange and a refusal look the
    // same to the caller.
    EXPECT_FALSE (readLogout (failedReply ("timeout")).confirmed);
    EXPECT_FALSE (readLogout (accepted (R"({"status":"error"})")).confirmed);
    EXPECT_FALSE (readLogout (accepted (R"({})")).confirmed);
    EXPECT_TRUE (readLogout (accepted (R"({"status":"ok"})")).confirmed);
    // The second argument marks the reply as a proven revocation. A token the service no longer
    // accepts is as good as signed out, so this confirms although the status is "error".
    EXPECT_TRUE (readLogout (accepted (R"({"status":"error","detail":"invalid_token"})", true)).confirmed);
    EXPECT_TRUE (readLogout (accepted (R"({"status":"ok"})", true)).confirmed);
}

TEST_F (AccountClient, BodiesAndHeadersAsTheStandInLogsThemAndASignInYieldsAToken)
{
    // The computer's name: control characters go first, then the first 64 characters are sent,
    // however many bytes each takes.
    juce::String seventy;
    // These take 2, 3, 1, 4 and 1 bytes in UTF-8, 11 for a round of five. The first 64 characters
    // come to 142 bytes, so a limit counted in bytes would cut at a different place and show up
    // here.
    const juce::juce_wchar pattern[] = { 0xe9, 0x4e2d, 'a', 0x1f3b9, 'Z' };
    for (int i = 0; i < 70; ++i)
        seventy += juce::String::charToString (pattern[i % 5]);
    const auto bell = juce::String::charToString (7), escape = juce::String::charToString (0x1b);
    // Two control characters, at positions 0 and 31, make 72 characters. Cutting to 64 before
    // removing them would leave only 62, so the first case below tells the two orders apart.
    const auto dirty = bell + seventy.substring (0, 30) + escape + seventy.substring (30);
    // The length counts characters, not bytes. The cases below rest on there being more than 64 of
    // them.
    ASSERT_EQ (seventy.length(), 70);

    struct Name
    {
        juce::String given, sent;
    };
    // Besides the long name: exactly 64 characters pass whole, a tab stays although it is a
    // control character, and a bell is removed at either end.
    const Name names[] = {
        { dirty, seventy.substring (0, 64) },
        { seventy.substring (0, 64), seventy.substring (0, 64) },
        { "Studio\tPC", "Studio\tPC" },
        { bell + "Mac" + bell, "Mac" },
    };
    // Overwritten on each round, so the poll after the loop asks about the last sign-in started.
    juce::String state;
    for (const auto& name : names)
    {
        // The name is copied into the function because that stays installed until TearDown, when
        // the array it came from is already gone.
        CQ7AccountClient::setComputerNameForTests ([n = name.given] { return n; });
        const auto started = startLogin();
        EXPECT_TRUE (started.ok) << started.error;
        state = started.state;

        const auto entry = lastRequest();
        EXPECT_EQ (entry.getProperty ("method", {}).toString(), "POST");
        EXPECT_EQ (entry.getProperty ("path", {}).toString(), kStart);
        EXPECT_FALSE (hasHeader (entry, "Authorization"));
        const auto body = juce::JSON::parse (bodyOf (entry));
        auto* fields = body.getDynamicObject();
        ASSERT_NE (fields, nullptr);
        // Exactly two fields, in this order. The comparison of the whole text further down depends
        // on the order too, since the object keeps its fields as they were added.
        ASSERT_EQ (fields->getProperties().size(), 2);
        EXPECT_EQ (fields->getProperties().getName (0).toString(), "hwid");
        EXPECT_EQ (fields->getProperties().getName (1).toString(), "device_name");
        EXPECT_EQ (body["hwid"].toString(), CQ7Net::machineId());
        // Compared as written: the framework's reader splits a character beyond 16 bits in two.
        EXPECT_EQ (bodyOf (entry),
                   juce::JSON::toString (object ({ { "hwid", CQ7Net::machineId() }, { "device_name", name.sent } })));
    }

    // Poll: pending until approved, then the token.
    const auto pending = poll (state);
    EXPECT_TRUE (pending.pending);
    EXPECT_FALSE (pending.ok);
    const auto pollEntry = lastRequest();
    EXPECT_EQ (pollEntry.getProperty ("path", {}).toString(), kPoll);
    // Parsed and printed again on one line, so spacing in the sent body does not matter here,
    // unlike the start body above and the logout body below, which are compared as sent.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (bodyOf (pollEntry)), true),
               juce::JSON::toString (object ({ { "state", state } }), true));
    EXPECT_FALSE (hasHeader (pollEntry, "Authorization"));

    // Plays the user's part on the sign-in page. Without it the next poll would be pending again,
    // so the test stops if it fails.
    ASSERT_TRUE (standIn->approve (state));
    const auto signedIn = poll (state);
    ASSERT_TRUE (signedIn.ok) << signedIn.error;
    EXPECT_TRUE (signedIn.token.isNotEmpty());
    EXPECT_EQ (signedIn.userEmail, "player@cq7-service.test");

    // Credits: a GET with the bearer and neither body nor content type.
    const auto status = credits (signedIn.token);
    EXPECT_TRUE (status.ok) << status.error;
    const auto creditsEntry = lastRequest();
    EXPECT_EQ (creditsEntry.getProperty ("method", {}).toString(), "GET");
    EXPECT_EQ (creditsEntry.getProperty ("path", {}).toString(), kCredits);
    EXPECT_EQ (headerValue (creditsEntry, "Authorization"), "Bearer " + signedIn.token);
    EXPECT_FALSE (hasHeader (creditsEntry, "Content-Type"));
    EXPECT_EQ (creditsEntry.getProperty ("body_hex", {}).toString(), "");

    // Logout: the bearer and exactly "{}"; the token is gone afterwards.
    EXPECT_TRUE (logout (signedIn.token).confirmed);
    const auto logoutEntry = lastRequest();
    EXPECT_EQ (logoutEntry.getProperty ("path", {}).toString(), kLogout);
    EXPECT_EQ (headerValue (logoutEntry, "Authorization"), "Bearer " + signedIn.token);
    EXPECT_EQ (bodyOf (logoutEntry), "{}");
    const auto after = credits (signedIn.token);
    EXPECT_TRUE (after.revoked);
    EXPECT_EQ (after.error, "invalid_token");
}

// Scripted replies are used up one per call, in list order, so the calls below must keep the order
// of the lists.
TEST_F (AccountClient, ScriptedRepliesGiveEachCode)
{
    const auto token = standIn->issueToken();

    standIn->script (kStart,
                     list ({ object ({ { "body", object ({ { "status", "ok" },
                                                           { "state", "s9" },
                                                           { "login_url", "https://evil.example/l" },
                                                           { "user_code", "C9" } }) } }),
                             object ({ { "body", object ({ { "status", "error" } }) } }),
                             object ({ { "body", object ({ { "status", "error" }, { "detail", "Busy" } }) } }) }));
    // A refused link is still handed back with its state and code, so the caller can see what was
    // refused.
    const auto untrusted = startLogin();
    EXPECT_FALSE (untrusted.ok);
    EXPECT_EQ (untrusted.error, "untrusted_login_url");
    EXPECT_EQ (untrusted.state, "s9");
    EXPECT_EQ (untrusted.loginUrl, "https://evil.example/l");
    EXPECT_EQ (untrusted.userCode, "C9");
    EXPECT_EQ (startLogin().error, "login_start_failed");
    EXPECT_EQ (startLogin().error, "Busy");

    standIn->script (
        kPoll,
        list (
            { object ({ { "body",
                          object ({ { "status", "ok" }, { "token", "" }, { "user_email", "e@cq7-service.test" } }) } }),
              object ({ { "body", object ({ { "status", "expired" } }) } }),
              object ({ { "body", object ({ { "status", "expired" }, { "detail", "Gone" } }) } }) }));
    const auto empty = poll ("s9");
    EXPECT_EQ (empty.error, "empty_token");
    EXPECT_EQ (empty.userEmail, "e@cq7-service.test");
    EXPECT_EQ (poll ("s9").error, "poll_failed");
    EXPECT_EQ (poll ("s9").error, "Gone");

    standIn->script (kCredits, list ({ object ({ { "body", object ({ { "status", "error" } }) } }) }));
    const auto refused = credits (token);
    EXPECT_FALSE (refused.ok);
    EXPECT_FALSE (refused.unreachable);
    EXPECT_EQ (refused.error, "credits_failed");
    const auto revoked = credits ("not-a-token-the-stand-in-knows");
    EXPECT_TRUE (revoked.revoked);
    EXPECT_FALSE (revoked.ok);
    EXPECT_EQ (revoked.error, "invalid_token");

    // A proven revocation confirms a sign-out; a refusal does not.
    EXPECT_TRUE (logout ("not-a-token-the-stand-in-knows").confirmed);
    // The token is still valid, so this refusal says nothing about it being gone and the sign-out
    // stays unconfirmed.
    standIn->script (kLogout, list ({ object ({ { "body", object ({ { "status", "error" } }) } }) }));
    EXPECT_FALSE (logout (token).confirmed);
}

// Damages the exchange in seven ways and expects the same unreachable result from each call, then
// checks the size limit from its allowed side.
TEST_F (AccountClient, EveryFaultOfEachCallIsUnreachableAndAFullSizeBodyIsRead)
{
    const auto token = standIn->issueToken();
    // Well under the 2500 ms delay in the list below, so that case ends by deadline instead of
    // waiting for the reply.
    CQ7ServiceCall::setDeadlineForTests (800);

    // The 401 entry claims invalid_token with a fixed token_fp that was not made from the token in
    // use, and must count as unreachable, not as revoked. The last entry is one byte over the
    // 65536 limit.
    const juce::var faults[] = {
        object ({ { "drop", "before_headers" } }),
        object ({ { "drop", "mid_body" } }),
        object ({ { "delay_ms", 2500 } }),
        object ({ { "sig", "missing" } }),
        object ({ { "tamper", true } }),
        object ({ { "status", 401 },
                  { "body", object ({ { "status", "error" },
                                      { "detail", "invalid_token" },
                                      { "token_fp", "0123456789abcdef0123456789abcdef" } }) } }),
        object ({ { "body_size", 65537 } }),
    };
    for (const auto& fault : faults)
    {
        const auto name = juce::JSON::toString (fault, true).substring (0, 60);
        // One entry for each path, matched by exactly one call to each path below.
        for (const auto& path : { kStart, kPoll, kLogout, kCredits })
            standIn->script (path, list ({ fault }));

        const auto s = startLogin();
        EXPECT_TRUE (s.unreachable) << name;
        EXPECT_EQ (s.error, "network_unreachable") << name;
        const auto p = poll ("state");
        EXPECT_TRUE (p.unreachable) << name;
        EXPECT_EQ (p.error, "network_unreachable") << name;
        EXPECT_FALSE (logout (token).confirmed) << name;
        const auto c = credits (token);
        EXPECT_TRUE (c.unreachable) << name;
        // Callers act on a revocation, a sign-out even counts it as success, so a broken exchange
        // must not look like one.
        EXPECT_FALSE (c.revoked) << name;
        EXPECT_EQ (c.error, "network_unreachable") << name;
    }

    // The calls ask for 20000 ms and 65536 bytes (the deadline above only shortens the test).
    const auto limits = CQ7ServiceCall::lastLimitsForTests();
    EXPECT_EQ (limits.timeoutMs, 20000);
    EXPECT_EQ (limits.maxBytes, 65536);

    // Exactly 65536 bytes is a reply like any other.
    for (const auto& path : { kStart, kPoll, kCredits })
        standIn->script (path, list ({ object ({ { "body_size", 65536 } }) }));
    // The filler body carries no usable status, so the ordinary refusal codes show that it was
    // received and read: one byte more and the result would be unreachable.
    const auto s = startLogin();
    EXPECT_FALSE (s.unreachable);
    EXPECT_EQ (s.error, "login_start_failed");
    EXPECT_EQ (poll ("state").error, "poll_failed");
    const auto c = credits (token);
    EXPECT_FALSE (c.unreachable);
    EXPECT_EQ (c.error, "credits_failed");
}

// The four inboxes are shared by all three parts. The first two must deliver nothing, which is why
// the last can expect a total of exactly four.
TEST_F (AccountClient, ACancelFlagStopsEverythingAndAFailedLaunchReportsThroughTheLoop)
{
    const auto token = standIn->issueToken();
    Inbox<LoginStartResult> starts;
    Inbox<LoginPollResult> polls;
    Inbox<LogoutResult> logouts;
    Inbox<CreditsStatusResult> statuses;
    // Starts the four calls under one flag and returns without waiting, unlike the fixture's
    // helpers.
    auto all = [&] (const std::shared_ptr<std::atomic<bool>>& flag)
    {
        requestLoginStart (flag, starts.callback());
        requestLoginPoll (flag, "state", polls.callback());
        requestLogout (flag, token, logouts.callback());
        requestCreditsStatus (flag, token, statuses.callback());
    };
    auto delivered = [&] { return starts.size() + polls.size() + logouts.size() + statuses.size(); };

    {
        SCOPED_TRACE ("set before the calls");
        cancel->store (true);
        // Read before the calls start; a job that finished before a later reading would be missed
        // by the wait. Cancelled jobs are counted as finished too.
        const int base = CQ7Pinned::finishedJobsForTests.load();
        all (cancel);
        ASSERT_TRUE (CQ7Test::waitForJobs (base, 4));
        // Gives a result posted by mistake time to arrive; without pumping the loop, the zero
        // below would prove nothing.
        CQ7Test::pumpFor (50);
        EXPECT_EQ (delivered(), 0u);
        EXPECT_EQ (standIn->requestLog().size(), 0);
    }
    {
        SCOPED_TRACE ("set while the replies are delayed");
        // A new flag, because the fixture's own was set in the part above.
        auto flag = std::make_shared<std::atomic<bool>> (false);
        for (const auto& path : { kStart, kPoll, kLogout, kCredits })
            standIn->script (path, list ({ object ({ { "delay_ms", 4000 } }) }));
        const int base = CQ7Pinned::finishedJobsForTests.load();
        all (flag);
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return standIn->requestLog().size() == 4; }, 10000));
        flag->store (true);
        ASSERT_TRUE (CQ7Test::waitForJobs (base, 4));
        CQ7Test::pumpFor (50);
        EXPECT_EQ (delivered(), 0u);
    }
    {
        SCOPED_TRACE ("a launch that fails");
        // Empties the request log, which holds four entries from the part above, so that the zero
        // expected below speaks for the failed launches alone.
        standIn->reset();
        auto flag = std::make_shared<std::atomic<bool>> (false);
        for (int i = 0; i < 4; ++i)
        {
            // Arms one failure only, so it is repeated before each launch.
            CQ7Pinned::failNextThreadForTests();
            switch (i)
            {
                case 0:
                    requestLoginStart (flag, starts.callback());
                    break;
                case 1:
                    requestLoginPoll (flag, "state", polls.callback());
                    break;
                case 2:
                    requestLogout (flag, token, logouts.callback());
                    break;
                default:
                    requestCreditsStatus (flag, token, statuses.callback());
                    break;
            }
        }
        EXPECT_EQ (delivered(), 0u); // only through the message loop
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return delivered() == 4; }));
        EXPECT_TRUE (starts.last().unreachable);
        EXPECT_EQ (starts.last().error, "network_unreachable");
        EXPECT_TRUE (polls.last().unreachable);
        EXPECT_FALSE (logouts.last().confirmed);
        EXPECT_TRUE (statuses.last().unreachable);
        EXPECT_EQ (statuses.last().error, "network_unreachable");
        EXPECT_TRUE (starts.allOnMessageThread() && polls.allOnMessageThread() && logouts.allOnMessageThread() &&
                     statuses.allOnMessageThread());
        EXPECT_EQ (standIn->requestLog().size(), 0);

        // The reply callback itself hears of it at once, on the calling thread; with the flag set,
        // nothing at all.
        int calls = 0;
        CQ7Net::Reply seen;
        // Starts at a value other than the expected 1, so the check below can only pass if the
        // callback delivered a reply.
        seen.outcome = 0;
        CQ7Pinned::failNextThreadForTests();
        runAsync (flag, false, ServiceHost::serviceUrl (kCredits), {}, token,
                  [&] (const CQ7Net::Reply& reply)
                  {
                      ++calls;
                      seen = reply;
                  });
        EXPECT_EQ (calls, 1);
        // The reply names no reason at all. The network_unreachable seen above is therefore added
        // by the readers, from the outcome.
        EXPECT_EQ (seen.outcome, 1);
        EXPECT_EQ (seen.httpStatus, 0);
        EXPECT_TRUE (seen.json.isVoid());
        EXPECT_FALSE (seen.revoked);
        EXPECT_FALSE (seen.transport);
        EXPECT_TRUE (seen.error.isEmpty());

        flag->store (true);
        CQ7Pinned::failNextThreadForTests();
        runAsync (flag, false, ServiceHost::serviceUrl (kCredits), {}, token, [&] (const CQ7Net::Reply&) { ++calls; });
        CQ7Pinned::failNextThreadForTests();
        requestCreditsStatus (flag, token, statuses.callback());
        CQ7Test::pumpFor (50);
        EXPECT_EQ (calls, 1);
        // The one result is still that of the failed launch in the loop above; the cancelled call
        // added none.
        EXPECT_EQ (statuses.size(), 1u);
    }
}

// Uses tokens from three sources, one issued directly, one made up and one from a real sign-in, so
// that accepted, refused and newly received tokens all pass through the calls while output is
// captured.
TEST_F (AccountClient, NothingLeavesTheLoopbackAndNoTokenReachesALog)
{
    const auto url = ServiceHost::serviceUrl (kCredits);
    // The slash after the port ends the match: with port 5000, an address on port 50001 would not
    // pass.
    EXPECT_TRUE (url.startsWith ("http://127.0.0.1:" + juce::String (standIn->port()) + "/")) << url;

    const auto known = standIn->issueToken();
    const juce::String marker ("cq7-marker-token-7f3a9c");
    // Descriptors 2 and 1 are captured from before the first call. Both are finished before the
    // tokens are looked for, so the text compared is complete.
    CQ7Test::StandardErrorCapture errors (2);
    CQ7Test::StandardErrorCapture output (1);
    const auto started = startLogin();
    ASSERT_TRUE (standIn->approve (started.state));
    const auto signedIn = poll (started.state);
    credits (known);
    credits (marker);
    logout (marker);
    logout (known);
    credits (signedIn.token);
    const auto printed = output.finish();
    const auto logged = errors.finish();

    for (const auto& secret : { known, marker, signedIn.token })
    {
        // An empty text is found in any string at position 0, so an empty token would fail the
        // searches below for the wrong reason.
        ASSERT_TRUE (secret.isNotEmpty());
        EXPECT_EQ (printed.find (secret.toStdString()), std::string::npos);
        EXPECT_EQ (logged.find (secret.toStdString()), std::string::npos);
    }

    // Every exchange reached the stand-in, and the sign-in page it named was never fetched.
    const auto log = standIn->requestLog();
    // One start, one poll, three credits and two logouts make seven; the approval is not logged.
    ASSERT_EQ (log.size(), 7);
    for (int i = 0; i < log.size(); ++i)
        EXPECT_TRUE (log[i].getProperty ("path", {}).toString().startsWith ("/v1/cq7/"));
    EXPECT_TRUE (started.loginUrl.startsWith ("https://cq7-service.test/login"));
}

// Two calls to the same path under different flags show that waiting and cancelling go by flag,
// not by path or by token.
TEST_F (AccountClient, AnOwnerWaitsOnlyForItsOwnCallsAndOnlyAsLongAsItSays)
{
    const auto token = standIn->issueToken();
    // One long delay for each of the two calls, so neither can end by itself within the times
    // measured below.
    standIn->script (kCredits, list ({ object ({ { "delay_ms", 8000 } }), object ({ { "delay_ms", 8000 } }) }));
    auto other = std::make_shared<std::atomic<bool>> (false);
    Inbox<CreditsStatusResult> statuses;
    const int base = CQ7Pinned::finishedJobsForTests.load();
    requestCreditsStatus (cancel, token, statuses.callback());
    requestCreditsStatus (other, token, statuses.callback());
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return standIn->requestLog().size() == 2; }, 10000));

    // Not cancelled: the wait gives up at its limit.
    const auto before = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (waitForCalls (cancel, 100));
    // Slightly under the 100 ms asked for, to leave room for timer rounding.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - before, 90.0);

    // Cancelled: its exchange ends long before the reply would come; the other flag's goes on.
    cancel->store (true);
    const auto cancelledAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (waitForCalls (cancel, 5000));
    // Far below the 8000 ms delay, so the exchange was broken off and not merely waited out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cancelledAt, 2000.0);
    // A limit of 0 only asks: the other owner's call is still running.
    EXPECT_FALSE (waitForCalls (other, 0));

    other->store (true);
    EXPECT_TRUE (waitForCalls (other, 5000));
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 2));
    CQ7Test::pumpFor (50);
    // Both calls were cancelled before their replies came, so neither may deliver, even with the
    // loop pumped.
    EXPECT_EQ (statuses.size(), 0u);
    // Without a flag there are no calls to wait for, so the answer is true at once.
    EXPECT_TRUE (waitForCalls ({}, 0));
}
