#include "online/support/StandIn.h"

#include "CQ7ServiceSettings.h"
#include "online/support/CQ7TestEndpoint.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace CQ7Test
{
namespace
{
std::mutex instanceLock;
std::unique_ptr<StandIn>& instance()
{
    static std::unique_ptr<StandIn> standIn;
    return standIn;
}

class StopStandIn : public ::testing::Environment
{
public:
    void TearDown() override { StandIn::stopIfRunning(); }
};

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment, so nothing here deletes it.
[[maybe_unused]] ::testing::Environment* const stopAtEnd = ::testing::AddGlobalTestEnvironment (new StopStandIn);

constexpr int kStartMs = 20000;
constexpr int kControlMs = 10000;
} // namespace

StandIn& StandIn::get()
{
    const std::lock_guard<std::mutex> hold (instanceLock);
    auto& standIn = instance();
    // An instance whose start failed stays in place, so later calls return it and do not spawn
    // again.
    if (standIn == nullptr)
    {
        standIn.reset (new StandIn());
        standIn->start();
    }
    return *standIn;
}

void StandIn::stopIfRunning()
{
    const std::lock_guard<std::mutex> hold (instanceLock);
    instance().reset();
}

StandIn::StandIn() = default;

StandIn::~StandIn()
{
    stop();
}

void StandIn::start()
{
    // libcurl honours proxy variables; the stand-in is always reached directly.
    ::setenv ("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv ("no_proxy", "127.0.0.1,localhost", 1);
    // A write to a stand-in that has died must fail, not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // Index 0 is the reading end, 1 the writing end. Close-on-exec keeps the parent's ends out of
    // the child; with a copy of input[1] the child would never see its input end. The duplicates
    // made on descriptors 0 and 1 do not carry the flag and survive.
    int input[2], output[2];
    if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "stand-in: no pipes";
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
    posix_spawn_file_actions_adddup2 (&actions, output[1], 1);

    // argv points into these strings, so they must live until posix_spawn has returned. It does
    // not search PATH, so the first one has to be a usable path.
    const auto arguments = commandLine (std::to_string (::getpid()));
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    // The child has its own copies by now. If output[1] stayed open here, read would not report
    // the end of the stream after the child dies.
    posix_spawn_file_actions_destroy (&actions);
    ::close (input[0]);
    ::close (output[1]);
    toChild = input[1];
    fromChild = output[0];
    // The pipe ends are stored before this check so that stop can close them after a failed spawn
    // too. Setting child to -1 keeps stop from waiting for or killing a process that was not
    // started.
    if (spawned != 0)
    {
        child = -1;
        ADD_FAILURE() << "stand-in: could not start " << arguments[0];
        return;
    }

    // On a timeout or a closed pipe readLine returns an empty string, which yields no port
    // property and so the default 0.
    const auto hello = juce::JSON::parse (readLine (kStartMs));
    listenPort = (int) hello.getProperty ("port", 0);
    if (listenPort <= 0)
    {
        ADD_FAILURE() << "stand-in: no port reported";
        return;
    }
    CQ7TestEndpoint::setStandInPort (listenPort);
}

std::vector<std::string> StandIn::commandLine (const std::string& parent)
{
    return { CQ7_STANDIN_PYTHON, CQ7_STANDIN_SCRIPT,
             "--keys",           CQ7_STANDIN_KEYS,
             "--link-host",      CQ7TestEndpoint::kServiceHost,
             "--plan-paid",      CQ7ServiceSettings::planPaidWire,
             "--plan-top",       CQ7ServiceSettings::planTopWire,
             "--parent",         parent };
}

void StandIn::stop()
{
    // Cleared first, so requests made from now on find no base while the process goes away.
    CQ7TestEndpoint::setStandInPort (0);
    if (toChild >= 0)
        ::close (toChild); // end of its input: the stand-in leaves on its own
    toChild = -1;

    if (child > 0)
    {
        bool ended = false;
        // Polls every 10 ms for about 3 s. waitpid gives 0 while the child runs and its pid once
        // it has been reaped; a child still running after that is killed and then reaped.
        for (int waited = 0; waited < 3000 && ! ended; waited += 10)
        {
            ended = ::waitpid (child, nullptr, WNOHANG) == child;
            if (! ended)
                ::usleep (10000);
        }
        if (! ended)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
        }
    }
    child = -1;

    if (fromChild >= 0)
        ::close (fromChild);
    fromChild = -1;
}

juce::String StandIn::readLine (int timeoutMs)
{
    // The counter is 32 bits wide and wraps, which the unsigned subtraction below tolerates:
    // 4294967000 plus 10000 gives 9704, and 9704 minus 4294967000 is 10000 again.
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        // One read may bring half a line or several, so whatever follows the newline stays in
        // pending for the next call.
        const auto end = pending.find ('\n');
        if (end != std::string::npos)
        {
            auto line = pending.substr (0, end);
            pending.erase (0, end + 1);
            return juce::String::fromUTF8 (line.data(), (int) line.size());
        }

        const int left = (int) (until - juce::Time::getMillisecondCounter());
        if (fromChild < 0 || left <= 0)
            return {};
        pollfd watch { fromChild, POLLIN, 0 };
        const int ready = ::poll (&watch, 1, left);
        // The time left is worked out again on each pass, so signals cannot stretch the wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return {};
        char buffer[4096];
        const auto got = ::read (fromChild, buffer, sizeof buffer);
        if (got <= 0)
            return {};
        pending.append (buffer, (std::size_t) got);
    }
}

juce::var StandIn::command (const juce::var& control)
{
    const std::lock_guard<std::mutex> hold (lock);
    // The true asks for JSON on a single line, since the newline marks the end of a control.
    const auto line = juce::JSON::toString (control, true) + "\n";
    const char* bytes = line.toRawUTF8();
    auto left = line.getNumBytesAsUTF8();
    // The pipe may take only part of the line. A failed write leaves a remainder in left, which is
    // reported below.
    while (left > 0 && toChild >= 0)
    {
        const auto wrote = ::write (toChild, bytes, left);
        if (wrote <= 0)
            break;
        bytes += wrote;
        left -= (std::size_t) wrote;
    }

    const auto answer = juce::JSON::parse (readLine (kControlMs));
    if (left != 0 || ! (bool) answer.getProperty ("ok", false))
        ADD_FAILURE() << "stand-in control failed: " << line << " -> " << juce::JSON::toString (answer, true);
    return answer;
}

namespace
{
// The var holds a counted reference and frees the object. Callers add members through
// getDynamicObject, which changes this same object.
juce::var control (const char* name)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("cmd", name);
    return juce::var (object);
}
} // namespace

void StandIn::reset()
{
    command (control ("reset"));
}

bool StandIn::approve (const juce::String& state)
{
    auto c = control ("approve");
    c.getDynamicObject()->setProperty ("state", state);
    return (bool) command (c).getProperty ("approved", false);
}

void StandIn::setAccount (const juce::var& fields)
{
    auto c = control ("account");
    c.getDynamicObject()->setProperty ("set", fields);
    command (c);
}

juce::String StandIn::issueToken()
{
    return command (control ("issue_token")).getProperty ("token", {}).toString();
}

void StandIn::script (const juce::String& path, const juce::var& replies)
{
    auto c = control ("script");
    c.getDynamicObject()->setProperty ("path", path);
    c.getDynamicObject()->setProperty ("replies", replies);
    command (c);
}

// Gives a void var when the answer carries no log.
juce::var StandIn::requestLog()
{
    return command (control ("log")).getProperty ("log", {});
}
} // namespace CQ7Test
