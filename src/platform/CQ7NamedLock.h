#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>

// A lock shared by every instance of this user, in this process and in others, under one name:
// a process-wide timed mutex per name plus an exclusive `flock` on the user's file
// "MIRQ AUDIO" / ".locks" / <name>.lock. Unlike the framework's inter-process lock it excludes two
// holders inside one process, survives other descriptors of the file being closed, belongs to one
// user, and counts a file it cannot open as not entered. A holder that dies releases it.
// Enter and exit on the same thread.
class CQ7NamedLock
{
public:
    explicit CQ7NamedLock (const juce::String& name);
    ~CQ7NamedLock();

    // Waits up to timeoutMs, polling; a set cancel flag ends the wait at once. True when held.
    bool enter (int timeoutMs, const std::atomic<bool>* cancel = nullptr);
    void exit();
    bool isEntered() const noexcept { return descriptor >= 0; }

    // The per-user folder of the lock files, and the file of a name (characters other than
    // letters, digits, "_" and "-" written as "%XX", so a name never leaves the folder).
    static juce::File lockFolder();
    static juce::File lockFileFor (const juce::String& name);

private:
    const juce::String name;
    std::shared_ptr<std::timed_mutex> processMutex;
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (CQ7NamedLock)
};
