#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The plan and the weekly AI allowance as a service reply states them (the credits call and every
// AI reply carry the same keys). What a reply does not state, or states in a form not expected,
// stays unknown.
struct CQ7UsageLimits
{
    enum Plan : int
    {
        planUnknown = 0,
        planFree = 1,
        planPaid = 2, // the first paid plan
        planTop = 3   // the top paid plan
    };

    static constexpr int kMaxBonusBalance = 1000000000;

    double weeklyUsedPct = -1.0;        // 0..100; -1 unknown
    std::int64_t weeklyResetsAtMs = -1; // epoch ms; -1 unknown
    int plan = planUnknown;             // one of Plan
    int bonusBalance = -1;              // replaces the credit balance when known; -1 unknown

    // Starts from the unknown values, then reads "plan", "bonus_balance" and
    // "usage_limits"/"weekly" ("used_pct", "resets_at") of the reply's object. Never fails.
    void parse (const juce::var& reply);

    // The plan a wire text names, compared exactly: "free" and the build's two paid plans.
    static int planFromWire (const juce::String& wire);
};
