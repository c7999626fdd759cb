// The prompt panel in the editor on the display, driven by real clicks and keys through the editor's
// window: the AI tab, the chips, typing, GENERATE against the stand-in, a right-click on Random, the
// sign-in guard and the banner's Retry. Pictures of the AI page at 100 % and 150 %, idle and busy.

#include "ArtefactPng.h"
#include "OnlineOnDesktop.h"

#include "ai/AiTestSupport.h"
#include "support/JsonBuild.h"

#include <gtest/gtest.h>

namespace
{
struct PromptRig : CQ7GuiTest::OnlineOnDesktop
{
    PromptPanel& panel() { return editor->getPromptPanel(); }

    float scale() const { return (float) editor->getAppliedScalePercent() / 100.0f; }

    // A real press and release at the centre of a component of the editor, through its window at
    // 100 %; at other scales, where the window reaches past the virtual display, the button's own
    // click (a posted one) stands in for it.
    void clickOn (juce::Component& c, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        if (editor->getAppliedScalePercent() == 100)
            clickPeer (*editor->getPeer(), centreOf (c), 1.0f, button);
        else if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && button.isLeftButtonDown())
            b->triggerClick();
        CQ7Test::pumpFor (30);
    }

    void showAiPage()
    {
        clickOn (*editor->getDrawer().getPanel().getTabStrip().getTab (0));
        ASSERT_EQ (editor->getDrawer().getPanel().getCurrentPage(), AdvancedPanel::aiPage);
        ASSERT_TRUE (panel().isShowing());
    }

    PromptKeywordBuilder::Chip& chip (const juce::String& label)
    {
        auto& builder = panel().keywordBuilder;
        for (int i = 0; i < builder.getNumChips(); ++i)
            if (label == builder.getChip (i).keyword.label)
                return builder.getChip (i);
        ADD_FAILURE() << label;
        return builder.getChip (0);
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            editor->getPeer()->handleKeyPress (juce::KeyPress ((int) c, {}, c));
        CQ7Test::pumpFor (30);
    }

    std::size_t requests() { return CQ7AiTest::generateRequests (standIn).size(); }

    bool waitIdle()
    {
        return CQ7GuiTest::pumpUntil ([this] { return ! rig.processor->isAiBusy() && ! panel().isBusy(); }, 10000);
    }

    juce::Image snapshot() const { return editor->createComponentSnapshot (editor->getLocalBounds(), true, scale()); }
};
} // namespace

TEST (PromptPanelWindow, ChipsTypingAndRequestsByRealClicks)
{
    PromptRig r;
    auto& editor = r.open();
    CQ7Test::pumpFor (100);
    r.showAiPage();
    auto& panel = r.panel();
    panel.setPromptText ({}); // the first-run sound's prompt

    // A chip adds its term and lights; a second click takes it out again.
    r.clickOn (r.chip ("E.Piano"));
    EXPECT_EQ (panel.getPromptText(), "electric piano");
    EXPECT_TRUE (r.chip ("E.Piano").getToggleState());
    r.clickOn (r.chip ("Warm"));
    EXPECT_EQ (panel.getPromptText(), "electric piano, Warm");
    r.clickOn (r.chip ("E.Piano"));
    EXPECT_EQ (panel.getPromptText(), "Warm");
    EXPECT_FALSE (r.chip ("E.Piano").getToggleState());
    EXPECT_TRUE (r.chip ("Warm").getToggleState());

    // Typed into the clicked box: the chips follow.
    r.clickOn (panel.promptEditor);
    ASSERT_TRUE (CQ7GuiTest::focus (panel.promptEditor));
    panel.promptEditor.moveCaretToEnd();
    r.type (", hall, dark");
    EXPECT_EQ (panel.getPromptText(), "Warm, hall, dark");
    EXPECT_TRUE (r.chip ("Hall").getToggleState());
    EXPECT_TRUE (r.chip ("Dark").getToggleState());

    // Signed out, GENERATE opens the account dialog and sends nothing.
    r.clickOn (panel.generateButton);
    ASSERT_NE (editor.getAccountDialog(), nullptr);
    EXPECT_EQ (r.requests(), 0u);
    r.clickOn (editor.getAccountDialog()->closeButton);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&editor] { return editor.getAccountDialog() == nullptr; }));

    // Signed in: "..." while it runs, then the stand-in's sound in the header.
    r.session().token = r.standIn.issueToken();
    editor.refreshAccountBadge();
    r.standIn.script (CQ7AiTest::kGeneratePath, CQ7Test::list ({ CQ7Test::object ({ { "delay_ms", 400 } }) }));
    r.clickOn (panel.generateButton);
    EXPECT_EQ (panel.generateButton.getButtonText(), "...");
    ASSERT_TRUE (r.waitIdle());
    EXPECT_EQ (r.requests(), 1u);
    EXPECT_EQ (editor.getTransport().presetName, "Stand-in Pad");

    // A right-click on Random does nothing.
    r.showAiPage();
    r.clickOn (panel.randomButton, juce::ModifierKeys::rightButtonModifier);
    CQ7Test::pumpFor (200);
    EXPECT_FALSE (panel.isBusy());
    EXPECT_EQ (r.requests(), 1u);

    // A dropped reply to REFINE: the banner's Retry sends one refinement.
    r.standIn.script (CQ7AiTest::kGeneratePath, CQ7Test::list ({ CQ7Test::object ({ { "drop", "before_headers" } }) }));
    panel.setPromptText ("darker");
    r.clickOn (panel.refineButton);
    ASSERT_TRUE (r.waitIdle());
    ASSERT_EQ (editor.getBanner().getActionButton().getButtonText(), "Retry");
    ASSERT_TRUE (editor.getBanner().getActionButton().isShowing());
    r.clickOn (editor.getBanner().getActionButton());
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&r] { return r.requests() == 3u; }));
    ASSERT_TRUE (r.waitIdle());
    CQ7Test::pumpFor (200);
    EXPECT_EQ (r.requests(), 3u);
    const auto logged = CQ7AiTest::generateRequests (r.standIn);
    EXPECT_TRUE (CQ7AiTest::bodyOf (logged[2]).hasProperty ("current_parameters"));
    EXPECT_EQ (CQ7AiTest::bodyOf (logged[2])["prompt"].toString(), "darker");
}

TEST (PromptPanelWindow, Pictures)
{
    for (int percent : { 100, 150 })
    {
        SCOPED_TRACE (percent);
        PromptRig r;
        auto& editor = r.open();
        editor.setUiScalePercent (percent, false);
        CQ7Test::pumpFor (100);
        ASSERT_EQ (editor.getAppliedScalePercent(), percent);
        r.showAiPage();
        auto& panel = r.panel();

        // Signed out, a prompt that lights chips in several categories.
        panel.setPromptText ("Synthwave, Lead, Bright, Detuned, Punchy, 80s, Chorus, Wide");
        CQ7Test::pumpFor (50);
        const auto idle = r.snapshot();
        EXPECT_EQ (idle.getWidth(), 1280 * percent / 100);
        EXPECT_GT (CQ7GuiTest::writePng (idle, "editor-prompt-panel@" + juce::String (percent) + ".png").getSize(), 0);
        EXPECT_TRUE (panel.signInButton.isShowing());

        // Signed in and busy, the spinner turning.
        r.session().token = r.standIn.issueToken();
        editor.refreshAccountBadge();
        r.standIn.script (CQ7AiTest::kGeneratePath, CQ7Test::list ({ CQ7Test::object ({ { "delay_ms", 3000 } }) }));
        r.clickOn (panel.generateButton);
        ASSERT_TRUE (panel.isBusy());
        CQ7Test::pumpFor (150);
        EXPECT_GT (panel.getSpinnerAngle(), 0.0f);
        const auto busy = r.snapshot();
        EXPECT_GT (CQ7GuiTest::writePng (busy, "editor-prompt-panel-busy@" + juce::String (percent) + ".png").getSize(),
                   0);
        // The spinner is white over the card's top right corner.
        const auto corner = editor.getLocalArea (&panel, juce::Rectangle<int> (panel.getWidth() - 30, 8, 20, 20));
        int white = 0;
        for (int y = corner.getY(); y < corner.getBottom(); ++y)
            for (int x = corner.getX(); x < corner.getRight(); ++x)
                white += busy.getPixelAt ((int) (x * percent / 100), (int) (y * percent / 100)).getBrightness() > 0.9f;
        EXPECT_GT (white, 5);
        ASSERT_TRUE (r.waitIdle());
    }
}
