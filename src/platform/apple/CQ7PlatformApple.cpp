#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <dispatch/dispatch.h>
#include <sys/sysctl.h>
#include <sys/types.h>

namespace CQ7Platform
{
namespace detail
{
// Performance cores on chips with two core kinds; physical cores elsewhere.
int systemPerformanceCoreCount()
{
    int cores = 0;
    size_t size = sizeof (cores);
    if (sysctlbyname ("hw.perflevel0.physicalcpu", &cores, &size, nullptr, 0) == 0 && cores > 0)
        return cores;
    return juce::SystemStats::getNumPhysicalCpus();
}
} // namespace detail

// A dispatch semaphore signals without blocking and wakes its waiter straight from the kernel.
// Created at 0: libdispatch aborts when one is freed below its starting count, which 0 rules out.
struct Semaphore::Impl
{
    dispatch_semaphore_t semaphore = dispatch_semaphore_create (0);
};

Semaphore::Semaphore() : impl (std::make_unique<Impl>())
{}

Semaphore::~Semaphore()
{
    if (impl->semaphore != nullptr)
        dispatch_release (impl->semaphore);
}

bool Semaphore::isValid() const noexcept
{
    return impl->semaphore != nullptr;
}

void Semaphore::release() noexcept
{
    if (impl->semaphore != nullptr)
        dispatch_semaphore_signal (impl->semaphore);
}

bool Semaphore::tryAcquireFor (int milliseconds) noexcept
{
    if (impl->semaphore == nullptr)
        return false;
    const auto deadline = dispatch_time (DISPATCH_TIME_NOW, (int64_t) milliseconds * (int64_t) NSEC_PER_MSEC);
    return dispatch_semaphore_wait (impl->semaphore, deadline) == 0;
}
} // namespace CQ7Platform
