// The parameter menu where it needs a display: the typed-value window, the system clipboard and a
// popup click from the display.

#include "platform/CQ7Clipboard.h"
#include "ui/controls/CQ7ParamMenu.h"
#include "ui/controls/PopupSafeMouse.h"

#include "DesktopWindow.h"
#include "support/EditRig.h"
#include "support/MenuText.h"

#include <gtest/gtest.h>

namespace
{
// These tests call CQ7ParamMenu directly, without a ParamControl around it. makeTarget ties a
// parameter of the processor to its actions, enterValue opens the typed-value window, build turns
// a target into a menu, and a Binder attaches the menu to a button. The opener component passed to
// makeTarget bounds the window's life: deleting it must take the window along and drop a pending
// answer. Answers and popups arrive through the message loop, so the tests pump it before judging
// the patch, the undo steps or the open modal components.
juce::AlertWindow* valueWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (w->getName() == "Enter value")
                return w;
    return nullptr;
}

struct ParamMenu : ::testing::Test
{
    std::unique_ptr<CaldrixAudioProcessor> processor = CQ7Test::makeEditProcessor();
    CQ7Test::UndoSteps steps { *processor };
    // Held by pointer so that a test can delete it while its window is still open.
    std::unique_ptr<juce::Component> opener = std::make_unique<juce::Component>();

    ~ParamMenu() override
    {
        // Windows left by a failed test are deleted here, before the opener and the processor go.
        while (auto* w = valueWindow())
            delete w;
        CQ7Test::pumpMessages();
    }

    float cutoff() const { return processor->getPatchValue (0, "filterCutoff"); }

    // Opens the window from the menu's item and answers it: result 1 is OK.
    void answer (const juce::String& typed, int result)
    {
        // Made anew on each call, so it refers to the opener that exists now.
        const auto target = CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true, opener.get());
        target.enterValue();
        auto* w = valueWindow();
        ASSERT_NE (w, nullptr);
        ASSERT_NE (w->getTextEditor ("value"), nullptr);
        w->getTextEditor ("value")->setText (typed);
        w->exitModalState (result);
        ASSERT_TRUE (CQ7Test::pumpUntil ([] { return valueWindow() == nullptr; }));
    }
};
} // namespace

TEST_F (ParamMenu, TypedValueIsOneStepAndTheShownTextNone)
{
    const auto target = CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true, opener.get());
    auto& param = *processor->findPatchParameter ("filterCutoff");
    const auto shown = param.getText (param.convertTo0to1 (cutoff()), 64);
    target.enterValue();
    auto* w = valueWindow();
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getTextEditorContents ("value"), shown);
    EXPECT_TRUE (w->isCurrentlyModal());
    // This window must be gone before answer opens another, since valueWindow returns the first
    // match.
    w->exitModalState (0);
    ASSERT_TRUE (CQ7Test::pumpUntil ([] { return valueWindow() == nullptr; }));

    answer ("  " + shown + " ", 1); // the shown text, blanks around it
    EXPECT_EQ (steps.count(), 0);
    answer ("abc", 1);
    EXPECT_EQ (steps.count(), 0);
    answer ("440 Hz", 0); // cancelled
    EXPECT_EQ (steps.count(), 0);

    answer ("440 Hz", 1);
    // The expected value takes the typed text through the parameter's own steps, from text to
    // proportion to value to snapped value, so exact equality can be asked for.
    EXPECT_EQ (cutoff(),
               processor->snapPatchValue ("filterCutoff", param.convertFrom0to1 (param.getValueForText ("440 Hz"))));
    EXPECT_EQ (steps.count(), 1);
    // A plain number in exponent form, without a unit, is accepted as well and adds a second step.
    answer ("1e3", 1);
    EXPECT_NEAR (cutoff(), 1000.0f, 0.01f);
    EXPECT_EQ (steps.count(), 2);
}

TEST_F (ParamMenu, AWindowGoesWithItsOpenerAndItsOkWritesNothing)
{
    const float before = cutoff();
    const auto target = CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true, opener.get());

    // OK pressed, the opener deleted before the answer is delivered.
    target.enterValue();
    juce::Component::SafePointer<juce::AlertWindow> w (valueWindow());
    ASSERT_NE (w, nullptr);
    w->getTextEditor ("value")->setText ("440");
    // The result is only posted here. Deleting the opener before any pumping puts the deletion
    // between the OK and its delivery.
    w->exitModalState (1);
    opener.reset();
    EXPECT_EQ (w, nullptr);
    CQ7Test::pumpFor (100);
    EXPECT_EQ (cutoff(), before);
    EXPECT_EQ (steps.count(), 0);

    // Open, then the opener goes: the window goes at once.
    opener = std::make_unique<juce::Component>();
    // The first target was made with the opener that is now deleted, so the new opener needs a
    // target of its own.
    const auto again = CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true, opener.get());
    again.enterValue();
    w = valueWindow();
    ASSERT_NE (w, nullptr);
    opener.reset();
    EXPECT_EQ (w, nullptr);
    EXPECT_EQ (valueWindow(), nullptr);
    CQ7Test::pumpFor (100);
    EXPECT_EQ (cutoff(), before);
    // A modal component left behind would keep blocking input to other windows.
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (ParamMenu, CopyAndPasteThroughTheSystemClipboard)
{
    processor->setPatchValue (0, "filterCutoff", 1234.5678f);
    const float copied = cutoff();
    // No opener is given, as copy and paste open no window that would have to follow one.
    ASSERT_TRUE (CQ7Test::choose (CQ7ParamMenu::build (CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true)),
                                  "Copy value"));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(),
               CQ7ParamMenu::copyText (processor->findPatchParameter ("filterCutoff"), copied, {}));

    // A different value in between shows that the paste really restores the copied one.
    processor->setPatchValue (0, "filterCutoff", 300.0f);
    ASSERT_TRUE (CQ7Test::choose (CQ7ParamMenu::build (CQ7ParamMenu::makeTarget (*processor, "filterCutoff", true)),
                                  "Paste value"));
    EXPECT_EQ (cutoff(), copied);
}

TEST_F (ParamMenu, PopupClickFromTheDisplayOpensTheMenuAndLeavesTheButton)
{
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // Each kind of click gets its own window, button and counter, so nothing carries over from
        // the first pass to the second.
        juce::Component window;
        window.setBounds (80, 80, 200, 80);
        PopupSafeMouse<juce::TextButton> button ("MUTE");
        window.addAndMakeVisible (button);
        button.setBounds (20, 20, 100, 30);
        int clicks = 0;
        button.onClick = [&clicks] { ++clicks; };
        // Declared after the button, so the binder is destroyed while the button still exists.
        CQ7ParamMenu::Binder binder (*processor, "part1Mute", { &button });
        ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);

        // The display reports keys through the current modifiers, buttons with the event.
        juce::ModifierKeys::currentModifiers = mods;
        // The button covers x 20 to 120 and y 20 to 50 in the window, so this point is inside it.
        CQ7GuiTest::sendMouse (*peer, { 50.0f, 35.0f }, mods);
        EXPECT_FALSE (button.isDown());
        // The release arrives without modifiers, like the end of an ordinary click, and must still
        // not count as one. Clearing this global state also keeps it from reaching later code.
        juce::ModifierKeys::currentModifiers = {};
        CQ7GuiTest::sendMouse (*peer, { 50.0f, 35.0f }, {});
        // The menu opens through the message loop, and a modal component appearing is the sign of
        // it.
        EXPECT_TRUE (CQ7Test::pumpUntil (
            [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
        EXPECT_EQ (clicks, 0);
        // The menu is closed before the binder, button and window leave scope at the end of the
        // pass.
        juce::PopupMenu::dismissAllActiveMenus();
        CQ7Test::pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; });
    }
}
