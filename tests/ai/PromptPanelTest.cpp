// The prompt panel on its own: the sign-in guard of its three actions, the busy state and its spinner,
// the text limits, and the layout from roomy sizes down to nothing.

#include "ai/PromptPanel.h"

#include "CQ7Limits.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/RepaintSpy.h"
#include "ui/controls/CQ7Fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
// The framework's GUI side and one panel.
struct Rig
{
    // Declared before the panel so that it is built first and destroyed last: the panel's timer
    // and posted clicks need the message manager for as long as the panel lives.
    juce::ScopedJuceInitialiser_GUI gui;
    PromptPanel panel;
};

// triggerClick only posts the click, so the queue has to be pumped before a test looks at the
// effect; without that, expectations that nothing ran would pass for the wrong reason.
void press (juce::Button& button)
{
    button.triggerClick();
    CQ7Test::pumpMessages();
}
} // namespace

TEST (PromptPanel, GuardedActions)
{
    Rig rig;
    auto& panel = rig.panel;
    // No guard counts as permission, so the action runs even with no sign-in callback. A guard
    // answering false stops the action and asks for the sign-in if that callback is set; otherwise
    // the press has no effect.
    struct Case
    {
        std::optional<bool> canRequest; // empty: not installed
        bool signInInstalled;
        bool runs;
        bool asksSignIn;
    };
    const Case cases[] = {
        { std::nullopt, true, true, false }, { true, true, true, false },          { false, true, false, true },
        { false, false, false, false },      { std::nullopt, false, true, false },
    };
    panel.setPromptText ("  glassy pad \n");
    for (const auto& c : cases)
    {
        for (int which = 0; which < 3; ++which)
        {
            juce::StringArray ran;
            int signIns = 0;
            // The callbacks write to variables of this round, so all of them are set again before
            // the next press.
            panel.onGenerate = [&ran] (const juce::String& p) { ran.add ("generate:" + p); };
            panel.onRefine = [&ran] (const juce::String& p) { ran.add ("refine:" + p); };
            panel.onRandom = [&ran] { ran.add ("random"); };
            panel.canRequest = c.canRequest ? std::function<bool()> ([v = *c.canRequest] { return v; }) : nullptr;
            panel.onSignInRequired = c.signInInstalled ? std::function<void()> ([&signIns] { ++signIns; }) : nullptr;

            juce::Button* buttons[] = { &panel.generateButton, &panel.refineButton, &panel.randomButton };
            const char* expected[] = { "generate:glassy pad", "refine:glassy pad", "random" };
            press (*buttons[which]);
            EXPECT_EQ (ran, c.runs ? juce::StringArray (expected[which]) : juce::StringArray()) << which;
            EXPECT_EQ (signIns, c.asksSignIn ? 1 : 0) << which;
        }
    }

    // Sign in asks for the sign-in whatever canRequest says; without a callback it does nothing.
    int signIns = 0;
    panel.onSignInRequired = [&signIns] { ++signIns; };
    panel.canRequest = [] { return true; };
    press (panel.signInButton);
    EXPECT_EQ (signIns, 1);
    // Calling an empty std::function throws, so the panel has to test the callback first; the
    // count staying at 1 shows the press went nowhere.
    panel.onSignInRequired = nullptr;
    press (panel.signInButton);
    EXPECT_EQ (signIns, 1);
}

TEST (PromptPanel, BusyAndSpinner)
{
    Rig rig;
    auto& panel = rig.panel;
    panel.setBounds (0, 0, 900, 500);
    // The panel has no parent and is not on the desktop, so the spinner has to go by the panel's
    // own visible flag; a test of isShowing would keep it stopped here.
    panel.setVisible (true);
    panel.signInButton.setVisible (true);
    panel.setBusy (true);
    for (auto* b :
         std::initializer_list<juce::Button*> { &panel.generateButton, &panel.refineButton, &panel.randomButton })
    {
        EXPECT_EQ (b->getButtonText(), "...");
        EXPECT_FALSE (b->isEnabled());
    }
    EXPECT_TRUE (panel.signInButton.isEnabled());
    EXPECT_EQ (panel.signInButton.getButtonText(), "Sign in");
    EXPECT_TRUE (panel.isSpinnerRunning());

    // The same value again: nothing repaints.
    auto& spy = CQ7Test::RepaintSpy::installOn (panel);
    panel.setBusy (true);
    EXPECT_EQ (spy.count, 0);

    // Each tick turns 0.35 rad and wraps past 2 pi.
    panel.tickSpinner();
    EXPECT_FLOAT_EQ (panel.getSpinnerAngle(), 0.35f);
    EXPECT_GT (spy.count, 0);
    // Seventeen more ticks make 18: after 17 in all the angle is 5.95, still under 2 pi, and the
    // last takes it to 6.3. The wrap keeps the remainder, about 0.0168; a reset to zero would miss
    // the tolerance.
    for (int i = 1; i < 18; ++i)
    {
        panel.tickSpinner();
        EXPECT_LE (panel.getSpinnerAngle(), 6.2831855f);
    }
    EXPECT_NEAR (panel.getSpinnerAngle(), 18 * 0.35 - 6.2831855, 1e-4);

    panel.setBusy (false);
    EXPECT_FALSE (panel.isSpinnerRunning());
    EXPECT_EQ (panel.generateButton.getButtonText(), "GENERATE");
    EXPECT_EQ (panel.refineButton.getButtonText(), "REFINE");
    EXPECT_EQ (panel.randomButton.getButtonText(), "Random");
    EXPECT_TRUE (panel.generateButton.isEnabled());

    // Hidden: no timer until shown; hiding stops it again.
    panel.setVisible (false);
    // Going busy while hidden starts nothing; showing the panel has to look at the busy state and
    // start the timer, and hiding stops it although the panel is still busy.
    panel.setBusy (true);
    EXPECT_FALSE (panel.isSpinnerRunning());
    panel.setVisible (true);
    EXPECT_TRUE (panel.isSpinnerRunning());
    panel.setVisible (false);
    EXPECT_FALSE (panel.isSpinnerRunning());
}

TEST (PromptPanel, TextLimits)
{
    Rig rig;
    auto& panel = rig.panel;
    panel.setBounds (0, 0, 900, 500);
    // 2500 characters: the first 2000 stay and light their chips, the rest lights nothing.
    const auto head = juce::String::repeatedString ("a", 1990) + ", Dark, W";
    // The head is 1990 + 9 = 1999 characters, so the cut at 2000 falls inside "Warm" and leaves
    // "Wa", which is no keyword. Dark is whole and lights; if Warm lit too, the chips would have
    // read the uncut text.
    const auto text = (head + "arm, ").paddedRight ('b', 2500);
    ASSERT_EQ (text.length(), 2500);
    panel.setPromptText (text);
    EXPECT_EQ (panel.getPromptText(), text.substring (0, 2000));
    EXPECT_EQ (panel.getPromptText().length(), CQ7Limits::kAiMaxPromptChars);
    for (int i = 0; i < panel.keywordBuilder.getNumChips(); ++i)
    {
        auto& chip = panel.keywordBuilder.getChip (i);
        EXPECT_EQ (chip.getToggleState(), juce::String (chip.keyword.label) == "Dark") << chip.keyword.label;
    }

    panel.setPromptText ("  \n\t \r\n ");
    EXPECT_EQ (panel.getCombinedPrompt(), "");
    // Code points, not bytes.
    const auto wide = juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 2100);
    // The text goes straight into the editor, past setPromptText. The leading blank checks the
    // order in getCombinedPrompt: trimming first leaves 2000 characters of the text, while cutting
    // first would spend one place on the blank and give 1999.
    panel.promptEditor.setText (" " + wide, false);
    EXPECT_EQ (panel.getCombinedPrompt().length(), CQ7Limits::kAiMaxPromptChars);
    EXPECT_EQ (panel.getCombinedPrompt(), wide.substring (0, 2000));

    // A chip click edits the text and lights; typing lights too.
    panel.setPromptText ("warm pad");
    panel.toggleKeyword ("Bright");
    EXPECT_EQ (panel.getPromptText(), "warm pad, Bright");
    panel.promptEditor.setText ("Hall", true);
    CQ7Test::pumpMessages(); // the editor tells of changes from a posted call
    bool hallLit = false;
    for (int i = 0; i < panel.keywordBuilder.getNumChips(); ++i)
        if (juce::String (panel.keywordBuilder.getChip (i).keyword.label) == "Hall")
            hallLit = panel.keywordBuilder.getChip (i).getToggleState();
    EXPECT_TRUE (hallLit);
}

TEST (PromptPanel, LayoutAtEverySize)
{
    Rig rig;
    auto& panel = rig.panel;
    // Worked out from the font, since its height can differ between machines. With a line of 17 px
    // the editor's two heights would be 67 and 101.
    const int line = (int) std::ceil (CQ7Fonts::body (14.0f).getHeight());
    const int minimumEditor = 3 * line + 16, preferredEditor = 5 * line + 16;
    // Makes sure the sizes below include one where the editor lies between its two heights;
    // otherwise its gradual shrinking could go untested.
    bool sawShrunkEditor = false;
    const std::pair<int, int> sizes[] = { { 1016, 624 }, { 1256, 624 }, { 1016, 420 }, { 1016, 380 }, { 1016, 355 },
                                          { 1016, 330 }, { 700, 400 },  { 500, 300 },  { 300, 200 },  { 220, 120 },
                                          { 120, 60 },   { 60, 40 },    { 26, 26 },    { 10, 10 },    { 0, 0 } };
    for (auto [w, h] : sizes)
    {
        panel.setBounds (0, 0, w, h);
        for (auto* c : panel.getChildren())
        {
            EXPECT_GE (c->getWidth(), 0) << w << " x " << h;
            EXPECT_GE (c->getHeight(), 0) << w << " x " << h;
        }
        const auto editor = panel.promptEditor.getBounds();
        EXPECT_LE (editor.getHeight(), preferredEditor);
        // Under the editor 28 px stay free. A panel lower than 41 px cannot promise that, so the
        // limit stops at 41 and the editor's bottom may then lie no lower than 13.
        EXPECT_LE (editor.getBottom() + 13 + 15, std::max (h, 13 + 15 + 13)) << w << " x " << h;

        // The chips are cut only once the editor is down to three lines.
        auto& kb = panel.keywordBuilder;
        const bool cut = kb.layout (kb.getWidth(), kb.getHeight()).requiredHeight > kb.getHeight();
        if (cut && w > 300)
        {
            EXPECT_LE (editor.getHeight(), minimumEditor) << w << " x " << h;
        }
        if (editor.getHeight() > minimumEditor && editor.getHeight() < preferredEditor)
            sawShrunkEditor = true;

        if (w < 300 || h < 200)
            continue;
        // GENERATE 104 wide at the right edge, REFINE 86 wide 12 px to its left, Random in the editor's corner.
        const auto gen = panel.generateButton.getBounds();
        // At 1016 wide GENERATE spans 899 to 1003, so REFINE ends at 887 and starts at 801, and
        // the sign-in button has to end by there.
        const auto ref = panel.refineButton.getBounds();
        EXPECT_EQ (gen.getWidth(), 104);
        EXPECT_EQ (gen.getRight(), w - 13);
        EXPECT_EQ (ref.getWidth(), 86);
        EXPECT_EQ (ref.getRight(), gen.getX() - 12);
        EXPECT_EQ (gen.getY(), editor.getBottom() + 6);
        EXPECT_EQ (panel.randomButton.getBounds(),
                   juce::Rectangle<int> (editor.getRight() - 76, editor.getBottom() - 28, 70, 22));
        EXPECT_LE (panel.signInButton.getRight(), ref.getX()) << w << " x " << h;
    }
    EXPECT_TRUE (sawShrunkEditor);
}

TEST (PromptPanel, PopupPressOnRandomDoesNothing)
{
    Rig rig;
    auto& panel = rig.panel;
    panel.setBounds (0, 0, 900, 500);
    int randoms = 0;
    panel.onRandom = [&randoms] { ++randoms; };
    auto& random = panel.randomButton;
    const juce::Point<float> at (20.0f, 10.0f);
    for (auto mods : { CQ7Test::rightButton, CQ7Test::ctrlClick })
    {
        random.mouseDown (CQ7Test::mouseEvent (random, at, mods));
        // The release carries no modifiers, so the kind of press has to be remembered from
        // mouseDown.
        random.mouseUp (CQ7Test::mouseEvent (random, at, {}));
    }
    CQ7Test::pumpMessages();
    EXPECT_EQ (randoms, 0);
    // The same point with the left button does click, which shows that the silence above comes
    // from the kind of press and not from events that miss.
    random.mouseDown (CQ7Test::mouseEvent (random, at, CQ7Test::leftButton));
    random.mouseUp (CQ7Test::mouseEvent (random, at, {}));
    CQ7Test::pumpMessages();
    EXPECT_EQ (randoms, 1);
}
