#pragma once

#include "RenderOptions.h"

// The offline host's factory-sound modes: one sound (from the compiled bank or from a .bank file)
// or every sound in turn, each on a fresh instance, played on the standard phrase. Runs the
// message loop itself; returns the process exit code.
namespace PresetRender
{
int run (const RenderOptions& options);
} // namespace PresetRender
