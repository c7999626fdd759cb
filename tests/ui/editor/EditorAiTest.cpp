// The editor's AI actions against the stand-in service: GENERATE, REFINE and Random with their busy
// state and outcome, the Surprise draw, the error banner for every kind of failure and what its
// buttons do, the part that asked, and an editor closed while its request runs.

#include "EditorAiFixture.h"

#include "ai/CQ7AiBanner.h"
#include "ai/CQ7Surprise.h"
#include "support/JsonBuild.h"

#include <deque>

namespace
{
using CQ7Test::list;
using CQ7Test::object;
using Outcome = CaldrixAudioProcessor::GenerationOutcome;
using Action = CQ7AiBanner::Action;

class EditorAi : public CQ7Test::EditorAiFixture
{
protected:
    // A draw source that answers the scripted values in order and counts the draws.
    struct ScriptedDraws
    {
        std::deque<int> values;
        int draws = 0;
        // The returned function holds a pointer to this object, so the ScriptedDraws must outlive
        // every call made through it.
        CQ7Surprise::DrawSource source()
        {
            return [this] (int n)
            {
                ++draws;
                // An EXPECT does not stop the test, so an exhausted script falls back to 0 below
                // instead of reading the front of an empty deque.
                EXPECT_FALSE (values.empty());
                const int v = values.empty() ? 0 : values.front();
                if (! values.empty())
                    values.pop_front();
                // n is an exclusive upper bound: a scripted value that a real generator could
                // never return is a mistake in the test's own table.
                EXPECT_LT (v, n);
                return v;
            };
        }
    };

    // A failed request of each kind, ended by a dropped connection: its banner offers "Retry".
    void failOnce (int kind)
    {
        script ({ dropped() });
        if (kind == 2)
        {
            // Category 1, then prompt 0. Two values are enough only while the last category drawn
            // was not 1; otherwise the 1 would be drawn again and the script would run out.
            ScriptedDraws draws { { 1, 0 } };
            editor->generateRandom (draws.source());
            ASSERT_TRUE (waitIdle());
        }
        else
        {
            ask (kind == 1 ? static_cast<juce::Button&> (panel().refineButton) : panel().generateButton, "wobble");
        }
        // A fatal check in a helper leaves only the helper, so a test calling failOnce still runs
        // on after a failure here.
        ASSERT_EQ (banner().getActionButton().getButtonText(), "Retry");
    }

    // The outcome is given the part being edited, so the editor treats it as belonging to the part
    // on show.
    Outcome failure (const juce::String& code, const juce::String& message = "Went wrong")
    {
        Outcome o;
        o.errorCode = code;
        o.message = message;
        o.part = processor.getEditedPart();
        return o;
    }
};
} // namespace

TEST_F (EditorAi, GenerateRefineAndABlankPrompt)
{
    // Makes sure the tune is not already at the value the reply will set; otherwise the equality
    // check after the request would prove nothing.
    EXPECT_NE (processor.getPatchValue (0, "osc1Tune", -99.0f), processor.snapPatchValue ("osc1Tune", 7.0f));
    // Starting on the AI page lets the later check see that a success moves to the synth page.
    advanced().setPage (AdvancedPanel::aiPage);

    // The delay keeps the request open while the busy panel is examined. Pressing also pumps
    // messages, so an immediate reply might already have ended it.
    script ({ delayed (400) });
    panel().setPromptText ("hollow fifth");
    press (panel().generateButton);
    EXPECT_TRUE (panel().isBusy());
    EXPECT_EQ (panel().generateButton.getButtonText(), "...");
    ASSERT_TRUE (waitIdle());
    ASSERT_EQ (requests(), 1u);
    EXPECT_EQ (lastRequestBody()["prompt"].toString(), "hollow fifth");
    EXPECT_FALSE (lastRequestBody().hasProperty ("current_parameters"));

    // The expected 7 goes through the same snapping as stored values, so the two can be compared
    // exactly.
    EXPECT_EQ (processor.getPatchValue (0, "osc1Tune", -99.0f), processor.snapPatchValue ("osc1Tune", 7.0f));
    EXPECT_EQ (editor->getTransport().presetName, "Stand-in Pad");
    EXPECT_EQ (processor.getPartName (0), "Stand-in Pad");
    EXPECT_TRUE (editor->getUndoRedo().undoButton.isEnabled());
    EXPECT_EQ (advanced().getCurrentPage(), AdvancedPanel::synthPage);
    EXPECT_EQ (panel().getPromptText(), "");
    EXPECT_EQ (panel().generateButton.getButtonText(), "GENERATE");
    EXPECT_EQ (banner().getLevel(), StatusBanner::None);

    ask (panel().refineButton, "darker");
    ASSERT_EQ (requests(), 2u);
    // Having current_parameters in the body is what sets a refinement apart from a generation,
    // which must leave it out.
    EXPECT_TRUE (lastRequestBody().hasProperty ("current_parameters"));
    EXPECT_EQ (editor->getTransport().presetName, "Stand-in Refined");

    // Blank: nothing at all.
    panel().setPromptText ("  \n\t ");
    for (auto* button : { &panel().generateButton, &panel().refineButton })
    {
        press (*button);
        EXPECT_FALSE (panel().isBusy());
        EXPECT_FALSE (processor.isAiBusy());
    }
    CQ7Test::pumpFor (200);
    EXPECT_EQ (requests(), 2u);
}

TEST_F (EditorAi, RandomDraws)
{
    const auto& pool = CQ7Surprise::pool();
    // Fatal, because the lines below index the pool up to entry 9.
    ASSERT_EQ (pool.size(), 10);
    for (const auto& category : pool)
        EXPECT_EQ (category.prompts.size(), 5) << category.name;
    EXPECT_EQ (pool[0].prompts[0], "deep dub reggae sub with slow attack");
    EXPECT_EQ (pool[9].prompts[4], "dystopian glitch FX, broken robot");

    struct Case
    {
        std::deque<int> draws; // categories, then the prompt index
        int category;
        int promptIndex;
    };
    // In order: each case's previous category is the one before it drew.
    const Case cases[] = {
        { { 3, 2 }, 3, 2 },          // the first draw stands (no category is -1)
        { { 3, 5, 1 }, 5, 1 },       // the previous category is drawn again
        { { 5, 5, 5, 2, 4 }, 2, 4 }, // three redraws
        { { 2, 2, 2, 2, 0 }, 2, 0 }, // the fourth draw stands even when it repeats
        { { 7, 3 }, 7, 3 },
    };
    // -1 matches no category, which is why the very first draw can never count as a repeat.
    EXPECT_EQ (editor->getLastSurpriseCategory(), -1);
    for (const auto& c : cases)
    {
        ScriptedDraws scripted { c.draws };
        const auto before = requests();
        editor->generateRandom (scripted.source());
        const auto prompt = pool.getReference (c.category).prompts[c.promptIndex];
        // The count must equal the length of the script, which rules out both an extra redraw and
        // one too few.
        EXPECT_EQ (scripted.draws, (int) c.draws.size());
        EXPECT_EQ (editor->getLastSurpriseCategory(), c.category);
        // The drawn prompt is already in the box while the request is still running.
        EXPECT_EQ (panel().getPromptText(), prompt);
        EXPECT_TRUE (panel().isBusy());
        ASSERT_TRUE (waitIdle());
        ASSERT_EQ (requests(), before + 1);
        EXPECT_EQ (lastRequestBody()["prompt"].toString(), prompt);
        EXPECT_FALSE (lastRequestBody().hasProperty ("current_parameters"));
    }

    // The pressed button draws from the thread's generator, from the pool.
    panel().setPromptText ({});
    press (panel().randomButton);
    ASSERT_TRUE (waitIdle());
    EXPECT_TRUE (juce::isPositiveAndBelow (editor->getLastSurpriseCategory(), 10));
    // A real generator's result cannot be predicted, so the test asks only that the prompt sent
    // belongs to the category the editor remembers.
    EXPECT_TRUE (pool[editor->getLastSurpriseCategory()].prompts.contains (lastRequestBody()["prompt"].toString()));
}

TEST_F (EditorAi, BannerDescriptions)
{
    // The top-up link of the session, passed to describe as the fallback for when the outcome's
    // own link is not accepted.
    const juce::String session ("https://cq7-service.test/session-top-up");
    struct Case
    {
        const char* code;
        const char* message;
        bool promptIssue;
        const char* topUp;
        const char* upgrade;
        StatusBanner::Level level;
        juce::String text;
        const char* firstLabel;
        Action first;
        juce::String link;
        bool sendLog;
        bool aiPage;
        int ms;
    };
    // For a prompt issue this fixed text replaces both the service's message and the error code.
    const juce::String rejected =
        "Couldn't generate a sound for that prompt. CQ-7 generates synthesizer sounds only - try descriptions like "
        "'warm bass', 'glassy pad', or 'bright lead'. The Random button can also help you get inspired.";
    // The text is the message, or "Generation failed" if there is none, followed by the code in
    // brackets; usage_limit and an empty code add no brackets. Codes match whatever their case but
    // are shown as received, as with NO_CREDITS. A top-up link on a foreign host gives way to the
    // session's. The same ai_no_sound is a ten-second warning that leaves the page alone when
    // marked as a prompt issue, and an ordinary error with "Send Log" when not.
    const Case cases[] = {
        { "usage_limit", "Weekly limit reached.", false, "", "", StatusBanner::Error, "Weekly limit reached.", "",
          Action::none, "", false, true, 7000 },
        { "usage_limit", "Weekly limit reached.", false, "", "https://cq7-service.test/plans", StatusBanner::Error,
          "Weekly limit reached.", "Upgrade plan", Action::openLink, "https://cq7-service.test/plans", false, true,
          7000 },
        { "NO_CREDITS", "Not enough credits.", false, "https://cq7-service.test/top-up", "", StatusBanner::Error,
          "Not enough credits. [NO_CREDITS]", "Top Up", Action::openLink, "https://cq7-service.test/top-up", false,
          true, 7000 },
        { "no_credits", "", false, "https://evil.test/top-up", "", StatusBanner::Error,
          "Generation failed [no_credits]", "Top Up", Action::openLink, session, false, true, 7000 },
        { "invalid_token", "Signed out.", false, "", "", StatusBanner::Error, "Signed out. [invalid_token]", "Sign in",
          Action::accountDialog, "", false, true, 7000 },
        { "weekly_quota", "x", false, "", "", StatusBanner::Error, "x [weekly_quota]", "Charge", Action::accountDialog,
          "", false, true, 7000 },
        { "low_credit", "x", false, "", "", StatusBanner::Error, "x [low_credit]", "Charge", Action::accountDialog, "",
          false, true, 7000 },
        { "network_unreachable", "Network unreachable", false, "", "", StatusBanner::Error,
          "Network unreachable [network_unreachable]", "Retry", Action::retry, "", true, true, 7000 },
        { "HTTP_502", "Bad gateway", false, "", "", StatusBanner::Error, "Bad gateway [HTTP_502]", "Retry",
          Action::retry, "", true, true, 7000 },
        { "timeout", "", false, "", "", StatusBanner::Error, "Generation failed [timeout]", "Retry", Action::retry, "",
          true, true, 7000 },
        { "ai_no_sound", "The response carried no sound.", true, "", "", StatusBanner::Warning, rejected, "",
          Action::none, "", false, false, 10000 },
        { "ai_no_sound", "The response carried no sound.", false, "", "", StatusBanner::Error,
          "The response carried no sound. [ai_no_sound]", "", Action::none, "", true, true, 7000 },
        { "bad_parameters", "Parameter parse failed", false, "", "", StatusBanner::Error,
          "Parameter parse failed [bad_parameters]", "", Action::none, "", true, true, 7000 },
        { "bad_signature", "x", false, "", "", StatusBanner::Error, "x [bad_signature]", "", Action::none, "", true,
          true, 7000 },
        { "prompt_rejected", "Say more.", false, "", "", StatusBanner::Error, "Say more. [prompt_rejected]", "",
          Action::none, "", false, true, 7000 },
        { "", "Boom", false, "", "", StatusBanner::Error, "Boom", "", Action::none, "", false, true, 7000 },
        { "", "", false, "", "", StatusBanner::Error, "Generation failed", "", Action::none, "", false, true, 7000 },
    };
    for (const auto& c : cases)
    {
        Outcome o;
        o.errorCode = c.code;
        o.message = c.message;
        o.promptIssue = c.promptIssue;
        o.topUpUrl = c.topUp;
        o.upgradeUrl = c.upgrade;
        const auto d = CQ7AiBanner::describe (o, session);
        SCOPED_TRACE (juce::String (c.code) + " / " + c.message + (c.promptIssue ? " / prompt issue" : ""));
        EXPECT_EQ (d.level, c.level);
        EXPECT_EQ (d.text, c.text);
        EXPECT_EQ (d.firstLabel, c.firstLabel);
        EXPECT_EQ (d.first, c.first);
        EXPECT_EQ (d.link, c.link);
        EXPECT_EQ (d.sendLog, c.sendLog);
        EXPECT_EQ (d.showAiPage, c.aiPage);
        EXPECT_EQ (d.durationMs, c.ms);
    }
}

TEST_F (EditorAi, EveryPathFromAStandInReply)
{
    struct Case
    {
        const char* name;
        juce::var reply;
        bool signedIn; // false: a token the stand-in revoked
        StatusBanner::Level level;
        juce::String text;
        const char* first;
        const char* second;
        int page;
    };
    // Most of these failures arrive with HTTP status 200 and are told apart by the body alone. "No
    // credits" sends no link and still gets its "Top Up" button. "Revoked" scripts an empty reply,
    // so the refusal comes from the token and not from the script. "No sound" is a success whose
    // only parameter is a global transpose; its empty text selects the fixed prompt message below.
    const Case cases[] = {
        { "usage limit",
          errorReply ({ { "status", "error" },
                        { "error_code", "usage_limit" },
                        { "message", "Weekly limit reached." },
                        { "upgrade_url", "https://cq7-service.test/plans" } }),
          true, StatusBanner::Error, "Weekly limit reached.", "Upgrade plan", "", AdvancedPanel::aiPage },
        { "no credits",
          errorReply ({ { "status", "error" }, { "error_code", "no_credits" }, { "message", "Not enough credits." } }),
          true, StatusBanner::Error, "Not enough credits. [no_credits]", "Top Up", "", AdvancedPanel::aiPage },
        { "dropped", dropped(), true, StatusBanner::Error, "Network unreachable [network_unreachable]", "Retry",
          "Send Log", AdvancedPanel::aiPage },
        { "revoked", object ({}), false, StatusBanner::Error, "Unknown error [invalid_token]", "Sign in", "",
          AdvancedPanel::aiPage },
        { "no sound",
          object ({ { "status", 200 },
                    { "body", object ({ { "status", "success" },
                                        { "parameters", object ({ { "global", object ({ { "transpose", 3 } }) } }) },
                                        { "suggested_preset_name", "Nothing" } }) } }),
          true, StatusBanner::Warning, "", "", "", AdvancedPanel::synthPage },
        { "bad parameters", errorReply ({ { "status", "success" }, { "parameters", "none" } }), true,
          StatusBanner::Error, "Parameter parse failed [bad_parameters]", "", "Send Log", AdvancedPanel::aiPage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set anew for every case, because the revoked one leaves the session without a token and
        // the cases after it need to be signed in.
        session().token = c.signedIn ? token : juce::String ("revoked-by-the-service");
        editor->refreshAccountBadge();
        // Each case starts on the synth page, so ending on the AI page shows that the failure
        // switched it, and the prompt warning can be seen to leave it alone.
        advanced().setPage (AdvancedPanel::synthPage);
        script ({ c.reply });
        ask (panel().generateButton, "glassy pad");
        EXPECT_EQ (banner().getLevel(), c.level);
        const auto expected =
            c.text.isNotEmpty() ? c.text : juce::String ("Couldn't generate a sound for that prompt.");
        // Only the beginning is compared, so the table need not repeat the long prompt message.
        EXPECT_TRUE (banner().getMessage().startsWith (expected)) << banner().getMessage();
        EXPECT_EQ (banner().getActionButton().isVisible(), juce::String (c.first).isNotEmpty());
        if (banner().getActionButton().isVisible())
        {
            EXPECT_EQ (banner().getActionButton().getButtonText(), c.first);
        }
        EXPECT_EQ (banner().getSecondButton().isVisible(), juce::String (c.second).isNotEmpty());
        EXPECT_EQ (advanced().getCurrentPage(), c.page);
        // The prompt stays for another try.
        EXPECT_EQ (panel().getPromptText(), "glassy pad");
        if (! c.signedIn)
        {
            // The session was cleared before the banner showed; the panel asks for a sign-in.
            EXPECT_TRUE (session().token.isEmpty());
            EXPECT_TRUE (panel().signInButton.isVisible());
            EXPECT_FALSE (editor->getHeader().signedIn);
        }
    }
}

TEST_F (EditorAi, BannerButtons)
{
    // "Upgrade plan" with a foreign link opens nothing; "Top Up" with one opens the session's.
    auto o = failure ("usage_limit");
    o.upgradeUrl = "https://evil.test/plans";
    // The outcome goes directly to the editor, as though a request had just ended, so no reply has
    // to be scripted.
    editor->handleGenerationOutcome (o, false, "p");
    press (banner().getActionButton());
    EXPECT_TRUE (browser.urls().isEmpty());
    o = failure ("no_credits");
    o.topUpUrl = "https://evil.test/top-up";
    editor->handleGenerationOutcome (o, false, "p");
    press (banner().getActionButton());
    // Comparing the whole list also shows that the foreign upgrade link above still has not been
    // opened.
    EXPECT_EQ (browser.urls(), juce::StringArray ("https://cq7-service.test/session-top-up"));
    // The outcome is still no_credits; only its link changes, to one on the service's own host,
    // and that link is now preferred to the session's.
    o.topUpUrl = "https://cq7-service.test/top-up/here";
    editor->handleGenerationOutcome (o, false, "p");
    press (banner().getActionButton());
    EXPECT_EQ (browser.urls()[1], "https://cq7-service.test/top-up/here");

    // "Sign in" and "Charge" open the account dialog.
    for (const char* code : { "invalid_token", "weekly_quota" })
    {
        editor->handleGenerationOutcome (failure (code), false, "p");
        // On the second pass this also confirms that the dialog closed at the end of the first one
        // is really gone, so the next press must open a new one.
        ASSERT_EQ (editor->getAccountDialog(), nullptr);
        press (banner().getActionButton());
        EXPECT_NE (editor->getAccountDialog(), nullptr) << code;
        press (editor->getAccountDialog()->closeButton);
    }
}

TEST_F (EditorAi, RetryRepeatsTheKindThatFailed)
{
    // kind 0 generation, 1 refinement, 2 Random
    for (int kind : { 0, 1, 2 })
    {
        SCOPED_TRACE (kind);
        failOnce (kind);
        // A failure keeps the prompt in the box, which gives the retry something to send.
        EXPECT_FALSE (panel().getPromptText().isEmpty());
        // The failure has already moved the editor to the AI page, so it is turned back here to
        // show that the retry switches it again.
        advanced().setPage (AdvancedPanel::synthPage);
        const auto before = requests();
        press (banner().getActionButton());
        EXPECT_EQ (advanced().getCurrentPage(), AdvancedPanel::aiPage);
        ASSERT_TRUE (CQ7Test::pumpUntil ([&] { return requests() > before; }));
        ASSERT_TRUE (waitIdle());
        EXPECT_EQ (requests(), before + 1);
        // Only the refinement carries the current parameters, so this shows that the retry kept
        // its kind and did not turn into a plain generation.
        EXPECT_EQ (lastRequestBody().hasProperty ("current_parameters"), kind == 1);
    }

    // While a request runs the posted click finds GENERATE disabled.
    failOnce (0);
    // Long enough for the "Retry" click to be posted and handled while the "another" request is
    // still open.
    script ({ delayed (600) });
    panel().setPromptText ("another");
    const auto before = requests();
    press (panel().generateButton);
    ASSERT_TRUE (panel().isBusy());
    banner().getActionButton().triggerClick();
    CQ7Test::pumpMessages();
    ASSERT_TRUE (waitIdle());
    CQ7Test::pumpFor (200);
    // The one extra request is "another"; the "Retry" click has added none, even after the wait.
    EXPECT_EQ (requests(), before + 1);

    // Signed out, the panel's guard opens the account dialog instead.
    failOnce (0);
    // The sign-out comes after the failure, because failOnce needs a working session to get its
    // "Retry" banner.
    session().token.clear();
    editor->refreshAccountBadge();
    const auto count = requests();
    press (banner().getActionButton());
    CQ7Test::pumpMessages();
    EXPECT_NE (editor->getAccountDialog(), nullptr);
    CQ7Test::pumpFor (200);
    EXPECT_EQ (requests(), count);
}

TEST_F (EditorAi, TheRequestingPart)
{
    // A success for a part no longer edited names that part and leaves the header, the edited part
    // and the prompt box alone.
    processor.setLastPrompt (2, "part two's own words");
    // The delay leaves time to switch to part 2 while part 0's request is still running.
    script ({ delayed (500) });
    panel().setPromptText ("bright lead");
    press (panel().generateButton);
    processor.setEditedPart (2);
    // The switch was made on the processor, so a tick is needed for the prompt box to take up part
    // 2's words.
    editor->ticks (1);
    ASSERT_EQ (panel().getPromptText(), "part two's own words");
    // Part 2's header text is recorded, not assumed, and must be the same once part 0's result is
    // in.
    const auto headerOfTwo = editor->getTransport().presetName;
    ASSERT_TRUE (waitIdle());
    EXPECT_EQ (processor.getPartName (0), "Stand-in Pad");
    const auto& history = processor.getHistory (0);
    EXPECT_EQ (history.at (history.getCursor()).partName, "Stand-in Pad");
    // The sound lands in part 0, which asked for it, though part 2 is the one being edited by
    // then.
    EXPECT_EQ (processor.getPatchValue (0, "osc1Tune", -99.0f), processor.snapPatchValue ("osc1Tune", 7.0f));
    EXPECT_EQ (processor.getEditedPart(), 2);
    EXPECT_EQ (editor->getTransport().presetName, headerOfTwo);
    EXPECT_NE (processor.getPartName (2), "Stand-in Pad");
    EXPECT_EQ (panel().getPromptText(), "part two's own words");

    // Text typed while a request runs survives its success.
    script ({ delayed (500) });
    panel().setPromptText ("warm bass");
    press (panel().generateButton);
    editor->ticks (1); // the request's prompt shown; typing goes on from there
    // The second argument makes the text box report the change, so the editor learns of it as it
    // would of typing.
    panel().promptEditor.setText ("my next idea", true);
    ASSERT_TRUE (waitIdle());
    // Part 2 was still the edited part when this request was sent, so this time the name goes to
    // it and the header follows.
    EXPECT_EQ (processor.getPartName (2), "Stand-in Pad");
    EXPECT_EQ (editor->getTransport().presetName, "Stand-in Pad");
    EXPECT_EQ (panel().getPromptText(), "my next idea");
}

TEST_F (EditorAi, AnEditorClosedBeforeItsOutcome)
{
    script ({ delayed (500) });
    panel().setPromptText ("glassy pad");
    press (panel().generateButton);
    // Fatal, because closing the editor after the request had ended would test nothing.
    ASSERT_TRUE (panel().isBusy());
    rig.close (editor);
    // waitIdle cannot be used here: it also asks the panel, which it reaches through the editor
    // that has just been closed.
    ASSERT_TRUE (CQ7Test::pumpUntil ([this] { return ! processor.isAiBusy(); }, 10000));
    // Further pumping lets any callback still queued for the closed editor run while the test is
    // watching.
    CQ7Test::pumpFor (100);
    // The processor's side is complete; nothing reached the closed editor.
    EXPECT_EQ (processor.getPatchValue (0, "osc1Tune", -99.0f), processor.snapPatchValue ("osc1Tune", 7.0f));
    // Stored back in the fixture's member, so the usual tear-down closes this editor too. It must
    // open without a banner left over from the request that ended while none was open.
    editor = rig.open();
    EXPECT_EQ (editor->getBanner().getLevel(), StatusBanner::None);
}
