// The account dialog as a view: its two modes, the layout of the card, the painting of the card and
// the weekly usage meter, and the texts the meter and the plan line are made of.

#include "ui/editor/AccountLoginDialog.h"

#include "CQ7ServiceSettings.h"
#include "engine/CQ7Clock.h"
#include "online/CQ7AccountEndpoints.h"
#include "platform/CQ7WebPage.h"
#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Neu.h"
#include "ui/editor/ElevationShadow.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::int64_t kMinuteMs = 60000;
constexpr std::int64_t kDayMs = 86400000;
constexpr int kSignInCardWidth = 460;
constexpr int kSignInCardHeight = 210;
// The code row adds this height to the card and pushes the status line down by the same amount, so
// the rows keep their distances with and without a code.
constexpr int kCodeHeight = 40;
constexpr int kSignedInCardWidth = 320;
constexpr int kSignedInCardHeight = 158;
// Taller than the plain signed-in card by 18, the height of the bonus row; signedInLayout grows
// the meter by the same 18 (28 to 46), so these numbers have to change together.
constexpr int kBonusCardHeight = 176;
constexpr int kButtonHeight = 28;

// A dialog smaller than the card gives a negative origin, so the card sticks out on both sides: a
// width of 400 puts a 460 wide card at x = -30.
juce::Rectangle<int> centredCard (int w, int h, int cardW, int cardH)
{
    return { (w - cardW) / 2, (h - cardH) / 2, cardW, cardH };
}
} // namespace

// Sets up only what both modes share. The texts and the actions of the primary and secondary
// buttons come from buildSignInMode or buildSignedInMode, so one of them has to run before the
// dialog can be used.
AccountLoginDialog::AccountLoginDialog (CQ7AccountSession& s, std::shared_ptr<std::atomic<bool>> cancel)
    : session (s), cancelFlag (std::move (cancel))
{
    // The backdrop is translucent, so the editor underneath has to be painted first.
    setOpaque (false);
    for (auto* c : std::initializer_list<juce::Component*> { &titleLabel, &infoLabel, &codeLabel, &statusLabel,
                                                             &primaryButton, &secondaryButton, &closeButton })
        addAndMakeVisible (c);
    closeButton.setButtonText ("Close");
    closeButton.onClick = [this]
    {
        // The owner destroys the dialog, and with it this function.
        auto close = onClose;
        if (close != nullptr)
            close();
    };
}

AccountLoginDialog::~AccountLoginDialog()
{
    stopTimer();
    // Turns the weak references held by pending requests null before the members go, so a late
    // reply finds no dialog.
    masterReference.clear();
}

//==============================================================================
void AccountLoginDialog::buildSignInMode()
{
    // Set before the closing resized(), which chooses the layout by this flag.
    signedInShown = false;

    titleLabel.setText ("Sign in to MIRQ AUDIO", juce::dontSendNotification);
    titleLabel.setFont (CQ7Fonts::heading (15.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (kWhite));
    titleLabel.setJustificationType (juce::Justification::centredLeft);

    infoLabel.setText ("Sign in to use CQ-7's AI Generate / Refine.\nA free MIRQ AUDIO account is all you need.",
                       juce::dontSendNotification);
    infoLabel.setFont (CQ7Fonts::body (10.5f));
    infoLabel.setColour (juce::Label::textColourId, juce::Colour (kGrey));
    infoLabel.setJustificationType (juce::Justification::topLeft);

    codeLabel.setText ({}, juce::dontSendNotification);
    codeLabel.setFont (CQ7Fonts::bold (30.0f));
    codeLabel.setColour (juce::Label::textColourId, juce::Colour (kBlue));
    codeLabel.setJustificationType (juce::Justification::centred);

    // The status line is emptied here, so a caller with a notice to show calls setStatus after
    // this method, not before.
    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setFont (CQ7Fonts::body (10.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);

    primaryButton.setButtonText ("Sign in with MIRQ AUDIO");
    primaryButton.onClick = [this] { startLoginFlow(); };
    primaryButton.setEnabled (true);
    primaryButton.setVisible (true);

    secondaryButton.setButtonText ("Retry");
    secondaryButton.onClick = [this] { startLoginFlow(); };
    secondaryButton.setVisible (false);

    // The size of the dialog has not changed, so nothing else would trigger a layout for the new
    // texts and button visibility.
    resized();
}

void AccountLoginDialog::buildSignedInMode()
{
    signedInShown = true;
    // A sign-in that was still being polled must not go on ticking behind the account view.
    stopTimer();

    titleLabel.setText (session.email.isNotEmpty() ? session.email : juce::String ("Signed in"),
                        juce::dontSendNotification);
    titleLabel.setFont (CQ7Fonts::heading (15.0f));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (kWhite));
    titleLabel.setJustificationType (juce::Justification::centred);

    updatePlanLine();
    infoLabel.setFont (CQ7Fonts::body (9.5f));
    infoLabel.setColour (juce::Label::textColourId, juce::Colour (kGrey));
    infoLabel.setJustificationType (juce::Justification::centred);

    codeLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setFont (CQ7Fonts::body (10.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);

    primaryButton.setButtonText ("Sign out");
    primaryButton.onClick = [this] { startSignOut(); };
    primaryButton.setEnabled (true);
    primaryButton.setVisible (true);

    // The button is offered only without an active subscription. Its visibility is also what
    // resized() reads to place the row of buttons, so it is settled before the layout runs.
    const bool subscribe = ! session.subActive.load();
    if (subscribe)
    {
        secondaryButton.setButtonText ("Subscribe");
        secondaryButton.onClick = [this] { openSubscribePage(); };
    }
    secondaryButton.setVisible (subscribe);

    // The meter is painted, not a child, so new session values show only after a repaint.
    repaint();
    resized();
}

void AccountLoginDialog::updatePlanLine()
{
    infoLabel.setText (planLine (session.plan.load(), session.subActive.load(), session.periodEnd),
                       juce::dontSendNotification);
}

void AccountLoginDialog::openSubscribePage()
{
    // An address supplied with the session goes before the built-in plans page. Whichever is
    // chosen must pass isTrustedUrl, otherwise the click opens nothing.
    const auto url = session.topUpUrl.isNotEmpty() ? session.topUpUrl : CQ7AccountEndpoints::plansUrl();
    if (CQ7AccountEndpoints::isTrustedUrl (url))
        CQ7WebPage::open (url);
}

void AccountLoginDialog::setStatus (const juce::String& text, juce::uint32 colour)
{
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (colour));
}

// A negative usage means it is not known, and then credits are not shown either. paintMeter
// applies the same test, and the two must agree because this one reserves the space that the other
// draws into.
bool AccountLoginDialog::bonusRowShown() const
{
    return session.weeklyUsedPct.load() >= 0.0 && session.creditBalance.load() > 0;
}

//==============================================================================
AccountLoginDialog::Layout AccountLoginDialog::signInLayout (int w, int h, bool withCode, bool retryShown)
{
    Layout l;
    l.card = centredCard (w, h, kSignInCardWidth, withCode ? kSignInCardHeight + kCodeHeight : kSignInCardHeight);
    const int x0 = l.card.getX() + 16;
    const int cy = l.card.getY();
    const int cw = kSignInCardWidth - 32;
    const int c = withCode ? kCodeHeight : 0;
    // 44 is the button height of 28 plus a bottom margin of 16.
    const int by = cy + l.card.getHeight() - 44;
    l.title = { x0, cy + 16, cw, 22 };
    l.info = { x0, cy + 44, cw, 38 };
    l.code = { x0, cy + 88, cw, c };
    l.status = { x0, cy + 88 + c, cw, 44 };
    l.close = { x0 + 356, by, 72, kButtonHeight };
    l.secondary = retryShown ? juce::Rectangle<int> { x0 + 270, by, 80, kButtonHeight } : juce::Rectangle<int>();
    // The row is packed from the right with gaps of 6. With Retry the buttons span 94 to 264, 270
    // to 350 and 356 to 428, the full inner width; without it the primary button moves to 180 to
    // 350 and closes the hole.
    l.primary = { retryShown ? x0 + 94 : x0 + 180, by, 170, kButtonHeight };
    return l;
}

AccountLoginDialog::Layout AccountLoginDialog::signedInLayout (int w, int h, bool subscribeShown, bool bonusRow)
{
    Layout l;
    l.card = centredCard (w, h, kSignedInCardWidth, bonusRow ? kBonusCardHeight : kSignedInCardHeight);
    const int x0 = l.card.getX() + 16;
    const int cy = l.card.getY();
    const int cw = kSignedInCardWidth - 32;
    const int by = cy + l.card.getHeight() - 44;
    l.title = { x0, cy + 16, cw, 36 };
    l.info = { x0, cy + 56, cw, 16 };
    // The meter ends 6 above the buttons in both cases: 80 + 28 = 108 against 158 - 44 = 114, and
    // 80 + 46 = 126 against 176 - 44 = 132.
    l.meter = { x0, cy + 80, cw, bonusRow ? 46 : 28 };
    // The buttons are centred as a group in the inner width of 288. Three of 82 with gaps of 6
    // take 258, leaving 15 on each side; two take 170, leaving 59.
    l.primary = { subscribeShown ? x0 + 15 : x0 + 59, by, 82, kButtonHeight };
    l.secondary = subscribeShown ? juce::Rectangle<int> { x0 + 103, by, 82, kButtonHeight } : juce::Rectangle<int>();
    l.close = { subscribeShown ? x0 + 191 : x0 + 147, by, 82, kButtonHeight };
    return l;
}

void AccountLoginDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (signedInShown)
    {
        const auto l = signedInLayout (w, h, secondaryButton.isVisible(), bonusRowShown());
        card = l.card;
        titleLabel.setBounds (l.title);
        infoLabel.setBounds (l.info);
        statusLabel.setBounds (0, 0, 0, 0);
        meterArea = l.meter;
        primaryButton.setBounds (l.primary);
        if (secondaryButton.isVisible())
            secondaryButton.setBounds (l.secondary);
        closeButton.setBounds (l.close);
        return;
    }

    // Whether there is a code is read from the label itself, so callers change its text first and
    // call resized() afterwards, or the card keeps its old height.
    const auto l = signInLayout (w, h, codeLabel.getText().isNotEmpty(), secondaryButton.isVisible());
    card = l.card;
    titleLabel.setBounds (l.title);
    infoLabel.setBounds (l.info);
    codeLabel.setBounds (l.code);
    statusLabel.setBounds (l.status);
    closeButton.setBounds (l.close);
    if (secondaryButton.isVisible())
        secondaryButton.setBounds (l.secondary);
    primaryButton.setBounds (l.primary);
    // An empty area keeps paint from drawing the meter in sign-in mode.
    meterArea = {};
}

//==============================================================================
juce::String AccountLoginDialog::timeLeftText (std::int64_t t)
{
    // Also catches a reset time that has already passed, where the difference is negative.
    if (t < kMinuteMs)
        return "less than a minute";
    // Minutes are dropped from a day up: 200000000 ms is 2 days with 27200000 ms over, which gives
    // "2d 7h".
    if (t >= kDayMs)
        return juce::String (t / kDayMs) + "d " + juce::String ((t % kDayMs) / (60 * kMinuteMs)) + "h";
    // Whole minutes, rounded down: 5400000 ms is 90 minutes and reads "1h 30m".
    const auto m = t / kMinuteMs;
    if (m < 60)
        return juce::String (m) + "m";
    return juce::String (m / 60) + "h " + juce::String (m % 60) + "m";
}

int AccountLoginDialog::usageLevel (double percent)
{
    // Works on the unrounded value, so 99.6 is still level 1 although percentText shows it as
    // "100%".
    if (percent >= 100.0)
        return 2;
    return percent >= 80.0 ? 1 : 0;
}

juce::String AccountLoginDialog::percentText (double percent)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, gets the
    // dashes as well as a negative value.
    if (! (percent >= 0.0))
        return "--";
    // In the default rounding mode 12.5 becomes "12%" and 13.5 becomes "14%".
    return juce::String ((long long) std::nearbyint (percent)) + "%";
}

juce::Colour AccountLoginDialog::percentColour (int level)
{
    return juce::Colour (level == 2 ? kRed : level == 1 ? kAmber : kWhite);
}

// Differs from percentColour only at level 0, where the bar is blue and the number white.
juce::Colour AccountLoginDialog::fillColour (int level)
{
    return juce::Colour (level == 2 ? kRed : level == 1 ? kAmber : kBlue);
}

float AccountLoginDialog::fillWidth (double percent, float width)
{
    if (! (percent > 0.0))
        return 0.0f;
    // The minimum of 3 keeps slight use visible: 0.5 percent of a 288 wide bar would be only 1.44.
    return std::max ((float) (percent / 100.0 * width), 3.0f);
}

juce::String AccountLoginDialog::planLine (int plan, bool subActive, const juce::String& periodEnd)
{
    // Plan 0 with an active subscription counts as the top plan. Plan 0 without one, and a number
    // not handled here, such as 1, reads as "Free".
    const bool top = plan == 3 || (plan == 0 && subActive);
    juce::String name ("Free");
    if (top)
        name = CQ7ServiceSettings::planTopName;
    else if (plan == 2)
        name = CQ7ServiceSettings::planPaidName;
    auto line = name + " plan";
    // The renewal date is added for the top plan only, and only when the session has one.
    if (top && periodEnd.isNotEmpty())
        line << " - renews " << periodEnd;
    return line;
}

//==============================================================================
void AccountLoginDialog::paint (juce::Graphics& g)
{
    // Black at about 55 percent (0x8c of 255) over the whole dialog, drawn before the card so that
    // only the surroundings are dimmed.
    g.fillAll (juce::Colour (0x8c000000));

    const float s = CQ7Neu::physicalScale (g);
    const auto area = card.toFloat();
    CQ7Elevation::draw (g, area, 8.0f, CQ7Elevation::depthFactor (s, 10.0f));
    CQ7Neu::fillSurface (g, area, 8.0f, 1.0f);

    if (signedInShown && meterArea.getWidth() > 0 && meterArea.getHeight() > 0)
        paintMeter (g, s);
}

void AccountLoginDialog::paintMeter (juce::Graphics& g, float s)
{
    // The values are read once per paint, so that the number, its colour and the bar come from the
    // same usage.
    const double u = session.weeklyUsedPct.load();
    const auto resetsAt = session.weeklyResetsAtMs.load();
    const int credits = session.creditBalance.load();
    const bool bonus = credits > 0 && u >= 0.0;

    const int mx = meterArea.getX(), my = meterArea.getY(), mw = meterArea.getWidth(), mh = meterArea.getHeight();
    // Each size is capped by what is left, so a small area shrinks the parts and never gives a
    // negative height. At the full 28 the label takes 15, the gap 2 and the bar 4, which puts the
    // bar at 17 to 21.
    const int rowH = std::min (mh, 28);
    const int labelH = std::min (mh, 15);
    const int gap = std::min (rowH - labelH, 2);
    const int barH = std::min (rowH - labelH - gap, 4);
    const int labelW = std::min (mw, 96);
    const int pctW = std::min (mw - labelW, 44);
    const int level = usageLevel (u);

    g.setFont (CQ7Fonts::body (10.5f));
    g.setColour (juce::Colour (kGrey));
    g.drawText ("Weekly limit", mx, my, labelW, labelH, juce::Justification::centredLeft, false);

    g.setFont (CQ7Fonts::bold (10.5f));
    g.setColour (percentColour (level));
    g.drawText (percentText (u), mx + labelW, my, pctW, labelH, juce::Justification::centredLeft, false);

    // A negative reset time means none is known, and the right-hand text is left out.
    if (resetsAt >= 0)
    {
        g.setFont (CQ7Fonts::body (10.5f));
        g.setColour (juce::Colour (kGrey));
        g.drawText ("resets in " + timeLeftText (resetsAt - CQ7Clock::wallMs()), mx + labelW + pctW, my,
                    mw - labelW - pctW, labelH, juce::Justification::centredRight, false);
    }

    const juce::Rectangle<float> bar ((float) mx, (float) (my + labelH + gap), (float) mw, (float) barH);
    // The groove reaches 1 beyond the bar on all sides, so a rim of it stays visible around the
    // fill.
    const auto track = bar.expanded (1.0f);
    g.setGradientFill (CQ7Neu::verticalGradient (
        track.getY(), track.getBottom(), { { 0.0, juce::Colour (0xff0d0f12) }, { 1.0, juce::Colour (0xff191c21) } }));
    g.fillRoundedRectangle (track, 3.0f);
    // A scale near zero would be useless for rendering the shadow, so 1 is used instead.
    const float shadowScale = s > 0.01f ? s : 1.0f;
    int pad = 0;
    // Without a shadow image the groove is simply drawn plain.
    if (const auto* inset =
            CQ7Neu::detail::fetch (track, 3.0f, 1.0f, 2.4f, 0.0f, true, juce::Colour (0xbf000000), shadowScale, pad))
        CQ7Neu::detail::blit (g, *inset, track, pad, shadowScale, 1.0f);

    const float fill = fillWidth (u, (float) mw);
    if (fill > 0.0f)
    {
        g.setColour (fillColour (level));
        g.fillRoundedRectangle (bar.withWidth (fill), 2.0f);
    }

    if (bonus)
    {
        const int y = my + rowH;
        // The area was sized at the last resized(). If credits arrived since then it is still 28
        // high, this comes out as 0 and the row has no room until the next layout.
        const int rh = std::min (mh - rowH, 18);
        g.setFont (CQ7Fonts::body (10.5f));
        g.setColour (juce::Colour (kGrey));
        g.drawText ("Bonus credits", mx, y, labelW, rh, juce::Justification::centredLeft, false);
        g.setFont (CQ7Fonts::bold (10.5f));
        g.setColour (juce::Colour (kWhite));
        g.drawText (juce::String (credits), mx + labelW, y, std::min (mw - labelW, 60), rh,
                    juce::Justification::centredLeft, false);
    }
}
