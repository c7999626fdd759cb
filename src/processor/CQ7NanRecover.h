#pragma once

#include <atomic>

// How often the block loop repaired a part after a non-finite output. Counted, never read.
namespace CQ7NanRecover
{
inline std::atomic<int> voiceCountForTests { 0 };
inline std::atomic<int> fxCountForTests { 0 };
} // namespace CQ7NanRecover
