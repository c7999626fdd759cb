#pragma once

// The process-wide tables the first instance needs (the wavetable bank, the granular library and
// the factory bank), built on two threads of their own while that instance constructs the rest.
// Each is a guarded static: a caller that needs one before its thread is done waits for that one,
// and nothing is built twice. The constructing instance joins them before it is done, so no later
// caller, the audio thread least of all, ever waits. Only the first start in a process starts
// anything; without threads the callers build each table where they first ask, as before.
namespace StartupTables
{
// Starts the builds, once per process. Any thread.
void start();

// Returns when the builds start() began have ended. Any thread.
void join();
} // namespace StartupTables
