// Each endpoint of the service contract once through the request layer, with bodies built by hand
// as the calling code will build them, against the stand-in.

#include "CQ7ServiceSettings.h"
#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7Crypto.h"
#include "online/support/StandInTest.h"
#include "online/support/TestSigner.h"
#include "support/JsonBuild.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using CQ7Test::object;

juce::String json (const juce::var& value)
{
    return juce::JSON::toString (value);
}

// A fresh random id of 32 bytes as hex text on each call, so no two requests share one by design.
// The contract test shows that a short value such as "ABC" is refused.
juce::String hwid()
{
    std::uint8_t bytes[32];
    CQ7Crypto::randomBytes (bytes, sizeof bytes);
    return CQ7Crypto::toHex (bytes, sizeof bytes);
}

// A missing key, or a reply that holds no object, gives an empty string, so a comparison with the
// expected text fails cleanly.
juce::String text (const CQ7Net::Reply& reply, const char* key)
{
    return reply.json.getProperty (key, {}).toString();
}

// Every key is present in the reply object.
void expectKeys (const CQ7Net::Reply& reply, std::initializer_list<const char*> keys)
{
    // ASSERT leaves only this helper, not the test that called it; the checks after the call still
    // run on the same reply.
    ASSERT_EQ (reply.outcome, 0) << reply.error;
    for (const char* key : keys)
        EXPECT_TRUE (reply.json.hasProperty (key)) << key << " missing from " << json (reply.json);
}

// The plan must be the paid one even after a test has changed the balance or the generate result,
// so setAccount has to leave the members it is not given alone.
void expectUsageKeys (const CQ7Net::Reply& reply)
{
    expectKeys (reply, { "plan", "bonus_balance", "usage_limits" });
    const auto weekly = reply.json["usage_limits"]["weekly"];
    EXPECT_TRUE (weekly.hasProperty ("used_pct"));
    EXPECT_TRUE (weekly.hasProperty ("resets_at"));
    EXPECT_EQ (text (reply, "plan"), CQ7ServiceSettings::planPaidWire);
}

// One request written by hand on a socket, for what the request layer never sends.
struct RawReply
{
    // Stays 0 when the connection failed or the reply had no complete header block.
    int status = 0;
    juce::StringPairArray headers;
    std::string body;
};

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectLoopback (int port)
{
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((std::uint16_t) port);
    if (::connect (s, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0)
    {
        ::close (s);
        return -1;
    }
    return s;
}

// Reads until the peer closes the connection or an error occurs; Content-Length is not consulted.
// It therefore returns only once the server hangs up, and it leaves closing the socket to the
// caller.
std::string receiveAll (int s)
{
    std::string all;
    char buffer[4096];
    for (ssize_t got; (got = ::recv (s, buffer, sizeof buffer, 0)) > 0;)
        all.append (buffer, (std::size_t) got);
    return all;
}

// Splits a whole response at its first blank line. The body stays a byte string of exact length,
// which is the form interpretResponse takes.
RawReply parseReply (const std::string& all)
{
    RawReply reply;

    const auto end = all.find ("\r\n\r\n");
    if (end == std::string::npos)
        return reply;
    juce::StringArray lines;
    // Both characters of the break set split on their own, so each CRLF leaves an empty token,
    // removed on the next line.
    lines.addTokens (juce::String (all.substr (0, end)), "\r\n", {});
    lines.removeEmptyStrings();
    // For "HTTP/1.1 400 Bad Request" the text after the first space is "400 Bad Request", and the
    // number parse stops at the next space, giving 400.
    reply.status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
    for (int i = 1; i < lines.size(); ++i)
        reply.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false),
                           lines[i].fromFirstOccurrenceOf (":", false, false).trim());
    reply.body = all.substr (end + 4);
    return reply;
}

// One request, one connection. If connecting fails the result has status 0, which the caller's
// status check catches.
RawReply rawExchange (int port, const std::string& request)
{
    const int s = connectLoopback (port);
    if (s < 0)
        return {};
    ::send (s, request.data(), request.size(), 0);
    const auto all = receiveAll (s);
    ::close (s);
    return parseReply (all);
}
} // namespace

class ServiceContract : public CQ7Test::StandInTest
{};

// The state from the start reply ties the polls to this sign-in. The same poll body is sent twice
// and must give "pending" before the approval and a token after it.
TEST_F (ServiceContract, SignInPollsUntilApproved)
{
    const auto start = send (
        post ("/v1/cq7/login/start", json (object ({ { "hwid", hwid() }, { "device_name", "Studio Machine" } }))));
    expectKeys (start, { "status", "state", "login_url", "user_code" });
    EXPECT_EQ (start.httpStatus, 200);
    EXPECT_EQ (text (start, "status"), "ok");
    EXPECT_TRUE (CQ7AccountEndpoints::isTrustedUrl (text (start, "login_url"))) << text (start, "login_url");
    EXPECT_FALSE (start.revoked);

    const auto state = text (start, "state");
    const auto pollBody = json (object ({ { "state", state } }));
    const auto pending = send (post ("/v1/cq7/login/poll", pollBody));
    expectKeys (pending, { "status" });
    EXPECT_EQ (text (pending, "status"), "pending");

    EXPECT_TRUE (standIn->approve (state));
    const auto approved = send (post ("/v1/cq7/login/poll", pollBody));
    expectKeys (approved, { "status", "token", "user_email" });
    EXPECT_EQ (text (approved, "status"), "ok");
    EXPECT_TRUE (text (approved, "token").isNotEmpty());

    // The new token is good for the account calls.
    const auto credits = send (get ("/v1/cq7/credits/status", text (approved, "token")));
    EXPECT_EQ (text (credits, "status"), "ok");
}

TEST_F (ServiceContract, CreditsCarryPlanAndUsage)
{
    // Sets a balance the test can recognise: 17 has to come back unchanged in the reply.
    standIn->setAccount (object ({ { "balance", 17 } }));
    const auto reply = send (get ("/v1/cq7/credits/status", standIn->issueToken()));
    expectKeys (reply, { "status", "balance", "has_subscription", "subscription_period_end", "generate_cost",
                         "refine_cost", "top_up_url", "user_email" });
    expectUsageKeys (reply);
    EXPECT_EQ (reply.httpStatus, 200);
    EXPECT_EQ (text (reply, "status"), "ok");
    EXPECT_EQ ((int) reply.json["balance"], 17);
    EXPECT_TRUE (CQ7AccountEndpoints::isTrustedUrl (text (reply, "top_up_url")));
}

TEST_F (ServiceContract, FeedbackAndTelemetry)
{
    const auto feedback = send (post ("/v1/cq7/feedback",
                                      json (object ({ { "category", "feature" },
                                                      { "message", "More wavetables, please." },
                                                      { "plugin_version", "1.0.2" },
                                                      { "os_name", "Mac OSX Linux" },
                                                      { "daw_name", "Unknown" } })),
                                      standIn->issueToken()));
    expectKeys (feedback, { "status", "message" });
    EXPECT_EQ (text (feedback, "status"), "ok");

    // Signed out: no bearer, and no optional members.
    const auto telemetry = send (post ("/v1/cq7/telemetry", json (object ({ { "error_code", "network_unreachable" },
                                                                            { "plugin_version", "1.0.2" },
                                                                            { "os_name", "Linux" } }))));
    expectKeys (telemetry, { "status", "message" });
    EXPECT_EQ (text (telemetry, "status"), "ok");
}

TEST_F (ServiceContract, GenerateSoundSuccessAndFailure)
{
    const auto token = standIn->issueToken();
    auto request = post ("/v1/cq7/generate-sound",
                         json (object ({ { "hwid", hwid() },
                                         { "prompt", "warm evolving pad" },
                                         { "client_version", "1.0.2" },
                                         { "param_schema", 2 },
                                         { "include_fx", true } })),
                         token);
    // Allows 100 seconds and 256 KiB. The settings stay with this object, which is sent again for
    // both failure cases; the refine request is built separately and keeps the defaults of post.
    request.timeoutMs = 100000;
    request.maxBytes = 262144;
    const auto success = send (request);
    expectKeys (success, { "status", "parameters", "suggested_preset_name", "remaining_quota", "current_period_end",
                           "credit_balance", "cost", "top_up_url" });
    expectUsageKeys (success);
    EXPECT_EQ (text (success, "status"), "success");
    // The key check above would also pass for null or an array; this one demands an object.
    EXPECT_NE (success.json["parameters"].getDynamicObject(), nullptr);

    auto history = juce::Array<juce::var> { object ({ { "prompt", "warm evolving pad" } }) };
    // A refinement is the same call with two more members, the current parameters and the earlier
    // prompts, placed between param_schema and include_fx.
    auto refine =
        post ("/v1/cq7/generate-sound",
              json (object ({ { "hwid", hwid() },
                              { "prompt", "brighter" },
                              { "client_version", "1.0.2" },
                              { "param_schema", 2 },
                              { "current_parameters", object ({ { "filter", object ({ { "cutoff", 900 } }) } }) },
                              { "conversation_history", history },
                              { "include_fx", true } })),
              token);
    EXPECT_EQ (text (send (refine), "status"), "success");

    // The setting lasts until the next setAccount, so the request that just succeeded now fails.
    // The refusal is still a well-formed reply: outcome stays 0 and the usage members are present.
    standIn->setAccount (object ({ { "generate", "no_credits" } }));
    const auto failure = send (request);
    expectKeys (failure, { "status", "message", "error_code", "prompt_issue", "credit_balance", "cost", "upgrade_url",
                           "top_up_url" });
    expectUsageKeys (failure);
    EXPECT_EQ (text (failure, "status"), "error");
    EXPECT_EQ (text (failure, "error_code"), "insufficient_credits");

    // The prompt_issue key is already part of the credit failure, so here its value is what
    // counts.
    standIn->setAccount (object ({ { "generate", "prompt_issue" } }));
    const auto rejected = send (request);
    EXPECT_TRUE ((bool) rejected.json["prompt_issue"]);
}

TEST_F (ServiceContract, LogoutRevokesTheToken)
{
    const auto token = standIn->issueToken();
    const auto logout = send (post ("/v1/cq7/logout", "{}", token));
    expectKeys (logout, { "status" });
    EXPECT_EQ (text (logout, "status"), "ok");
    // The sign-out reply itself must not count as a revocation, although the token is dead from
    // here on.
    EXPECT_FALSE (logout.revoked);

    const auto credits = send (get ("/v1/cq7/credits/status", token));
    // A 401 is a delivered answer, not a transport failure, so outcome is 0 and the refusal shows
    // in httpStatus and revoked. The fingerprint ties it to the token that was sent.
    EXPECT_EQ (credits.outcome, 0) << credits.error;
    EXPECT_EQ (credits.httpStatus, 401);
    EXPECT_TRUE (credits.revoked);
    EXPECT_EQ (text (credits, "token_fp"), CQ7Net::tokenFingerprint (token));

    // A second sign-out of the same token: a proven revocation as well.
    EXPECT_TRUE (send (post ("/v1/cq7/logout", "{}", token)).revoked);
}

TEST_F (ServiceContract, ContractBreachGetsA400)
{
    const auto token = standIn->issueToken();
    struct Case
    {
        CQ7Net::Request request;
        const char* detail;
    };
    // Each entry breaks one rule and names the exact detail expected, so a 400 given for another
    // reason still fails. The order case swaps two otherwise valid members, and the last one sends
    // param_schema as the string "2" where the number 2 is accepted.
    const Case cases[] = {
        { post ("/v1/cq7/login/start", json (object ({ { "hwid", hwid() } }))), "missing key \"device_name\"" },
        { post ("/v1/cq7/login/start", json (object ({ { "hwid", hwid() }, { "device_name", "x" }, { "extra", 1 } }))),
          "extra key \"extra\"" },
        { post ("/v1/cq7/login/start", json (object ({ { "device_name", "x" }, { "hwid", hwid() } }))),
          "keys out of order" },
        { post ("/v1/cq7/login/start", json (object ({ { "hwid", "ABC" }, { "device_name", "x" } }))),
          "key \"hwid\" has the wrong type or value" },
        { post ("/v1/cq7/login/poll", json (object ({ { "state", 7 } }))),
          "key \"state\" has the wrong type or value" },
        { post ("/v1/cq7/login/poll", "[1]"), "body is not a JSON object" },
        { post ("/v1/cq7/logout", "{\"a\":1}", token), "extra key \"a\"" },
        { post ("/v1/cq7/credits/status", "{}", token), "GET expected, not POST" },
        { post ("/v1/cq7/login/start", json (object ({ { "hwid", hwid() }, { "device_name", "x" } })), token),
          "Authorization on a call without a token" },
        { post ("/v1/cq7/generate-sound",
                json (object ({ { "hwid", hwid() },
                                { "prompt", "p" },
                                { "client_version", "1.0.2" },
                                { "param_schema", "2" },
                                { "include_fx", true } })),
                token),
          "key \"param_schema\" has the wrong type or value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.detail);
        const auto reply = send (c.request);
        // Leaves the whole test, so the cases after a failed exchange are not run.
        ASSERT_EQ (reply.outcome, 0) << reply.error;
        EXPECT_EQ (reply.httpStatus, 400);
        EXPECT_EQ (text (reply, "detail"), juce::String ("contract: ") + c.detail);
    }
}

TEST_F (ServiceContract, BodyOnGetGetsA400)
{
    // The request layer never sends a body with GET, so this one is written by hand; its reply
    // is still signed for its nonce.
    const auto nonce = CQ7TestSigner::nonce();
    const auto token = standIn->issueToken();
    // Content-Length is 2 for the two bytes of "{}". The length and the body have to change
    // together.
    const std::string request =
        "GET /v1/cq7/credits/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-MIRQ-Nonce: " + nonce.toStdString() +
        "\r\nAuthorization: Bearer " + token.toStdString() + "\r\nContent-Length: 2\r\n\r\n{}";
    const auto raw = rawExchange (standIn->port(), request);
    ASSERT_EQ (raw.status, 400);
    // Method, path, nonce and token must repeat what was written to the socket, since the reply is
    // checked against them.
    const auto reply = CQ7Net::interpretResponse ("GET", "/v1/cq7/credits/status", nonce, raw.status, raw.headers,
                                                  raw.body.data(), raw.body.size(), token);
    ASSERT_EQ (reply.outcome, 0) << reply.error;
    EXPECT_EQ (text (reply, "detail"), "contract: a body on GET");
}

TEST_F (ServiceContract, ContinueIsAnsweredAtOnce)
{
    // curl asks "Expect: 100-continue" before large bodies and waits a second for the answer.
    const auto body = json (object ({ { "state", "unknown" } })).toStdString();
    const auto nonce = CQ7TestSigner::nonce();
    // Announces the body's length but holds the body back, so whatever arrives next can only be
    // the answer to the Expect header.
    const std::string head =
        "POST /v1/cq7/login/poll HTTP/1.1\r\nHost: 127.0.0.1\r\nX-MIRQ-Nonce: " + nonce.toStdString() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) +
        "\r\nExpect: 100-continue\r\n\r\n";
    const int s = connectLoopback (standIn->port());
    ASSERT_GE (s, 0);
    ::send (s, head.data(), head.size(), 0);

    pollfd watch { s, POLLIN, 0 };
    // Half a second is well under the second that curl would wait, so a late answer fails here.
    ASSERT_EQ (::poll (&watch, 1, 500), 1) << "no answer before the body";
    char interim[64] {};
    const auto got = ::recv (s, interim, sizeof interim - 1, 0);
    // A failed read gives -1, which jmax turns into an empty string instead of a huge length. The
    // comparison is exact, so the interim answer must arrive alone.
    EXPECT_EQ (std::string (interim, (std::size_t) juce::jmax ((ssize_t) 0, got)), "HTTP/1.1 100 Continue\r\n\r\n");

    ::send (s, body.data(), body.size(), 0);
    const auto raw = parseReply (receiveAll (s));
    ::close (s);
    // The body obeys the contract but names a state that was not issued: 404 rather than 400 shows
    // that it was read in full after the interim answer.
    EXPECT_EQ (raw.status, 404);
    const auto reply = CQ7Net::interpretResponse ("POST", "/v1/cq7/login/poll", nonce, raw.status, raw.headers,
                                                  raw.body.data(), raw.body.size(), {});
    EXPECT_EQ (reply.outcome, 0) << reply.error;
}

TEST_F (ServiceContract, StandInEndsWithItsParent)
{
    // A shell starts a stand-in in the background and exits. This process keeps the stand-in's
    // input open, so only the loss of its parent can end it.
    int input[2], output[2];
    ASSERT_EQ (::pipe2 (input, O_CLOEXEC), 0);
    ASSERT_EQ (::pipe2 (output, O_CLOEXEC), 0);

    auto arguments = CQ7Test::StandIn::commandLine ("");
    arguments.resize (arguments.size() - 2); // the shell names itself as the parent
    std::vector<std::string> shell { "/bin/sh", "-c", "\"$@\" --parent $$ <&3 & echo $!; sleep 0.5", "sh" };
    shell.insert (shell.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of shell, which must not be changed or resized until
    // the spawn is done.
    for (auto& argument : shell)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Copies made by dup2 do not carry the close-on-exec flag, so descriptors 3 and 1 survive into
    // the shell.
    posix_spawn_file_actions_adddup2 (&actions, input[0], 3);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);
    pid_t shellPid = -1;
    const int spawned = posix_spawn (&shellPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (input[0]);
    ::close (output[1]);
    ASSERT_EQ (spawned, 0);

    std::string printed;
    char buffer[256];
    pollfd watch { output[0], POLLIN, 0 };
    while (printed.find ('\n') == std::string::npos && ::poll (&watch, 1, 5000) == 1)
    {
        const auto got = ::read (output[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        printed.append (buffer, (std::size_t) got);
    }
    ::waitpid (shellPid, nullptr, 0);
    const pid_t standInPid = (pid_t) std::atoi (printed.c_str());
    // No digits give 0, and kill with process id 0 would signal this test's own process group, so
    // the test must stop here.
    ASSERT_GT (standInPid, 0) << printed;

    // Gone means no process, or one that has ended and waits to be reaped by its new parent.
    auto running = [standInPid]
    {
        juce::String stat = juce::File ("/proc/" + juce::String (standInPid) + "/stat").loadFileAsString();
        // The state letter follows the command name in parentheses, which may itself contain ")";
        // hence the last one counts. "412 (a) b) Z 1" leaves "Z 1", a process that has ended. A
        // missing file reads as empty text.
        return stat.isNotEmpty() && stat.fromLastOccurrenceOf (")", false, false).trim()[0] != 'Z';
    };
    bool ended = false;
    // Up to 250 looks, 20 ms apart. The shell has already been reaped, so the whole 5 seconds
    // count from after the parent's end.
    for (int waited = 0; waited < 5000 && ! ended; waited += 20)
    {
        ended = ! running();
        if (! ended)
            ::usleep (20000);
    }
    if (! ended)
        ::kill (standInPid, SIGKILL);
    ::close (input[1]);
    ::close (output[0]);
    EXPECT_TRUE (ended) << "the stand-in outlived its parent";
}
