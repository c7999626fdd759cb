// The feedback dialog in its floating window over the editor on the display, driven by real clicks:
// opening from the "?" badge, typing and sending to the stand-in (whose contract check reads the
// document), the result banners, closing by a press outside, dragging, and the support page.

#include "ArtefactPng.h"
#include "OnlineOnDesktop.h"

#include "support/JsonBuild.h"

#include <gtest/gtest.h>

namespace
{
using Rig = CQ7GuiTest::OnlineOnDesktop;
const juce::String kFeedback ("/v1/cq7/feedback");

struct FeedbackRig : Rig
{
    FeedbackDialog& openByBadge()
    {
        click (editor->getHeader().helpBadgeArea.getCentre());
        auto* dialog = editor->getFeedbackDialog();
        EXPECT_NE (dialog, nullptr);
        auto* host = editor->getFeedbackHost();
        EXPECT_TRUE (CQ7GuiTest::pumpUntil ([host] { return host->isShowing() && host->getPeer() != nullptr; }));
        CQ7Test::pumpFor (50); // the dialog listens for presses outside one loop turn later
        return *dialog;
    }

    float scale() const { return (float) editor->getAppliedScalePercent() / 100.0f; }

    // A press and release at a logical point of the dialog, through its own window.
    void clickDialog (juce::Point<int> logical, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        clickPeer (*editor->getFeedbackHost()->getPeer(), logical, scale(), button);
    }

    void type (FeedbackDialog& dialog, const juce::String& text)
    {
        // A real click in the message; the text goes in at the caret (without a window manager the
        // floating window never becomes the focused one that key events go to).
        clickDialog (dialog.messageEditor.getBounds().getCentre());
        dialog.messageEditor.moveCaretToEnd();
        dialog.messageEditor.insertTextAtCaret (text);
        CQ7Test::pumpFor (30);
    }

    // Sends and waits for the result banner.
    void send (FeedbackDialog& dialog)
    {
        const int base = CQ7Pinned::finishedJobsForTests.load();
        clickDialog (dialog.sendButton.getBounds().getCentre());
        EXPECT_TRUE (CQ7Test::waitForJobs (base, 1));
    }

    juce::var lastFeedbackRequest()
    {
        const auto log = standIn.requestLog();
        for (int i = log.size(); --i >= 0;)
            if (log[i].getProperty ("path", {}).toString() == kFeedback)
                return log[i];
        return {};
    }
};
} // namespace

TEST (FeedbackDialogWindow, SendsSignedOutAndSignedInAndShowsTheResult)
{
    FeedbackRig r;
    auto& editor = r.open();
    CQ7Test::pumpFor (100);

    auto& dialog = r.openByBadge();
    EXPECT_EQ (editor.getFeedbackHost()->getBounds().getCentre(), editor.getScreenBounds().getCentre());
    editor.openFeedbackDialog(); // a second opening: nothing
    EXPECT_EQ (editor.getFeedbackDialog(), &dialog);

    EXPECT_FALSE (dialog.sendButton.isEnabled());
    r.type (dialog, "Lovely pads");
    ASSERT_TRUE (dialog.sendButton.isEnabled());
    EXPECT_GT (CQ7GuiTest::writePng (editor.getFeedbackHost()->createComponentSnapshot (
                                         editor.getFeedbackHost()->getLocalBounds(), true, 1.0f),
                                     "editor-feedback@100.png")
                   .getSize(),
               0);
    r.send (dialog);

    // The stand-in's contract check took it (key order and types); no bearer signed out.
    const auto request = r.lastFeedbackRequest();
    const auto body = Rig::requestBody (request);
    EXPECT_EQ (body["category"].toString(), "feature");
    EXPECT_EQ (body["message"].toString(), "Lovely pads");
    EXPECT_EQ (body["plugin_version"].toString(), "1.0.2");
    EXPECT_TRUE (Rig::header (request, "Authorization").isEmpty());
    EXPECT_EQ (editor.getBanner().getLevel(), StatusBanner::Info);
    EXPECT_EQ (editor.getBanner().getMessage(), "Thanks! Your feedback was sent.");
    EXPECT_EQ (editor.getFeedbackDialog(), nullptr);
    EXPECT_EQ (editor.getFeedbackHost(), nullptr);

    // Signed in: the bearer goes along. Refused: a warning, and the dialog stays with "Close".
    const auto token = r.standIn.issueToken();
    r.session().token = token;
    r.standIn.script (
        kFeedback,
        CQ7Test::list ({ CQ7Test::object (
            { { "status", 500 }, { "body", CQ7Test::object ({ { "status", "error" }, { "message", "busy" } }) } }) }));
    auto& again = r.openByBadge();
    EXPECT_TRUE (again.messageEditor.getText().isEmpty()); // the sent text is not kept
    r.type (again, "Second");
    r.send (again);
    EXPECT_EQ (Rig::header (r.lastFeedbackRequest(), "Authorization"), "Bearer " + token);
    EXPECT_EQ (editor.getBanner().getLevel(), StatusBanner::Warning);
    EXPECT_EQ (editor.getBanner().getMessage(), "Feedback send failed: busy");
    ASSERT_EQ (editor.getFeedbackDialog(), &again);
    EXPECT_EQ (again.cancelButton.getButtonText(), "Close");
    EXPECT_FALSE (again.sendButton.isEnabled());

    // Dropped: the same warning with the client's code.
    r.standIn.script (kFeedback, CQ7Test::list ({ CQ7Test::object ({ { "drop", "before_headers" } }) }));
    r.type (again, "!");
    r.send (again);
    EXPECT_EQ (editor.getBanner().getMessage(), "Feedback send failed: network_unreachable");

    // A revocation of the current token signs out; the badge follows.
    r.session().token = "never-issued";
    editor.refreshAccountBadge();
    r.type (again, "?");
    r.send (again);
    EXPECT_TRUE (r.session().token.isEmpty());
    EXPECT_FALSE (editor.getHeader().signedIn);

    // A revocation of a token the session no longer holds leaves the newer sign-in.
    r.session().token = "never-issued-either";
    r.standIn.script (kFeedback, CQ7Test::list ({ CQ7Test::object ({ { "delay_ms", 400 } }) }));
    r.type (again, "+");
    const int base = CQ7Pinned::finishedJobsForTests.load();
    r.clickDialog (again.sendButton.getBounds().getCentre());
    r.session().token = "signed-in-meanwhile";
    ASSERT_TRUE (CQ7Test::waitForJobs (base, 1));
    EXPECT_EQ (r.session().token, "signed-in-meanwhile");
    EXPECT_TRUE (editor.getHeader().signedIn);
}

TEST (FeedbackDialogWindow, OutsidePressesDraggingAndSupport)
{
    FeedbackRig r;
    auto& editor = r.open();
    CQ7Test::pumpFor (100);

    auto& dialog = r.openByBadge();
    r.type (dialog, "Half a thought");

    // Support hands the contact page to the browser.
    r.clickDialog (dialog.supportButton.getBounds().getCentre());
    EXPECT_EQ (r.browser.urls(), juce::StringArray (FeedbackDialog::contactUrl()));

    // A press on the editor while the category list is open leaves the dialog; one without closes
    // it, and the category and text come back with the next dialog.
    dialog.categoryBox.setSelectedId (2, juce::dontSendNotification);
    dialog.categoryBox.showPopup();
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));
    r.click ({ 100, 400 }); // beside the dialog's window
    CQ7Test::pumpFor (100);
    ASSERT_EQ (editor.getFeedbackDialog(), &dialog);
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    CQ7Test::pumpFor (50);
    r.click ({ 100, 400 }); // beside the dialog's window
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&editor] { return editor.getFeedbackDialog() == nullptr; }, 2000));
    EXPECT_EQ (editor.getFeedbackHost(), nullptr);

    // At 150 %: 660 x 540, the draft back in place.
    editor.setUiScalePercent (150, false);
    CQ7Test::pumpFor (100);
    editor.openFeedbackDialog();
    auto* host = editor.getFeedbackHost();
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([host] { return host->isShowing() && host->getPeer() != nullptr; }));
    CQ7Test::pumpFor (50);
    auto& reopened = *editor.getFeedbackDialog();
    EXPECT_EQ (reopened.messageEditor.getText(), "Half a thought");
    EXPECT_EQ (reopened.categoryBox.getSelectedId(), 2);
    EXPECT_TRUE (reopened.sendButton.isEnabled());
    EXPECT_EQ (host->getWidth(), 660);
    EXPECT_EQ (host->getHeight(), 540);
    EXPECT_GT (CQ7GuiTest::writePng (host->createComponentSnapshot (host->getLocalBounds(), true, 1.0f),
                                     "editor-feedback@150.png")
                   .getSize(),
               0);

    // A drag below the top strip does not move the window; one on the strip does.
    auto* peer = host->getPeer();
    const auto start = host->getPosition();
    const auto drag = [&] (juce::Point<int> from)
    {
        CQ7GuiTest::sendMouse (*peer, from.toFloat() * r.scale(), juce::ModifierKeys::leftButtonModifier);
        CQ7GuiTest::sendMouse (*peer, (from + juce::Point<int> (40, 30)).toFloat() * r.scale(),
                               juce::ModifierKeys::leftButtonModifier);
        CQ7GuiTest::sendMouse (*peer, (from + juce::Point<int> (40, 30)).toFloat() * r.scale(), {});
        CQ7Test::pumpFor (30);
    };
    drag ({ 220, 38 });
    EXPECT_EQ (host->getPosition(), start);
    drag ({ 220, 12 });
    EXPECT_NE (host->getPosition(), start);
    EXPECT_EQ (editor.getFeedbackDialog(), &reopened);
}
