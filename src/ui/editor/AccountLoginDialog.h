#pragma once

#include "online/CQ7AccountFlow.h"
#include "online/CQ7AccountSession.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

// The account dialog: laid over the whole editor, dimming it, with a card in the middle. Sign-in
// mode (title, explanation, the user code of a running sign-in, a status line, "Sign in with MIRQ
// AUDIO", "Retry", "Close") runs the browser sign-in; signed-in mode (e-mail, plan line, the weekly
// usage meter painted in the card, "Sign out", "Subscribe", "Close") shows the account. Both modes
// use the same seven children. The flow's state lives here; every request result reaches the
// dialog through a weak reference (and, for a sign-in attempt, its generation), so results of a
// closed dialog or an earlier attempt change nothing. The owner destroys it. Message thread only.
class AccountLoginDialog : public juce::Component, public juce::Timer
{
public:
    static constexpr int kPollMs = 2000;
    static constexpr int kPollSeconds = kPollMs / 1000;
    static constexpr int kTimeOutAfterSeconds = 598; // the 300th tick times out
    static constexpr juce::uint32 kGrey = 0xffaeb6c1;
    static constexpr juce::uint32 kRed = 0xffe63946;
    static constexpr juce::uint32 kAmber = 0xffe6a04c;
    static constexpr juce::uint32 kBlue = 0xff9ccbf0;
    static constexpr juce::uint32 kWhite = 0xfff3f6f9;

    AccountLoginDialog (CQ7AccountSession& session, std::shared_ptr<std::atomic<bool>> cancelFlag);
    ~AccountLoginDialog() override;

    std::function<void()> onSignedIn;       // a sign-in was committed
    std::function<void()> onSignedOut;      // the service confirmed a sign-out and the file is gone
    std::function<void()> onAccountChanged; // back to sign-in mode with a notice
    std::function<void()> onClose;          // Close, and after onSignedOut

    void buildSignInMode();
    void buildSignedInMode();
    void updatePlanLine();

    // The sign-in and sign-out flow.
    void startLoginFlow();
    void runStep (const CQ7AccountFlow::LoginFlow::Step& step);
    void showSignInFailure (const juce::String& message);
    void startSignOut();

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    // Where each child goes, for a dialog of w x h.
    struct Layout
    {
        juce::Rectangle<int> card, title, info, code, status, primary, secondary, close, meter;
    };
    static Layout signInLayout (int w, int h, bool withCode, bool retryShown);
    static Layout signedInLayout (int w, int h, bool subscribeShown, bool bonusRow);

    // The meter's texts and colours.
    static juce::String timeLeftText (std::int64_t ms);
    static int usageLevel (double percent);           // 2 at 100 or more, 1 from 80, else 0
    static juce::String percentText (double percent); // "--" below 0, else rounded (halves to even) and "%"
    static juce::Colour percentColour (int level);
    static juce::Colour fillColour (int level);
    static float fillWidth (double percent, float width); // 0: no fill
    // The plan line of a session's plan, subscription and period end.
    static juce::String planLine (int plan, bool subActive, const juce::String& periodEnd);

    bool isSignedInShown() const noexcept { return signedInShown; }
    juce::Rectangle<int> getCard() const noexcept { return card; }
    juce::Rectangle<int> getMeterArea() const noexcept { return meterArea; }
    const juce::String& getLoginState() const noexcept { return loginState; }
    int getElapsedSeconds() const noexcept { return elapsedSeconds; }
    bool isPollInFlight() const noexcept { return pollInFlight; }
    int getFlowGeneration() const noexcept { return flowGeneration; }

private:
    void pollOnce();
    void setStatus (const juce::String& text, juce::uint32 colour);
    void openSubscribePage();
    void paintMeter (juce::Graphics&, float physicalScale);
    bool bonusRowShown() const;

    CQ7AccountSession& session;
    juce::String pendingToken;
    juce::String pendingEmail;
    int networkFailures = 0;
    int flowGeneration = 0;
    bool pollInFlight = false;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    bool signedInShown = false;
    juce::String loginState;
    int elapsedSeconds = 0;
    juce::Rectangle<int> meterArea;
    juce::Rectangle<int> card;

public:
    juce::Label titleLabel;
    juce::Label infoLabel;
    juce::Label codeLabel;
    juce::Label statusLabel;
    PopupSafeMouse<juce::TextButton> primaryButton;
    PopupSafeMouse<juce::TextButton> secondaryButton;
    PopupSafeMouse<juce::TextButton> closeButton;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (AccountLoginDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountLoginDialog)
};
