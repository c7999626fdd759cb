#include "platform/CQ7Platform.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <semaphore.h>
#include <stdio.h>

namespace CQ7Platform
{
namespace detail
{
// Linux does not tell performance and efficiency cores apart: every physical core counts.
int systemPerformanceCoreCount()
{
    return juce::SystemStats::getNumPhysicalCpus();
}
} // namespace detail

// sem_post is a lock-free increment plus a futex wake, so releasing never blocks the caller;
// waits run on the monotonic clock so that a wall-clock change cannot stretch them.
struct Semaphore::Impl
{
    sem_t semaphore;
    bool valid = false;
};

Semaphore::Semaphore() : impl (std::make_unique<Impl>())
{
    impl->valid = sem_init (&impl->semaphore, 0, 0) == 0;
}

Semaphore::~Semaphore()
{
    if (impl->valid)
        sem_destroy (&impl->semaphore);
}

bool Semaphore::isValid() const noexcept
{
    return impl->valid;
}

void Semaphore::release() noexcept
{
    if (impl->valid)
        sem_post (&impl->semaphore);
}

bool Semaphore::tryAcquireFor (int milliseconds) noexcept
{
    if (! impl->valid)
        return false;

    timespec deadline {};
    clock_gettime (CLOCK_MONOTONIC, &deadline);
    const long nanos = deadline.tv_nsec + (long) (milliseconds % 1000) * 1000000L;
    deadline.tv_sec += milliseconds / 1000 + nanos / 1000000000L;
    deadline.tv_nsec = nanos % 1000000000L;

    for (;;)
    {
        if (sem_clockwait (&impl->semaphore, CLOCK_MONOTONIC, &deadline) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}
} // namespace CQ7Platform

namespace CQ7Platform
{
namespace
{
// The first line of a machine-id file, blanks around it removed; empty when there is none.
std::string machineIdFromFile (const char* path)
{
    const juce::File file (path);
    if (! file.existsAsFile() || file.getSize() > 4096)
        return {};
    return file.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false).trim().toStdString();
}
} // namespace

std::string hardwareUuid()
{
    for (const char* path : { "/etc/machine-id", "/var/lib/dbus/machine-id" })
    {
        auto id = machineIdFromFile (path);
        if (! id.empty())
            return id;
    }
    return {};
}

int renameNoReplace (const char* from, const char* to) noexcept
{
    return ::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
}
} // namespace CQ7Platform
