#pragma once

#include <memory>
#include <string>

namespace juce
{
class Thread;
}

// Everything that differs between operating systems sits behind this header; the build picks the
// implementation for the target system.
namespace CQ7Platform
{
// Cores that run real-time work well (performance cores where the system tells them apart, else
// physical cores); at least 1. A test override above 0 replaces the answer.
int performanceCoreCount();
void setPerformanceCoreCountOverrideForTests (int cores);

// The host's audio workgroup, where the system and the framework have one. Without them it is
// never valid and joining does nothing.
class Workgroup
{
public:
    bool isValid() const noexcept { return false; }
    bool join() noexcept { return false; }
    void leave() noexcept {}

    // Identifies the system workgroup, so that a thread can tell a new one from the one it is in.
    const void* handle() const noexcept { return nullptr; }
};

enum class ThreadStart
{
    failed,
    realtime,
    highestNormal
};

// Starts a thread that does audio work once every periodMs, with real-time scheduling when the
// system grants it. Where it is refused (no real-time rights, as on most desktops and CI
// machines) the thread starts at the highest normal priority instead: a helper that may be
// preempted still beats no helper. Fails only when neither start works.
ThreadStart startRealtimeThread (juce::Thread& thread, double periodMs);

// Test seams: refuse every real-time start; let only `starts` more starts succeed (-1: no limit).
void refuseRealtimeStartsForTests (bool refuse);
void limitThreadStartsForTests (int starts);

// A counting semaphore: every release lets exactly one acquire through, even when no thread is
// waiting yet. release() never blocks, so the audio thread may call it.
class Semaphore
{
public:
    Semaphore();
    ~Semaphore();

    bool isValid() const noexcept;
    void release() noexcept;
    // False when the time ran out first.
    bool tryAcquireFor (int milliseconds) noexcept;

    Semaphore (const Semaphore&) = delete;
    Semaphore& operator= (const Semaphore&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// The machine's hardware identifier as the system gives it (trimmed, dashes and case kept); empty
// when it has none.
std::string hardwareUuid();

// Renames from to to unless to exists, in one step. 0 on success, else the errno value: EEXIST
// when to exists; EINVAL, ENOSYS or ENOTSUP when the file system cannot rename that way.
int renameNoReplace (const char* from, const char* to) noexcept;

// Inside a spin wait: frees the core's shared resources for the other hardware thread and saves
// power while another thread changes the value being watched.
inline void pauseHint() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}
} // namespace CQ7Platform
