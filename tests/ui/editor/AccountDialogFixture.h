#pragma once

#include "ui/editor/AccountLoginDialog.h"

#include "online/CQ7AccountSession.h"
#include "online/support/CallInbox.h"
#include "online/support/StandInTest.h"
#include "support/ClockPin.h"
#include "support/FreshUserSettings.h"
#include "support/MessagePump.h"
#include "support/WebPageRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

namespace CQ7Test
{
// An account dialog on its own, over a session of its own, against the stand-in: a fresh HOME for
// the account files, the wall clock pinned and the browser replaced by a recorder.
class AccountDialogFixture : public StandInTest
{
public:
    static constexpr std::int64_t kNow = 1900000000000;

protected:
    FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    WallClockPin clock { kNow };
    WebPageRecorder browser;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>> (false);
    CQ7AccountSession session;
    std::unique_ptr<AccountLoginDialog> dialog;
    int closes = 0;
    int signedIns = 0;
    int signedOuts = 0;
    int changes = 0;
    juce::StringArray calls;

    void TearDown() override
    {
        dialog.reset();
        pumpMessages();
        StandInTest::TearDown();
    }

    // A dialog of 1280 x 720 in the mode the session asks for, its callbacks counted; onClose
    // destroys it as the editor does.
    AccountLoginDialog& open()
    {
        dialog = std::make_unique<AccountLoginDialog> (session, cancel);
        if (session.token.isNotEmpty())
            dialog->buildSignedInMode();
        else
            dialog->buildSignInMode();
        dialog->setBounds (0, 0, 1280, 720);
        dialog->onClose = [this]
        {
            ++closes;
            calls.add ("close");
            dialog.reset();
        };
        dialog->onSignedIn = [this]
        {
            ++signedIns;
            calls.add ("signedIn");
        };
        dialog->onSignedOut = [this]
        {
            ++signedOuts;
            calls.add ("signedOut");
        };
        dialog->onAccountChanged = [this]
        {
            ++changes;
            calls.add ("changed");
        };
        return *dialog;
    }

    // Runs action, then delivers the results of the n background calls it started.
    template <typename Action> bool andDeliver (Action&& action, int n = 1)
    {
        const int base = CQ7Pinned::finishedJobsForTests.load();
        action();
        return waitForJobs (base, n);
    }

    juce::String status() const { return dialog != nullptr ? dialog->statusLabel.getText() : juce::String(); }
    juce::uint32 statusColour() const { return dialog->statusLabel.findColour (juce::Label::textColourId).getARGB(); }

    int requestsTo (const juce::String& path)
    {
        const auto log = standIn->requestLog();
        int n = 0;
        for (int i = 0; i < log.size(); ++i)
            n += log[i].getProperty ("path", {}).toString() == path ? 1 : 0;
        return n;
    }

    static juce::File accountFile()
    {
        juce::File file;
        juce::String lockName;
        CQ7AccountSession::resolveSettingsFile (file, lockName);
        return file;
    }

    // The session a new instance would restore from the file.
    static std::unique_ptr<CQ7AccountSession> restored()
    {
        auto fresh = std::make_unique<CQ7AccountSession>();
        if (auto xml = juce::XmlDocument::parse (accountFile()))
            fresh->restoreFrom (*xml);
        return fresh;
    }
};
} // namespace CQ7Test
