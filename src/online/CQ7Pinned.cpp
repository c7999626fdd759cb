#include "online/CQ7Pinned.h"

#include "platform/CQ7ModuleImage.h"

#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace CQ7Pinned
{
std::atomic<int> pinnedLaunchesForTests { 0 };
std::atomic<int> finishedJobsForTests { 0 };

namespace
{
std::atomic<bool> failOpen { false };
std::atomic<bool> failThread { false };

// The first launch that started a pinned thread marks the module as never unmapped. It adds no
// reference of its own: the flag outlives the handle.
void keepMapped (const char* path)
{
    static std::once_flag once;
    std::call_once (once,
                    [path]
                    {
                        if (void* handle = dlopen (path, RTLD_LAZY | RTLD_NODELETE))
                            dlclose (handle);
                    });
}
} // namespace

void anchor()
{}

void failNextOpenForTests()
{
    failOpen.store (true);
}

void failNextThreadForTests()
{
    failThread.store (true);
}

bool launch (Job job)
{
    Dl_info info {};
    const auto* anchorAddress = reinterpret_cast<const void*> (&anchor);
    if (dladdr (anchorAddress, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0)
        return false;
    const std::string path (info.dli_fname);

    // The main program is never unloaded and cannot be opened again; a module gains a reference.
    void* handle = nullptr;
    if (! CQ7ModuleImage::isInMainProgram (anchorAddress))
    {
        if (failOpen.exchange (false))
            return false;
        handle = dlopen (path.c_str(), RTLD_LAZY);
        if (handle == nullptr)
            return false;
    }

    // Not make_shared: its type tag is a process-unique symbol, which the loader answers by never
    // unloading the module at all.
    std::shared_ptr<Job> holder (new Job (std::move (job)));
    try
    {
        if (failThread.exchange (false))
            throw std::system_error (std::make_error_code (std::errc::resource_unavailable_try_again));

        // The thread owns the only reference to the job, so the captures die on that thread,
        // before the module reference goes.
        std::thread (
            [holder = std::move (holder), handle]() mutable
            {
                try
                {
                    (*holder)();
                }
                catch (...)
                {}
                holder.reset();
                finishedJobsForTests.fetch_add (1);
                if (handle != nullptr)
                    dlclose (handle);
            })
            .detach();
    }
    catch (...)
    {
        if (handle != nullptr)
            dlclose (handle);
        return false;
    }

    if (handle != nullptr)
    {
        keepMapped (path.c_str());
        pinnedLaunchesForTests.fetch_add (1);
    }
    return true;
}
} // namespace CQ7Pinned
