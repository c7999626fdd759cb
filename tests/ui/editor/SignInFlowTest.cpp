// The account dialog's browser sign-in and sign-out against the stand-in, the dialog on its own: the
// poll timer is ticked by hand, results are delivered by pumping once their calls have finished.

#include "AccountDialogFixture.h"

#include "platform/CQ7FileOps.h"
#include "support/JsonBuild.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
using CQ7Test::list;
using CQ7Test::object;
using Dialog = AccountLoginDialog;

const juce::String kStart ("/v1/cq7/login/start");
const juce::String kPoll ("/v1/cq7/login/poll");
const juce::String kCredits ("/v1/cq7/credits/status");
const juce::String kLogout ("/v1/cq7/logout");

juce::var drop()
{
    return object ({ { "drop", "before_headers" } });
}

juce::var body (const juce::var& reply)
{
    return object ({ { "body", reply } });
}

class SignInFlow : public CQ7Test::AccountDialogFixture
{
protected:
    // Starts an attempt and delivers its start result.
    void start()
    {
        ASSERT_TRUE (andDeliver ([this] { dialog->startLoginFlow(); }));
    }

    // One tick of the poll timer, delivering the calls it leads to.
    void tick (int calls = 1)
    {
        // calls is the number of finished requests to wait for: one for a pending or failed poll,
        // two when the poll returns a token and the credits check follows.
        ASSERT_TRUE (andDeliver ([this] { dialog->timerCallback(); }, calls));
    }

    // Replies are used up in order, one per request to the path, and further calls add to those
    // still waiting.
    void script (const juce::String& path, std::initializer_list<juce::var> replies)
    {
        standIn->script (path, list (replies));
    }
};

class SignOut : public CQ7Test::AccountDialogFixture
{
protected:
    void SetUp() override
    {
        AccountDialogFixture::SetUp();
        session.token = standIn->issueToken();
        session.email = "player@cq7-service.test";
        // The session is saved before the dialog opens, so there is a real account file for
        // sign-out to remove.
        ASSERT_TRUE (session.save());
        open();
    }

    void TearDown() override
    {
        // The faults are global, so they are cleared before the base class cleans up and before
        // another test touches files.
        CQ7FileOps::clearFaultsForTests();
        AccountDialogFixture::TearDown();
    }
};
} // namespace

TEST_F (SignInFlow, HappyPath)
{
    auto& d = open();
    // The counter is shared by all calls in the process, so waits are expressed as so many jobs
    // past this value.
    const int base = CQ7Pinned::finishedJobsForTests.load();
    d.startLoginFlow();
    EXPECT_EQ (status(), "Opening browser...");
    EXPECT_FALSE (d.primaryButton.isEnabled());
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));

    const auto code = d.codeLabel.getText();
    ASSERT_TRUE (code.isNotEmpty());
    EXPECT_EQ (d.getCard().getHeight(), 250);
    EXPECT_EQ (status(), "Browser opened. Confirm the same code appears on the page,\n"
                         "then press the sign-in button there.");
    EXPECT_EQ (statusColour(), Dialog::kGrey);
    EXPECT_EQ (browser.urls(), juce::StringArray ("https://cq7-service.test/login?code=" + code));
    EXPECT_TRUE (d.isTimerRunning());

    tick(); // pending
    EXPECT_EQ (signedIns, 0);
    ASSERT_TRUE (standIn->approve (d.getLoginState()));
    // Holds back the credits reply for 300 ms. Without the delay the verifying state could be over
    // before the checks below see it.
    script (kCredits, { object ({ { "delay_ms", 300 } }) });
    tick();
    EXPECT_EQ (status(), "Verifying sign-in...");
    EXPECT_FALSE (d.isTimerRunning());
    // Polling ends as soon as a token arrives: the timer is stopped and the login state dropped
    // before the token has been verified.
    EXPECT_TRUE (d.getLoginState().isEmpty());
    // Four jobs since base: the start, the pending poll, the approved poll and the credits check.
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 4));

    EXPECT_EQ (signedIns, 1);
    EXPECT_TRUE (d.isSignedInShown());
    EXPECT_TRUE (session.token.isNotEmpty());
    EXPECT_EQ (session.email, "player@cq7-service.test");
    EXPECT_EQ (session.creditBalance.load(), 55);
    EXPECT_DOUBLE_EQ (session.weeklyUsedPct.load(), 12.5);
    EXPECT_EQ (d.titleLabel.getText(), "player@cq7-service.test");
    // Reads the account back from disk, which shows that the sign-in was saved and not just held
    // in memory.
    const auto again = restored();
    EXPECT_EQ (again->token, session.token);
    EXPECT_EQ (again->email, session.email);
    EXPECT_EQ (requestsTo (kPoll), 2);
}

TEST_F (SignInFlow, StartResults)
{
    struct Case
    {
        juce::var reply;
        juce::String status;
        juce::uint32 colour;
        int cardHeight;
        bool polling;
    };
    // The first reply is well formed, but its login_url is on another host, so the attempt ends
    // without opening the browser. The second has no user_code: polling starts, but the card stays
    // at 210 instead of the 250 px used with a code, and the text does not mention one.
    const Case cases[] = {
        { body (object ({ { "status", "ok" },
                          { "state", "s1" },
                          { "login_url", "https://evil.test/login" },
                          { "user_code", "AB12" } })),
          "Could not contact server: untrusted_login_url", Dialog::kRed, 210, false },
        { body (object ({ { "status", "ok" }, { "state", "s2" }, { "login_url", "https://cq7-service.test/l" } })),
          "Browser opened. Sign in and return to the plugin.", Dialog::kGrey, 210, true },
        { object ({ { "status", 503 }, { "body", object ({ { "status", "error" }, { "detail", "maintenance" } }) } }),
          "Could not contact server: maintenance", Dialog::kRed, 210, false },
        { drop(), "Could not contact server: network_unreachable", Dialog::kRed, 210, false },
    };
    for (const auto& c : cases)
    {
        auto& d = open();
        // The browser log runs on through all cases, so each case counts what it added itself.
        const int opened = browser.urls().size();
        script (kStart, { c.reply });
        start();
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (statusColour(), c.colour);
        EXPECT_EQ (d.getCard().getHeight(), c.cardHeight);
        EXPECT_EQ (d.isTimerRunning(), c.polling);
        EXPECT_EQ (d.primaryButton.isEnabled(), ! c.polling);
        EXPECT_EQ (d.secondaryButton.isVisible(), ! c.polling);
        EXPECT_EQ (browser.urls().size() - opened, c.polling ? 1 : 0) << c.status;
    }
    EXPECT_FALSE (browser.urls().contains ("https://evil.test/login"));
}

TEST_F (SignInFlow, PollResults)
{
    // Four unreachable, a pending one, four more: polling goes on.
    auto& d = open();
    start();
    for (int i = 0; i < 4; ++i)
        script (kPoll, { drop() });
    // An answer from the server, even a pending one, starts the count of failures again. Eight of
    // these nine polls fail, but no more than four in a row.
    script (kPoll, { body (object ({ { "status", "pending" } })) });
    for (int i = 0; i < 4; ++i)
        script (kPoll, { drop() });
    for (int i = 0; i < 9; ++i)
        tick();
    EXPECT_TRUE (d.isTimerRunning());
    EXPECT_TRUE (d.primaryButton.isEnabled() == false);
    EXPECT_EQ (statusColour(), Dialog::kGrey);

    // The fifth in a row ends the attempt.
    script (kPoll, { drop() });
    tick();
    EXPECT_EQ (status(), "Could not contact server: network_unreachable");
    EXPECT_EQ (statusColour(), Dialog::kRed);
    EXPECT_FALSE (d.isTimerRunning());
    EXPECT_TRUE (d.codeLabel.getText().isEmpty());
    EXPECT_TRUE (d.secondaryButton.isVisible());

    struct Case
    {
        juce::var reply;
        juce::String status;
    };
    const Case cases[] = {
        { body (object ({ { "status", "ok" }, { "token", "" }, { "user_email", "a@b.test" } })),
          "Sign-in failed: empty_token" },
        { juce::var(), "Sign-in failed: sign-in not found or expired" }, // the stand-in's own answer
        { body (object ({ { "status", "weird" } })), "Sign-in failed: poll_failed" },
    };
    for (const auto& c : cases)
    {
        if (c.reply.isVoid())
            script (kStart, { body (object ({ { "status", "ok" },
                                              { "state", "unknown-state" },
                                              { "login_url", "https://cq7-service.test/l" },
                                              { "user_code", "X" } })) });
        start();
        if (! c.reply.isVoid())
            script (kPoll, { c.reply });
        tick();
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (statusColour(), Dialog::kRed);
        EXPECT_TRUE (session.token.isEmpty());
    }
}

TEST_F (SignInFlow, ATickWithAPollInFlightCountsAndTheTimeOutLetsItFinish)
{
    auto& d = open();
    start();
    ASSERT_TRUE (standIn->approve (d.getLoginState()));
    script (kPoll, { object ({ { "delay_ms", 1500 } }) });
    const int base = CQ7Pinned::finishedJobsForTests.load();
    d.timerCallback(); // the poll goes out and stays on its way
    EXPECT_TRUE (d.isPollInFlight());
    ASSERT_TRUE (CQ7Test::pumpUntil ([this] { return requestsTo (kPoll) == 1; }));
    d.timerCallback();
    CQ7Test::pumpFor (200);
    EXPECT_EQ (requestsTo (kPoll), 1);
    // Two ticks make 4 seconds, so a tick counts as 2 seconds even when it sends no poll.
    EXPECT_EQ (d.getElapsedSeconds(), 4);

    // Two ticks are done and this adds 297, which makes 299 ticks or 598 seconds. The next one
    // reaches 600 and times out.
    for (int i = 2; i < 299; ++i)
        d.timerCallback();
    EXPECT_NE (status(), "Sign-in timed out. Please retry.");
    d.timerCallback(); // the 300th
    EXPECT_EQ (status(), "Sign-in timed out. Please retry.");
    EXPECT_EQ (statusColour(), Dialog::kRed);
    EXPECT_FALSE (d.isTimerRunning());
    EXPECT_TRUE (d.primaryButton.isEnabled());
    EXPECT_TRUE (d.secondaryButton.isVisible());

    // The approval still on its way completes the sign-in.
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 2));
    EXPECT_EQ (signedIns, 1) << status();
    EXPECT_TRUE (d.isSignedInShown());
    EXPECT_TRUE (session.token.isNotEmpty());
}

TEST_F (SignInFlow, LateResultsOfAnEarlierAttemptOrAClosedDialogChangeNothing)
{
    auto& d = open();
    start();
    ASSERT_TRUE (standIn->approve (d.getLoginState()));
    script (kPoll, { object ({ { "delay_ms", 800 } }) });
    const int base = CQ7Pinned::finishedJobsForTests.load();
    d.timerCallback();
    d.secondaryButton.setVisible (true);
    d.startLoginFlow(); // Retry
    // One job is the old poll, the other the new attempt's start. Waiting for both makes sure the
    // late approval has really come in before the checks.
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 2));
    EXPECT_EQ (signedIns, 0);
    // The late token is dropped before verification, so it does not even cost a credits request.
    EXPECT_EQ (requestsTo (kCredits), 0);
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_FALSE (d.getLoginState().isEmpty()); // the new attempt polls on

    // Gone: nothing at all.
    ASSERT_TRUE (standIn->approve (d.getLoginState()));
    script (kPoll, { object ({ { "delay_ms", 500 } }) });
    const int later = CQ7Pinned::finishedJobsForTests.load();
    d.timerCallback();
    // Destroys the dialog with its poll still out. The call finishes without it, and its result
    // must not reach the session or the file.
    dialog.reset();
    ASSERT_TRUE (CQ7Test::waitForJobs (later, 1));
    EXPECT_EQ (requestsTo (kCredits), 0);
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_FALSE (accountFile().exists());
}

TEST_F (SignInFlow, VerificationFailuresStoreNothing)
{
    struct Case
    {
        juce::var credits;
        juce::String status;
    };
    const Case cases[] = {
        { drop(), "Could not verify the sign-in with the server. Please retry." },
        { juce::var(), "Sign-in failed: invalid_token" }, // a token the stand-in never issued
        { object ({ { "status", 500 }, { "body", object ({ { "status", "error" }, { "detail", "busy" } }) } }),
          "Sign-in failed: busy" },
    };
    for (const auto& c : cases)
    {
        auto& d = open();
        start();
        if (c.credits.isVoid())
            script (kPoll,
                    { body (object ({ { "status", "ok" }, { "token", "never-issued" }, { "user_email", "e" } })) });
        else
        {
            ASSERT_TRUE (standIn->approve (d.getLoginState()));
            script (kCredits, { c.credits });
        }
        tick (2);
        EXPECT_EQ (status(), c.status);
        EXPECT_EQ (statusColour(), Dialog::kRed);
        EXPECT_TRUE (session.token.isEmpty());
        EXPECT_FALSE (accountFile().exists());
        EXPECT_FALSE (d.isSignedInShown());
    }
    // Checked after the loop, so it covers all three cases together.
    EXPECT_EQ (signedIns, 0);
}

TEST_F (SignInFlow, AFailedSaveRestoresTheEarlierSignIn)
{
    session.token = "earlier-token";
    session.email = "earlier@cq7-service.test";
    auto& d = open();
    // The session already holds a token, so the sign-in form is built explicitly before the
    // attempt starts.
    d.buildSignInMode();
    start();
    ASSERT_TRUE (standIn->approve (d.getLoginState()));
    // Set only after the start has gone through, so that what fails is the save following a
    // successful verification.
    CQ7FileOps::failForTests (CQ7FileOps::Fault::write, EIO, 100);
    tick (2);
    CQ7FileOps::clearFaultsForTests();
    EXPECT_EQ (status(), "Could not save the sign-in on this PC. Check that the MIRQ AUDIO settings folder is "
                         "writable, then retry.");
    // The new token must not stay in memory when it could not be saved; the session goes back to
    // what it held before the attempt.
    EXPECT_EQ (session.token, "earlier-token");
    EXPECT_EQ (session.email, "earlier@cq7-service.test");
    EXPECT_EQ (signedIns, 0);
}

TEST_F (SignInFlow, AVerificationWithoutEmailStoresThePollsEmail)
{
    auto& d = open();
    start();
    const auto token = standIn->issueToken();
    script (kPoll, { body (object ({ { "status", "ok" }, { "token", token }, { "user_email", "poll@cq7.test" } })) });
    // The account now has a blank email, so the credits check brings none. The address from the
    // poll must be kept rather than overwritten with the blank, both in memory and in the file.
    standIn->setAccount (object ({ { "user_email", "" } }));
    tick (2);
    EXPECT_EQ (session.token, token);
    EXPECT_EQ (session.email, "poll@cq7.test");
    EXPECT_EQ (restored()->email, "poll@cq7.test");
}

TEST_F (SignOut, ConfirmedSignsOutThenCloses)
{
    ASSERT_TRUE (andDeliver ([this] { dialog->startSignOut(); }));
    // The order matters: the owner hears of the sign-out first and is then asked to close, which
    // destroys the dialog.
    EXPECT_EQ (calls, juce::StringArray ("signedOut", "close"));
    EXPECT_EQ (dialog, nullptr);
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_FALSE (accountFile().exists());
}

TEST_F (SignOut, UnconfirmedSignsOutLocallyWithAGreyNotice)
{
    // The logout request gets no answer. The local sign-out goes ahead all the same, and the
    // dialog stays open to show the notice.
    standIn->script (kLogout, list ({ drop() }));
    ASSERT_TRUE (andDeliver ([this] { dialog->startSignOut(); }));
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->isSignedInShown());
    EXPECT_EQ (status(), "Signed out on this PC. The server did not confirm it - to remove this device from your "
                         "account, open the Devices page on your MIRQ AUDIO dashboard.");
    EXPECT_EQ (statusColour(), Dialog::kGrey);
    EXPECT_EQ (changes, 1);
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_FALSE (accountFile().exists());
}

TEST_F (SignOut, AFileThatCannotBeRemovedGivesTheRedText)
{
    // Both removing and writing fail, so the saved sign-in can be neither deleted nor overwritten.
    CQ7FileOps::failForTests (CQ7FileOps::Fault::remove, EACCES, 100);
    CQ7FileOps::failForTests (CQ7FileOps::Fault::write, EIO, 100);
    ASSERT_TRUE (andDeliver ([this] { dialog->startSignOut(); }));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (status(), "Could not remove the saved sign-in from this PC. Close other programs that may be using it "
                         "and try again.");
    EXPECT_EQ (statusColour(), Dialog::kRed);
    EXPECT_EQ (changes, 1);
    // The change is reported but not a completed sign-out, since the file is still there. The
    // token in memory is cleared regardless.
    EXPECT_EQ (signedOuts, 0);
    EXPECT_TRUE (session.token.isEmpty());
}

TEST_F (SignOut, CompletesAfterTheDialogClosedButKeepsANewerSignIn)
{
    standIn->script (kLogout, list ({ object ({ { "delay_ms", 400 } }) }));
    ASSERT_TRUE (andDeliver (
        [this]
        {
            dialog->startSignOut();
            // The dialog goes while the logout call is still on its way, so clearing the session
            // and removing the file must not depend on it.
            dialog.reset();
        }));
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_FALSE (accountFile().exists());

    session.token = standIn->issueToken();
    ASSERT_TRUE (session.save());
    open();
    standIn->script (kLogout, list ({ object ({ { "delay_ms", 400 } }) }));
    ASSERT_TRUE (andDeliver (
        [this]
        {
            dialog->startSignOut();
            dialog.reset();
            // Stands in for another sign-in made during the call. The token no longer matches the
            // one being signed out, so the late completion leaves both session and file alone.
            session.token = "signed-in-meanwhile";
        }));
    EXPECT_EQ (session.token, "signed-in-meanwhile");
    EXPECT_TRUE (accountFile().exists());
}
