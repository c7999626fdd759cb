#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// PENDING: stand-in until the account calls land their own reader; replaced by it on merge.
struct CQ7UsageLimits
{
    double weeklyUsedPct = -1.0;
    std::int64_t weeklyResetsAtMs = -1;
    int plan = 0;
    int bonusBalance = -1;

    void parse (const juce::var& reply);
};

namespace CQ7Net
{
// PENDING: the account calls' text cleaner; replaced by it on merge.
juce::String cleanText (const juce::String& text);
} // namespace CQ7Net
