#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>
#include <cerrno>
#include <cstdio>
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

namespace CQ7Platform
{
// The platform UUID of the machine's expert device (MACH_PORT_NULL: the default main port); the
// property and the service are released on every path.
std::string hardwareUuid()
{
    std::string id;
    const io_service_t service =
        IOServiceGetMatchingService (MACH_PORT_NULL, IOServiceMatching ("IOPlatformExpertDevice"));
    if (service == 0)
        return id;

    if (CFTypeRef property =
            IORegistryEntryCreateCFProperty (service, CFSTR ("IOPlatformUUID"), kCFAllocatorDefault, 0))
    {
        if (CFGetTypeID (property) == CFStringGetTypeID())
        {
            char text[128] = {};
            if (CFStringGetCString ((CFStringRef) property, text, sizeof (text), kCFStringEncodingUTF8))
                id = text;
        }
        CFRelease (property);
    }
    IOObjectRelease (service);
    return id;
}

int renameNoReplace (const char* from, const char* to) noexcept
{
    return ::renamex_np (from, to, RENAME_EXCL) == 0 ? 0 : errno;
}
} // namespace CQ7Platform
