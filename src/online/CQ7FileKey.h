#pragma once

#include "CQ7Limits.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// The per-user key that seals the account file: 32 raw bytes in a file of their own, mode 0600.
// Creation is safe against other instances and processes creating at the same moment: the file
// appears complete or not at all, never replaces a key, and a loser adopts the winner's key.
namespace CQ7FileKey
{
using Key = std::array<std::uint8_t, (std::size_t) CQ7Limits::kAccountKeyBytes>;

enum ReadResult : int
{
    ok = 0,        // exactly 32 bytes, copied into the key
    missing = 1,   // no such file
    wrongSize = 2, // read, but fewer or more than 32 bytes
    error = 3      // a folder, a read error, or a file that would not open
};

// The key is written only on success.
int read (const juce::File& file, Key& key);

// Stores key as the key file unless one appears first. True when out holds the key now stored
// (this one, or another process's after a lost race).
bool create (const juce::File& file, const Key& key, Key& out);

// Key files read (opened or not) since the process started.
extern std::atomic<int> readsForTests;
} // namespace CQ7FileKey
