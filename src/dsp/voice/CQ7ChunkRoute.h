#pragma once

#include <cstdint>

// Bits of a voice's per-sample route flags, written by the chunk renderer and read by the filter
// combine and the voice mix of the part's chunk pipeline.
namespace CQ7ChunkRoute
{
inline constexpr std::uint8_t kRoutingMask = 0x03;   // filter routing choice
inline constexpr std::uint8_t kFilter2OffBit = 0x04; // filter 2 off (on a chunk's first sample)
inline constexpr std::uint8_t kSideBit = 0x08;       // a side signal is present
inline constexpr std::uint8_t kPanBit = 0x10;        // pan is active
inline constexpr std::uint8_t kChunkStartBit = 0x20; // first sample of a control chunk
} // namespace CQ7ChunkRoute
