#pragma once

#include <juce_core/juce_core.h>

namespace CQ7Test
{
// cq7_account_probe in a process of its own, using the account files as an instance in another
// host would (it inherits HOME).
class AccountProbe
{
public:
    bool start (const juce::StringArray& arguments)
    {
        juce::StringArray command (CQ7_ACCOUNT_PROBE);
        command.addArray (arguments);
        return process.start (command, juce::ChildProcess::wantStdOut);
    }

    // One line of output, without its end; empty when the probe ended first.
    juce::String readLine()
    {
        // A byte at a time: a read blocks until it has all it asked for.
        juce::String line;
        for (char c = 0; line.length() < 256 && process.readProcessOutput (&c, 1) == 1 && c != '\n';)
            line += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        return line;
    }

    bool waitForExit (int ms) { return process.waitForProcessToFinish (ms); }

    ~AccountProbe()
    {
        if (process.isRunning())
            process.kill();
    }

private:
    juce::ChildProcess process;
};
} // namespace CQ7Test
