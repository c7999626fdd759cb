#pragma once

#include <juce_core/juce_core.h>

namespace CQ7Test
{
// cq7_lock_holder in a process of its own, holding a named lock as another instance would.
class LockHolder
{
public:
    // True once the child reports that it holds the lock (within 5 s). holdMs < 0: until killed.
    bool start (const juce::String& name, int holdMs = -1)
    {
        juce::StringArray arguments (CQ7_LOCK_HOLDER, name);
        if (holdMs >= 0)
            arguments.add (juce::String (holdMs));
        if (! process.start (arguments, juce::ChildProcess::wantStdOut))
            return false;

        // A byte at a time: a read blocks until it has all it asked for. The child always says
        // something and ends its line.
        juce::String said;
        for (char c = 0; said.length() < 64 && process.readProcessOutput (&c, 1) == 1 && c != '\n';)
            said += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
        return said == "held";
    }

    bool kill() { return process.kill(); }
    bool waitForExit (int ms) { return process.waitForProcessToFinish (ms); }
    bool isRunning() const { return process.isRunning(); }

    ~LockHolder()
    {
        if (process.isRunning())
            process.kill();
    }

private:
    juce::ChildProcess process;
};
} // namespace CQ7Test
