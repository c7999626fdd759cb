// The account status refresh and its daily re-check against the stand-in: when a check is due,
// what each result does before its completion runs, destruction during a refresh (here or on
// another thread), the start-up task's part, an audio thread that never notices, and the editor.

#include "processor/PluginProcessor.h"
#include "support/JsonBuild.h"

#include "online/CQ7AccountClient.h"
#include "online/CQ7AccountSession.h"
#include "online/support/CallInbox.h"
#include "online/support/StandInTest.h"
#include "support/AllocationCounting.h"
#include "support/ClockPin.h"
#include "support/EditorRig.h"
#include "support/FreshUserSettings.h"
#include "support/LockHolder.h"
#include "support/MessagePump.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace
{
using Processor = CaldrixAudioProcessor;

// The wall clock is pinned to this millisecond value, so a stamp can be compared for equality
// until a test advances the clock.
constexpr std::int64_t kNow = 1900000000000;
// One day in milliseconds: 24 * 60 * 60 * 1000.
constexpr std::int64_t kDay = 86400000;
const juce::String kCredits = "/v1/cq7/credits/status";

using CQ7Test::list;
using CQ7Test::object;

// Polls by sleeping and does not run the message loop, so on the message thread nothing posted can
// arrive while it waits. Use pumpUntil when the condition depends on a posted callback.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    // Asks once more after the time limit, so a condition that came true during the last sleep
    // still counts.
    return condition();
}

class AccountRecheck : public CQ7Test::StandInTest
{
protected:
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    CQ7Test::WallClockPin clock { kNow };
    std::unique_ptr<Processor> processor;

    void SetUp() override
    {
        StandInTest::SetUp();
        processor = started();
        // The tests tick by hand.
        processor->getAccountRecheckTicker().stopTimer();
    }

    void TearDown() override
    {
        processor.reset();
        CQ7Test::pumpMessages();
        StandInTest::TearDown();
    }

    // A processor whose start-up task has run.
    static std::unique_ptr<Processor> started()
    {
        auto p = std::make_unique<Processor>();
        // Read after construction and before pumping: the start-up task is posted to the message
        // loop, so it cannot have run yet and the counter must rise above this number.
        const int runs = Processor::startupTasksRunForTests.load();
        EXPECT_TRUE (CQ7Test::pumpUntil ([runs] { return Processor::startupTasksRunForTests.load() > runs; }));
        return p;
    }

    // Goes through processor, so it must not be called once a test has reset that pointer.
    CQ7AccountSession& session() { return processor->getAccountSession(); }

    int creditsRequests()
    {
        const auto log = standIn->requestLog();
        int n = 0;
        for (int i = 0; i < log.size(); ++i)
            n += log[i].getProperty ("path", {}).toString() == kCredits ? 1 : 0;
        return n;
    }

    // Calls the callback directly on this thread, so what it stamps is already visible when tick
    // returns; tickSent relies on that.
    void tick() { processor->getAccountRecheckTicker().timerCallback(); }

    // Ticks once; true when that tick sent a request (it stamps at once), whose result is then
    // waited for.
    bool tickSent()
    {
        const auto before = session().lastCheckMs.load();
        const bool wasStamped = session().checkStamped.load();
        // Taken before the tick, because a quick job could finish before a later read and the wait
        // would then look for one job too many.
        const int base = CQ7Pinned::finishedJobsForTests.load();
        tick();
        // Both parts of the stamp are compared, since either may be the only one to change. With
        // lastCheckMs already equal to the pinned clock, a new check shows only in checkStamped
        // going from false to true.
        const bool sent = session().lastCheckMs.load() != before || session().checkStamped.load() != wasStamped;
        if (sent)
        {
            EXPECT_TRUE (CQ7Test::waitForJobs (base, 1));
        }
        return sent;
    }

    static juce::File accountFile()
    {
        juce::File file;
        juce::String lockName;
        CQ7AccountSession::resolveSettingsFile (file, lockName);
        return file;
    }
};
} // namespace

TEST_F (AccountRecheck, ACheckIsDueUnstampedADayLateOrFromTheFuture)
{
    session().token = standIn->issueToken();
    // With the flag set, the time alone decides whether a check is due in the next cases.
    session().checkStamped.store (true);

    // 86399999 ms have passed, one short of a day, so no check is due.
    session().lastCheckMs.store (kNow - (kDay - 1));
    EXPECT_FALSE (tickSent());
    EXPECT_EQ (session().lastCheckMs.load(), kNow - (kDay - 1));

    // Exactly 86400000 ms have passed, which already counts as a day late.
    session().lastCheckMs.store (kNow - kDay);
    EXPECT_TRUE (tickSent());
    EXPECT_EQ (session().lastCheckMs.load(), kNow);
    EXPECT_EQ (session().creditBalance.load(), 55); // the result was applied
    clock.advance (1000);
    EXPECT_FALSE (tickSent());
    EXPECT_EQ (creditsRequests(), 1);

    // The clock now reads kNow + 1000, so this stamp lies 60000 ms in the future. A plain "has a
    // day passed" comparison would hold checks back until the clock caught up.
    session().lastCheckMs.store (kNow + 1000 + 60000); // the clock was set back
    EXPECT_TRUE (tickSent());
    EXPECT_EQ (session().lastCheckMs.load(), kNow + 1000);
    EXPECT_FALSE (tickSent());

    session().checkStamped.store (false); // never checked since the sign-in, whatever the time says
    EXPECT_TRUE (tickSent());
    EXPECT_TRUE (session().checkStamped.load());
    // One request each for the day-old, the future and the missing stamp; the ticks in between
    // added none.
    EXPECT_EQ (creditsRequests(), 3);

    // Signed out: neither the tick nor a refresh sends anything, and done never runs.
    session().token = {};
    session().checkStamped.store (false);
    EXPECT_FALSE (tickSent());
    bool done = false;
    processor->refreshAccountStatus ([&done] { done = true; });
    // A refresh without a token must not stamp either, or a later sign-in would look as if it had
    // just been checked.
    EXPECT_FALSE (session().checkStamped.load());
    CQ7Test::pumpFor (100);
    EXPECT_FALSE (done);
    EXPECT_EQ (creditsRequests(), 3);
}

TEST_F (AccountRecheck, DoneRunsAfterEachResultIsApplied)
{
    {
        SCOPED_TRACE ("a failed exchange: only the stamp");
        session().token = standIn->issueToken();
        // A balance that no reply in this block carries, so that seeing 7 in done shows the failed
        // exchange left it alone.
        session().creditBalance.store (7);
        standIn->script (kCredits, list ({ object ({ { "drop", "before_headers" } }) }));
        int balanceSeen = 0, calls = 0;
        processor->refreshAccountStatus (
            [&]
            {
                ++calls;
                balanceSeen = session().creditBalance.load();
            });
        // Checked before anything is pumped: the stamp is set while the request is being sent, not
        // when its result arrives, so a failure does not make the check due again at once.
        EXPECT_EQ (session().lastCheckMs.load(), kNow);
        EXPECT_TRUE (session().checkStamped.load());
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return calls > 0; }));
        EXPECT_EQ (balanceSeen, 7);
        // Keeps pumping after the first call, to catch a completion that runs twice.
        CQ7Test::pumpFor (50);
        EXPECT_EQ (calls, 1);
    }
    {
        SCOPED_TRACE ("a proven revocation: signed out and the file gone before done");
        session().token = "a-token-the-stand-in-never-issued";
        ASSERT_TRUE (session().save());
        // Without a file on disk first, its absence inside done would prove nothing.
        ASSERT_TRUE (accountFile().existsAsFile());
        bool signedOutInDone = false, fileGoneInDone = false;
        int calls = 0;
        processor->refreshAccountStatus (
            [&]
            {
                ++calls;
                signedOutInDone = session().token.isEmpty();
                fileGoneInDone = ! accountFile().exists();
            });
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return calls > 0; }));
        EXPECT_TRUE (signedOutInDone);
        EXPECT_TRUE (fileGoneInDone);
    }
    {
        SCOPED_TRACE ("two back to back");
        standIn->reset(); // the log counts these two alone
        session().token = standIn->issueToken();
        // The first reply is held for 400 ms, so the second may overtake it. The test therefore
        // fixes no order: it compares the balances as a set, and then requires the final balance
        // to be the one the last completion saw.
        standIn->script (
            kCredits,
            list ({ object ({ { "delay_ms", 400 }, { "body", object ({ { "status", "ok" }, { "balance", 11 } }) } }),
                    object ({ { "body", object ({ { "status", "ok" }, { "balance", 22 } }) } }) }));
        std::vector<int> seen;
        processor->refreshAccountStatus ([&] { seen.push_back (session().creditBalance.load()); });
        processor->refreshAccountStatus ([&] { seen.push_back (session().creditBalance.load()); });
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return seen.size() == 2; }));
        EXPECT_EQ (creditsRequests(), 2);
        EXPECT_EQ (std::set<int> (seen.begin(), seen.end()), (std::set<int> { 11, 22 }));
        EXPECT_EQ (session().creditBalance.load(), seen.back());
    }
}

TEST_F (AccountRecheck, AProcessorDestroyedDuringARefreshHearsNothing)
{
    session().token = standIn->issueToken();
    standIn->script (kCredits, list ({ object ({ { "delay_ms", 1500 } }) }));
    // Shared with the completion by value, so the flag stays alive however long that function is
    // kept, even past the end of the test.
    auto called = std::make_shared<std::atomic<bool>> (false);
    const int base = CQ7Pinned::finishedJobsForTests.load();
    processor->refreshAccountStatus ([called] { called->store (true); });
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return creditsRequests() == 1; }));
    processor.reset();
    // The job has to finish and the queue has to be pumped before the flag is checked; otherwise a
    // late completion would go unnoticed.
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    CQ7Test::pumpFor (50);
    EXPECT_FALSE (called->load());
}

TEST_F (AccountRecheck, ADestroyedProcessorLeavesNoCheckInTheNetwork)
{
    // The reply would take far longer than the destructor may; the cancel must cut the exchange.
    session().token = standIn->issueToken();
    standIn->script (kCredits, list ({ object ({ { "delay_ms", 8000 } }) }));
    auto called = std::make_shared<std::atomic<bool>> (false);
    // Fetched while the processor exists, because the network code is asked about this flag again
    // after the destructor has run.
    const auto cancelled = processor->getCancelFlag();
    processor->refreshAccountStatus ([called] { called->store (true); });
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return creditsRequests() == 1; }));
    // A wait of 0 ms only asks for the present state. False here shows that a call really is in
    // progress, which gives the true after the destructor its meaning.
    EXPECT_FALSE (CQ7AccountClient::waitForCalls (cancelled, 0));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - before;

    // Nothing of the check is left in the network code, and the destructor did not wait long.
    EXPECT_TRUE (CQ7AccountClient::waitForCalls (cancelled, 0));
    // The reply is held for 8000 ms, so only an exchange that was cut short lets the destructor
    // finish and leave no call behind.
    EXPECT_LT (tookMs, (double) CQ7Limits::kAccountCallStopWaitMs);
    CQ7Test::pumpFor (100);
    EXPECT_FALSE (called->load());
}

// The first done runs on this thread and holds it, while host destroys the processor. The order
// is: the second result gets queued, go is set, the destructor sets the cancel flag and waits,
// done sees the flag, ticks, sleeps and returns, and only then may the destructor finish.
TEST_F (AccountRecheck, ADestructorOnAnotherThreadWaitsForARunningDoneAndWhatComesLaterDoesNothing)
{
    session().token = standIn->issueToken();
    // The host thread resets processor while done is running, so done must not touch that
    // unique_ptr. The object behind the raw pointer stays valid until done returns, because the
    // destructor waits for it.
    auto* raw = processor.get();
    const auto cancelled = raw->getCancelFlag();

    std::atomic<bool> go { false };
    std::atomic<double> doneEndedMs { 0.0 }, destroyedMs { 0.0 };
    std::atomic<int> laterDone { 0 };
    bool tickDidNothing = false;

    std::thread host (
        [&]
        {
            // The limit lets the host thread go on even if done never sets go, so that join cannot
            // hang.
            waitUntil ([&] { return go.load(); }, 30000);
            processor.reset();
            destroyedMs.store (juce::Time::getMillisecondCounterHiRes());
        });

    const int base = CQ7Pinned::finishedJobsForTests.load();
    raw->refreshAccountStatus (
        [&]
        {
            // A second refresh whose result is posted before the host starts destroying.
            raw->refreshAccountStatus ([&] { laterDone.fetch_add (1); });
            // Two jobs are this refresh and the one just started. waitUntil does not pump, so the
            // second result stays queued behind the running done.
            EXPECT_TRUE (waitUntil ([&] { return CQ7Pinned::finishedJobsForTests.load() >= base + 2; }));

            go.store (true);
            EXPECT_TRUE (waitUntil ([&] { return cancelled->load(); }));

            // The destructor waits for this function; a tick that still arrives does nothing,
            // though a check is due.
            auto& s = raw->getAccountSession();
            s.checkStamped.store (false);
            raw->getAccountRecheckTicker().timerCallback();
            tickDidNothing = ! s.checkStamped.load();

            // Gives a destructor that did not wait the time to finish first, which would leave
            // destroyedMs below doneEndedMs.
            std::this_thread::sleep_for (std::chrono::milliseconds (200));
            doneEndedMs.store (juce::Time::getMillisecondCounterHiRes());
        });

    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return doneEndedMs.load() > 0.0; }, 30000));
    host.join();
    EXPECT_GE (destroyedMs.load(), doneEndedMs.load());
    EXPECT_TRUE (tickDidNothing);

    // The second result was waiting in the queue; it finds the flag set.
    CQ7Test::pumpFor (100);
    EXPECT_EQ (laterDone.load(), 0);
    // The two refreshes and nothing else; the tick after the cancel sent no third request.
    EXPECT_EQ (creditsRequests(), 2);
}

TEST_F (AccountRecheck, TheStartupTaskRefreshesARestoredSignInAndStartsTheTicker)
{
    {
        SCOPED_TRACE ("no account file");
        auto p = started();
        EXPECT_TRUE (p->getAccountRecheckTicker().isTimerRunning());
        EXPECT_EQ (p->getAccountRecheckTicker().getTimerInterval(), 1000);
        CQ7Test::pumpFor (200);
        // The ticker runs even without a sign-in, but with no token it has nothing to send.
        EXPECT_EQ (creditsRequests(), 0);
    }
    {
        SCOPED_TRACE ("a restored sign-in");
        // A separate session writes the file, so the new processor can only have the token from
        // its own start-up task.
        CQ7AccountSession saved;
        saved.token = standIn->issueToken();
        ASSERT_TRUE (saved.save());
        auto p = started();
        EXPECT_EQ (p->getAccountSession().token, saved.token);
        EXPECT_TRUE (p->getAccountRecheckTicker().isTimerRunning());
        EXPECT_EQ (p->getAccountSession().lastCheckMs.load(), kNow);
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return p->getAccountSession().creditBalance.load() == 55; }));
        // The ticker is running on the same pinned clock, and the fresh stamp keeps it from
        // sending a second request.
        EXPECT_EQ (creditsRequests(), 1);
    }
}

TEST_F (AccountRecheck, TheAudioThreadNeitherAllocatesNorWaitsMeanwhile)
{
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, allocations { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 256);
            juce::MidiBuffer midi;
            // Eight blocks run uncounted, so that allocations made only in the first calls do not
            // fail the test.
            for (int i = 0; i < 8; ++i)
                processor->processBlock (buffer, midi);
            while (! stop.load())
            {
                // Counting covers processBlock alone; the sleep and the counters stay outside.
                AllocationCounting::begin();
                processor->processBlock (buffer, midi);
                allocations.fetch_add (AllocationCounting::end());
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    ASSERT_TRUE (waitUntil ([&] { return blocks.load() > 0; }));

    // A refresh, then one whose revocation removes the file.
    session().token = standIn->issueToken();
    // A plain int is enough, since the completions run while this thread pumps messages, never on
    // the audio thread.
    int dones = 0;
    processor->refreshAccountStatus ([&] { ++dones; });
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return dones == 1; }));
    session().token = "a-token-the-stand-in-never-issued";
    ASSERT_TRUE (session().save());
    processor->refreshAccountStatus ([&] { ++dones; });
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return dones == 2; }));
    EXPECT_FALSE (accountFile().exists());

    // A save that waits out the lock another process holds: blocks keep coming meanwhile.
    juce::File file;
    juce::String lockName;
    CQ7AccountSession::resolveSettingsFile (file, lockName);
    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start (lockName));
    session().token = standIn->issueToken();
    const int before = blocks.load();
    EXPECT_FALSE (session().save());
    // The audio loop sleeps at least 1 ms per block, so more than 20 blocks here means that the
    // save was held up for over 20 ms while audio went on.
    const int during = blocks.load() - before;

    stop.store (true);
    // The audio thread has to be finished before releaseResources, which must not overlap a
    // processBlock, and before the totals are compared.
    audio.join();
    processor->releaseResources();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (during, 20);
    RecordProperty ("blocksDuringSave", during);
}

TEST_F (AccountRecheck, AnEditorShowsTheUsageOfAnAppliedReply)
{
    standIn->setAccount (object ({ { "used_pct", 80 } }));
    session().token = standIn->issueToken();
    auto editor = std::make_unique<CQ7Test::TestEditor> (*processor); // refreshes as it opens
    ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return session().weeklyUsedPct.load() == 80.0; }));
    EXPECT_EQ (creditsRequests(), 1);
    // The header takes its figures from the session on an editor tick, so the reply being applied
    // is not enough by itself.
    editor->ticks (1);
    EXPECT_TRUE (editor->getHeader().signedIn);
    EXPECT_EQ (editor->getHeader().aiUsagePercent, 80.0);
    // The processor is told before the editor is deleted, as a JUCE host does.
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}
