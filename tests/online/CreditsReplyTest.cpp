// A credits reply read into its result, and the result carried into the session and its file.

#include "online/CQ7AccountClient.h"
#include "online/CQ7AccountFlow.h"
#include "online/support/AcceptedReply.h"
#include "support/ClockPin.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace
{
using CQ7AccountClient::CreditsStatusResult;

using CQ7Test::accepted;

// Pinned time in milliseconds. It differs from the 1234 seeded into lastCheckMs, so a stamped
// check can be told from an untouched one.
constexpr std::int64_t kNow = 1900000000000;
// Differs from the seeded old-top-up link only in its path, so a test can tell a link that was
// taken from one that was kept.
const juce::String kTrustedTopUp ("https://cq7-service.test/top-up");

// A signed-in session with known values in every field the apply may write, in a HOME of its own.
struct SignedIn
{
    // Member order matters: the session is declared last, so it is built after HOME and the clock
    // are in place and destroyed before either is released.
    CQ7Test::TempHome home;
    CQ7Test::WallClockPin clock { kNow };
    CQ7AccountSession session;

    // The seeds differ from what okResult carries, for example balance 7 against 40 and generate
    // cost 9 against 6. A kept value therefore can't be mistaken for an applied one. Keep them
    // apart when changing either side.
    SignedIn()
    {
        session.token = "current";
        session.email = "me@cq7-service.test";
        session.periodEnd = "old-end";
        session.topUpUrl = "https://cq7-service.test/old-top-up";
        session.creditBalance.store (7);
        session.subActive.store (false);
        session.generateCost.store (9);
        session.refineCost.store (4);
        session.lastCheckMs.store (1234);
        session.checkStamped.store (false);
        session.weeklyUsedPct.store (33.0);
        session.weeklyResetsAtMs.store (99);
        session.plan.store (1);
    }

    // Builds an acceptable reply and leaves its usage part at the defaults, which mean unknown.
    // Applying it unchanged therefore keeps the seeded plan 1, usage 33.0 and reset time 99, and a
    // test that wants usage must set it.
    static CreditsStatusResult okResult()
    {
        CreditsStatusResult r;
        r.ok = true;
        r.balance = 40;
        r.hasSubscription = true;
        r.subscriptionPeriodEnd = "2030-02-01T00:00:00Z";
        r.generateCost = 6;
        r.refineCost = 3;
        r.topUpUrl = kTrustedTopUp;
        return r;
    }

    // Compares against the constructor's seeds, repeated here as literals, so a changed seed must
    // be changed in both places. The name goes into the trace because one test calls this after
    // several different replies.
    void expectUntouched (const char* name)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (session.token, "current");
        EXPECT_EQ (session.periodEnd, "old-end");
        EXPECT_EQ (session.topUpUrl, "https://cq7-service.test/old-top-up");
        EXPECT_EQ (session.creditBalance.load(), 7);
        EXPECT_FALSE (session.subActive.load());
        EXPECT_EQ (session.generateCost.load(), 9);
        EXPECT_EQ (session.refineCost.load(), 4);
        EXPECT_EQ (session.lastCheckMs.load(), 1234);
        EXPECT_FALSE (session.checkStamped.load());
        EXPECT_EQ (session.weeklyUsedPct.load(), 33.0);
        EXPECT_EQ (session.weeklyResetsAtMs.load(), 99);
        EXPECT_EQ (session.plan.load(), 1);
    }

    // Asks the session class for the path instead of building it, so the tests look at the same
    // file that save writes. The lock name is a required output that is not used here.
    static juce::File accountFile()
    {
        juce::File file;
        juce::String lockName;
        CQ7AccountSession::resolveSettingsFile (file, lockName);
        return file;
    }
};

// A fresh session's restore of the account file.
bool restoreFromFile (CQ7AccountSession& into)
{
    // parse gives null when the file is missing or is not valid XML, so the pointer is tested
    // before it is dereferenced and the restore then simply reports false.
    const auto root = juce::XmlDocument::parse (SignedIn::accountFile());
    return root != nullptr && into.restoreFrom (*root);
}
} // namespace

TEST (CreditsReply, RepliesBecomeResults)
{
    {
        SCOPED_TRACE ("revoked: every key is still read");
        // The second argument of accepted makes this reply a revocation. It wins over the body's
        // status "ok", so ok is false and the error is invalid_token although the body has no
        // detail, while the other values are still read.
        const auto r = CQ7AccountClient::readCreditsStatus (accepted (
            R"({"status":"ok","balance":12,"has_subscription":true,"subscription_period_end":"e","generate_cost":7,)"
            R"("refine_cost":3,"top_up_url":"https://cq7-service.test/t","user_email":"u@x.test","plan":"free"})",
            true));
        EXPECT_FALSE (r.ok);
        EXPECT_TRUE (r.revoked);
        EXPECT_FALSE (r.unreachable);
        EXPECT_EQ (r.error, "invalid_token");
        EXPECT_EQ (r.balance, 12);
        EXPECT_TRUE (r.hasSubscription);
        EXPECT_EQ (r.subscriptionPeriodEnd, "e");
        EXPECT_EQ (r.generateCost, 7);
        EXPECT_EQ (r.refineCost, 3);
        EXPECT_EQ (r.topUpUrl, "https://cq7-service.test/t");
        EXPECT_EQ (r.userEmail, "u@x.test");
        // The plan arrives as text and is stored as a number: "free" becomes 1, which keeps it
        // apart from 0, the value for a missing plan.
        EXPECT_EQ (r.usage.plan, 1);
    }

    struct Case
    {
        const char* json;
        bool ok;
        const char* error;
    };
    // A missing detail falls back to credits_failed, but a detail that is present and empty or
    // null gives an empty error. The status must match "ok" exactly, so "Ok" or no status is a
    // refusal, and a detail beside "ok" is dropped.
    const Case refusals[] = {
        { R"({"status":"error","detail":"Account locked"})", false, "Account locked" },
        { R"({"status":"error"})", false, "credits_failed" },
        { R"({"status":"error","detail":""})", false, "" },
        { R"({"status":"error","detail":null})", false, "" },
        { R"({"balance":3})", false, "credits_failed" },
        { R"({"status":"Ok"})", false, "credits_failed" },
        { R"({"status":"ok","detail":"ignored"})", true, "" },
    };
    for (const auto& c : refusals)
    {
        const auto r = CQ7AccountClient::readCreditsStatus (accepted (c.json));
        EXPECT_EQ (r.ok, c.ok) << c.json;
        EXPECT_EQ (r.error, c.error) << c.json;
        // A refusal must not look like a revocation, because a revocation of the current token
        // signs the session out.
        EXPECT_FALSE (r.revoked) << c.json;
    }

    {
        SCOPED_TRACE ("missing keys");
        // A missing balance, bonus or usage reads as -1 and a missing plan as 0, which all mean
        // unknown. The costs instead get working defaults, 5 and 2.
        const auto r = CQ7AccountClient::readCreditsStatus (accepted (R"({"status":"ok"})"));
        EXPECT_EQ (r.balance, -1);
        EXPECT_EQ (r.generateCost, 5);
        EXPECT_EQ (r.refineCost, 2);
        EXPECT_FALSE (r.hasSubscription);
        EXPECT_TRUE (r.subscriptionPeriodEnd.isEmpty());
        EXPECT_TRUE (r.topUpUrl.isEmpty());
        EXPECT_EQ (r.usage.plan, 0);
        EXPECT_EQ (r.usage.bonusBalance, -1);
        EXPECT_EQ (r.usage.weeklyUsedPct, -1.0);
    }

    struct Number
    {
        // Raw JSON text that goes into the body as it stands, so the quoted 25 arrives as a JSON
        // string and null as a JSON null.
        const char* value;
        int expected;
    };
    // Numbers outside the int range are clamped, not cut to 32 bits: 4294967336 is 2^32 + 40 and
    // would otherwise pass for a balance of 40. Fractions are cut off, so 12.9 gives 12. A null
    // reads as 0, unlike a missing balance, which reads as -1.
    const Number balances[] = {
        { "4294967336", 2147483647 },
        { "-4294967336", -2147483647 - 1 },
        { "12.9", 12 },
        { "\"25\"", 25 },
        { "null", 0 },
        { "true", 1 },
        { "-3", -3 },
    };
    for (const auto& b : balances)
    {
        // The same text is used for the balance and a cost, so both are held to one conversion
        // rule.
        const auto r = CQ7AccountClient::readCreditsStatus (accepted (
            juce::String (R"({"status":"ok","balance":)") + b.value + R"(,"generate_cost":)" + b.value + "}"));
        EXPECT_EQ (r.balance, b.expected) << b.value;
        EXPECT_EQ (r.generateCost, b.expected) << b.value;
    }

    // An undecidable reply counts as unreachable even with HTTP status 200. Its own reason,
    // too_large, is not passed on, and the costs stay at their defaults.
    const auto failed = CQ7AccountClient::readCreditsStatus (CQ7Net::undecidable ("too_large", 200));
    EXPECT_TRUE (failed.unreachable);
    EXPECT_FALSE (failed.ok);
    EXPECT_FALSE (failed.revoked);
    EXPECT_EQ (failed.error, "network_unreachable");
    EXPECT_EQ (failed.generateCost, 5);
}

TEST (CreditsReply, AnAcceptedReplyTakesItsValuesByTheRules)
{
    struct Case
    {
        const char* name;
        // Makes the row's one deviation from okResult. The numbers after it are the session values
        // expected once the result is applied.
        std::function<void (CreditsStatusResult&)> change;
        int balance, generateCost, refineCost, plan;
        double used;
        std::int64_t resets;
        // The link at elsewhere.example and the empty link both leave the seeded one in place,
        // while the rest of the reply is still applied.
        juce::String topUp;
    };
    // A bonus balance of 0 or more wins over the plain balance, so 55 is stored and not 40. If
    // both are negative, the seeded 7 stays.
    const Case cases[] = {
        { "balance 40 and bonus 55", [] (auto& r) { r.usage.bonusBalance = 55; }, 55, 6, 3, 1, 33.0, 99,
          kTrustedTopUp },
        { "balance 40 alone", [] (auto&) {}, 40, 6, 3, 1, 33.0, 99, kTrustedTopUp },
        { "negative balance, bonus 0",
          [] (auto& r)
          {
              // Zero is a real bonus balance, so it must replace the seeded 7 and not be treated
              // as unknown.
              r.balance = -5;
              r.usage.bonusBalance = 0;
          },
          0, 6, 3, 1, 33.0, 99, kTrustedTopUp },
        { "negative balance", [] (auto& r) { r.balance = -5; }, 7, 6, 3, 1, 33.0, 99, kTrustedTopUp },
        { "costs 0 and -1",
          [] (auto& r)
          {
              // A cost is taken only when it is above zero, so 0 and -1 leave the seeded 9 and 4.
              // This is stricter than the balance, where 0 counts.
              r.generateCost = 0;
              r.refineCost = -1;
          },
          40, 9, 4, 1, 33.0, 99, kTrustedTopUp },
        { "foreign top-up link", [] (auto& r) { r.topUpUrl = "https://elsewhere.example/top-up"; }, 40, 6, 3, 1, 33.0,
          99, "https://cq7-service.test/old-top-up" },
        { "no top-up link", [] (auto& r) { r.topUpUrl = {}; }, 40, 6, 3, 1, 33.0, 99,
          "https://cq7-service.test/old-top-up" },
        { "known plan, unknown usage", [] (auto& r) { r.usage.plan = 3; }, 40, 6, 3, 3, -1.0, -1, kTrustedTopUp },
        { "usage without plan",
          [] (auto& r)
          {
              // Plan and usage are written together once one of them is known, so no old value is
              // mixed with a new one. Here the unknown plan overwrites 1 with 0, and in the row
              // before, plan 3 resets the usage and its reset time to -1.
              r.usage.weeklyUsedPct = 80.0;
              r.usage.weeklyResetsAtMs = 5000;
          },
          40, 6, 3, 0, 80.0, 5000, kTrustedTopUp },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new session for each row, because values applied by an earlier row would otherwise
        // pass for kept seeds.
        SignedIn fresh;
        auto result = SignedIn::okResult();
        c.change (result);
        CQ7AccountFlow::applyCreditsReply (fresh.session, "current", result);
        auto& s = fresh.session;
        EXPECT_EQ (s.creditBalance.load(), c.balance);
        EXPECT_EQ (s.generateCost.load(), c.generateCost);
        EXPECT_EQ (s.refineCost.load(), c.refineCost);
        EXPECT_EQ (s.plan.load(), c.plan);
        EXPECT_EQ (s.weeklyUsedPct.load(), c.used);
        EXPECT_EQ (s.weeklyResetsAtMs.load(), c.resets);
        EXPECT_EQ (s.topUpUrl, c.topUp);
        // From here on the expectations are the same for all rows: a value that is turned down
        // does not stop the subscription, period end and check time from being taken.
        EXPECT_TRUE (s.subActive.load());
        EXPECT_EQ (s.periodEnd, "2030-02-01T00:00:00Z");
        EXPECT_EQ (s.lastCheckMs.load(), kNow);
        EXPECT_TRUE (s.checkStamped.load());
        EXPECT_EQ (s.token, "current");
        EXPECT_EQ (s.email, "me@cq7-service.test");
    }
}

TEST (CreditsReply, WhatChangesNothingAndWhatSignsOut)
{
    // One session runs through the whole test, so the order counts: the replies that must change
    // nothing come first and the sign-out comes last.
    SignedIn signedIn;
    auto& session = signedIn.session;
    const auto expectUntouched = [&] (const char* name) { signedIn.expectUntouched (name); };
    const auto accountFile = [] { return SignedIn::accountFile(); };
    {
        auto r = SignedIn::okResult();
        // The token given here is the one the request was sent with. It no longer matches the
        // session's, so a late answer must not overwrite the newer sign-in.
        CQ7AccountFlow::applyCreditsReply (session, "replaced", r);
        expectUntouched ("an ok reply for a replaced token");
    }
    {
        CreditsStatusResult r;
        r.unreachable = true;
        r.error = "network_unreachable";
        CQ7AccountFlow::applyCreditsReply (session, "current", r);
        expectUntouched ("a failed reply");
    }
    {
        // The result keeps its full set of acceptable values, so only the ok flag can be what
        // holds them back.
        auto r = SignedIn::okResult();
        r.ok = false;
        r.error = "credits_failed";
        CQ7AccountFlow::applyCreditsReply (session, "current", r);
        expectUntouched ("a refusal");
    }

    // The file has to exist before the revocations, or its survival and its later removal would
    // prove nothing.
    ASSERT_TRUE (session.save());
    ASSERT_TRUE (accountFile().existsAsFile());
    CreditsStatusResult revoked;
    revoked.revoked = true;
    // A balance that would show if a revocation were applied like a normal reply. After the
    // sign-out the session must hold -1, not 99.
    revoked.balance = 99;
    revoked.error = "invalid_token";
    CQ7AccountFlow::applyCreditsReply (session, "older", revoked);
    expectUntouched ("a revocation of an older token");
    CQ7AccountFlow::applyCreditsReply (session, "", revoked);
    expectUntouched ("a revocation of no token");
    EXPECT_TRUE (accountFile().existsAsFile());

    // Only the revocation of the token in use signs out: it clears the session and also deletes
    // its file, so a restart can't bring the token back.
    CQ7AccountFlow::applyCreditsReply (session, "current", revoked);
    EXPECT_TRUE (session.token.isEmpty());
    EXPECT_TRUE (session.email.isEmpty());
    EXPECT_EQ (session.creditBalance.load(), -1);
    EXPECT_FALSE (session.checkStamped.load());
    EXPECT_FALSE (accountFile().exists());
}

TEST (CreditsReply, OneSaveCarriesEveryStoredValueToTheFile)
{
    SignedIn signedIn;
    auto& session = signedIn.session;
    auto r = SignedIn::okResult();
    r.usage.bonusBalance = 55;
    r.usage.plan = 2;
    r.usage.weeklyUsedPct = 80.0;
    // The counter is static and shared by all sessions in the process, so the test compares with
    // this reading and not with a fixed number.
    const int saves = CQ7AccountSession::savesForTests.load();
    CQ7AccountFlow::applyCreditsReply (session, "current", r);
    // One apply changes many fields but must write the file once, after all of them are set.
    EXPECT_EQ (CQ7AccountSession::savesForTests.load(), saves + 1);

    // A session that has had nothing applied to it, so the values below can only come from the
    // file.
    CQ7AccountSession restored;
    ASSERT_TRUE (restoreFromFile (restored));
    EXPECT_EQ (restored.token, "current");
    EXPECT_EQ (restored.email, "me@cq7-service.test");
    EXPECT_EQ (restored.creditBalance.load(), 55);
    EXPECT_TRUE (restored.subActive.load());
    EXPECT_EQ (restored.periodEnd, "2030-02-01T00:00:00Z");
    EXPECT_EQ (restored.generateCost.load(), 6);
    EXPECT_EQ (restored.refineCost.load(), 3);
    EXPECT_EQ (restored.topUpUrl, kTrustedTopUp);

    // Nothing is saved for a reply that changes nothing, nor for a session without a token.
    CQ7AccountFlow::applyCreditsReply (session, "replaced", r);
    // Both tokens are now empty and therefore equal, so a mismatch is not what prevents the save.
    // The empty token itself must do it.
    session.token = {};
    CQ7AccountFlow::applyCreditsReply (session, "", r);
    EXPECT_EQ (CQ7AccountSession::savesForTests.load(), saves + 1);
}
