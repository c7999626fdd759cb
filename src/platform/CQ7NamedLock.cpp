// POSIX (Linux and macOS alike): open, flock and close.

#include "platform/CQ7NamedLock.h"

#include "CQ7Limits.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace
{
// One mutex per name for the whole process; kept for the process's life (names are few).
std::shared_ptr<std::timed_mutex> mutexFor (const juce::String& name)
{
    static std::mutex registryLock;
    static std::map<juce::String, std::shared_ptr<std::timed_mutex>> registry;
    const std::lock_guard<std::mutex> guard (registryLock);
    auto& entry = registry[name];
    if (entry == nullptr)
        entry = std::make_shared<std::timed_mutex>();
    return entry;
}

bool cancelled (const std::atomic<bool>* cancel) noexcept
{
    return cancel != nullptr && cancel->load();
}
} // namespace

CQ7NamedLock::CQ7NamedLock (const juce::String& lockName) : name (lockName), processMutex (mutexFor (lockName))
{}

CQ7NamedLock::~CQ7NamedLock()
{
    exit();
}

juce::File CQ7NamedLock::lockFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("MIRQ AUDIO")
        .getChildFile (".locks");
}

juce::File CQ7NamedLock::lockFileFor (const juce::String& lockName)
{
    juce::String safe;
    for (auto p = lockName.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (plain)
            safe << juce::String::charToString (c);
        else
            safe << "%" << juce::String::toHexString ((int) c).toUpperCase().paddedLeft ('0', 2);
    }
    return lockFolder().getChildFile (safe + ".lock");
}

bool CQ7NamedLock::enter (int timeoutMs, const std::atomic<bool>* cancel)
{
    if (isEntered())
        return true;

    const double deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    const auto remaining = [deadline] { return juce::jmax (0.0, deadline - juce::Time::getMillisecondCounterHiRes()); };
    const auto poll = std::chrono::milliseconds (CQ7Limits::kNamedLockPollMs);

    // This process first, so two holders here never both reach the file. Polled with try_lock: a
    // timed wait goes through pthread_mutex_clocklock, which ThreadSanitizer does not see, so it
    // would report every release as an unlock of a mutex nobody holds and miss what the lock orders.
    for (;;)
    {
        if (cancelled (cancel))
            return false;
        if (processMutex->try_lock())
            break;
        if (remaining() <= 0.0)
            return false;
        std::this_thread::sleep_for (std::min (poll, std::chrono::milliseconds ((juce::int64) remaining() + 1)));
    }

    // Two processes creating the folder at once: the framework gives up on a parent the other one
    // just made, so try again while the folder is still missing.
    const auto file = lockFileFor (name);
    for (int attempt = 0; attempt < 3 && ! file.getParentDirectory().isDirectory(); ++attempt)
        file.getParentDirectory().createDirectory();
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0)
    {
        for (;;)
        {
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
            {
                descriptor = fd;
                return true;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || cancelled (cancel) || remaining() <= 0.0)
                break;
            juce::Thread::sleep (CQ7Limits::kNamedLockPollMs);
        }
        ::close (fd);
    }
    processMutex->unlock();
    return false;
}

void CQ7NamedLock::exit()
{
    if (! isEntered())
        return;
    ::flock (descriptor, LOCK_UN);
    ::close (descriptor);
    descriptor = -1;
    processMutex->unlock();
}
