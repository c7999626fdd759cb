#pragma once

#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7AccountSession.h"

// The whole field sets that cq7_account_probe saves, named by one letter: every stored field
// differs between two letters, so a restore shows any mix at once.
namespace CQ7Probe
{
inline void fill (CQ7AccountSession& session, juce::juce_wchar letter)
{
    const auto tag = juce::String::charToString (letter);
    const int n = (int) letter;
    session.token = "token-" + tag + "-" + juce::String::repeatedString (tag, 40);
    session.email = tag.toLowerCase() + "@probe.test";
    session.periodEnd = "2027-01-" + juce::String (n % 28 + 1).paddedLeft ('0', 2);
    session.topUpUrl = CQ7AccountEndpoints::plansUrl() + "?set=" + tag;
    session.creditBalance.store (n * 10);
    session.subActive.store (n % 2 == 1);
    session.generateCost.store (n % 7 + 1);
    session.refineCost.store (n % 5 + 1);
}

// The letter whose set the session holds whole, or 0.
inline juce::juce_wchar whichSet (const CQ7AccountSession& session, const juce::String& letters)
{
    for (auto p = letters.getCharPointer(); ! p.isEmpty();)
    {
        const auto letter = p.getAndAdvance();
        CQ7AccountSession expected;
        fill (expected, letter);
        if (session.token == expected.token && session.email == expected.email &&
            session.periodEnd == expected.periodEnd && session.topUpUrl == expected.topUpUrl &&
            session.creditBalance.load() == expected.creditBalance.load() &&
            session.subActive.load() == expected.subActive.load() &&
            session.generateCost.load() == expected.generateCost.load() &&
            session.refineCost.load() == expected.refineCost.load())
            return letter;
    }
    return 0;
}
} // namespace CQ7Probe
