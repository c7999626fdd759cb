#include "online/CQ7UsageLimits.h"

// PENDING: stand-in until the account calls land their own reader; replaced by it on merge.
void CQ7UsageLimits::parse (const juce::var& reply)
{
    *this = {};
    auto* object = reply.getDynamicObject();
    if (object == nullptr)
        return;
    if (reply["plan"].isString() && reply["plan"].toString() == "free")
        plan = 1;
    const auto& bonus = reply["bonus_balance"];
    if ((bonus.isInt() || bonus.isInt64()) && (juce::int64) bonus >= 0)
        bonusBalance = (int) juce::jmin ((juce::int64) bonus, (juce::int64) 1000000000);
    const auto& weekly = reply["usage_limits"]["weekly"];
    if (weekly.getDynamicObject() != nullptr && (weekly["used_pct"].isDouble() || weekly["used_pct"].isInt()))
        weeklyUsedPct = juce::jlimit (0.0, 100.0, (double) weekly["used_pct"]);
}

namespace CQ7Net
{
juce::String cleanText (const juce::String& text)
{
    juce::String out;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c >= 32 || c == '\t' || c == '\n' || c == '\r')
            out += juce::String::charToString (c);
    }
    return out;
}
} // namespace CQ7Net
