#pragma once

#include "ai/AiTestSupport.h"
#include "online/support/CallInbox.h"
#include "online/support/StandInTest.h"
#include "support/EditorRig.h"
#include "support/WebPageRecorder.h"

#include "online/CQ7AccountSession.h"

#include <gtest/gtest.h>

namespace CQ7Test
{
// A test editor on a processor signed in at the stand-in, its browser replaced by a recorder. Buttons
// are pressed through the framework's posted click; replies are delivered by pumping.
class EditorAiFixture : public StandInTest
{
protected:
    EditorRig rig;
    CaldrixAudioProcessor& processor = *rig.processor;
    WebPageRecorder browser;
    std::unique_ptr<TestEditor> editor;
    juce::String token;

    void SetUp() override
    {
        StandInTest::SetUp();
        pumpMessages(); // the start-up task
        processor.getAccountRecheckTicker().stopTimer();
        auto& s = session();
        token = standIn->issueToken();
        s.token = token;
        const int base = CQ7Pinned::finishedJobsForTests.load();
        editor = rig.open();
        waitForJobs (base, 1); // the editor's account refresh
        s.topUpUrl = "https://cq7-service.test/session-top-up";
    }

    void TearDown() override
    {
        rig.close (editor);
        pumpMessages();
        StandInTest::TearDown();
    }

    CQ7AccountSession& session() { return processor.getAccountSession(); }
    PromptPanel& panel() { return editor->getPromptPanel(); }
    StatusBanner& banner() { return editor->getBanner(); }
    AdvancedPanel& advanced() { return editor->getDrawer().getPanel(); }

    static void press (juce::Button& button)
    {
        button.triggerClick();
        pumpMessages();
    }

    void script (std::initializer_list<juce::var> replies)
    {
        standIn->script (CQ7AiTest::kGeneratePath, list (replies));
    }

    std::size_t requests() { return CQ7AiTest::generateRequests (*standIn).size(); }
    juce::var lastRequestBody() { return CQ7AiTest::bodyOf (CQ7AiTest::generateRequests (*standIn).back()); }

    // Waits until the processor has no request running and the panel shows it.
    bool waitIdle (int timeoutMs = 10000)
    {
        return pumpUntil ([this] { return ! processor.isAiBusy() && ! panel().isBusy(); }, timeoutMs);
    }

    // Presses a request button with the prompt in the box and waits for its outcome.
    void ask (juce::Button& button, const juce::String& prompt)
    {
        panel().setPromptText (prompt);
        const auto before = requests();
        press (button);
        ASSERT_TRUE (pumpUntil ([&] { return requests() > before; }));
        ASSERT_TRUE (waitIdle());
    }

    static juce::var delayed (int ms) { return object ({ { "delay_ms", ms } }); }
    static juce::var dropped() { return object ({ { "drop", "before_headers" } }); }
    static juce::var errorReply (std::initializer_list<std::pair<const char*, juce::var>> keys)
    {
        return object ({ { "status", 200 }, { "body", object (keys) } });
    }
};
} // namespace CQ7Test
