// cq7_pinned_module: a loadable module with its own copy of the pinned-job launcher, standing in
// for a plug-in that a host unloads while a background job still runs.

#include "online/CQ7Pinned.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#define CQ7_MODULE_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
// Counts its own destruction, so the test sees when the job's captures are gone.
struct Witness
{
    std::atomic<int>* destroyed = nullptr;
    ~Witness() { destroyed->fetch_add (1); }
};
} // namespace

// A job that waits for the gate to open, then sets done. False when the launch failed.
CQ7_MODULE_EXPORT bool cq7ModuleLaunch (std::atomic<int>* gate, std::atomic<int>* done, std::atomic<int>* destroyed)
{
    std::shared_ptr<Witness> witness (new Witness); // make_shared would pin the module by itself
    witness->destroyed = destroyed;
    return CQ7Pinned::launch (
        [gate, done, witness = std::move (witness)]
        {
            while (gate->load() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            done->fetch_add (1);
        });
}

CQ7_MODULE_EXPORT void cq7ModuleFailNextOpen()
{
    CQ7Pinned::failNextOpenForTests();
}

CQ7_MODULE_EXPORT void cq7ModuleFailNextThread()
{
    CQ7Pinned::failNextThreadForTests();
}

CQ7_MODULE_EXPORT int cq7ModulePinnedLaunches()
{
    return CQ7Pinned::pinnedLaunchesForTests.load();
}
