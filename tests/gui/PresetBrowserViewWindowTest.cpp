// The preset browser's view under real clicks in a real editor on the (virtual) display: a star keeps
// the chip, the chips' order and the highlight; the highlight comes back on its preset after a save;
// a chip that hides the loaded preset gives way when the browser opens; the row menu opens at the
// row's cross at 100 % and 150 %.

#include "DesktopWindow.h"
#include "EditorOnDesktop.h"

#include <gtest/gtest.h>

namespace
{
using BrowserRig = CQ7GuiTest::EditorOnDesktop;

// Real presses and releases on the editor's or the browser's window.
struct Clicker
{
    BrowserRig& rig;

    void at (juce::ComponentPeer& peer, juce::Point<float> pos)
    {
        CQ7GuiTest::sendMouse (peer, pos, juce::ModifierKeys::leftButtonModifier);
        CQ7GuiTest::sendMouse (peer, pos, {});
        // Past the double-click time, so that the next click is a click of its own.
        CQ7Test::pumpFor (450);
    }

    LoadPresetDialog& openByTheName()
    {
        auto& editor = *rig.editor;
        auto& transport = editor.getTransport();
        at (*editor.getPeer(), (transport.getPosition() + transport.nameArea.getCentre()).toFloat());
        auto* browser = editor.getPresetBrowser();
        EXPECT_NE (browser, nullptr);
        EXPECT_TRUE (CQ7GuiTest::pumpUntil (
            [&]
            {
                auto* host = editor.getPresetBrowserHost();
                return host != nullptr && host->isShowing() && host->getPeer() != nullptr;
            }));
        CQ7Test::pumpFor (50);
        return *browser;
    }

    // A point given in c's coordinates, clicked on the browser's window.
    void onBrowser (juce::Component& c, juce::Point<int> local)
    {
        auto* host = rig.editor->getPresetBrowserHost();
        ASSERT_NE (host, nullptr);
        at (*host->getPeer(), host->getLocalPoint (&c, local.toFloat()));
    }

    void onRow (LoadPresetDialog& browser, int row, int x)
    {
        onBrowser (browser.list, browser.list.getRowPosition (row, true).getTopLeft() + juce::Point<int> (x, 19));
    }

    void closeWithTheButton (LoadPresetDialog& browser)
    {
        onBrowser (browser.closeButton, browser.closeButton.getLocalBounds().getCentre());
        EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return rig.editor->getPresetBrowser() == nullptr; }, 2000));
    }
};

juce::ToggleButton* chipOf (LoadPresetDialog& browser, const juce::String& caption)
{
    for (auto* chip : browser.tagChips)
        if (chip->getButtonText() == caption)
            return chip;
    return nullptr;
}

juce::StringArray captionsOf (LoadPresetDialog& browser)
{
    juce::StringArray captions;
    for (auto* chip : browser.tagChips)
        captions.add (chip->getButtonText());
    return captions;
}

// The popup menu's window: the one on the desktop that is neither the editor, the browser's window
// nor a tooltip.
juce::Component* findMenuWindow (CaldrixAudioProcessorEditor& editor)
{
    juce::Component* menu = nullptr;
    CQ7GuiTest::pumpUntil (
        [&]
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != editor.getPresetBrowserHost() && c != &editor &&
                                                        c->isShowing() &&
                                                        dynamic_cast<juce::TooltipWindow*> (c) == nullptr)
                    menu = c;
            return menu != nullptr;
        },
        2000);
    return menu;
}
} // namespace

TEST (PresetBrowserView, RealClicksOnAChipAndAStarKeepTheFilterTheChipsAndTheHighlight)
{
    BrowserRig r;
    for (auto* category : { "Keys", "Lead", "Bass", "Pad" })
        for (int i = 1; i <= 3; ++i)
            r.add ({ juce::String (category) + " " + juce::String (i), { category } });
    r.open();
    Clicker click { r };
    auto& browser = click.openByTheName();
    const auto order = captionsOf (browser);
    ASSERT_EQ (order, juce::StringArray ({ "KEYS", "LEAD", "BASS", "PAD" }));

    auto* pad = chipOf (browser, "PAD");
    ASSERT_NE (pad, nullptr);
    click.onBrowser (*pad, pad->getLocalBounds().getCentre());
    ASSERT_TRUE (pad->getToggleState());
    ASSERT_EQ (browser.getNumRows(), 3);

    // The star of the last pad.
    const auto starred = browser.entryForRow (2)->file;
    click.onRow (browser, 2, 12);
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return browser.rowOfFile (starred) == 0; }, 2000));
    EXPECT_TRUE (PresetStore::read (starred).favorite);
    EXPECT_TRUE (browser.entryForRow (0)->favorite);

    EXPECT_TRUE (chipOf (browser, "PAD")->getToggleState()) << "the category filter stays";
    EXPECT_EQ (browser.getNumRows(), 3);
    for (int row = 0; row < browser.getNumRows(); ++row)
    {
        EXPECT_EQ (browser.entryForRow (row)->tags[0], "Pad") << row;
    }
    EXPECT_EQ (captionsOf (browser), order) << "the chips stay in their places";
    EXPECT_EQ (browser.highlightedFile(), starred) << "the highlight stays on the starred preset";
    EXPECT_EQ (browser.list.getNumSelectedRows(), 1);
}

TEST (PresetBrowserView, AfterASaveTheReopenedBrowserHighlightsTheSamePreset)
{
    BrowserRig r;
    r.add ({ "Bass 1", { "Bass" } });
    r.add ({ "Lead 1", { "Lead" } });
    const auto padA = r.add ({ "Pad A", { "Pad" } });
    r.add ({ "Pad B", { "Pad" } });
    auto& editor = r.open();
    Clicker click { r };

    auto& browser = click.openByTheName();
    const int row = browser.rowOfFile (padA);
    ASSERT_GE (row, 0);
    click.onRow (browser, row, 120);
    ASSERT_EQ (browser.highlightedFile(), padA);
    click.closeWithTheButton (browser);

    // Saving a Keys sound lists a row above every other.
    editor.getPresetFlows().saveUserPreset ("My Keys", "Keys");
    ASSERT_EQ (r.store.listAll()[0].name, "My Keys");

    auto& again = click.openByTheName();
    EXPECT_EQ (again.highlightedFile(), padA) << "the highlight stays on its preset";
    EXPECT_EQ (again.list.getSelectedRow(), row + 1);
    EXPECT_EQ (again.list.getNumSelectedRows(), 1);
    // The saved preset is the loaded one, marked.
    EXPECT_EQ (again.entryForRow (again.findCurrentRow())->name, "My Keys");
}

TEST (PresetBrowserView, AChipHidingTheLoadedPresetGivesWayWhenTheBrowserOpens)
{
    BrowserRig r;
    const auto lead = r.add ({ "Night Lead", { "Lead" }, "bright saw" });
    for (int i = 0; i < 24; ++i)
        r.add ({ "Pad " + juce::String (i).paddedLeft ('0', 2), { "Pad" } });
    auto& editor = r.open();
    Clicker click { r };

    // The user narrows the browser to the pads and closes it.
    auto& browser = click.openByTheName();
    auto* pad = chipOf (browser, "PAD");
    ASSERT_NE (pad, nullptr);
    click.onBrowser (*pad, pad->getLocalBounds().getCentre());
    ASSERT_EQ (browser.getNumRows(), 24);
    click.closeWithTheButton (browser);
    ASSERT_EQ (r.rig.processor->presetBrowserState.activeTag, "PAD");

    // The header's ">" steps from an unlisted sound to the first preset: the lead.
    r.rig.processor->setPartName (0, {});
    auto& next = editor.getTransport().nextButton;
    click.at (*editor.getPeer(), editor.getLocalPoint (&next, next.getLocalBounds().getCentre().toFloat()));
    ASSERT_EQ (editor.getCurrentPresetFile(), lead);

    auto& again = click.openByTheName();
    EXPECT_FALSE (chipOf (again, "PAD")->getToggleState()) << "the chip that hid it is off";
    const int row = again.findCurrentRow();
    ASSERT_GE (row, 0) << "the loaded preset's row is shown";
    EXPECT_EQ (again.entryForRow (row)->file, lead);
    EXPECT_EQ (again.getNumRows(), 25);
    // Its row is on screen.
    const auto rowArea = again.list.getRowPosition (row, true);
    EXPECT_TRUE (again.list.getLocalBounds().contains (rowArea)) << rowArea.toString();
}

TEST (PresetBrowserView, TheRowMenuOpensAtTheRowsCrossAtOneHundredAndOneHundredFiftyPercent)
{
    BrowserRig r;
    for (int i = 0; i < 30; ++i)
        r.add ({ "Mine " + juce::String (i).paddedLeft ('0', 2), { "Pad" } });
    auto& editor = r.open();
    Clicker click { r };

    for (const int percent : { 100, 150 })
    {
        editor.setUiScalePercent (percent, false);
        auto& browser = click.openByTheName();
        // Scrolled, so a row number alone would not place the menu.
        browser.list.getViewport()->setViewPosition (0, 6 * LoadPresetDialog::kRowHeight + 9);
        CQ7Test::pumpFor (50);
        const int row = 12;
        const auto rowArea = browser.list.getRowPosition (row, true);
        const auto cross = browser.crossScreenArea (row);

        // A real press on the painted cross, the middle of the row's right 28 px.
        click.onBrowser (browser.list,
                         { rowArea.getRight() - LoadPresetDialog::kCrossWidth / 2, rowArea.getCentreY() });
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return browser.isRowMenuOpen(); }, 2000)) << percent;
        auto* menu = findMenuWindow (editor);
        ASSERT_NE (menu, nullptr) << percent;
        CQ7Test::pumpFor (50);

        // The menu hangs from the cross: its left edge at the cross's (or pushed left by the screen's
        // edge, still over the cross), its top at the cross's foot (or its foot at the cross's top when
        // there is no room below).
        const auto menuArea = menu->localAreaToGlobal (menu->getLocalBounds());
        const auto screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (cross)->userArea;
        const bool pushedLeft = cross.getX() + menuArea.getWidth() + 6 > screen.getRight();
        if (! pushedLeft)
        {
            EXPECT_NEAR (menuArea.getX(), cross.getX(), 3) << percent << " " << menuArea.toString();
        }
        EXPECT_LE (menuArea.getX(), cross.getX() + 3) << percent << " " << menuArea.toString();
        EXPECT_GE (menuArea.getRight(), cross.getRight() - 3) << percent << " " << menuArea.toString();
        const bool below = std::abs (menuArea.getY() - cross.getBottom()) <= 3;
        const bool above = std::abs (menuArea.getBottom() - cross.getY()) <= 3;
        EXPECT_TRUE (below || above) << percent << " " << menuArea.toString() << " " << cross.toString();

        // Dismissed, the menu leaves the browser open.
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return ! browser.isRowMenuOpen(); }, 2000)) << percent;
        EXPECT_EQ (editor.getPresetBrowser(), &browser);
        browser.requestCancelAsync();
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000));
    }
}
