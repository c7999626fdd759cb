// The editor's own MENU call-out, mixer page and part rows on the (virtual) display: a real click on
// MENU, what the call-out's entries run in the editor, closing the editor with it open, page 9 with
// its picture, and real clicks on a row with the row menu's "Load Preset..." on another part.

#include "ArtefactPng.h"
#include "EditorOnDesktop.h"

#include "support/MouseEvents.h"

#include "ui/editor/CQ7UserSettings.h"
#include "ui/editor/GlobalSettingsPanel.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using Rig = CQ7GuiTest::EditorOnDesktop;

GlobalSettingsPanel* panelOf (juce::CallOutBox* box)
{
    if (box == nullptr)
        return nullptr;
    for (auto* child : box->getChildren())
        if (auto* panel = dynamic_cast<GlobalSettingsPanel*> (child))
            return panel;
    return nullptr;
}

void clickAt (juce::Component& window, juce::Point<int> local, juce::ModifierKeys button)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    CQ7GuiTest::sendMouse (*peer, local.toFloat(), button);
    CQ7GuiTest::sendMouse (*peer, local.toFloat(), {});
}

// The first item of menu with this text, run as choosing it does.
bool choose (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    return false;
}
} // namespace

TEST (SettingsCallout, AClickOnMenuInTheEditorOpensItAndItsEntriesRunTheEditorsFlows)
{
    Rig r;
    auto& editor = r.open();
    auto& menu = editor.getMenuButton();

    clickAt (editor, menu.getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier);
    auto* box = editor.getSettingsCallout();
    ASSERT_NE (box, nullptr);
    auto* panel = panelOf (box);
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (box->getParentComponent(), &editor);
    EXPECT_TRUE (box->isCurrentlyModal());
    EXPECT_EQ (panel->getWidth(), 220);
    EXPECT_EQ (panel->getHeight(), 372);
    // Below MENU, its arrow up at it.
    EXPECT_GE (box->getY(), menu.getY());
    EXPECT_LT (std::abs (box->getBounds().getCentreX() - menu.getBounds().getCentreX()), 120);
    EXPECT_TRUE (panel->keyboardLed().getToggleState());
    EXPECT_EQ (panel->sizeCombo().getText(), "100%");
    CQ7Test::pumpFor (100);
    const auto snap = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_GT (CQ7GuiTest::writePng (snap, "editor-settings-callout@1x.png").getSize(), 0);

    // The switches act on the editor and the call-out stays; a key held on the keyboard is let go.
    auto& keys = r.rig.processor->getKeyboardState();
    keys.noteOn (1, 60, 0.8f);
    panel->keyboardLed().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (keys.isNoteOn (1, 60));
    EXPECT_FALSE (editor.isKeyboardShown());
    EXPECT_FALSE (editor.getKeyboard().isVisible());
    EXPECT_EQ (editor.getHeight(), 662);
    EXPECT_FALSE (CQ7UserSettings::showKeyboard());
    panel->sizeCombo().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor.getUiScalePercent(), 125);
    EXPECT_EQ (CQ7UserSettings::uiScale(), 125);
    EXPECT_EQ (editor.getSettingsCallout(), box);
    editor.setUiScalePercent (100, false);

    // Load: the browser opens and the call-out closes.
    panel->loadButton().triggerClick();
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getSettingsCallout() == nullptr; }, 2000));
    EXPECT_NE (editor.getPresetBrowser(), nullptr);
    editor.getPresetBrowser()->requestCancelAsync();
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000));

    // Save: the dialog; its answer saves the edited sound under the typed name.
    editor.getMenuButton().onClick();
    panelOf (editor.getSettingsCallout())->saveButton().triggerClick();
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getSettingsCallout() == nullptr; }, 2000));
    auto* dialog = editor.getSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save Preset");
    dialog->getTextEditor ("name")->setText ("  My Keys ");
    dialog->getTextEditor ("tags")->setText ("Keys, soft");
    dialog->exitModalState (1);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getSaveDialog() == nullptr; }, 2000));
    const auto saved = r.store.userFileFor ("My Keys");
    EXPECT_TRUE (saved.existsAsFile());
    EXPECT_EQ (editor.getCurrentPresetFile(), saved);
    EXPECT_EQ (editor.getTransport().presetName, "My Keys");

    // Saving that name again asks first; Overwrite replaces it.
    editor.savePresetFlow();
    editor.getSaveDialog()->getTextEditor ("name")->setText ("My Keys");
    editor.getSaveDialog()->exitModalState (1);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getOverwriteQuestion() != nullptr; }, 2000));
    saved.deleteFile();
    editor.getOverwriteQuestion()->exitModalState (1);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return saved.existsAsFile(); }, 2000));
    EXPECT_EQ (editor.getOverwriteQuestion(), nullptr);

    // A right-click on Save offers export only; choosing it opens the export chooser and closes.
    editor.getMenuButton().onClick();
    panel = panelOf (editor.getSettingsCallout());
    juce::PopupMenu offered;
    panel->menuReceiver = [&offered] (const juce::PopupMenu& m) { offered = m; };
    auto& save = panel->saveButton();
    panel->mouseDown (CQ7Test::mouseEvent (save, { 5.0f, 5.0f }, CQ7Test::rightButton));
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (offered); it.next();)
        ++items;
    EXPECT_EQ (items, 1);
    EXPECT_TRUE (choose (offered, "Export preset to file..."));
    EXPECT_NE (editor.getFileChooser(), nullptr);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getSettingsCallout() == nullptr; }, 2000));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    CQ7Test::pumpFor (100);
}

TEST (SettingsCallout, ClosingTheEditorWithItOpenEndsItAtOnce)
{
    Rig r;
    auto& editor = r.open();
    editor.getMenuButton().onClick();
    juce::WeakReference<GlobalSettingsPanel> panel = panelOf (editor.getSettingsCallout());
    ASSERT_NE (panel, nullptr);
    r.rig.close (r.editor);
    EXPECT_EQ (panel, nullptr) << "its controls work on the processor, which may go next";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    CQ7Test::pumpFor (300);
}

//==============================================================================
TEST (MixerPage, TheEditorOnTheDesktopShowsPageNine)
{
    Rig r;
    auto& p = *r.rig.processor;
    p.getPart (0)->assigned.store (true);
    p.setPartName (0, "Warm Tine EP");
    p.getPart (4)->assigned.store (true);
    p.setPartName (4, "Deep Sub Bass");
    auto& editor = r.open();
    auto& panel = editor.getDrawer().getPanel();
    panel.getTabStrip().getTab (4)->triggerClick(); // MIX
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return panel.getCurrentPage() == AdvancedPanel::mixPage; }, 2000));
    auto& mixer = panel.getMixer();
    EXPECT_TRUE (mixer.isShowing());
    EXPECT_FALSE (editor.getRack().isVisible());
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (12, 10, panel.getWidth() - 24, panel.getHeight() - 20));
    p.getEngine().setPartPeakForTests (4, 0.5f);
    editor.ticks (2);
    EXPECT_EQ (mixer.strip (4).nameLabel().getText(), "Deep Sub Bass");
    EXPECT_GT (mixer.strip (4).meterDb, -12.0f);
    CQ7Test::pumpFor (100);
    const auto snap = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    EXPECT_GT (CQ7GuiTest::writePng (snap, "editor-mixer-page@1x.png").getSize(), 0);
}

//==============================================================================
TEST (PartRows, RealClicksOnARowAndLoadPresetOnAnotherPartOpensTheBrowser)
{
    Rig r;
    r.add ({ "Bass One", { "Bass" } });
    auto& p = *r.rig.processor;
    p.setPartName (9, "Bass One");
    auto& editor = r.open();
    auto& rack = editor.getRack();

    const auto inEditor = [&] (juce::Component& c)
    { return editor.getLocalPoint (&c, c.getLocalBounds().getCentre()); };
    // A plain click on a row's name selects its part; on its knob, M or S it does not.
    clickAt (editor, inEditor (rack.getRow (4)->getNameLabel()), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (p.getEditedPart(), 4);
    auto& row6 = *rack.getRow (6);
    for (auto* control :
         std::initializer_list<juce::Component*> { &row6.getLevelKnob(), &row6.getMuteButton(), &row6.getSoloButton() })
    {
        clickAt (editor, inEditor (*control), juce::ModifierKeys::leftButtonModifier);
        EXPECT_EQ (p.getEditedPart(), 4);
    }

    // A right-click on row 10's name: its menu; "Load Preset..." selects part 10, then opens the browser
    // on its preset.
    juce::PopupMenu rowMenu;
    bool opened = false;
    rack.getRow (9)->menuReceiver = [&] (const juce::PopupMenu& m)
    {
        rowMenu = m;
        opened = true;
    };
    clickAt (editor, inEditor (rack.getRow (9)->getNameLabel()), juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (opened);
    EXPECT_EQ (p.getEditedPart(), 4);
    EXPECT_TRUE (choose (rowMenu, "Load Preset..."));
    EXPECT_EQ (p.getEditedPart(), 9);
    auto* browser = editor.getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->currentPresetName, "Bass One");
    EXPECT_EQ (browser->findCurrentRow(), r.rowNamed ("Bass One"));
}
