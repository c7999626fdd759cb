#pragma once

#include <atomic>
#include <functional>

// Short background jobs that keep the module loaded while they run: a host may unload the plug-in
// while an account call still waits for the network. Free of the framework, so that a test module
// can carry a copy of its own.
namespace CQ7Pinned
{
using Job = std::function<void()>;

// Runs the job once on a new detached thread. Inside a loaded module the thread holds an extra
// load reference on it until the job and everything it captured are gone, and the first launch
// marks the module never to be unmapped, so the thread's last instructions after that release
// still have their code. In the main program no reference is needed. Whatever the job throws ends
// there. False: the job never runs and is destroyed here, and nothing is left behind.
bool launch (Job job);

// Empty: its address names the module this code is linked into.
void anchor();

// Test seams: the next launch finds no module, or fails to start its thread, as a loader or
// thread failure would.
void failNextOpenForTests();
void failNextThreadForTests();

// Launches that took a load reference, and jobs that finished, since the process started.
extern std::atomic<int> pinnedLaunchesForTests;
extern std::atomic<int> finishedJobsForTests;
} // namespace CQ7Pinned
