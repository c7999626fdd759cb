/*
 * Turns a failed outcome into the banner's text, at most one recovery button, a display time and
 * two further offers. The text is settled first, then the error code picks the button from an
 * ordered chain, and the prompt-issue case returns early with its own time. Nothing is kept here
 * between calls.
 */
#include "ai/CQ7AiBanner.h"

#include "online/CQ7AccountEndpoints.h"

namespace
{
constexpr int kErrorMs = 7000;
constexpr int kPromptIssueMs = 10000;

const char* const kPromptIssueText =
    "Couldn't generate a sound for that prompt. CQ-7 generates synthesizer sounds only - try descriptions like "
    "'warm bass', 'glassy pad', or 'bright lead'. The Random button can also help you get inspired.";

bool containsAny (const juce::String& code, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (code.containsIgnoreCase (word))
            return true;
    return false;
}
} // namespace

namespace CQ7AiBanner
{
Description describe (const CaldrixAudioProcessor::GenerationOutcome& outcome, const juce::String& sessionTopUpUrl)
{
    const auto& code = outcome.errorCode;
    Description d;

    d.text = outcome.message.isNotEmpty() ? outcome.message : juce::String ("Generation failed");
    // A failed connection reads "Network unreachable [network_unreachable]"; a usage limit shows
    // its message alone.
    if (code.isNotEmpty() && ! code.equalsIgnoreCase ("usage_limit"))
        d.text << " [" << code << "]";
    if (outcome.promptIssue)
    {
        d.text = kPromptIssueText;
        d.level = StatusBanner::Warning;
    }

    const bool transport = containsAny (code, { "network", "timeout", "http" });
    // Whole codes are compared before parts of words: "no_credits" also contains "credit" and
    // would otherwise end in the "Charge" branch.
    if (code.equalsIgnoreCase ("usage_limit"))
    {
        if (outcome.upgradeUrl.isNotEmpty())
        {
            d.firstLabel = "Upgrade plan";
            d.first = Action::openLink;
            d.link = outcome.upgradeUrl;
        }
    }
    else if (code.equalsIgnoreCase ("no_credits"))
    {
        d.firstLabel = "Top Up";
        d.first = Action::openLink;
        d.link = CQ7AccountEndpoints::isTrustedUrl (outcome.topUpUrl) ? outcome.topUpUrl : sessionTopUpUrl;
    }
    else if (code.equalsIgnoreCase ("invalid_token"))
    {
        d.firstLabel = "Sign in";
        d.first = Action::accountDialog;
    }
    else if (containsAny (code, { "quota", "credit" }))
    {
        d.firstLabel = "Charge";
        d.first = Action::accountDialog;
    }
    else if (transport)
    {
        d.firstLabel = "Retry";
        d.first = Action::retry;
    }

    if (outcome.promptIssue)
    {
        // Returning here leaves sendLog and showAiPage false, while a button chosen above stays.
        d.durationMs = kPromptIssueMs;
        return d;
    }
    d.sendLog = transport || code.equalsIgnoreCase ("bad_response") || code.equalsIgnoreCase ("bad_signature") ||
                code.equalsIgnoreCase ("bad_parameters") || code.startsWithIgnoreCase ("ai_");
    d.showAiPage = true;
    d.durationMs = kErrorMs;
    return d;
}
} // namespace CQ7AiBanner
