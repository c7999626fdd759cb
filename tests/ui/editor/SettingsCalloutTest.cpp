// The MENU call-out: its layout, the Size and Max Voices choices, the keyboard and multicore switches
// with what they store, the right-click menus and the ways it closes.

#include "ui/editor/SettingsCallout.h"

#include "support/FreshUserSettings.h"
#include "support/LockHolder.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/ProcessorRig.h"

#include "engine/PartWorkers.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/editor/CQ7UserSettings.h"

#include <gtest/gtest.h>

namespace
{
// Exercises the settings panel both on its own and inside the call-out, and checks what reaches
// the processor and the user settings file. Most tests set a control's state and fire its handler
// directly, then read the processor or the stored XML. The call-out tests hand the panel over to
// open() and keep a weak reference, which turns null once the panel is destroyed. Closing is
// asynchronous, so those tests pump messages, and the fixture closes whatever is still open before
// its members go.
struct SettingsCalloutTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: the fresh settings come before the
    // processor, and the panel goes before the processor it refers to.
    CQ7Test::FreshUserSettings settings;
    juce::ScopedJuceInitialiser_GUI gui;
    CaldrixAudioProcessor processor;
    std::unique_ptr<GlobalSettingsPanel> panel = std::make_unique<GlobalSettingsPanel> (processor);

    ~SettingsCalloutTest() override
    {
        // Dismissal is delivered through the message loop, so it is pumped here while the
        // processor is still alive. The probes are static and would otherwise carry over into the
        // next test.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        CQ7Test::pumpFor (30);
        SettingsCallout::setMouseButtonProbeForTests ({});
        SettingsCallout::setForegroundProbeForTests ({});
    }

    // Reads the file anew on each call. The two placeholders tell a missing attribute from a
    // missing or unparseable file, and neither can be mistaken for a stored "0" or "1".
    juce::String storedAttribute (const char* key) const
    {
        auto xml = juce::parseXML (settings.file());
        return xml != nullptr ? xml->getStringAttribute (key, "(none)") : juce::String ("(no file)");
    }
};

// The editor the call-out opens in, with MENU far from where a headless pointer rests.
struct Editor : juce::Component
{
    juce::Rectangle<int> menu { 1100, 4, 60, 24 };
    Editor() { setSize (1280, 720); }
};
} // namespace

TEST_F (SettingsCalloutTest, LayoutAt220By372)
{
    ASSERT_EQ (panel->getWidth(), 220);
    ASSERT_EQ (panel->getHeight(), 372);
    ASSERT_EQ (panel->numParamControls(), 3);

    const auto& headings = panel->headingAreas();
    const int headingY[] = { 10, 64, 152, 308 };
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (headings[i], juce::Rectangle<int> (10, headingY[i], 200, 16)) << i;
    }
    EXPECT_EQ (panel->saveButton().getBounds(), juce::Rectangle<int> (12, 30, 96, 30));
    EXPECT_EQ (panel->loadButton().getBounds(), juce::Rectangle<int> (112, 30, 96, 30));
    EXPECT_EQ (panel->keyboardLed().getY(), 94);
    EXPECT_EQ (panel->keyboardLed().getHeight(), 20);
    // The LED is as wide as its text needs, but at most the 200 px of the content column.
    EXPECT_EQ (panel->keyboardLed().getWidth(), juce::jmin (200, CQ7LookAndFeel::ledNaturalWidth ("KEYBOARD")));
    EXPECT_EQ (panel->sizeLabel().getBounds(), juce::Rectangle<int> (12, 118, 96, 30));
    EXPECT_EQ (panel->sizeCombo().getBounds(), juce::Rectangle<int> (112, 122, 96, 22));
    // The controls sit 34 px apart, and the Max Voices row carries on at 240 + 34 = 274. Its combo
    // is 22 px high and 4 px lower than the 30 px label, which centres it.
    const int controlY[] = { 172, 206, 240 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (panel->paramControl (i).getBounds(), juce::Rectangle<int> (10, controlY[i], 200, 30)) << i;
    }
    EXPECT_EQ (panel->maxVoicesLabel().getBounds(), juce::Rectangle<int> (12, 274, 96, 30));
    EXPECT_EQ (panel->maxVoicesCombo().getBounds(), juce::Rectangle<int> (112, 278, 96, 22));
    EXPECT_EQ (panel->multicoreLed().getY(), 338);
    EXPECT_EQ (panel->multicoreLed().getButtonText(), "MULTICORE");
}

TEST_F (SettingsCalloutTest, SizeOffersOnlyWhatFits)
{
    std::vector<int> chosen;
    panel->onUiScaleChosen = [&chosen] (int percent) { chosen.push_back (percent); };
    // Keyboard shown, scale 137, maximum 150. No item stands for 137, so the combo has no
    // selection and shows the number as text.
    panel->setViewState (true, 137, 150);
    auto& size = panel->sizeCombo();
    EXPECT_EQ (size.getSelectedId(), 0);
    EXPECT_EQ (size.getText(), "137%");
    EXPECT_TRUE (size.isItemEnabled (1));
    EXPECT_TRUE (size.isItemEnabled (2));
    EXPECT_FALSE (size.isItemEnabled (3));
    EXPECT_FALSE (size.isItemEnabled (4));
    // Setting the view state must not report a choice, or showing the current scale would be taken
    // for a request to change it.
    EXPECT_TRUE (chosen.empty());

    // The synchronous notification runs the callback before this call returns, so the result can
    // be checked on the next line.
    size.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (chosen, std::vector<int> { 125 });

    panel->setViewState (false, 200, 150);
    // Item 3, which stands for 200, is selected as the current scale even though it is above the
    // maximum of 150 and cannot be picked.
    EXPECT_EQ (size.getSelectedId(), 3);
    EXPECT_FALSE (panel->keyboardLed().getToggleState());
    EXPECT_EQ (chosen.size(), 1u);
}

TEST_F (SettingsCalloutTest, MaxVoicesTravelsWithTheProjectOnly)
{
    processor.setMaxVoices (40);
    // A new panel is built each time because the combo is checked as the constructor fills it in.
    // 40 is not among the choices, so nothing is selected.
    GlobalSettingsPanel fresh (processor);
    EXPECT_EQ (fresh.maxVoicesCombo().getSelectedId(), 0);

    fresh.maxVoicesCombo().setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (processor.getMaxVoices(), 64);
    // The fixture starts without a settings file, so a missing file here shows that the choice
    // went to the processor alone.
    EXPECT_FALSE (settings.file().exists());

    processor.setMaxVoices (128);
    GlobalSettingsPanel again (processor);
    EXPECT_EQ (again.maxVoicesCombo().getSelectedId(), 7);
}

TEST_F (SettingsCalloutTest, KeyboardSwitchReleasesNotesResizesAndStores)
{
    juce::MidiKeyboardState state;
    juce::Component editor, keyboard;
    editor.setBounds (40, 30, 1280, 720);
    editor.addAndMakeVisible (keyboard);
    bool visible = true;
    int rescaled = 0;
    const auto rescale = [&rescaled] { ++rescaled; };

    // A held note would have no key left to release it once the keyboard is hidden, so the switch
    // has to let it go.
    state.noteOn (1, 60, 0.8f);
    ASSERT_TRUE (state.isNoteOn (1, 60));
    EXPECT_TRUE (SettingsCallout::switchKeyboard (false, visible, &keyboard, state, editor, rescale));
    EXPECT_FALSE (state.isNoteOn (1, 60));
    EXPECT_FALSE (visible);
    EXPECT_FALSE (keyboard.isVisible());
    // Hiding takes 58 px off the height (720 - 662) and leaves the position and width alone.
    // Showing the keyboard again adds the same 58 px.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (40, 30, 1280, 662));
    EXPECT_EQ (storedAttribute ("ShowKeyboard"), "0");
    EXPECT_EQ (rescaled, 1);

    // The state already shown: nothing at all.
    EXPECT_FALSE (SettingsCallout::switchKeyboard (false, visible, &keyboard, state, editor, rescale));
    EXPECT_EQ (rescaled, 1);

    EXPECT_TRUE (SettingsCallout::switchKeyboard (true, visible, &keyboard, state, editor, rescale));
    EXPECT_EQ (editor.getHeight(), 720);
    EXPECT_TRUE (keyboard.isVisible());
    EXPECT_EQ (storedAttribute ("ShowKeyboard"), "1");

    // The LED hands its new state on.
    std::vector<bool> toggled;
    panel->onKeyboardToggled = [&toggled] (bool on) { toggled.push_back (on); };
    // Sets the LED on first, so that the click below turns it off and the callback receives false.
    panel->setViewState (true, 200, 100);
    panel->keyboardLed().triggerClick();
    // triggerClick() posts a message instead of clicking at once, so the queue has to run before
    // the result is there.
    CQ7Test::pumpFor (20);
    EXPECT_EQ (toggled, std::vector<bool> { false });
}

TEST_F (SettingsCalloutTest, MulticoreActsAtOnceAndStoresOnce)
{
    ASSERT_TRUE (processor.getMulticore());
    GlobalSettingsPanel fresh (processor);
    EXPECT_TRUE (fresh.multicoreLed().getToggleState());
    // Sets the state silently, then calls the handler once, which reads the state as it would
    // after a real click.
    fresh.multicoreLed().setToggleState (false, juce::dontSendNotification);
    fresh.multicoreLed().onClick();
    EXPECT_FALSE (processor.getMulticore());
    EXPECT_EQ (storedAttribute ("Multicore"), "0");

    // The same value again writes nothing.
    ASSERT_TRUE (settings.file().replaceWithText ("<CQ7USER Multicore=\"0\" Marker=\"1\"/>"));
    fresh.multicoreLed().onClick();
    EXPECT_EQ (settings.file().loadFileAsString(), "<CQ7USER Multicore=\"0\" Marker=\"1\"/>");
}

TEST_F (SettingsCalloutTest, MulticoreOffRendersWithoutWorkers)
{
    ProcessorRig::Rig rig;
    rig.layout (false);
    rig.prepare();
    // Every part gets a fixture and, in the first block, a note on its channel, so there is work
    // that could be handed to helpers.
    for (int part = 0; part < 16; ++part)
        rig.fixture (part);
    GlobalSettingsPanel fresh (*rig.processor);
    fresh.multicoreLed().setToggleState (false, juce::dontSendNotification);
    fresh.multicoreLed().onClick();

    auto& stats = PartWorkers::statsForTests;
    stats.enabled = true;
    // The counter is static and may already hold jobs from other tests, so the count is compared
    // with its value just before rendering.
    const auto before = stats.helperJobs.load();
    rig.render (4,
                [] (int b, juce::MidiBuffer& midi)
                {
                    if (b == 0)
                        for (int channel = 1; channel <= 16; ++channel)
                            midi.addEvent (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 100), 0);
                });
    // EXPECT rather than ASSERT, so that a failure still reaches the line that switches the
    // statistics off again.
    EXPECT_EQ (stats.helperJobs.load(), before);
    stats.enabled = false;
}

TEST_F (SettingsCalloutTest, MulticoreWithTheSettingsLockHeldStillActsAndWritesLater)
{
    ASSERT_TRUE (settings.file().getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (settings.file().replaceWithText ("<CQ7USER Multicore=\"1\"/>"));
    // Confirms that the stored value is read as on before the lock is taken, so the click below is
    // a real change.
    ASSERT_TRUE (CQ7UserSettings::multicore());

    CQ7Test::LockHolder holder;
    ASSERT_TRUE (holder.start ("CQ7UserSettingsLock"));
    GlobalSettingsPanel fresh (processor);
    fresh.multicoreLed().setToggleState (false, juce::dontSendNotification);
    fresh.multicoreLed().onClick();
    EXPECT_FALSE (processor.getMulticore());
    // The processor has switched, but the file still holds the old text: being unable to save does
    // not hold back the setting itself.
    EXPECT_EQ (settings.file().loadFileAsString(), "<CQ7USER Multicore=\"1\"/>");

    ASSERT_TRUE (holder.kill());
    // Waits until the holder is really gone. Clicking earlier could find the lock still taken and
    // fail to write again.
    ASSERT_TRUE (holder.waitForExit (5000));
    // The same choice once the lock is free is written: the failed write left it marked unsaved.
    fresh.multicoreLed().onClick();
    EXPECT_EQ (storedAttribute ("Multicore"), "0");
}

TEST_F (SettingsCalloutTest, RightClickOnSaveOffersOnlyExportAndNeverClicksSave)
{
    Editor editor;
    int saves = 0, exports = 0;
    panel->onSave = [&saves] { ++saves; };
    panel->onExport = [&exports] { ++exports; };
    std::vector<juce::String> items;
    std::function<void()> action;
    // Receives the menu in place of a popup on screen. It keeps the text of each item and the last
    // item's action, which is the only one once the list below has been checked.
    panel->menuReceiver = [&] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            items.push_back (it.getItem().text);
            action = it.getItem().action;
        }
    };
    // open() takes ownership and leaves the panel pointer null. The panel itself lives on, so the
    // weak reference and the button reference taken here remain usable.
    juce::WeakReference<GlobalSettingsPanel> weak (panel.get());
    auto& save = panel->saveButton();
    SettingsCallout::open (std::move (panel), editor.menu, editor);

    const auto at = juce::Point<float> (10.0f, 10.0f);
    // The button and its listener, the panel, each get the press, as the framework delivers it.
    const auto press = CQ7Test::mouseEvent (save, at, CQ7Test::rightButton);
    static_cast<juce::Component&> (save).mouseDown (press);
    weak->mouseDown (press);
    // The release carries no buttons. It completes the gesture, so a button that took the right
    // press as a click would raise the save count here.
    static_cast<juce::Component&> (save).mouseUp (CQ7Test::mouseEvent (save, at, juce::ModifierKeys()));
    EXPECT_EQ (saves, 0);
    ASSERT_EQ (items, std::vector<juce::String> { "Export preset to file..." });

    // A right-click on the panel's background offers nothing.
    items.clear();
    weak->mouseDown (CQ7Test::mouseEvent (*weak, at, CQ7Test::rightButton));
    EXPECT_TRUE (items.empty());

    ASSERT_TRUE (action != nullptr);
    action();
    EXPECT_EQ (exports, 1);
    // Choosing the item also closes the call-out, some messages later. The save count is checked
    // again afterwards, because closing must not trigger it either.
    EXPECT_TRUE (CQ7Test::pumpUntil ([&weak] { return weak == nullptr; }, 2000));
    EXPECT_EQ (saves, 0);
}

TEST_F (SettingsCalloutTest, LeavingTheApplicationClosesIt)
{
    bool foreground = true;
    SettingsCallout::setForegroundProbeForTests ([&foreground] { return foreground; });
    Editor editor;
    juce::WeakReference<GlobalSettingsPanel> weak (panel.get());
    SettingsCallout::open (std::move (panel), editor.menu, editor);
    // The panel has to survive this wait while the probe says foreground. Otherwise its closing
    // below could have some other cause.
    CQ7Test::pumpFor (450);
    ASSERT_NE (weak, nullptr);
    foreground = false;
    EXPECT_TRUE (CQ7Test::pumpUntil ([&weak] { return weak == nullptr; }, 1000));
}
