#pragma once

// Which loaded image holds an address. Free of the framework: the pinned-job launcher, which a
// test library carries a copy of, is its only user.
namespace CQ7ModuleImage
{
// True when the address lies in the main program rather than in a shared library or plug-in
// module (the dynamic loader cannot open the main program again by its path).
bool isInMainProgram (const void* address) noexcept;
} // namespace CQ7ModuleImage
