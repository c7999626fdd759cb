#pragma once

#include "online/CQ7Net.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The exchange shared by the account, feedback and telemetry calls: one signed request of at most
// 20000 ms and 65536 reply bytes, cut short when the caller's cancel flag is set. Runs on the
// calling (background) thread.
namespace CQ7ServiceCall
{
// Shared by an owner and every job it started; empty means never cancelled.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

bool isCancelled (const CancelFlag& flag) noexcept;

CQ7Net::Reply exchange (const CancelFlag& cancel, bool post, const juce::String& url, const juce::String& body,
                        const juce::String& token);

// Test seams: a shorter deadline for the exchanges that follow (0 gives back the calls' own), and
// the limits the last exchange was asked for, before that deadline applied.
struct Limits
{
    int timeoutMs = 0;
    std::int64_t maxBytes = 0;
};
void setDeadlineForTests (int timeoutMs);
Limits lastLimitsForTests();
} // namespace CQ7ServiceCall
