#pragma once

#include "engine/PartRun.h"

struct SynthPart;

// A part's chain of eight effect slots on the thread that renders the part. Around the units it
// ramps slots on and off, crossfades replaced units, restarts modulation when a silent part gets
// signal again, parks a chain whose input and tails are silent, and turns a non-finite sample
// into 0 with the part flagged for a reset at its next block.
namespace CQ7FxChain
{
using BlockFxFlags = CQ7Render::BlockFxFlags;

// Samples of one sub-chunk of the effect stretch.
inline constexpr int kSubChunk = 256;

// One stereo sample of the part through the chain, in place.
void applyMasterFx (SynthPart& part, float& left, float& right, const BlockFxFlags& flags) noexcept;

// The effect stretch of a chunk: n samples in place, in sub-chunks of at most kSubChunk. A parked
// sub-chunk of silence is written as zeros, a steady one runs each unit over the whole sub-chunk;
// either gives exactly what applyMasterFx for every sample gives.
void processStretch (SynthPart& part, const BlockFxFlags& flags, float* left, float* right, int n) noexcept;

// The level below which a parked chain's output stays inaudible after the part's own gains (12 dB
// of margin on 1e-6); 0, which never parks, unless the block is steady and the chain holds a unit.
float parkLevel (const BlockFxFlags& flags, float levelGain, float panLeft, float panRight) noexcept;
} // namespace CQ7FxChain
