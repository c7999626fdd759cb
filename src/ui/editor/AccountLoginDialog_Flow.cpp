// The account dialog's browser sign-in and its sign-out. Every request result comes back on the
// message thread through a weak reference to the dialog; the sign-in's also carry the attempt's
// generation, so a closed dialog or an earlier attempt is left alone.

#include "ui/editor/AccountLoginDialog.h"

#include "online/CQ7AccountClient.h"
#include "online/CQ7AccountEndpoints.h"
#include "platform/CQ7WebPage.h"

using Step = CQ7AccountFlow::LoginFlow::Step;
using StepKind = CQ7AccountFlow::LoginFlow::StepKind;

void AccountLoginDialog::startLoginFlow()
{
    // Stays disabled while the attempt runs, so the same button cannot start a second one; a
    // failure or the time-out enables it again.
    primaryButton.setEnabled (false);
    secondaryButton.setVisible (false);
    // Emptied before resized(), which makes the card taller only while there is a code.
    codeLabel.setText ({}, juce::dontSendNotification);
    repaint();
    resized();
    setStatus ("Opening browser...", kGrey);

    pendingToken.clear();
    pendingEmail.clear();
    networkFailures = 0;
    // From here on, replies to an earlier attempt carry an older number and are dropped.
    const int generation = ++flowGeneration;
    // A dropped reply never reaches the line that resets this flag, so a poll left over from the
    // last attempt would otherwise block all polling in the new one.
    pollInFlight = false;
    // If the timer of an earlier attempt is still running, its next tick finds no state and stops
    // it.
    loginState.clear();

    CQ7AccountClient::requestLoginStart (
        cancelFlag,
        [safe = juce::WeakReference<AccountLoginDialog> (this), generation] (const auto& result)
        {
            auto* dialog = safe.get();
            // The null test has to come first, as the generation is read from the dialog.
            if (dialog == nullptr || generation != dialog->flowGeneration)
                return;
            if (! result.ok)
            {
                dialog->setStatus ("Could not contact server: " + result.error, kRed);
                dialog->primaryButton.setEnabled (true);
                dialog->secondaryButton.setVisible (true);
                dialog->resized();
                return;
            }

            // Polling depends on this value: it is sent with every poll, and timerCallback gives
            // up when it is empty.
            dialog->loginState = result.state;
            if (result.userCode.isNotEmpty())
            {
                dialog->codeLabel.setText (result.userCode, juce::dontSendNotification);
                dialog->repaint();
                dialog->resized();
                dialog->setStatus ("Browser opened. Confirm the same code appears on the page,\n"
                                   "then press the sign-in button there.",
                                   kGrey);
            }
            else
            {
                dialog->setStatus ("Browser opened. Sign in and return to the plugin.", kGrey);
            }
            if (CQ7AccountEndpoints::isTrustedUrl (result.loginUrl))
                CQ7WebPage::open (result.loginUrl);
            // The time limit counts from this reply, not from the click.
            dialog->elapsedSeconds = 0;
            dialog->startTimer (kPollMs);
        });
}

void AccountLoginDialog::timerCallback()
{
    if (loginState.isEmpty())
    {
        stopTimer();
        return;
    }

    // The limit is tested against the time before this tick. After 299 ticks 598 seconds are
    // counted, so the 300th tick, 600 seconds in, times out.
    const int before = elapsedSeconds;
    elapsedSeconds += kPollSeconds;
    if (before >= kTimeOutAfterSeconds)
    {
        // The attempt's state stays: a poll still on its way may yet complete the sign-in.
        stopTimer();
        codeLabel.setText ({}, juce::dontSendNotification);
        repaint();
        resized();
        setStatus ("Sign-in timed out. Please retry.", kRed);
        primaryButton.setEnabled (true);
        secondaryButton.setVisible (true);
        resized();
        return;
    }

    // A slow poll is not joined by a second one; the tick still counts towards the time limit.
    if (! pollInFlight)
        pollOnce();
}

void AccountLoginDialog::pollOnce()
{
    pollInFlight = true;
    CQ7AccountClient::requestLoginPoll (
        cancelFlag, loginState,
        [safe = juce::WeakReference<AccountLoginDialog> (this), generation = flowGeneration] (const auto& result)
        {
            auto* dialog = safe.get();
            if (dialog == nullptr || generation != dialog->flowGeneration)
                return;
            // Reset only after the generation check, so a late reply to an old attempt cannot
            // release the flag of the current one.
            dialog->pollInFlight = false;
            // stepForPoll decides what the reply means and runStep carries it out.
            dialog->runStep (CQ7AccountFlow::LoginFlow::stepForPoll (result, dialog->networkFailures,
                                                                     dialog->pendingToken, dialog->pendingEmail));
        });
}

void AccountLoginDialog::runStep (const Step& step)
{
    switch (step.kind)
    {
        // Nothing is touched, so the timer runs on and the next tick polls again.
        case StepKind::None:
            return;

        case StepKind::Verify:
            // Polling ends here, and with it the time limit, so verification cannot be cut off by
            // the time-out.
            stopTimer();
            loginState.clear();
            setStatus ("Verifying sign-in...", kGrey);
            // The token is tried out before the session sees it. The reply leads back into this
            // method with the next step, a commit or a failure.
            CQ7AccountClient::requestCreditsStatus (
                cancelFlag, step.token,
                [safe = juce::WeakReference<AccountLoginDialog> (this),
                 generation = flowGeneration] (const auto& result)
                {
                    auto* dialog = safe.get();
                    if (dialog == nullptr || generation != dialog->flowGeneration)
                        return;
                    dialog->runStep (CQ7AccountFlow::LoginFlow::stepForVerification (result, dialog->pendingToken,
                                                                                     dialog->pendingEmail));
                });
            return;

        case StepKind::Commit:
        {
            stopTimer();
            loginState.clear();
            // Kept so that a failed save can be undone.
            const auto earlierToken = session.token;
            const auto earlierEmail = session.email;
            session.token = step.token;
            session.email = step.email;
            // save() takes no arguments, so the new values have to be in the session first. On
            // failure the earlier ones return, and the session is as it was before the attempt.
            if (! session.save())
            {
                session.token = earlierToken;
                session.email = earlierEmail;
                showSignInFailure ("Could not save the sign-in on this PC. Check that the MIRQ AUDIO settings "
                                   "folder is writable, then retry.");
                return;
            }
            // Applied before buildSignedInMode, which reads the plan and the subscription from the
            // session.
            CQ7AccountFlow::applyCreditsReply (session, step.token, step.credits);
            // The owner's callback may not destroy the dialog (it stays open signed in).
            if (onSignedIn != nullptr)
                onSignedIn();
            buildSignedInMode();
            return;
        }

        case StepKind::FailUnreachable:
            // This one error is a code and gets a sentence of its own; other errors are shown as
            // they came.
            showSignInFailure (step.error == "could_not_verify"
                                   ? juce::String ("Could not verify the sign-in with the server. Please retry.")
                                   : "Could not contact server: " + step.error);
            return;

        case StepKind::FailRejected:
            showSignInFailure ("Sign-in failed: " + step.error);
            return;
    }
}

void AccountLoginDialog::showSignInFailure (const juce::String& message)
{
    stopTimer();
    loginState.clear();
    codeLabel.setText ({}, juce::dontSendNotification);
    repaint();
    resized();
    setStatus (message, kRed);
    primaryButton.setEnabled (true);
    secondaryButton.setVisible (true);
    // Laid out again because Retry has just become visible and the primary button has to make room
    // for it.
    resized();
}

void AccountLoginDialog::startSignOut()
{
    primaryButton.setEnabled (false);
    setStatus ("Signing out...", kGrey);

    // The sign-out completes even when the dialog is gone by then: the session is cleared when it
    // still holds the token sent (or none), so a sign-in made meanwhile stays.
    const auto tokenSent = session.token;
    CQ7AccountClient::requestLogout (
        cancelFlag, tokenSent,
        [safe = juce::WeakReference<AccountLoginDialog> (this),
         account = juce::WeakReference<CQ7AccountSession> (&session), tokenSent] (const auto& result)
        {
            auto* signedIn = account.get();
            // If A was sent and the session holds A or nothing, it is cleared; if it holds B from
            // a newer sign-in, it is left alone.
            const bool applies = signedIn != nullptr && (signedIn->token.isEmpty() || signedIn->token == tokenSent);
            // With nothing to clear this counts as removed, so the message about a failed removal
            // cannot appear.
            const bool removed = applies ? signedIn->clear() : true;

            auto* dialog = safe.get();
            if (dialog == nullptr)
                return;
            // The session was not cleared, so the dialog returns to the account view, which also
            // enables the button again.
            if (! applies)
            {
                dialog->buildSignedInMode();
                return;
            }
            // A failed removal on this PC is reported ahead of a missing confirmation, so only the
            // first notice shows when both happen.
            if (! removed)
            {
                dialog->buildSignInMode();
                // Follows buildSignInMode, which empties the status line.
                dialog->setStatus ("Could not remove the saved sign-in from this PC. Close other programs that may "
                                   "be using it and try again.",
                                   kRed);
                if (dialog->onAccountChanged != nullptr)
                    dialog->onAccountChanged();
                return;
            }
            // The local sign-out stands even without the server's confirmation; the dialog stays
            // open to say so instead of closing.
            if (! result.confirmed)
            {
                dialog->buildSignInMode();
                dialog->setStatus ("Signed out on this PC. The server did not confirm it - to remove this device "
                                   "from your account, open the Devices page on your MIRQ AUDIO dashboard.",
                                   kGrey);
                if (dialog->onAccountChanged != nullptr)
                    dialog->onAccountChanged();
                return;
            }
            // Either call may destroy the dialog: both run from copies.
            auto signedOut = dialog->onSignedOut;
            auto close = dialog->onClose;
            if (signedOut != nullptr)
                signedOut();
            if (close != nullptr)
                close();
        });
}
