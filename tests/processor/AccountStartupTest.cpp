// The start-up task's account step: a valid sealed file signs the instance in, a file that does
// not restore signs it out, and without the lock or the file the session stays as constructed. An
// editor's header follows the session.

#include "processor/PluginProcessor.h"

#include "online/CQ7AccountSession.h"
#include "online/CQ7FileKey.h"
#include "platform/CQ7NamedLock.h"
#include "support/AccountProbe.h"
#include "support/ClockPin.h"
#include "support/EditorRig.h"
#include "support/FreshUserSettings.h"
#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/Slowdown.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Processor = CaldrixAudioProcessor;

struct AccountStartup : ::testing::Test
{
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File accountFile, keyFile;
    juce::String lockName;

    // The paths are resolved in the body, when settings has already been built, so they are looked
    // up under the fresh user settings.
    AccountStartup()
    {
        CQ7AccountSession::resolveSettingsFile (accountFile, lockName);
        CQ7AccountSession::resolveKeyFile (keyFile);
    }

    // A processor whose posted start-up task has run, with the session marked before it ran.
    std::unique_ptr<Processor> startedProcessor()
    {
        // The start-up task is posted, not run, by the constructor, which leaves room to put marks
        // in the session first. A token of "constructed" and a stamp of 4321 afterwards show that
        // the task left the session alone; other values show that it restored or signed out.
        auto p = std::make_unique<Processor>();
        auto& session = p->getAccountSession();
        session.token = "constructed";
        session.lastCheckMs.store (4321);
        session.checkStamped.store (true);
        const int runs = Processor::startupTasksRunForTests.load();
        CQ7Test::pumpMessages();
        // Exactly one more run: the task of this processor, and none left in the queue by an
        // earlier one.
        EXPECT_EQ (Processor::startupTasksRunForTests.load(), runs + 1);
        return p;
    }

    // A failed ASSERT returns only from this function, and the calling test goes on, so a save
    // that failed also shows up in the checks that follow.
    static void saveSignedIn (const juce::String& token, const juce::String& email)
    {
        CQ7AccountSession s;
        s.token = token;
        s.email = email;
        s.creditBalance.store (40);
        ASSERT_TRUE (s.save());
    }

    bool lockIsFree() const
    {
        CQ7NamedLock lock (lockName);
        // Does not wait: false means the lock is held at this moment. Tests call it to see that
        // the start-up task gave the lock back.
        return lock.enter (0);
    }
};
} // namespace

TEST_F (AccountStartup, AValidSealedFileSignsIn)
{
    saveSignedIn ("restored-token", "restored@example.test");
    const CQ7Test::WallClockPin clock (1900000000000);
    auto p = startedProcessor();
    const auto& session = p->getAccountSession();
    EXPECT_EQ (session.token, "restored-token");
    EXPECT_EQ (session.email, "restored@example.test");
    // The balance written by saveSignedIn, so it was restored from the file along with the token
    // and email.
    EXPECT_EQ (session.creditBalance.load(), 40);
    // The task's status refresh stamped its check as it sent it.
    EXPECT_EQ (session.lastCheckMs.load(), 1900000000000);
    EXPECT_TRUE (session.checkStamped.load());
    EXPECT_TRUE (lockIsFree());
}

TEST_F (AccountStartup, AFileAnotherProcessWroteSignsIn)
{
    CQ7Test::AccountProbe probe;
    ASSERT_TRUE (probe.start ({ "signin", "probe-token", "probe@example.test" }));
    ASSERT_EQ (probe.readLine(), "ok");
    // The other process has to be gone before the task runs, so the file is complete and nothing
    // of the probe still holds the lock.
    ASSERT_TRUE (probe.waitForExit (5000));

    auto p = startedProcessor();
    EXPECT_EQ (p->getAccountSession().token, "probe-token");
    EXPECT_EQ (p->getAccountSession().email, "probe@example.test");
}

TEST_F (AccountStartup, AFileThatDoesNotRestoreSignsOut)
{
    const struct
    {
        const char* what;
        // Runs after a valid file has been saved, so each row differs from a working sign-in only
        // by what this function changes.
        std::function<void()> spoil;
    } rows[] = {
        { "tombstone",
          [this] {
              ASSERT_TRUE (
                  accountFile.replaceWithText ("<?xml version=\"1.0\"?>\r\n<CQ7ACCOUNT3 Invalidated=\"1\"/>\r\n"));
          } },
        { "damaged", [this] { ASSERT_TRUE (accountFile.replaceWithText ("<CQ7ACCOUNT3 Sealed=\"00")); } },
        { "another key",
          [this]
          {
              // Here the account file stays intact and the key file gets 32 other bytes, so the
              // sealed content no longer fits the key.
              std::array<std::uint8_t, 32> other {};
              other.fill (0x42);
              ASSERT_TRUE (keyFile.replaceWithData (other.data(), other.size()));
          } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        saveSignedIn ("stale-token", "stale@example.test");
        row.spoil();
        auto p = startedProcessor();
        const auto& session = p->getAccountSession();
        EXPECT_TRUE (session.token.isEmpty());
        EXPECT_TRUE (session.email.isEmpty());
        EXPECT_EQ (session.creditBalance.load(), -1);
        // Signing out clears only the flag and leaves lastCheckMs at the 4321 set before the task.
        // The flag is thus what says that no check has been made; the old time must not be read
        // without it.
        EXPECT_FALSE (session.checkStamped.load());
        EXPECT_EQ (session.lastCheckMs.load(), 4321);
        EXPECT_TRUE (lockIsFree());
    }
}

TEST_F (AccountStartup, NoFileOrNoLockKeepsTheConstructedSession)
{
    {
        SCOPED_TRACE ("no file");
        auto p = startedProcessor();
        EXPECT_EQ (p->getAccountSession().token, "constructed");
        EXPECT_TRUE (p->getAccountSession().checkStamped.load());
    }
    {
        SCOPED_TRACE ("a folder at the file's path");
        // Something exists at the path but is not a file. It has to count as no file, which keeps
        // the session, and not as a damaged one, which would sign out.
        ASSERT_TRUE (accountFile.createDirectory());
        auto p = startedProcessor();
        EXPECT_EQ (p->getAccountSession().token, "constructed");
        EXPECT_TRUE (lockIsFree());
        // The next block saves a real file at this path, which the folder would block.
        ASSERT_TRUE (accountFile.deleteRecursively());
    }
    {
        SCOPED_TRACE ("busy lock");
        // A file that would restore is in place, so the held lock is the only thing that can keep
        // its token out.
        saveSignedIn ("locked-out", "locked@example.test");
        CQ7Test::LockHolder holder;
        ASSERT_TRUE (holder.start (lockName));
        auto p = startedProcessor();
        EXPECT_EQ (p->getAccountSession().token, "constructed");
        EXPECT_TRUE (p->getAccountSession().checkStamped.load());
        holder.kill();
        // The holder's lock is certain to be gone only once its process has ended, so the check
        // that follows waits for that.
        ASSERT_TRUE (holder.waitForExit (5000));
        EXPECT_TRUE (lockIsFree());
    }
}

TEST_F (AccountStartup, AnEditorShowsTheRestoredSignInAfterOneTickAndTheSignOutAfterClear)
{
    saveSignedIn ("editor-token", "editor@example.test");
    auto p = std::make_unique<Processor>();
    auto editor = std::make_unique<CQ7Test::TestEditor> (*p); // opened before the start-up task ran
    auto& header = editor->getHeader();
    auto& prompt = editor->getPromptPanel();
    EXPECT_FALSE (header.signedIn);
    EXPECT_TRUE (prompt.signInButton.isVisible());

    const int runs = Processor::startupTasksRunForTests.load();
    CQ7Test::pumpMessages();
    ASSERT_EQ (Processor::startupTasksRunForTests.load(), runs + 1);
    auto& session = p->getAccountSession();
    ASSERT_EQ (session.token, "editor-token");
    // Set by hand in the session; the header must not be expected to show it until the next editor
    // tick.
    session.weeklyUsedPct.store (37.5);

    editor->ticks (1);
    EXPECT_TRUE (header.signedIn);
    EXPECT_EQ (header.aiUsagePercent, 37.5);
    EXPECT_FALSE (prompt.signInHint.isVisible());
    EXPECT_FALSE (prompt.signInButton.isVisible());

    ASSERT_TRUE (session.clear());
    session.weeklyUsedPct.store (50.0); // a stale figure shows no ring while signed out
    editor->ticks (1);
    EXPECT_FALSE (header.signedIn);
    // The session still holds 50, so -1, the header's value for no figure, has to come from the
    // missing sign-in.
    EXPECT_EQ (header.aiUsagePercent, -1.0);
    EXPECT_TRUE (prompt.signInHint.isVisible());
    EXPECT_TRUE (prompt.signInButton.isVisible());

    p->editorBeingDeleted (editor.get());
    editor.reset();
}

TEST_F (AccountStartup, DestroyedElsewhereWhileWaitingForTheAccountLock)
{
    startedProcessor(); // the factory bank is in place: the next task goes straight to the account
    saveSignedIn ("waiting", "waiting@example.test");
    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start (lockName));

    auto p = std::make_unique<Processor>();
    // Stays negative unless the host thread gets through the reset, which the first check after
    // join tests.
    double destroyMs = -1.0;
    std::thread host (
        [&]
        {
            juce::Thread::sleep (400); // the task is waiting for the account lock by now
            // Timed from after the sleep, so destroyMs covers only the destructor, including its
            // wait for the task to leave the lock.
            const double start = juce::Time::getMillisecondCounterHiRes();
            p.reset();
            destroyMs = juce::Time::getMillisecondCounterHiRes() - start;
        });

    const double start = juce::Time::getMillisecondCounterHiRes();
    // The task runs inside this call and blocks this thread on the held lock. It can return early
    // only because the destructor on the host thread cancels the wait.
    CQ7Test::pumpMessages(); // runs the task until the host destroys the processor
    const double taskMs = juce::Time::getMillisecondCounterHiRes() - start;
    host.join();

    RecordProperty ("destroyMs", juce::String (destroyMs, 1).toStdString());
    EXPECT_GE (destroyMs, 0.0);
    EXPECT_LT (destroyMs, CQ7Test::scaledMs (1000.0));
    // taskMs includes the 400 ms the host sleeps first, so about 1000 ms remain for the cancel to
    // take effect.
    EXPECT_LT (taskMs, 1400.0) << "the wait ended with the cancel, not the time-out";
    // Runs whatever is still queued now that the processor is gone, so that a message which still
    // used it would show up in this test.
    CQ7Test::pumpMessages();
}
