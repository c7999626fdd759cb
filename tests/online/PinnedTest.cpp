// Pinned jobs: a job started inside a module keeps that module loaded until it is done, jobs of
// the main program need no pin, and a failed launch runs nothing and keeps nothing.

#include "online/CQ7Pinned.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace
{
using Launch = bool (*) (std::atomic<int>*, std::atomic<int>*, std::atomic<int>*);
using Action = void (*)();
using Count = int (*)();

bool waitFor (const std::function<bool()>& done, int ms = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return done();
}

// A private copy of the test module under a name of its own: each test loads a fresh module,
// whatever an earlier test in this process left mapped.
struct ModuleCopy
{
    CQ7Test::TempHome home;
    juce::File file = home.home().getChildFile ("cq7_pinned_module_copy.so");

    ModuleCopy() { EXPECT_TRUE (juce::File (CQ7_PINNED_MODULE).copyFileTo (file)); }

    std::string path() const { return file.getFullPathName().toStdString(); }

    bool isMapped() const
    {
        void* handle = dlopen (path().c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle != nullptr)
            dlclose (handle);
        return handle != nullptr;
    }
};

template <typename Function> Function symbol (void* handle, const char* name)
{
    return reinterpret_cast<Function> (dlsym (handle, name));
}

// Records the thread its destructor ran on.
struct ThreadWitness
{
    std::atomic<std::thread::id>* diedOn = nullptr;
    ~ThreadWitness() { diedOn->store (std::this_thread::get_id()); }
};
} // namespace

TEST (Pinned, AModuleJobFinishesAfterItsModuleWasClosed)
{
    ModuleCopy copy;
    void* handle = dlopen (copy.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    auto launch = symbol<Launch> (handle, "cq7ModuleLaunch");
    auto pinned = symbol<Count> (handle, "cq7ModulePinnedLaunches");
    ASSERT_NE (launch, nullptr);
    ASSERT_NE (pinned, nullptr);

    std::atomic<int> gate { 0 }, done { 0 }, destroyed { 0 };
    ASSERT_TRUE (launch (&gate, &done, &destroyed));
    EXPECT_EQ (pinned(), 1);
    dlclose (handle); // the host lets go of the module while the job waits

    EXPECT_TRUE (copy.isMapped());
    gate.store (1);
    ASSERT_TRUE (waitFor ([&] { return done.load() == 1 && destroyed.load() == 1; }));
    juce::Thread::sleep (50); // the job thread has given its reference back by now
    EXPECT_TRUE (copy.isMapped()) << "a module that ran a pinned job stays mapped";
}

TEST (Pinned, LoaderOrThreadFailureRunsNothingAndKeepsNoReference)
{
    ModuleCopy copy;
    void* handle = dlopen (copy.path().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    auto launch = symbol<Launch> (handle, "cq7ModuleLaunch");
    auto failOpen = symbol<Action> (handle, "cq7ModuleFailNextOpen");
    auto failThread = symbol<Action> (handle, "cq7ModuleFailNextThread");
    auto pinned = symbol<Count> (handle, "cq7ModulePinnedLaunches");
    ASSERT_TRUE (launch != nullptr && failOpen != nullptr && failThread != nullptr && pinned != nullptr);

    std::atomic<int> gate { 1 }, done { 0 }, destroyed { 0 };
    failOpen();
    EXPECT_FALSE (launch (&gate, &done, &destroyed));
    EXPECT_EQ (destroyed.load(), 1); // the job went with the call
    failThread();
    EXPECT_FALSE (launch (&gate, &done, &destroyed));
    EXPECT_EQ (destroyed.load(), 2);
    EXPECT_EQ (pinned(), 0);

    dlclose (handle);
    EXPECT_FALSE (copy.isMapped()) << "a failed launch left a load reference";
    juce::Thread::sleep (20);
    EXPECT_EQ (done.load(), 0);
}

TEST (Pinned, MainProgramJobsRunUnpinnedAndSurviveThrowing)
{
    const int pinnedBefore = CQ7Pinned::pinnedLaunchesForTests.load();
    const int finishedBefore = CQ7Pinned::finishedJobsForTests.load();

    std::atomic<std::thread::id> ranOn {}, diedOn {};
    {
        auto witness = std::make_shared<ThreadWitness>();
        witness->diedOn = &diedOn;
        ASSERT_TRUE (CQ7Pinned::launch (
            [witness = std::move (witness), &ranOn]
            {
                ranOn.store (std::this_thread::get_id());
                throw std::runtime_error ("job failed");
            }));
    }
    ASSERT_TRUE (waitFor ([&] { return CQ7Pinned::finishedJobsForTests.load() == finishedBefore + 1; }));
    EXPECT_EQ (CQ7Pinned::pinnedLaunchesForTests.load(), pinnedBefore);
    EXPECT_NE (ranOn.load(), std::thread::id());
    EXPECT_NE (ranOn.load(), std::this_thread::get_id());
    EXPECT_EQ (diedOn.load(), ranOn.load()) << "captures are released on the job's thread";

    // A thread that cannot start: false, and the job is gone without running.
    std::atomic<int> runs { 0 };
    std::atomic<std::thread::id> unused {};
    auto witness = std::make_shared<ThreadWitness>();
    witness->diedOn = &unused;
    CQ7Pinned::failNextThreadForTests();
    EXPECT_FALSE (CQ7Pinned::launch ([witness, &runs] { runs.fetch_add (1); }));
    EXPECT_EQ (witness.use_count(), 1);
    juce::Thread::sleep (20);
    EXPECT_EQ (runs.load(), 0);
}
