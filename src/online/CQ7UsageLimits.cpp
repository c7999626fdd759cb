/*
 * Reads each key of a reply separately, so one malformed value leaves the other fields intact. The
 * helpers return -1 for what they cannot use, the same mark as the struct's defaults, so parse
 * stores their results directly.
 */
#include "online/CQ7UsageLimits.h"

#include "CQ7ServiceSettings.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kShortestDate = 10; // "YYYY-MM-DD"

std::int64_t resetTimeOf (const juce::var& value)
{
    if (! value.isString())
        return -1;
    const auto text = value.toString().trim();
    if (text.length() < kShortestDate)
        return -1;
    const auto ms = juce::Time::fromISO8601 (text).toMilliseconds();
    // Unreadable text parses to time 0, so 0 counts as unknown too.
    return ms > 0 ? (std::int64_t) ms : -1;
}

double usedShareOf (const juce::var& value)
{
    // The type is tested before the cast because a var would also convert a bool or the text "45"
    // to a number.
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return -1.0;
    const double pct = (double) value;
    // 130.5 becomes 100 and -3 becomes 0, while a NaN becomes -1.
    return std::isfinite (pct) ? std::clamp (pct, 0.0, 100.0) : -1.0;
}
} // namespace

int CQ7UsageLimits::planFromWire (const juce::String& wire)
{
    if (wire == "free")
        return planFree;
    if (wire == CQ7ServiceSettings::planPaidWire)
        return planPaid;
    if (wire == CQ7ServiceSettings::planTopWire)
        return planTop;
    return planUnknown;
}

void CQ7UsageLimits::parse (const juce::var& reply)
{
    *this = {};
    const auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return;

    const auto& planValue = object->getProperty ("plan");
    plan = planValue.isString() ? planFromWire (planValue.toString()) : planUnknown;

    const auto& bonus = object->getProperty ("bonus_balance");
    if (bonus.isInt() || bonus.isInt64())
    {
        const auto amount = (juce::int64) bonus;
        // Capped in 64 bits before narrowing: 5000000000 becomes 1000000000 instead of overflowing
        // the int.
        if (amount >= 0)
            bonusBalance = (int) std::min<juce::int64> (amount, kMaxBonusBalance);
    }

    const auto* limits = object->getProperty ("usage_limits").getDynamicObject();
    const auto* weekly = limits != nullptr ? limits->getProperty ("weekly").getDynamicObject() : nullptr;
    if (weekly == nullptr)
        return;

    // A missing key also reads as void, so hasProperty is needed to tell it from an explicit null.
    static const juce::Identifier resetsAt ("resets_at");
    const auto& reset = weekly->getProperty (resetsAt);
    std::int64_t resetMs = resetTimeOf (reset);
    double used = usedShareOf (weekly->getProperty ("used_pct"));

    // A week that has not started yet: the service says so with a null reset time.
    if (weekly->hasProperty (resetsAt) && reset.isVoid())
        used = 0.0;

    weeklyUsedPct = used;
    weeklyResetsAtMs = resetMs;
}
