#pragma once

// Counts heap allocations while counting is on: operator new in all its forms, and with glibc
// outside sanitizer builds malloc, calloc, realloc and the aligned forms too (the framework's
// containers allocate through malloc). Only the thread that switched counting on counts, and the
// part worker threads once countPartWorkers() has marked them; the framework's own threads never
// do. The test binary's replacements live in AllocationCounting.cpp.
namespace AllocationCounting
{
void begin();
int end();

// Whether the malloc family is counted (not in sanitizer builds: their runtimes own malloc).
bool countsMalloc();

// From now on every part worker thread that starts counts while counting is on. Call it before
// the workers start (before prepareToPlay).
void countPartWorkers();

// begin() for the life of the object.
class Scope
{
public:
    Scope() { begin(); }
    ~Scope() { end(); }
    int count() const;

    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;
};
} // namespace AllocationCounting
