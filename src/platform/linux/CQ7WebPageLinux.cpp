#include "platform/CQ7WebPage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace CQ7WebPage
{
namespace
{
constexpr unsigned int kCloseRangeCloexec = 1u << 2; // CLOSE_RANGE_CLOEXEC
constexpr int kFallbackDescriptorLimit = 4096;

// The executable file a program name stands for: a path with '/' as it is, else the first match on
// PATH. Empty when there is none.
std::string findProgram (const juce::String& program)
{
    const std::string name = program.toStdString();
    if (name.empty())
        return {};
    if (name.find ('/') != std::string::npos)
        return ::access (name.c_str(), X_OK) == 0 ? name : std::string();

    const char* path = std::getenv ("PATH");
    const std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size())
    {
        const auto end = std::min (dirs.find (':', start), dirs.size());
        const auto dir = dirs.substr (start, end - start);
        if (! dir.empty())
        {
            const auto candidate = dir + "/" + name;
            if (::access (candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// In the grandchild, between fork and exec: every descriptor above 2 closes at exec, so the
// browser holds none of the host's files or sockets.
void closeInheritedDescriptorsAtExec()
{
    if (::syscall (SYS_close_range, 3u, ~0u, kCloseRangeCloexec) == 0)
        return;
    for (int fd = 3; fd < kFallbackDescriptorLimit; ++fd)
        ::fcntl (fd, F_SETFD, FD_CLOEXEC);
}
} // namespace

namespace detail
{
juce::String systemProgram()
{
    return "xdg-open";
}

bool launch (const juce::String& program, const juce::String& url)
{
    const auto path = findProgram (program);
    if (path.empty())
        return false;

    // Everything the children use is made before the fork: after it only async-signal-safe calls.
    std::string argument = url.toStdString();
    std::vector<char*> argv { const_cast<char*> (path.c_str()), argument.data(), nullptr };

    // The grandchild reports a failed exec through this pipe; a successful exec closes it.
    int report[2] = { -1, -1 };
    if (::pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t middle = ::fork();
    if (middle < 0)
    {
        ::close (report[0]);
        ::close (report[1]);
        return false;
    }
    if (middle == 0)
    {
        // A session of its own, so the opener is nobody's job; the middle child leaves at once and
        // the opener is adopted by init, which reaps it.
        ::setsid();
        const pid_t opener = ::fork();
        if (opener == 0)
        {
            ::close (report[0]);
            closeInheritedDescriptorsAtExec();
            ::execve (argv[0], argv.data(), environ);
            const int error = errno;
            [[maybe_unused]] const auto written = ::write (report[1], &error, sizeof (error));
            ::_exit (127);
        }
        ::_exit (opener < 0 ? 1 : 0);
    }

    ::close (report[1]);
    int status = 0;
    while (::waitpid (middle, &status, 0) < 0 && errno == EINTR)
    {}
    const bool forked = WIFEXITED (status) && WEXITSTATUS (status) == 0;

    int execError = 0;
    ssize_t got = 0;
    do
        got = ::read (report[0], &execError, sizeof (execError));
    while (got < 0 && errno == EINTR);
    ::close (report[0]);
    return forked && got == 0;
}
} // namespace detail
} // namespace CQ7WebPage
