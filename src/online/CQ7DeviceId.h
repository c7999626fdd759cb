#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>

// The device id the service ties sign-ins and AI requests to: a salted SHA-256 of an identifier
// of this computer. The identifier itself never leaves the machine, and nothing is stored.
namespace CQ7Net
{
// Hashed in front of the raw id; the service expects ids made with exactly this text.
inline constexpr char kDeviceIdPrefix[] = "MirqAudio-CQ7-hwid|";
static_assert (sizeof (kDeviceIdPrefix) - 1 == 19 && kDeviceIdPrefix[18] == '|');

// Where a raw id comes from, in order of preference.
struct MachineIdSources
{
    std::function<juce::String()> hardwareUuid;           // the platform's hardware identifier
    std::function<bool (std::uint64_t& inode)> homeInode; // stat of the home folder
    std::function<juce::String()> computerName;
};

// The system's own sources.
MachineIdSources systemMachineIdSources();

// The first source that gives a text: the hardware id trimmed and without its dashes (letter case
// kept), else the home folder's inode in lower-case hexadecimal when stat works and it is not 0,
// else the computer's name. Empty only when all fail.
juce::String rawMachineIdFrom (const MachineIdSources& sources);
juce::String rawMachineId();

// 64 lower-case hexadecimal digits: SHA-256 of the prefix and the raw id as UTF-8.
juce::String hwidFromRaw (const juce::String& raw);

// hwidFromRaw (rawMachineId()), computed once per process on first use from any thread.
juce::String machineId();

// How many times machineId computed its value.
extern std::atomic<int> machineIdComputationsForTests;
} // namespace CQ7Net
