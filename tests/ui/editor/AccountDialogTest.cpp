// The account dialog as a view: the meter's and plan line's texts, the card's layout in both modes,
// the meter as painted, and the dialog in the editor (one at a time, the status refresh as it opens,
// buttons that ignore popup presses, the subscription page).

#include "AccountDialogFixture.h"

#include "CQ7ServiceSettings.h"
#include "online/CQ7AccountEndpoints.h"
#include "support/EditorRig.h"
#include "support/JsonBuild.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using Dialog = AccountLoginDialog;
using R = juce::Rectangle<int>;
constexpr std::int64_t kMinute = 60000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// The dialog alone, or in an editor over a processor whose start-up task has run.
class AccountDialog : public CQ7Test::AccountDialogFixture
{
protected:
    // The editor refers to the processor, so the processor must be created first and destroyed
    // last.
    std::unique_ptr<CaldrixAudioProcessor> processor;
    std::unique_ptr<CQ7Test::TestEditor> editor;

    void openEditor()
    {
        // Pumping the messages lets the start-up task finish before a test takes its job count.
        // The recheck timer is then stopped so that it cannot start work of its own between two
        // steps.
        processor = std::make_unique<CaldrixAudioProcessor>();
        CQ7Test::pumpMessages();
        processor->getAccountRecheckTicker().stopTimer();
        editor = std::make_unique<CQ7Test::TestEditor> (*processor);
        editor->stopTimer(); // the badge changes only through the dialog's callbacks
    }

    void TearDown() override
    {
        // Tests that only use open() never create an editor. Where there is one, the processor is
        // told before the editor goes, and the editor goes before the processor it refers to. The
        // base class comes last, as it ends the setup they ran in.
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
        processor.reset();
        AccountDialogFixture::TearDown();
    }

    // This session belongs to the processor and is not the fixture's own session member. Tests
    // that call openEditor must set up this one.
    CQ7AccountSession& editorSession() { return processor->getAccountSession(); }

    // Opens the editor's dialog and delivers its status refresh.
    AccountLoginDialog& show()
    {
        // The count is taken before the dialog opens; taken afterwards, it could already include
        // the refresh, and the wait would then be for a second job. The returned reference is
        // valid only until the dialog closes.
        const int base = CQ7Pinned::finishedJobsForTests.load();
        editor->showAccountDialog();
        EXPECT_TRUE (CQ7Test::waitForJobs (base, 1));
        return *editor->getAccountDialog();
    }
};
} // namespace

TEST_F (AccountDialog, TimeLeftTable)
{
    // Parts are cut off, not rounded: 59 minutes and 59999 ms is still "59m". From one day on the
    // minutes are dropped, so 2 days, 5 hours and 10 minutes reads "2d 5h". Times already past
    // read like the last minute.
    const std::pair<std::int64_t, const char*> cases[] = {
        { 59999, "less than a minute" },
        { 0, "less than a minute" },
        { -5 * kMinute, "less than a minute" },
        { 60000, "1m" },
        { 59 * kMinute + 59999, "59m" },
        { 3 * kHour + 12 * kMinute, "3h 12m" },
        { 3 * kHour, "3h 0m" },
        { kDay - 1, "23h 59m" },
        { kDay, "1d 0h" },
        { 2 * kDay + 5 * kHour + 10 * kMinute, "2d 5h" },
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ (Dialog::timeLeftText (ms), text) << ms;
}

TEST_F (AccountDialog, PercentAndLevelTable)
{
    struct Case
    {
        double percent;
        const char* text;
        int level;
        juce::uint32 fill; // 0: no fill
        float width;       // of a 288 px bar
    };
    // Text and level are derived separately. Halves round to the even number, so 2.5 gives "2%"
    // and 3.5 gives "4%", while the level uses the unrounded value: 79.5 reads "80%" but stays at
    // level 0. The width is that share of 288 px, with a minimum of 3 px for anything above zero:
    // 0.5 percent would be only 1.44 px. A negative percentage means unknown.
    const Case cases[] = {
        { 79.5, "80%", 0, Dialog::kBlue, 228.96f },
        { 80.0, "80%", 1, Dialog::kAmber, 230.4f },
        { 99.9, "100%", 1, Dialog::kAmber, 287.712f },
        { 100.0, "100%", 2, Dialog::kRed, 288.0f },
        { -1.0, "--", 0, 0, 0.0f },
        { 0.0, "0%", 0, 0, 0.0f },
        { 0.5, "0%", 0, Dialog::kBlue, 3.0f },
        { 2.5, "2%", 0, Dialog::kBlue, 7.2f },
        { 3.5, "4%", 0, Dialog::kBlue, 10.08f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Dialog::percentText (c.percent), c.text) << c.percent;
        EXPECT_EQ (Dialog::usageLevel (c.percent), c.level) << c.percent;
        EXPECT_NEAR (Dialog::fillWidth (c.percent, 288.0f), c.width, 1e-3) << c.percent;
        // Level 0 has a colour even when the bar is empty, so rows without a fill are checked by
        // their zero width instead.
        if (c.fill != 0)
            EXPECT_EQ (Dialog::fillColour (c.level).getARGB(), c.fill) << c.percent;
    }
    EXPECT_EQ (Dialog::percentColour (0).getARGB(), Dialog::kWhite);
    EXPECT_EQ (Dialog::percentColour (1).getARGB(), 0xffe6a04cu);
    EXPECT_EQ (Dialog::percentColour (2).getARGB(), 0xffe63946u);
}

TEST_F (AccountDialog, PlanLineTable)
{
    const juce::String top (CQ7ServiceSettings::planTopName), paid (CQ7ServiceSettings::planPaidName);
    const juce::String end ("2030-02-01T00:00:00Z");
    struct Case
    {
        int plan;
        bool sub;
        juce::String periodEnd;
        juce::String line;
    };
    // Plan 1 is free whatever the subscription flag says, and plan 2 never shows a renewal date.
    // For plan 0 the flag decides: set, it reads as the top plan, otherwise as the free one. The
    // renewal part is left out when the date is empty.
    const Case cases[] = {
        { 1, false, end, "Free plan" },   { 1, true, end, "Free plan" },
        { 2, true, end, paid + " plan" }, { 3, true, end, top + " plan - renews " + end },
        { 3, false, "", top + " plan" },  { 0, true, end, top + " plan - renews " + end },
        { 0, true, "", top + " plan" },   { 0, false, end, "Free plan" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Dialog::planLine (c.plan, c.sub, c.periodEnd), c.line) << c.plan << " " << c.sub;
}

TEST_F (AccountDialog, LayoutAt1280x720InBothModes)
{
    auto& d = open();
    // The card is centred: (1280 - 460) / 2 = 410 and (720 - 210) / 2 = 255. The buttons end 16 px
    // inside its right and bottom edges.
    EXPECT_EQ (d.getCard(), R (410, 255, 460, 210));
    EXPECT_EQ (d.primaryButton.getBounds(), R (606, 421, 170, 28));
    EXPECT_EQ (d.closeButton.getBounds(), R (782, 421, 72, 28));
    EXPECT_FALSE (d.secondaryButton.isVisible());
    EXPECT_EQ (d.getMeterArea(), R());

    // A code and Retry (as a time-out after the code was shown leaves them, code aside).
    d.codeLabel.setText ("AB12-CD34", juce::dontSendNotification);
    d.secondaryButton.setVisible (true);
    // The dialog's own size has not changed, so the layout is run by hand. The code makes the card
    // 40 px taller and its top moves up 20. Retry takes 80 px and a 6 px gap, which pushes the
    // primary button from 606 to 520.
    d.resized();
    EXPECT_EQ (d.getCard(), R (410, 235, 460, 250));
    EXPECT_EQ (d.primaryButton.getBounds(), R (520, 441, 170, 28));
    EXPECT_EQ (d.secondaryButton.getBounds(), R (696, 441, 80, 28));
    EXPECT_EQ (d.codeLabel.getBounds(), R (426, 323, 428, 40));

    // Signed in with a subscription, usage unknown.
    session.token = "t";
    session.subActive = true;
    // In this mode the button row is centred: two of 82 px with a 6 px gap make 170, and (1280 -
    // 170) / 2 = 555.
    d.buildSignedInMode();
    EXPECT_EQ (d.getCard(), R (480, 281, 320, 158));
    EXPECT_FALSE (d.secondaryButton.isVisible());
    EXPECT_EQ (d.primaryButton.getBounds(), R (555, 395, 82, 28));
    EXPECT_EQ (d.closeButton.getBounds(), R (643, 395, 82, 28));
    EXPECT_EQ (d.getMeterArea(), R (496, 361, 288, 28));
    EXPECT_EQ (d.statusLabel.getBounds(), R());

    // Usage known and 12 credits: the bonus row.
    session.weeklyUsedPct = 80.0;
    // The bonus row adds 18 px to meter and card alike, 28 to 46 and 158 to 176, and the centred
    // card starts 9 px higher.
    session.creditBalance = 12;
    d.resized();
    EXPECT_EQ (d.getCard(), R (480, 272, 320, 176));
    EXPECT_EQ (d.getMeterArea(), R (496, 352, 288, 46));

    // No subscription: Subscribe between the two.
    session.subActive = false;
    d.buildSignedInMode();
    EXPECT_TRUE (d.secondaryButton.isVisible());
    EXPECT_EQ (d.secondaryButton.getButtonText(), "Subscribe");
    // Three buttons and two gaps make 258 px, so the row starts at (1280 - 258) / 2 = 511.
    EXPECT_EQ (d.primaryButton.getBounds(), R (511, 404, 82, 28));
    EXPECT_EQ (d.secondaryButton.getBounds(), R (599, 404, 82, 28));
    EXPECT_EQ (d.closeButton.getBounds(), R (687, 404, 82, 28));
}

TEST_F (AccountDialog, MeterPaintedAtScale2ShowsTheFillOfItsLevel)
{
    session.token = "t";
    session.subActive = true;
    session.creditBalance = 12;
    session.weeklyResetsAtMs = kNow + 3 * kHour;
    auto& d = open();

    // Sets the usage, lays out and paints the whole dialog into an image of twice its size, then
    // reads one pixel of the bar.
    const auto pixelInBar = [&] (double percent)
    {
        session.weeklyUsedPct = percent;
        d.resized();
        juce::Image image (juce::Image::ARGB, 2560, 1440, true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            d.paintEntireComponent (g, true);
        }
        // At 80 percent the fill is 230.4 px long and covers the sampled x of 58; at 0 percent
        // there is no fill, so the same pixel shows the empty track.
        const auto meter = d.getMeterArea();
        // 17 px below the meter's top, inside the 4 px bar, a fifth of the way along.
        return image.getPixelAt ((meter.getX() + 58) * 2, (meter.getY() + 18) * 2 + 1);
    };

    const auto amber = pixelInBar (80.0);
    EXPECT_EQ (amber.getARGB(), Dialog::kAmber);
    const auto none = pixelInBar (0.0);
    EXPECT_LT (none.getBrightness(), 0.2f);
    EXPECT_EQ (d.getMeterArea().getHeight(), 46);
}

TEST_F (AccountDialog, NoButtonAnswersARightOrCtrlPress)
{
    session.token = "t";
    auto& d = open();
    for (auto* button : { &d.primaryButton, &d.secondaryButton, &d.closeButton })
        for (auto mods : { CQ7Test::rightButton, CQ7Test::ctrlClick })
        {
            // The events go straight to the button, without hit testing, so a button that is
            // hidden in this mode is tested as well.
            button->mouseDown (CQ7Test::mouseEvent (*button, { 5.0f, 5.0f }, mods));
            EXPECT_FALSE (button->isDown());
            // The release carries no modifiers. Had the press been accepted, this would complete a
            // click, and the checks after the loop would see its effect.
            button->mouseUp (CQ7Test::mouseEvent (*button, { 5.0f, 5.0f }, {}));
        }
    EXPECT_TRUE (browser.urls().isEmpty());
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (dialog->primaryButton.isEnabled()); // no sign-out started
    EXPECT_EQ (requestsTo ("/v1/cq7/logout"), 0);
}

TEST_F (AccountDialog, SubscribeOpensTheSessionsLinkOrThePlansPageNeverAForeignOne)
{
    session.token = "t";
    auto& d = open();
    const auto click = [&d]
    {
        // A click needs both halves: the press arms the button and the release over it triggers
        // it.
        d.secondaryButton.mouseDown (CQ7Test::mouseEvent (d.secondaryButton, { 5.0f, 5.0f }, CQ7Test::leftButton));
        d.secondaryButton.mouseUp (CQ7Test::mouseEvent (d.secondaryButton, { 5.0f, 5.0f }, {}));
    };
    session.topUpUrl = "https://cq7-service.test/top-up?plan=pro";
    click();
    session.topUpUrl.clear();
    click();
    session.topUpUrl = "https://elsewhere.test/top-up";
    click();
    // Three clicks, but only two pages are expected: the link on the service's own host is opened
    // as it is, an empty link falls back to the plans page, and the foreign link opens nothing.
    EXPECT_EQ (browser.urls(),
               juce::StringArray ("https://cq7-service.test/top-up?plan=pro", CQ7AccountEndpoints::plansUrl()));
}

TEST_F (AccountDialog, ASecondShowKeepsTheDialogAndItsState)
{
    openEditor();
    editor->showAccountDialog();
    auto* first = editor->getAccountDialog();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getBounds(), editor->getLocalBounds());
    EXPECT_FALSE (first->isSignedInShown());
    // This text is a marker: a second dialog, or a rebuild of the first, would lose it.
    first->statusLabel.setText ("in progress", juce::dontSendNotification);
    editor->showAccountDialog();
    EXPECT_EQ (editor->getAccountDialog(), first);
    EXPECT_EQ (first->statusLabel.getText(), "in progress");
    // In front of everything, the scale grip included, after any layout.
    editor->resized();
    // JUCE paints children in index order, so a higher index is further in front.
    EXPECT_GT (editor->getIndexOfChildComponent (first), editor->getIndexOfChildComponent (&editor->getScaleGrip()));
    EXPECT_GT (editor->getIndexOfChildComponent (first), editor->getIndexOfChildComponent (&editor->getBanner()));

    // A real press and release, to cover the way from the button to the editor's close handling.
    // The dialog is gone afterwards, so first must not be used again.
    first->closeButton.mouseDown (CQ7Test::mouseEvent (first->closeButton, { 5.0f, 5.0f }, CQ7Test::leftButton));
    first->closeButton.mouseUp (CQ7Test::mouseEvent (first->closeButton, { 5.0f, 5.0f }, {}));
    EXPECT_EQ (editor->getAccountDialog(), nullptr);
}

TEST_F (AccountDialog, TheStatusRefreshAsItOpens)
{
    openEditor();
    // Usage 80 and 12 credits grow the card.
    editorSession().token = standIn->issueToken();
    editorSession().email = "player@cq7-service.test";
    standIn->setAccount (CQ7Test::object ({ { "used_pct", 80.0 }, { "bonus_balance", 12 } }));
    auto& grown = show();
    EXPECT_TRUE (grown.isSignedInShown());
    EXPECT_EQ (grown.getCard().getHeight(), 176);
    EXPECT_EQ (editorSession().creditBalance.load(), 12);
    // This destroys the dialog, so grown is dangling from here on. The session lives in the
    // processor and keeps the usage and credits for the next step.
    editor->getAccountDialog()->onClose();
    EXPECT_EQ (editor->getAccountDialog(), nullptr);

    // A dropped reply keeps plan and usage.
    standIn->script ("/v1/cq7/credits/status", CQ7Test::list ({ CQ7Test::object ({ { "drop", "before_headers" } }) }));
    // A failed call still counts as a finished job, so show() returns here too.
    auto& kept = show();
    EXPECT_TRUE (kept.isSignedInShown());
    EXPECT_EQ (kept.getCard().getHeight(), 176);
    EXPECT_DOUBLE_EQ (editorSession().weeklyUsedPct.load(), 80.0);
    const auto plan = kept.infoLabel.getText();
    // The expected line is computed from the session, so the label must agree with the plan data
    // still held there.
    EXPECT_EQ (plan, Dialog::planLine (editorSession().plan.load(), editorSession().subActive.load(),
                                       editorSession().periodEnd));
    kept.onClose();

    // A revocation in signed-in mode: sign-in mode with the red notice, and the badge.
    editorSession().token = "revoked-elsewhere";
    // The token was assigned directly and the editor's timer is stopped, so the badge has to be
    // refreshed by hand. It must read signed in first, or the final check would prove nothing.
    editor->refreshAccountBadge();
    ASSERT_TRUE (editor->getHeader().signedIn);
    auto& revoked = show();
    EXPECT_FALSE (revoked.isSignedInShown());
    EXPECT_EQ (revoked.statusLabel.getText(), "Your sign-in is no longer valid. Please sign in again.");
    EXPECT_EQ (revoked.statusLabel.findColour (juce::Label::textColourId).getARGB(), Dialog::kRed);
    EXPECT_TRUE (editorSession().token.isEmpty());
    // With the timer stopped, only the dialog's callback can have cleared the badge.
    EXPECT_FALSE (editor->getHeader().signedIn);
}
