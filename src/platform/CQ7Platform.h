#pragma once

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
};
} // namespace CQ7Platform
