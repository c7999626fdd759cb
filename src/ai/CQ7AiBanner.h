#pragma once

#include "processor/PluginProcessor.h"
#include "ui/editor/StatusBanner.h"

// What the status banner says about a failed AI request, and which recovery it offers: a pure mapping
// from the outcome (and the account's own top-up link) that the editor turns into buttons.
namespace CQ7AiBanner
{
enum class Action
{
    none,
    openLink,      // the link, in the browser, when it is on the service's host
    accountDialog, // sign in, or see the account's credits
    retry          // the failed request once more, from the prompt box
};

struct Description
{
    StatusBanner::Level level = StatusBanner::Error;
    juce::String text;
    juce::String firstLabel; // empty: no first button
    Action first = Action::none;
    juce::String link; // for openLink
    bool sendLog = false;
    bool showAiPage = false;
    int durationMs = 0;
};

inline constexpr const char* kSendLogLabel = "Send Log";
inline constexpr const char* kSendLogTooltip =
    "Sends the error code and message, plug-in version, OS and host names, and your last prompt for this part";

Description describe (const CaldrixAudioProcessor::GenerationOutcome& outcome, const juce::String& sessionTopUpUrl);
} // namespace CQ7AiBanner
