// The editor's side of an AI request: the prompt panel's three actions, the outcome of each (the new
// sound's name and page, or the error banner with its recovery) and the "Send Log" report.

#include "ui/editor/PluginEditor.h"

#include "ai/CQ7AiBanner.h"
#include "ai/CQ7AiErrorReport.h"
#include "online/CQ7AccountEndpoints.h"
#include "online/CQ7ReportEnvironment.h"
#include "online/FeedbackClient.h"
#include "platform/CQ7WebPage.h"

namespace
{
constexpr int kLogSentMs = 4000;
constexpr int kLogFailedMs = 5000;

// An address that isTrustedUrl turns down is dropped silently: no page opens and no banner is
// shown, so a dead link button points to this check.
void openTrusted (const juce::String& url)
{
    if (CQ7AccountEndpoints::isTrustedUrl (url))
        CQ7WebPage::open (url);
}
} // namespace

void CaldrixAudioProcessorEditor::generateFromPrompt (const juce::String& prompt)
{
    // The trimmed copy serves only the blank test; the prompt goes on as typed, outer spaces
    // included. handleGenerationOutcome therefore trims it again before comparing it with the box.
    if (prompt.trim().isNotEmpty())
        startAiRequest (prompt, false);
}

void CaldrixAudioProcessorEditor::refineFromPrompt (const juce::String& prompt)
{
    if (prompt.trim().isNotEmpty())
        startAiRequest (prompt, true);
}

void CaldrixAudioProcessorEditor::generateRandom (const CQ7Surprise::DrawSource& nextInt)
{
    // The draw is told the category of the previous one, -1 before the first, and the category it
    // returns is kept for the next. An empty nextInt is replaced by the generator here, so draw
    // always gets a callable source.
    const auto drawn = CQ7Surprise::draw (
        lastSurpriseCategory,
        nextInt != nullptr ? nextInt : [] (int n) { return CQ7Surprise::generator().nextInt (n); });
    lastSurpriseCategory = drawn.category;
    // The drawn text goes into the box before the request starts, so a success finds the box equal
    // to the sent prompt and clears it, just as with a typed one.
    promptPanel.setPromptText (drawn.prompt);
    startAiRequest (drawn.prompt, false);
}

// Both kinds of request share one completion callback. It holds the editor weakly, because the
// host may close the window while the request runs; the outcome is then dropped here. It also
// carries its own copy of the prompt, since the box may hold other text by the time the answer
// comes.
void CaldrixAudioProcessorEditor::startAiRequest (const juce::String& prompt, bool refinement)
{
    promptPanel.setBusy (true);
    auto done = [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this), refinement,
                 prompt] (CaldrixAudioProcessor::GenerationOutcome outcome)
    {
        if (auto* editor = safe.get())
            editor->handleGenerationOutcome (outcome, refinement, prompt);
    };
    if (refinement)
        audioProcessor.requestAIRefinement (prompt, std::move (done));
    else
        audioProcessor.requestAIGeneration (prompt, std::move (done));
}

void CaldrixAudioProcessorEditor::handleGenerationOutcome (const CaldrixAudioProcessor::GenerationOutcome& outcome,
                                                           bool refinement, const juce::String& sentPrompt)
{
    // Released before the outcome is looked at, so success and failure both end the busy state.
    // The banner's retry depends on it: a click on a button that is still disabled does nothing.
    promptPanel.setBusy (false);
    refreshAccountBadge();
    if (! outcome.ok)
    {
        showAIErrorBanner (outcome, refinement);
        return;
    }

    // The sound went to the part that asked; the header and the prompt box follow only that part.
    const bool stillEdited = outcome.part == audioProcessor.getEditedPart();
    // A sound that comes without a name leaves the part's present name and history entry as they
    // are.
    if (outcome.presetName.isNotEmpty())
    {
        if (stillEdited)
        {
            setPresetName (outcome.presetName);
        }
        else
        {
            // setPresetName writes to the edited part and the header, so it can't be used here. If
            // part 2 asked and part 0 is edited now, part 2 and its history entry are renamed by
            // index and the header keeps part 0's name.
            audioProcessor.setPartName (outcome.part, outcome.presetName);
            audioProcessor.renameCurrentHistoryEntry (outcome.part, outcome.presetName);
        }
    }
    refreshUndoRedoButtons();
    drawer.getPanel().setPage (AdvancedPanel::synthPage);
    // Text typed while the request ran is the user's next prompt: it stays.
    if (stillEdited && promptPanel.getCombinedPrompt() == sentPrompt.trim())
        promptPanel.setPromptText ({});
}

// CQ7AiBanner::describe decides the text, level, duration and actions; this method only turns that
// description into callbacks. An action of none leaves the first callback empty, and without
// sendLog the second one is empty too, with a blank label and tooltip.
void CaldrixAudioProcessorEditor::showAIErrorBanner (const CaldrixAudioProcessor::GenerationOutcome& outcome,
                                                     bool refinement)
{
    const auto d = CQ7AiBanner::describe (outcome, audioProcessor.getAccountSession().topUpUrl);

    std::function<void()> first;
    switch (d.first)
    {
        case CQ7AiBanner::Action::openLink:
            // The link is copied into the callback, as d is gone by the time the button is
            // pressed.
            first = [link = d.link] { openTrusted (link); };
            break;
        case CQ7AiBanner::Action::accountDialog:
            first = [this] { showAccountDialog(); };
            break;
        case CQ7AiBanner::Action::retry:
            // A posted click: the panel's sign-in check applies, and a disabled (busy) button ignores it.
            first = [this, refinement]
            {
                drawer.getPanel().setPage (AdvancedPanel::aiPage);
                (refinement ? static_cast<juce::Button&> (promptPanel.refineButton)
                            : static_cast<juce::Button&> (promptPanel.generateButton))
                    .triggerClick();
            };
            break;
        case CQ7AiBanner::Action::none:
            break;
    }

    std::function<void()> second;
    if (d.sendLog)
    {
        // A copy, because the button may be pressed long after the caller's outcome has ended.
        auto report = outcome;
        report.ok = false;
        report.promptIssue = false;
        second = [this, report] { sendErrorTelemetry (report); };
    }

    auto& panel = drawer.getPanel();
    if (d.showAiPage && panel.getCurrentPage() != AdvancedPanel::aiPage)
        panel.setPage (AdvancedPanel::aiPage);

    banner.show (d.level, d.text, d.firstLabel, std::move (first), d.durationMs,
                 d.sendLog ? CQ7AiBanner::kSendLogLabel : "", std::move (second),
                 d.sendLog ? CQ7AiBanner::kSendLogTooltip : "");
}

void CaldrixAudioProcessorEditor::sendErrorTelemetry (const CaldrixAudioProcessor::GenerationOutcome& outcome)
{
    // The prompt of the request that failed, whichever part is edited by now.
    const auto document =
        CQ7AiErrorReport::document (outcome.errorCode, outcome.message, CQ7ReportEnvironment::osName(),
                                    CQ7ReportEnvironment::dawName(), audioProcessor.getLastPrompt (outcome.part));
    // The token is fixed at the moment of sending and travels with the callback. Should the
    // account change before the reply arrives, forgetRevokedToken can still tell the token that
    // was used from the session's present one.
    const auto token = audioProcessor.getAccountSession().token;
    FeedbackClient::start (
        FeedbackClient::telemetry, document, token, audioProcessor.getCancelFlag(),
        [safe = juce::WeakReference<CaldrixAudioProcessorEditor> (this), token] (const FeedbackClient::Result& result)
        {
            auto* editor = safe.get();
            if (editor == nullptr)
                return;
            // Tested apart from ok, so a revoked token is dealt with and the result of the post is
            // still reported in the banner.
            if (result.revoked)
                editor->forgetRevokedToken (token);
            if (result.ok)
                editor->banner.show (StatusBanner::Info, "Thanks! Diagnostic log was sent.", {}, {}, kLogSentMs);
            else
                editor->banner.show (StatusBanner::Warning, "Log send failed: " + result.message, {}, {}, kLogFailedMs);
        });
}
