#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace CQ7Test
{
// The local stand-in for the online service: one Python process per test process, started on
// first use on 127.0.0.1 with a port the system picks, stopped when the tests end (it also exits
// by itself once this process is gone). Starting it points the test endpoint at it.
//
// Its test controls travel over its standard input and output, one JSON line each way, so
// nothing that speaks HTTP to it can reach them.
class StandIn
{
public:
    static StandIn& get();

    // Stops the process if one was started (exactly that process).
    static void stopIfRunning();

    int port() const noexcept { return listenPort; }
    pid_t pid() const noexcept { return child; }

    // Forgets the request log, the scripted replies, sign-ins and tokens; account defaults.
    void reset();

    // Approves the sign-in with this state; false when the stand-in does not know it.
    bool approve (const juce::String& state);

    // Merges these fields into the account (see the stand-in's defaults).
    void setAccount (const juce::var& fields);

    // A fresh bearer token the stand-in accepts.
    juce::String issueToken();

    // The next replies of one endpoint, each an object of the stand-in's reply options.
    void script (const juce::String& path, const juce::var& replies);

    // Every request received since the last reset: method, path, headers (pairs in order) and
    // the raw body as hex.
    juce::var requestLog();

    // Sends one control and returns its answer; fails the test on a broken channel.
    juce::var command (const juce::var& control);

    // The stand-in's command line (interpreter first); it outlives no process but `parent`.
    static std::vector<std::string> commandLine (const std::string& parent);

    ~StandIn();

private:
    StandIn();
    void start();
    void stop();
    juce::String readLine (int timeoutMs);

    pid_t child = -1;
    int toChild = -1;
    int fromChild = -1;
    int listenPort = 0;
    std::string pending;
    std::mutex lock;
};
} // namespace CQ7Test
