// "Send Log": the record a failed AI request is reported with, its post to the stand-in (whose
// contract check reads it), the banner that answers each result, and what a revocation signs out.

#include "EditorAiFixture.h"

#include "ai/CQ7AiBanner.h"
#include "ai/CQ7AiErrorReport.h"
#include "online/CQ7ReportEnvironment.h"
#include "support/JsonBuild.h"

namespace
{
using CQ7Test::list;
using CQ7Test::object;
using Outcome = CaldrixAudioProcessor::GenerationOutcome;

const juce::String kTelemetry ("/v1/cq7/telemetry");

juce::StringArray keysOf (const juce::String& json)
{
    return CQ7AiTest::keysOf (juce::JSON::parse (json));
}

class AiErrorReport : public CQ7Test::EditorAiFixture
{
protected:
    std::vector<juce::var> posts()
    {
        std::vector<juce::var> found;
        const auto all = standIn->requestLog();
        for (int i = 0; i < all.size(); ++i)
            if (all[i]["path"].toString() == kTelemetry)
                found.push_back (all[i]);
        return found;
    }

    Outcome failure (int part, const juce::String& code = "network_unreachable")
    {
        Outcome o;
        o.errorCode = code;
        o.message = "Network unreachable";
        o.part = part;
        return o;
    }

    // One "Send Log" click from the banner of a failed request, its result delivered.
    void sendLog (int part = 0)
    {
        editor->handleGenerationOutcome (failure (part), false, "p");
        ASSERT_TRUE (banner().getSecondButton().isVisible());
        const int base = CQ7Pinned::finishedJobsForTests.load();
        press (banner().getSecondButton());
        ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    }
};
} // namespace

TEST_F (AiErrorReport, TheRecord)
{
    struct Case
    {
        const char* code;
        const char* message;
        const char* daw;
        const char* prompt;
        juce::StringArray keys;
    };
    const Case cases[] = {
        { "network_unreachable",
          "Network unreachable",
          "Unknown",
          "glassy pad",
          { "error_code", "error_message", "plugin_version", "os_name", "daw_name", "prompt_text" } },
        { "bad_parameters",
          "",
          "Unknown",
          "glassy pad",
          { "error_code", "plugin_version", "os_name", "daw_name", "prompt_text" } },
        { "ai_x",
          "m",
          "Ableton Live 11",
          "",
          { "error_code", "error_message", "plugin_version", "os_name", "daw_name" } },
        { "", "m", "", "", { "error_code", "error_message", "plugin_version", "os_name" } },
    };
    for (const auto& c : cases)
    {
        const auto json = CQ7AiErrorReport::document (c.code, c.message, "Linux", c.daw, c.prompt);
        EXPECT_EQ (keysOf (json), c.keys) << json;
        const auto parsed = juce::JSON::parse (json);
        EXPECT_EQ (parsed["error_code"].toString(), c.code);
        EXPECT_EQ (parsed["plugin_version"].toString(), "1.0.2");
    }
    // A control character pasted into a text is gone; the writer would have written "\a".
    const auto json = CQ7AiErrorReport::document ("x", juce::String ("bell") + juce::String::charToString (7) + "!",
                                                  "Linux", "Unknown", "tab\tkept");
    EXPECT_FALSE (json.contains ("\\a"));
    EXPECT_EQ (juce::JSON::parse (json)["error_message"].toString(), "bell!");
    EXPECT_EQ (juce::JSON::parse (json)["prompt_text"].toString(), "tab\tkept");
}

TEST_F (AiErrorReport, PostsTheAskingPartsPromptAndTellsTheResult)
{
    processor.setLastPrompt (0, "zero's prompt");
    processor.setLastPrompt (1, "one's prompt");
    processor.setEditedPart (1);

    // Signed in: the bearer goes along; the prompt is the asking part's, not the edited one's.
    sendLog (0);
    ASSERT_EQ (posts().size(), 1u);
    const auto body = CQ7Test::requestBody (posts()[0]);
    const auto parsed = juce::JSON::parse (body);
    EXPECT_EQ (keysOf (body), juce::StringArray ({ "error_code", "error_message", "plugin_version", "os_name",
                                                   "daw_name", "prompt_text" }));
    EXPECT_EQ (parsed["prompt_text"].toString(), "zero's prompt");
    EXPECT_EQ (parsed["daw_name"].toString(), CQ7ReportEnvironment::dawName());
    EXPECT_EQ (parsed["os_name"].toString(), CQ7ReportEnvironment::osName());
    EXPECT_EQ (CQ7Test::headerValue (posts()[0], "Authorization"), "Bearer " + token);
    EXPECT_EQ (banner().getLevel(), StatusBanner::Info);
    EXPECT_EQ (banner().getMessage(), "Thanks! Diagnostic log was sent.");
    EXPECT_EQ (banner().getDurationMs(), 4000);

    // A part that sent no prompt: no "prompt_text". Signed out: no bearer, still sent.
    session().token.clear();
    sendLog (5);
    ASSERT_EQ (posts().size(), 2u);
    EXPECT_FALSE (keysOf (CQ7Test::requestBody (posts()[1])).contains ("prompt_text"));
    EXPECT_TRUE (CQ7Test::headerValue (posts()[1], "Authorization").isEmpty());
    EXPECT_EQ (banner().getLevel(), StatusBanner::Info);

    // Refused and dropped: a warning with the message.
    struct Case
    {
        juce::var reply;
        juce::String text;
    };
    const Case cases[] = {
        { object ({ { "status", 500 }, { "body", object ({ { "status", "error" }, { "message", "busy" } }) } }),
          "Log send failed: busy" },
        { object ({ { "drop", "before_headers" } }), "Log send failed: network_unreachable" },
    };
    for (const auto& c : cases)
    {
        standIn->script (kTelemetry, list ({ c.reply }));
        sendLog (0);
        EXPECT_EQ (banner().getLevel(), StatusBanner::Warning);
        EXPECT_EQ (banner().getMessage(), c.text);
        EXPECT_EQ (banner().getDurationMs(), 5000);
    }
}

TEST_F (AiErrorReport, ThreeClicksThreePosts)
{
    editor->handleGenerationOutcome (failure (0), false, "p");
    auto& button = banner().getSecondButton();
    EXPECT_EQ (button.getButtonText(), "Send Log");
    EXPECT_EQ (button.getTooltip(), CQ7AiBanner::kSendLogTooltip);
    standIn->script (kTelemetry, list ({ delayed (300), delayed (300), delayed (300) }));
    const int base = CQ7Pinned::finishedJobsForTests.load();
    for (int i = 0; i < 3; ++i)
        press (button);
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 3));
    EXPECT_EQ (posts().size(), 3u);
    EXPECT_EQ (banner().getMessage(), "Thanks! Diagnostic log was sent.");

    // Every other message clears the tooltip with its buttons.
    banner().show (StatusBanner::Warning, "Other", {}, {}, 1000, "Do", [] {});
    EXPECT_TRUE (button.getTooltip().isEmpty());
}

TEST_F (AiErrorReport, ARevocationSignsOutOnlyTheTokenItCarried)
{
    // The token sent is the current one: signed out, and the badge follows.
    session().token = "revoked-by-the-service";
    editor->refreshAccountBadge();
    ASSERT_TRUE (editor->getHeader().signedIn);
    sendLog (0);
    EXPECT_TRUE (session().token.isEmpty());
    EXPECT_FALSE (editor->getHeader().signedIn);
    EXPECT_TRUE (panel().signInButton.isVisible());

    // Another account signed in meanwhile: it stays, and the badge shows it.
    session().token = "revoked-as-well";
    standIn->script (kTelemetry, list ({ delayed (400) }));
    editor->handleGenerationOutcome (failure (0), false, "p");
    const int base = CQ7Pinned::finishedJobsForTests.load();
    press (banner().getSecondButton());
    session().token = token;
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    EXPECT_EQ (session().token, token);
    EXPECT_TRUE (editor->getHeader().signedIn);
    EXPECT_FALSE (panel().signInButton.isVisible());
}
