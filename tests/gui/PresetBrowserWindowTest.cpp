// The preset browser in a window of its own on the (virtual) display: snapshots at 1x and 1.5x for
// review, and a real click on a row's cross, then on "Delete" in the menu that opens.

#include "ArtefactPng.h"
#include "presets/PresetStore.h"
#include "ui/editor/LoadPresetDialog.h"

#include "DesktopWindow.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using CQ7GuiTest::writePng;

// Each test declares this before its dialog, so the store is destroyed after the dialog built on
// it. Inside, home comes before store for the same reason: members are destroyed in reverse order.
struct Presets
{
    CQ7Test::TempHome home;
    PresetStore store;

    Presets()
    {
        // The root is set before createFolders and the saves, so that they work below the
        // temporary home.
        store.rootOverride = home.home().getChildFile ("presets");
        store.createFolders();
        AIParameterSet sound;
        sound.values["filterCutoff"] = 900.0f;
        struct Row
        {
            const char* name;
            juce::StringArray tags;
            const char* prompt;
            bool factory;
        };
        // Two rows share the name "Warm Tine EP", one factory and one user, and both must save. A
        // row without a prompt and a row without tags are covered too.
        const Row rows[] = {
            { "Warm Tine EP", { "Keys", "Warm" }, "a soft electric piano with a bell-like tine", true },
            { "Warm Tine EP", { "Keys" }, "my own take", false },
            { "Glass Pad", { "Pad", "Airy" }, "slow glassy pad", true },
            { "Deep Sub Bass", { "Bass" }, "", true },
            { "Night Lead", { "Lead" }, "bright saw lead with glide", false },
            { "Untagged idea", {}, "just a sketch", false },
        };
        // EXPECT_TRUE rather than ASSERT_TRUE: GoogleTest's fatal assertions return from the
        // function, which does not compile in a constructor.
        for (const auto& r : rows)
            EXPECT_TRUE (store.save (r.name, r.prompt, sound, r.tags, r.factory, r.factory ? 1 : 0).wasOk());
        // Runs after the saves because it rewrites a file they made. Glass Pad is the one preset
        // marked here, and the star check relies on finding it in row 0.
        PresetStore::rewriteFavorite (store.getFactoryDirectory().getChildFile ("Glass Pad.json"), true);
    }
};
} // namespace

TEST (PresetBrowserWindow, SnapshotsAtOneAndOneAndAHalf)
{
    Presets presets;
    LoadPresetDialog dialog (presets.store);
    dialog.setSize (720, 580);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (dialog));

    const auto current = presets.store.getUserDirectory().getChildFile ("Night Lead.json");
    dialog.showCurrentPreset (current, "Night Lead");
    // Row 1 lies between rows 0 and 2, whose star pixels are sampled below, so the selection's
    // colour reaches neither of them.
    dialog.list.selectRow (1);

    const auto snap1 = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    const auto snap15 = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.5f);
    EXPECT_EQ (snap15.getWidth(), 1080);
    EXPECT_GT (writePng (snap1, "preset-browser@1x.png").getSize(), 0);
    EXPECT_GT (writePng (snap15, "preset-browser@1.5x.png").getSize(), 0);

    // The favourite's star is lit, another star is not.
    const int favRow = 0;
    ASSERT_TRUE (dialog.entryForRow (favRow)->favorite);
    // Dialog coordinates serve directly as pixel positions because snap1 was taken at 1.0; in
    // snap15 each would have to be multiplied by 1.5.
    const auto rowTop = dialog.list.getY() + favRow * LoadPresetDialog::kRowHeight;
    const auto star = snap1.getPixelAt (dialog.list.getX() + 19, rowTop + 19);
    EXPECT_GT (star.getRed(), 0xb0) << star.toDisplayString (true);
    const auto plain = snap1.getPixelAt (dialog.list.getX() + 19, rowTop + LoadPresetDialog::kRowHeight * 2 + 19);
    EXPECT_LT (plain.getRed(), 0xb0) << plain.toDisplayString (true);
}

TEST (PresetBrowserWindow, ClickOnTheCrossThenOnDeleteRemovesTheFileAndTheBrowserStays)
{
    Presets presets;
    LoadPresetDialog dialog (presets.store);
    dialog.setSize (720, 580);
    int closes = 0;
    std::vector<juce::File> deleted;
    dialog.onClose = [&] { ++closes; };
    dialog.onDeleted = [&] (const juce::File& f) { deleted.push_back (f); };
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (dialog));
    CQ7Test::pumpFor (50);

    int userRow = -1;
    // The row is looked up by name because its place depends on the list's order, not on the order
    // of saving. If the name is missing, userRow stays -1 and the next assertion ends the test.
    for (int row = 0; row < dialog.getNumRows(); ++row)
        if (dialog.entryForRow (row)->name == "Night Lead")
            userRow = row;
    ASSERT_GE (userRow, 0);
    // Copied before the click, because the row's entry cannot be relied on once the preset is
    // deleted.
    const auto file = dialog.entryForRow (userRow)->file;
    ASSERT_TRUE (file.existsAsFile());

    auto* peer = dialog.getPeer();
    ASSERT_NE (peer, nullptr);
    // The dialog is itself the desktop window, so its coordinates are the peer's. The point is 14
    // in from the list's right edge and 19 below the row's top.
    const juce::Point<float> cross ((float) (dialog.list.getRight() - 14),
                                    (float) (dialog.list.getY() + userRow * LoadPresetDialog::kRowHeight + 19));
    CQ7GuiTest::sendMouse (*peer, cross, juce::ModifierKeys::leftButtonModifier);
    // Empty modifiers mean that no button is held, which makes this the release.
    CQ7GuiTest::sendMouse (*peer, cross, {});
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return dialog.isRowMenuOpen(); }, 2000));

    // The menu is a window of its own; find its "Delete" item and click it there.
    juce::Component* menuWindow = nullptr;
    ASSERT_TRUE (CQ7GuiTest::pumpUntil (
        [&]
        {
            // A showing desktop component other than the dialog is taken for the menu, which works
            // because the test itself opens no further window.
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i); c != &dialog && c->isShowing())
                    menuWindow = c;
            return menuWindow != nullptr;
        },
        2000));
    auto* menuPeer = menuWindow->getPeer();
    ASSERT_NE (menuPeer, nullptr);
    // The first item is "Delete": the menu's topmost item component.
    juce::Component* firstItem = nullptr;
    // Child bounds are relative to the menu window, so the smallest Y is the top item, and its
    // centre can be used in that window's coordinates as it is.
    for (auto* c : menuWindow->getChildren())
        if (c->isVisible() && c->getHeight() > 0 && (firstItem == nullptr || c->getY() < firstItem->getY()))
            firstItem = c;
    ASSERT_NE (firstItem, nullptr);
    const auto deleteItem = firstItem->getBounds().getCentre().toFloat();

    // The menu follows the display's pointer: put it on the item, then press and release there.
    ASSERT_TRUE (
        CQ7GuiTest::clickOpenMenu (*menuWindow, deleteItem, menuWindow->localPointToGlobal (deleteItem.roundToInt())));

    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return ! file.exists(); }, 3000));
    // The extra time lets a late close or a second deletion callback arrive, so the exact checks
    // below would catch it.
    CQ7Test::pumpFor (100);
    EXPECT_EQ (deleted, std::vector<juce::File> { file });
    EXPECT_EQ (closes, 0);
    EXPECT_FALSE (dialog.isRowMenuOpen());
}
