// One exchange against the stand-in service: deadlines, aborts, limits, redirects, headers.

#include "online/support/RecordedRequest.h"
#include "online/support/StandInTest.h"
#include "support/JsonBuild.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using CQ7Test::headerValue;
const juce::String kCredits = "/v1/cq7/credits/status";
const juce::String kFeedback = "/v1/cq7/feedback";

using CQ7Test::list;
using CQ7Test::object;

// The message alone has messageLength characters, so the whole body is longer. Equal lengths give
// equal text, which lets a test rebuild the body it sent and compare.
juce::String feedbackBody (int messageLength)
{
    return juce::JSON::toString (object ({ { "category", "bug" },
                                           { "message", juce::String::repeatedString ("m", messageLength) },
                                           { "plugin_version", "1.0.2" },
                                           { "os_name", "Linux" } }));
}

// A loopback port nothing listens on: bound, read back, released.
int closedPort()
{
    const int s = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports.
    address.sin_port = 0;
    socklen_t size = sizeof address;
    ::bind (s, reinterpret_cast<sockaddr*> (&address), sizeof address);
    ::getsockname (s, reinterpret_cast<sockaddr*> (&address), &size);
    ::close (s);
    // The port is stored in network byte order and must be turned round before it goes into a URL.
    return ntohs (address.sin_port);
}

double msSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Headers of one logged request, names lower-cased, in the order they arrived.
juce::StringArray headerNames (const juce::var& entry)
{
    // An entry without headers gives an empty list, so a search in it finds nothing and does not
    // fail.
    juce::StringArray names;
    if (auto* headers = entry.getProperty ("headers", {}).getArray())
        for (const auto& pair : *headers)
            names.add (pair[0].toString().toLowerCase());
    return names;
}

// Status 0 means that no response line arrived. The transport flag is a separate argument because
// it does not follow from the status: a timeout within the body has status 200 and is still a
// transport failure.
void expectFailure (const CQ7Net::Reply& reply, const char* error, int status, bool transport)
{
    EXPECT_EQ (reply.outcome, 1);
    EXPECT_EQ (reply.error, error);
    EXPECT_EQ (reply.httpStatus, status);
    EXPECT_EQ (reply.transport, transport);
    EXPECT_TRUE (reply.json.isVoid());
}

// Captures whatever this process writes to its standard output and error (the descriptors, so
// writes that bypass the C++ streams are caught too).
class CapturedOutput
{
public:
    // From here on both descriptors write to one temporary file, test messages included. Only
    // finish() puts them back and closes the file, so it must be called exactly once.
    CapturedOutput()
    {
        // Text already buffered belongs to the real output and has to leave before the descriptors
        // change.
        std::fflush (stdout);
        std::fflush (stderr);
        file = std::tmpfile();
        savedOut = ::dup (1);
        savedErr = ::dup (2);
        ::dup2 (::fileno (file), 1);
        ::dup2 (::fileno (file), 2);
    }

    std::string finish()
    {
        // Buffered text must reach the file while the descriptors still point to it, or it would
        // be missing from the result.
        std::fflush (stdout);
        std::fflush (stderr);
        ::dup2 (savedOut, 1);
        ::dup2 (savedErr, 2);
        ::close (savedOut);
        ::close (savedErr);
        std::string text;
        // The duplicated descriptors share the file's position, which the writes have moved to the
        // end.
        std::rewind (file);
        char buffer[4096];
        for (std::size_t got; (got = std::fread (buffer, 1, sizeof buffer, file)) > 0;)
            text.append (buffer, got);
        std::fclose (file);
        return text;
    }

private:
    std::FILE* file = nullptr;
    int savedOut = -1, savedErr = -1;
};
} // namespace

class NetRequest : public CQ7Test::StandInTest
{
protected:
    CQ7Net::Reply scripted (const juce::var& reply, CQ7Net::Request request)
    {
        standIn->script (CQ7Net::signedPath (request.url), list ({ reply }));
        return send (request);
    }
};

TEST_F (NetRequest, RefusedPortIsConnectFailed)
{
    auto request = get (kCredits);
    request.url = "http://127.0.0.1:" + juce::String (closedPort()) + kCredits;
    expectFailure (send (request), "connect_failed", 0, true);
}

TEST_F (NetRequest, StallsEndAtTheDeadline)
{
    // The first stall comes before the response and the second inside the body, so the deadline
    // has to hold in both phases.
    for (const char* stall : { "delay_ms", "stall_body_ms" })
    {
        SCOPED_TRACE (stall);
        auto request = get (kCredits, standIn->issueToken());
        // Far below the 20 second stall, so only the request's own deadline can end the exchange
        // in time.
        request.timeoutMs = 1500;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto reply = scripted (object ({ { stall, 20000 } }), request);
        const auto took = msSince (start);
        // With the body stall the status line had already arrived, so its 200 is kept even though
        // the reply is lost.
        expectFailure (reply, "timeout", std::string (stall) == "delay_ms" ? 0 : 200, true);
        // The lower limit shows that the call really waited, with 100 ms of tolerance. The upper
        // one allows 1200 ms for noticing the deadline and closing.
        EXPECT_GE (took, 1400.0);
        EXPECT_LT (took, 1500.0 + 1200.0);
    }
}

TEST_F (NetRequest, ConnectionDroppedInsideTheLengthIsReadFailed)
{
    const auto reply = scripted (object ({ { "drop", "mid_body" } }), get (kCredits, standIn->issueToken()));
    // A connection that breaks after the status line keeps the 200 and is not flagged as
    // transport, unlike a timeout at the same point.
    expectFailure (reply, "read_failed", 200, false);
}

TEST_F (NetRequest, DeadlineHoldsAcrossTheCounterWrap)
{
    // The counter stands 256 ms before its wrap. A deadline 1000 ms later therefore falls at 1000
    // - 256 = 744, which is 0x2e8.
    const std::uint32_t start = 0xffffff00u;
    const auto deadline = CQ7Net::deadlineAfter (start, 1000);
    EXPECT_EQ (deadline, 0x2e8u);
    struct Case
    {
        std::uint32_t now;
        bool passed;
    };
    // A plain "now >= deadline" would call the start itself passed, as 0xffffff00 is greater than
    // 0x2e8. The deadline's own millisecond counts as passed, the one before does not, and a time
    // almost half the counter's range later still does.
    const Case cases[] = { { start, false }, { 0xffffffffu, false }, { 0u, false },        { 0x2e7u, false },
                           { 0x2e8u, true }, { 0x2e9u, true },       { 0x7fff0000u, true } };
    for (const auto& c : cases)
        EXPECT_EQ (CQ7Net::deadlinePassed (c.now, deadline), c.passed) << std::hex << c.now;
    // A timeout of zero has run out at once.
    EXPECT_TRUE (CQ7Net::deadlinePassed (5u, CQ7Net::deadlineAfter (5u, 0)));
}

TEST_F (NetRequest, AbortBeforeSendingSendsNothing)
{
    const auto reply = CQ7Net::request (get (kCredits, "token"), [] { return true; });
    expectFailure (reply, "aborted", 0, false);
    EXPECT_EQ (standIn->requestLog().size(), 0);
}

TEST_F (NetRequest, AbortDuringAStallReturnsWithinASecond)
{
    for (const char* stall : { "delay_ms", "stall_body_ms" })
    {
        SCOPED_TRACE (stall);
        standIn->script (kCredits, list ({ object ({ { stall, 20000 } }) }));
        std::atomic<bool> abort { false };
        // The flag changes while the request is blocked in the stall, so the callback has to be
        // polled during the wait and not only between steps.
        std::thread setter (
            [&abort]
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                abort = true;
            });
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto reply = CQ7Net::request (get (kCredits, standIn->issueToken()), [&abort] { return abort.load(); });
        const auto took = msSince (start);
        // The thread holds a reference to the flag, and destroying an unjoined thread would end
        // the process, so it is joined before the scope closes.
        setter.join();
        EXPECT_EQ (reply.error, "aborted");
        EXPECT_FALSE (reply.transport);
        // 300 ms until the flag is set, then at most 1200 ms until the call returns.
        EXPECT_LT (took, 300.0 + 1200.0);
    }
}

TEST_F (NetRequest, BodyLimit)
{
    struct Case
    {
        int size;
        bool withLength;
        const char* error; // empty: accepted
    };
    // The limit is inclusive: 2048 bytes pass and 2049 do not. It must hold from the announced
    // length and also, without one, from counting the bytes that arrive.
    const Case cases[] = {
        { 2048, true, "" },           { 2049, true, "too_large" },  { 2048, false, "" },
        { 2049, false, "too_large" }, { 9000, false, "too_large" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.size) + (c.withLength ? " with length" : " without length"));
        auto request = get (kCredits, standIn->issueToken());
        request.maxBytes = 2048;
        const auto reply = scripted (object ({ { "body_size", c.size }, { "no_length", ! c.withLength } }), request);
        if (*c.error == 0)
        {
            EXPECT_EQ (reply.outcome, 0) << reply.error;
            // The wrapping {"pad":""} takes 10 characters, so a body of 2048 carries 2038. A
            // shorter pad would mean a body cut at the limit and taken as whole.
            EXPECT_EQ (reply.json.getProperty ("pad", {}).toString().length(), c.size - 10);
        }
        else
            expectFailure (reply, c.error, 200, false);
    }
}

TEST_F (NetRequest, RedirectIsNotFollowed)
{
    const auto target = "http://127.0.0.1:" + juce::String (standIn->port()) + "/v1/cq7/elsewhere";
    const auto reply = scripted (object ({ { "status", 302 }, { "location", target }, { "sig", "missing" } }),
                                 get (kCredits, standIn->issueToken()));
    // The 302 goes through the same check as any other reply and fails because it is unsigned.
    expectFailure (reply, "no_sig", 302, false);
    const auto log = standIn->requestLog();
    ASSERT_EQ (log.size(), 1);
    EXPECT_EQ (log[0].getProperty ("path", {}).toString(), kCredits);
}

TEST_F (NetRequest, WhatTheWireCarriesIsChecked)
{
    struct Case
    {
        juce::var options;
        const char* error;
    };
    // The signature cases end in no_sig or bad_sig. The body cases get as far as bad_json, which
    // the check reports only once the signature has passed.
    const Case cases[] = {
        // The framework's curl stream drops the first response header: a signature sent first
        // never reaches the check.
        { object ({ { "sig", "first" } }), "no_sig" },
        { object ({ { "sig", "missing" } }), "no_sig" },
        { object ({ { "sig", "empty" } }), "no_sig" },
        { object ({ { "sig", "twice" } }), "bad_sig" }, // joined with ","
        { object ({ { "tamper", true } }), "bad_sig" },
        { object ({ { "sig", "second_key" } }), "bad_sig" },
        { object ({ { "sig", "upper" } }), "bad_sig" },
        { object ({ { "sig", "short" } }), "bad_sig" },
        { object ({ { "sig", "long" } }), "bad_sig" },
        { object ({ { "sig", "other_nonce" } }), "bad_sig" },
        { object ({ { "sig", "other_path" } }), "bad_sig" },
        { object ({ { "sig", "other_method" } }), "bad_sig" },
        { object ({ { "sig", "other_status" } }), "bad_sig" },
        { object ({ { "body_text", "" } }), "bad_json" },
        { object ({ { "body", list ({ 1, 2 }) } }), "bad_json" },
        { object ({ { "body", "text" } }), "bad_json" },
        { object ({ { "body_hex", "7b2261223a22c08022207d" } }), "bad_json" }, // {"a":"<C0 80>" }
        { object ({ { "body_text", "{\"a\":" + juce::String::repeatedString ("[", 70) + "}" } }), "bad_json" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.options, true));
        const auto reply = scripted (c.options, get (kCredits, standIn->issueToken()));
        // All of these arrive in full with status 200, so none is a transport failure.
        expectFailure (reply, c.error, 200, false);
    }
}

TEST_F (NetRequest, HeadersFollowTheContract)
{
    const auto token = standIn->issueToken();
    // The log is read by position below, so the order of these four sends matters: GET, anonymous
    // POST, signed-in POST, and a second GET that repeats the first.
    EXPECT_EQ (send (get (kCredits, token)).outcome, 0);
    EXPECT_EQ (send (post (kFeedback, feedbackBody (10))).outcome, 0);
    EXPECT_EQ (send (post (kFeedback, feedbackBody (10), token)).outcome, 0);
    EXPECT_EQ (send (get (kCredits, token)).outcome, 0);

    const auto log = standIn->requestLog();
    ASSERT_EQ (log.size(), 4);

    const auto getEntry = log[0];
    EXPECT_EQ (getEntry.getProperty ("method", {}).toString(), "GET");
    EXPECT_EQ (getEntry.getProperty ("body_hex", {}).toString(), "");
    // A GET has no body, so it must not announce one.
    EXPECT_FALSE (headerNames (getEntry).contains ("content-type"));
    EXPECT_FALSE (headerNames (getEntry).contains ("content-length"));
    EXPECT_EQ (headerValue (getEntry, "authorization"), "Bearer " + token);

    const auto anonymous = log[1];
    EXPECT_FALSE (headerNames (anonymous).contains ("authorization"));
    EXPECT_EQ (headerValue (anonymous, "content-type"), "application/json");

    const auto signedIn = log[2];
    const auto names = headerNames (signedIn);
    // A missing name gives -1. The three comparisons below therefore prove that each header is
    // present as well as that nonce, type and authorization come in this order.
    const int nonceAt = names.indexOf ("x-mirq-nonce"), typeAt = names.indexOf ("content-type"),
              authAt = names.indexOf ("authorization");
    EXPECT_GE (nonceAt, 0);
    EXPECT_GT (typeAt, nonceAt);
    EXPECT_GT (authAt, typeAt);
    juce::MemoryBlock body;
    // The log keeps the body as hex, so the comparison covers the bytes that were really sent.
    body.loadFromHexString (signedIn.getProperty ("body_hex", {}).toString());
    EXPECT_EQ (body.toString(), feedbackBody (10));

    juce::StringArray nonces;
    // All four requests are compared with one another, so the repeated GET must have drawn a new
    // nonce as well.
    for (const auto& entry : *log.getArray())
    {
        const auto nonce = headerValue (entry, "x-mirq-nonce");
        EXPECT_EQ (nonce.length(), 32);
        EXPECT_TRUE (nonce.containsOnly ("0123456789abcdef"));
        EXPECT_FALSE (nonces.contains (nonce)) << "nonce reused";
        nonces.add (nonce);
    }
}

TEST_F (NetRequest, TwoKilobytePostIsQuick)
{
    const auto body = feedbackBody (2048);
    // The complete JSON counts here, not just the message.
    ASSERT_GE (body.getNumBytesAsUTF8(), 2048u);
    const auto token = standIn->issueToken();
    // The process's first exchange also pays for loading and initialising libcurl.
    ASSERT_EQ (send (post (kFeedback, feedbackBody (10), token)).outcome, 0);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto reply = send (post (kFeedback, body, token));
    const auto took = msSince (start);
    EXPECT_EQ (reply.outcome, 0) << reply.error;
    EXPECT_EQ (reply.json.getProperty ("status", {}).toString(), "ok");
    // libcurl can hold back a larger POST body for up to a second, waiting for "100 Continue".
    // Such a wait would exceed this limit.
    EXPECT_LT (took, 500.0);
}

TEST_F (NetRequest, TokenThatWouldBreakTheHeaderIsNotSent)
{
    // A carriage return or line feed would end the Authorization line and let the rest pass as a
    // header of its own. Other control characters, up to 0x7f, are refused too. The request fails
    // as a whole; the token is not trimmed and sent.
    const juce::String cases[] = { "abc\r\nX-Injected: 1", "abc\ndef", "abc\rdef", "abc\x01", "abc\x7f" };
    for (const auto& token : cases)
        expectFailure (send (get (kCredits, token)), "bad_token", 0, false);
    EXPECT_EQ (standIn->requestLog().size(), 0);
}

TEST_F (NetRequest, NoSecretReachesTheLogs)
{
    // A text that occurs nowhere else, so finding it in the output means that the token was
    // written there.
    const juce::String marker = "cq7-marker-token-7f3a9c2e41d8b6";
    const auto port = closedPort();

    // Each call below takes a different way out of the request code, as any of them could log the
    // request it was handling.
    CapturedOutput captured;
    {
        auto refused = get (kCredits, marker);
        refused.url = "http://127.0.0.1:" + juce::String (port) + kCredits;
        send (refused);

        auto stalled = get (kCredits, marker);
        // Short enough that both stalls end at the deadline and not after their 5 seconds.
        stalled.timeoutMs = 400;
        scripted (object ({ { "delay_ms", 5000 } }), stalled);
        scripted (object ({ { "stall_body_ms", 5000 } }), stalled);
        scripted (object ({ { "drop", "mid_body" } }), get (kCredits, marker));
        scripted (object ({ { "sig", "twice" } }), post (kFeedback, feedbackBody (5), marker));
        scripted (object ({ { "sig", "first" } }), post (kFeedback, feedbackBody (5), marker));
        auto small = get (kCredits, marker);
        // Reaches the path for replies that are too large, with the token still in the request.
        small.maxBytes = 16;
        send (small);
        CQ7Net::request (get (kCredits, marker), [] { return true; });

        // The marker is unknown to the stand-in: a proven revocation.
        const auto revoked = send (get (kCredits, marker));
        // Outcome 0 with status 401: the reply was genuine and its fingerprint matched the marker.
        EXPECT_EQ (revoked.outcome, 0);
        EXPECT_TRUE (revoked.revoked);
        EXPECT_EQ (revoked.httpStatus, 401);
    }
    // The output is restored before the check, so a failure message reaches the real one.
    const auto text = captured.finish();
    EXPECT_EQ (text.find (marker.toStdString()), std::string::npos) << text;
}
