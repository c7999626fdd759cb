#include "platform/CQ7NamedLock.h"

#include "support/LockHolder.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct NamedLock : ::testing::Test
{
    CQ7Test::TempHome home;

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }
};
} // namespace

TEST_F (NamedLock, AnotherProcessHoldsItUntilItEndsOrIsKilled)
{
    for (bool killed : { true, false })
    {
        SCOPED_TRACE (killed ? "killed" : "ends by itself");
        CQ7Test::LockHolder holder;
        ASSERT_TRUE (holder.start ("Shared_Name", killed ? -1 : 600));

        CQ7NamedLock lock ("Shared_Name");
        const double start = now();
        EXPECT_FALSE (lock.enter (300));
        EXPECT_GE (now() - start, 290.0);
        EXPECT_FALSE (lock.isEntered());

        if (killed)
            holder.kill();
        const double freed = now();
        EXPECT_TRUE (lock.enter (5000));
        EXPECT_LT (now() - freed, killed ? 1000.0 : 1500.0);
        lock.exit();
        holder.waitForExit (2000);
    }

    // Another name is another lock.
    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start ("One"));
    CQ7NamedLock other ("Two");
    EXPECT_TRUE (other.enter (0));
}

TEST_F (NamedLock, TwoObjectsInOneProcessExcludeEachOther)
{
    CQ7NamedLock first ("InProcess"), second ("InProcess");
    ASSERT_TRUE (first.enter (0));
    EXPECT_FALSE (second.enter (100));

    // A waiter on another thread gets it once the holder lets go, not before.
    std::atomic<bool> entered { false };
    std::thread waiter (
        [&]
        {
            CQ7NamedLock third ("InProcess");
            entered = third.enter (5000);
        });
    juce::Thread::sleep (200);
    EXPECT_FALSE (entered.load());
    first.exit();
    waiter.join();
    EXPECT_TRUE (entered.load());

    // Entering twice through one object is one hold; the destructor lets go.
    {
        CQ7NamedLock again ("InProcess");
        EXPECT_TRUE (again.enter (0));
        EXPECT_TRUE (again.enter (0));
    }
    EXPECT_TRUE (second.enter (0));
}

TEST_F (NamedLock, AFileThatCannotBeOpenedIsNotEntered)
{
    // CI runs as root, so no permission bits: a folder where the file goes.
    CQ7NamedLock::lockFileFor ("Blocked").createDirectory();
    CQ7NamedLock blocked ("Blocked");
    EXPECT_FALSE (blocked.enter (200));
    EXPECT_FALSE (blocked.isEntered());

    // The folder is a file: nothing under it opens either.
    CQ7NamedLock::lockFolder().deleteRecursively();
    CQ7NamedLock::lockFolder().replaceWithText ("not a folder");
    CQ7NamedLock nowhere ("Anything");
    EXPECT_FALSE (nowhere.enter (200));

    // And the in-process side was let go: once the file opens, it is entered.
    CQ7NamedLock::lockFolder().deleteFile();
    EXPECT_TRUE (nowhere.enter (0));
}

TEST_F (NamedLock, CancelEndsTheWaitAndNamesStayInTheirFolder)
{
    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start ("Cancelled"));
    std::atomic<bool> cancel { false };
    std::thread canceller (
        [&]
        {
            juce::Thread::sleep (150);
            cancel = true;
        });
    CQ7NamedLock lock ("Cancelled");
    const double start = now();
    EXPECT_FALSE (lock.enter (10000, &cancel));
    EXPECT_LT (now() - start, 1000.0);
    canceller.join();

    for (auto* name : { "../escape", "a/b", "..", "~", "MirqAudio_CQ7_PresetInstall_1f" })
    {
        SCOPED_TRACE (name);
        const auto file = CQ7NamedLock::lockFileFor (name);
        EXPECT_EQ (file.getParentDirectory(), CQ7NamedLock::lockFolder());
        EXPECT_FALSE (file.getFileName().containsChar ('/'));
    }
    EXPECT_EQ (CQ7NamedLock::lockFileFor ("MirqAudio_CQ7_PresetInstall_1f").getFileName(),
               "MirqAudio_CQ7_PresetInstall_1f.lock");
    EXPECT_EQ (CQ7NamedLock::lockFolder(), home.home().getChildFile (".config/MIRQ AUDIO/.locks"));
}
