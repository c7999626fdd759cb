#pragma once

#include <atomic>

// How often voices were put to rest and whole parts skipped. Counted, never read.
namespace CQ7VoiceRest
{
inline std::atomic<int> restCountForTests { 0 };
inline std::atomic<int> partSkipCountForTests { 0 };
} // namespace CQ7VoiceRest
