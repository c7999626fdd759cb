// The account dialog over the editor on the display, driven by real clicks through the editor's
// window: the avatar opens it, the sign-in runs against the stand-in on the dialog's own poll
// timer, "Sign out" closes it, a right-click on Close does nothing. Pictures at 100 % and 150 %.

#include "ArtefactPng.h"
#include "OnlineOnDesktop.h"

#include "support/JsonBuild.h"

#include <gtest/gtest.h>

namespace
{
using Rig = CQ7GuiTest::OnlineOnDesktop;

// Clicks the avatar, then "Sign in with MIRQ AUDIO" (at 100 %; at other scales, where the window
// reaches past the virtual display, it calls what they call), and waits for the code; snapshots the
// editor.
AccountLoginDialog& signInShowingCode (Rig& r, int percent)
{
    auto& editor = *r.editor;
    if (percent == 100)
        r.click (editor.getHeader().avatarArea().getCentre());
    else
        editor.showAccountDialog();
    auto* dialog = editor.getAccountDialog();
    EXPECT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->isSignedInShown());
    if (percent == 100)
        r.click (r.centreOf (dialog->primaryButton));
    else
        dialog->startLoginFlow();
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([dialog] { return dialog->codeLabel.getText().isNotEmpty(); }, 10000));
    CQ7Test::pumpFor (50);
    const auto snap = editor.createComponentSnapshot (editor.getLocalBounds(), true, (float) percent / 100.0f);
    EXPECT_EQ (snap.getWidth(), 1280 * percent / 100);
    EXPECT_GT (CQ7GuiTest::writePng (snap, "editor-account-signin@" + juce::String (percent) + ".png").getSize(), 0);
    return *dialog;
}

// Approves the running sign-in and lets the dialog's 2 s poll timer complete it.
void approveAndWait (Rig& r, AccountLoginDialog& dialog)
{
    ASSERT_TRUE (r.standIn.approve (dialog.getLoginState()));
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&dialog] { return dialog.isSignedInShown(); }, 15000));
}
} // namespace

TEST (AccountDialogWindow, SignInAndOutByRealClicks)
{
    Rig r;
    r.standIn.setAccount (CQ7Test::object ({ { "used_pct", 80.0 }, { "bonus_balance", 12 } }));
    auto& editor = r.open();
    CQ7Test::pumpFor (100);

    auto& dialog = signInShowingCode (r, 100);
    EXPECT_EQ (r.browser.urls(),
               juce::StringArray ("https://cq7-service.test/login?code=" + dialog.codeLabel.getText()));
    approveAndWait (r, dialog);
    EXPECT_TRUE (r.session().token.isNotEmpty());
    EXPECT_TRUE (editor.getHeader().signedIn);
    EXPECT_EQ (dialog.getCard().getHeight(), 176);
    CQ7Test::pumpFor (50);
    const auto signedIn = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_GT (CQ7GuiTest::writePng (signedIn, "editor-account@100.png").getSize(), 0);
    // The meter's bar, amber at 80 %.
    const auto meter = dialog.getMeterArea();
    EXPECT_EQ (signedIn.getPixelAt (meter.getX() + 40, meter.getY() + 18).getARGB(), AccountLoginDialog::kAmber);

    // A right-click on Close does nothing; "Sign out" signs out and closes.
    r.click (r.centreOf (dialog.closeButton), juce::ModifierKeys::rightButtonModifier);
    CQ7Test::pumpFor (100);
    ASSERT_EQ (editor.getAccountDialog(), &dialog);
    r.click (r.centreOf (dialog.primaryButton));
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&editor] { return editor.getAccountDialog() == nullptr; }, 10000));
    EXPECT_TRUE (r.session().token.isEmpty());
    EXPECT_FALSE (editor.getHeader().signedIn);
}

TEST (AccountDialogWindow, PicturesAtOneAndAHalf)
{
    Rig r;
    r.standIn.setAccount (CQ7Test::object ({ { "used_pct", 80.0 }, { "bonus_balance", 12 } }));
    auto& editor = r.open();
    editor.setUiScalePercent (150, false);
    CQ7Test::pumpFor (100);
    ASSERT_EQ (editor.getAppliedScalePercent(), 150);

    auto& dialog = signInShowingCode (r, 150);
    approveAndWait (r, dialog);
    CQ7Test::pumpFor (50);
    const auto snap = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.5f);
    EXPECT_EQ (snap.getWidth(), 1920);
    EXPECT_EQ (snap.getHeight(), 1080);
    EXPECT_GT (CQ7GuiTest::writePng (snap, "editor-account@150.png").getSize(), 0);
}
