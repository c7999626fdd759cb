// The preset browser opened by a real editor on the (virtual) display: its floating window's size,
// place and scale, the view it keeps across closing and reopening the editor, deleting the loaded
// preset, who deletes what and when, real clicks on the preset name, a row's cross and a row, and
// snapshots of the open browser for review.

#include "ArtefactPng.h"
#include "DesktopWindow.h"

#include "EditorOnDesktop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <cmath>

#ifndef CQ7_TEST_ARTEFACTS_DIR
#error "CQ7_TEST_ARTEFACTS_DIR must name the folder for the snapshots"
#endif

namespace
{
using BrowserRig = CQ7GuiTest::EditorOnDesktop;

// The names are sorted, with case respected, so callers compare which rows are shown and not their
// order.
juce::StringArray visibleNames (const LoadPresetDialog& browser)
{
    juce::StringArray names;
    for (int row = 0; row < browser.getVisibleRows().size(); ++row)
        names.add (browser.entryForRow (row)->name);
    names.sort (false);
    return names;
}

// Records the order in which the browser and its window go, and what each saw of the other then.
struct Deletions : juce::ComponentListener
{
    // Both pointers serve to recognise the component in the callback; after the deletion they
    // dangle and must not be followed.
    juce::Component* browser = nullptr;
    juce::Component* host = nullptr;
    std::vector<juce::String> order;
    bool browserStillInWindow = false;

    // Call it while the browser is open, as both pointers are used at once. The listener is not
    // removed again, so this object has to outlive the browser and its window.
    void watch (CaldrixAudioProcessorEditor& editor)
    {
        order.clear();
        browser = editor.getPresetBrowser();
        host = editor.getPresetBrowserHost();
        browser->addComponentListener (this);
        host->addComponentListener (this);
    }

    // JUCE calls this at the start of a component's destructor, before it leaves its parent. A
    // parent seen here therefore means that the browser died while still inside its window.
    void componentBeingDeleted (juce::Component& c) override
    {
        if (&c == browser)
        {
            order.push_back ("browser");
            browserStillInWindow = c.getParentComponent() != nullptr;
        }
        else if (&c == host)
        {
            order.push_back ("host");
        }
    }
};

// A uniform scale s has the determinant s * s, so the root gives s back: 1.5 makes 2.25, then 1.5.
// The abs keeps a mirrored transform from giving a negative root.
float scaleOf (const juce::Component& c)
{
    return std::sqrt (std::abs (c.getTransform().getDeterminant()));
}
} // namespace

//==============================================================================
TEST (PresetFlow, TheBrowserWindowIsCentredOnTheEditorAtItsScaleAndFollowsIt)
{
    BrowserRig r;
    r.add ({ "Alpha", { "Pad" } });
    auto& editor = r.open();

    auto& browser = r.openBrowser();
    auto* host = editor.getPresetBrowserHost();
    ASSERT_NE (host, nullptr);
    EXPECT_TRUE (host->isOnDesktop());
    EXPECT_TRUE (host->isVisible());
    // JUCE sets windowIsSemiTransparent by itself for a component that is not opaque, so that bit
    // is masked out before the comparison with 0.
    EXPECT_EQ (host->getPeer()->getStyleFlags() & ~juce::ComponentPeer::windowIsSemiTransparent, 0)
        << "no title bar, no border";
    EXPECT_EQ (browser.getParentComponent(), host);
    EXPECT_EQ (host->getWidth(), 720);
    EXPECT_EQ (host->getHeight(), 580);
    // Taken before the scale changes, so the later checks measure against the place where the
    // window first opened.
    const auto centre = editor.getScreenBounds().getCentre();
    EXPECT_EQ (host->getBounds().getCentre(), centre);

    // A second call changes nothing.
    const int windows = juce::Desktop::getInstance().getNumComponents();
    // The same two pointers and an unchanged number of desktop windows show that the open browser
    // was reused and not replaced.
    editor.loadPresetFlow();
    EXPECT_EQ (editor.getPresetBrowser(), &browser);
    EXPECT_EQ (editor.getPresetBrowserHost(), host);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windows);

    // The user's scale, then the host's on top of it: the window grows around its centre.
    editor.setUiScalePercent (150, false);
    // 720 * 1.5 = 1080 and 580 * 1.5 = 870.
    EXPECT_EQ (host->getWidth(), 1080);
    EXPECT_EQ (host->getHeight(), 870);
    EXPECT_FLOAT_EQ (scaleOf (browser), 1.5f);
    // The scale sits in the browser's transform, which getBounds leaves out, so its layout stays
    // at 720 x 580 while the window around it grows.
    EXPECT_EQ (browser.getBounds(), juce::Rectangle<int> (0, 0, 720, 580));
    // One pixel of play, because a window with whole-number bounds cannot always keep its exact
    // centre when its size changes.
    EXPECT_LE (host->getBounds().getCentre().getDistanceFrom (centre), 1);
    editor.setScaleFactor (1.25f);
    // The two scales multiply: 1.5 * 1.25 = 1.875. That gives a width of 1350 and a height of
    // 1087.5, which lround takes up to 1088.
    EXPECT_EQ (host->getWidth(), (int) std::lround (720 * 1.875));
    EXPECT_EQ (host->getHeight(), (int) std::lround (580 * 1.875));
    EXPECT_LE (host->getBounds().getCentre().getDistanceFrom (centre), 1);

    // Closed and opened again at that scale: centred on the editor as it is now.
    browser.requestCancelAsync();
    // The request only posts the close, so the message loop has to run before the browser is gone.
    // From here on the references browser and host are stale.
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000));
    EXPECT_EQ (editor.getPresetBrowserHost(), nullptr);
    r.openBrowser();
    // The window is a new one, so the pointer is fetched again.
    host = editor.getPresetBrowserHost();
    EXPECT_EQ (host->getWidth(), (int) std::lround (720 * 1.875));
    EXPECT_LE (host->getBounds().getCentre().getDistanceFrom (editor.getScreenBounds().getCentre()), 1);
}

TEST (PresetFlow, InsideAHostsWindowTheBrowserIsCentredOnThatWindow)
{
    BrowserRig r;
    r.add ({ "Alpha", { "Pad" } });
    // A plug-in window with its own bar above the editor, as hosts make them.
    juce::Component window;
    window.setBounds (40, 30, 1300, 800);
    // Opened through the inner rig and put into the window by hand, so that the editor is a child
    // here and not a desktop window of its own.
    r.editor = r.rig.open();
    r.editor->fit = 200;
    window.addAndMakeVisible (*r.editor);
    r.editor->setTopLeftPosition (10, 70);
    ASSERT_TRUE (CQ7GuiTest::showOnDesktop (window));
    CQ7Test::pumpFor (30);

    r.editor->loadPresetFlow();
    auto* host = r.editor->getPresetBrowserHost();
    ASSERT_NE (host, nullptr);
    const auto area = window.getScreenBounds();
    // With a window 1300 wide the browser starts 650 - 360 = 290 from its left edge; with a height
    // of 800 it starts 400 - 290 = 110 from its top.
    EXPECT_EQ (host->getX(), area.getX() + area.getWidth() / 2 - 720 / 2);
    EXPECT_EQ (host->getY(), area.getY() + area.getHeight() / 2 - 580 / 2);
    // The editor sits off the window's centre. Without that difference, centring on the editor
    // would pass the two checks above as well.
    EXPECT_NE (host->getBounds().getCentre(), r.editor->getScreenBounds().getCentre());

    // The editor is closed while the window still exists, and it must have left the window's
    // children by then.
    r.rig.close (r.editor);
    EXPECT_EQ (window.getNumChildComponents(), 0);
}

TEST (PresetFlow, TheViewSurvivesClosingAndReopeningTheEditor)
{
    BrowserRig r;
    // Each filter has work to do: Bell Pad fails on its tag, Dark Keys on not being a favourite,
    // and Tubular matches "bell" through its prompt and not its name. Bell Keys and Tubular
    // remain.
    r.add ({ "Bell Keys", { "Keys" }, {}, true });
    r.add ({ "Bell Pad", { "Pad" }, {}, true });
    r.add ({ "Dark Keys", { "Keys" }, "bell-like", false });
    r.add ({ "Tubular", { "Keys" }, "a church bell", true });

    r.open();
    juce::String selected;
    {
        // The reference lives in this inner block because the browser it names is deleted at the
        // block's end.
        auto& browser = r.openBrowser();
        // The controls are set without notifications, so the list is filtered once, by
        // applyFilter, with all three in place.
        browser.searchBox.setText ("bell", false);
        browser.favouritesOnlyToggle.setToggleState (true, juce::dontSendNotification);
        for (auto* chip : browser.tagChips)
            chip->setToggleState (chip->getButtonText().equalsIgnoreCase ("keys"), juce::dontSendNotification);
        browser.applyFilter();
        ASSERT_EQ (visibleNames (browser), juce::StringArray ({ "Bell Keys", "Tubular" }));
        // A copy of the name, needed after this browser and its entries are gone.
        selected = browser.entryForRow (1)->name;
        browser.list.selectRow (1);
        browser.closeButton.onClick();
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return r.editor->getPresetBrowser() == nullptr; }, 2000));
    }
    // The view is written to the processor when the browser closes. The processor outlives the
    // editor, which is how the next editor can restore it.
    EXPECT_EQ (r.rig.processor->presetBrowserState.searchText, "bell");

    r.rig.close (r.editor);
    r.open();
    auto& browser = r.openBrowser();
    EXPECT_EQ (browser.searchBox.getText(), "bell");
    EXPECT_TRUE (browser.favouritesOnlyToggle.getToggleState());
    juce::StringArray on;
    // All lit chips are collected, so a chip that was wrongly restored fails the test just like a
    // missing one.
    for (auto* chip : browser.tagChips)
        if (chip->getToggleState())
            on.add (chip->getButtonText().toUpperCase());
    EXPECT_EQ (on, juce::StringArray ({ "KEYS" }));
    EXPECT_EQ (visibleNames (browser), juce::StringArray ({ "Bell Keys", "Tubular" }));
    EXPECT_EQ (browser.list.getSelectedRow(), 1);
    // The index alone could match a different preset, so the name in that row is compared too.
    EXPECT_EQ (browser.entryForRow (1)->name, selected);
}

TEST (PresetFlow, DeletingTheLoadedPresetDropsTheLinkAndTheBrowserStays)
{
    BrowserRig r;
    const auto a = r.add ({ "A", { "Pad" }, {}, false, true });
    const auto b = r.add ({ "B", { "Pad" } });
    auto& editor = r.open();
    // Applied before the browser opens, so that the browser starts with this file as its current
    // preset.
    editor.applyPresetFile (b);
    ASSERT_EQ (editor.getCurrentPresetFile(), b);
    ASSERT_EQ (r.rig.processor->getPartName (0), "B");

    auto& browser = r.openBrowser();
    ASSERT_EQ (browser.currentPresetFile, b);
    // Called directly, without the menu. The file is gone and the link dropped by the time it
    // returns, as the checks that follow run without pumping messages.
    browser.deleteRowFile (b);
    EXPECT_FALSE (b.exists());
    EXPECT_EQ (editor.getPresetBrowser(), &browser);
    // A default-constructed juce::File stands for no file, so this is how an absent link looks.
    EXPECT_EQ (editor.getCurrentPresetFile(), juce::File());
    EXPECT_EQ (r.rig.processor->getPartName (0), "B") << "the part keeps its name";

    // A tick does not link the name to another file, and the next step starts at the first entry.
    editor.ticks (2);
    EXPECT_EQ (editor.getCurrentPresetFile(), juce::File());
    editor.stepPreset (+1);
    EXPECT_EQ (editor.getCurrentPresetFile(), a);
    EXPECT_EQ (r.rig.processor->getPartName (0), "A");
}

TEST (PresetFlow, StepAndTheRacksLoadRequestRunTheRealFlows)
{
    BrowserRig r;
    r.add ({ "A", { "Pad" } });
    r.add ({ "B", { "Pad" } });
    auto& editor = r.open();
    auto& p = *r.rig.processor;
    // The expected order is read from the store, so the steps below do not depend on how it sorts.
    const auto entries = r.store.listAll();
    ASSERT_EQ (entries.size(), 2);

    // The header's arrows, in list order and around.
    p.setPartName (0, {});
    editor.getTransport().onPrevious();
    // With no current preset, stepping back lands on the last entry. From index 1 the next step
    // wraps to 0, and the one after that returns to 1.
    EXPECT_EQ (editor.getCurrentPresetFile(), entries[1].file);
    editor.getTransport().onNext();
    EXPECT_EQ (editor.getCurrentPresetFile(), entries[0].file);
    editor.getTransport().onNext();
    EXPECT_EQ (editor.getCurrentPresetFile(), entries[1].file);
    EXPECT_EQ (editor.getTransport().presetName, entries[1].name);

    // The rack's request selects the part first: the browser opens on part 6's preset.
    p.setPartName (5, "B");
    // Part indices count from 0, so 5 is the sixth part.
    editor.getRack().onLoadPresetForPart (5);
    EXPECT_EQ (p.getEditedPart(), 5);
    auto* browser = editor.getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    EXPECT_EQ (browser->currentPresetName, "B");
    // This part was only given a name and no file was applied to it, so its row has to be found
    // from "B".
    EXPECT_EQ (browser->findCurrentRow(), r.rowNamed ("B"));
    editor.getRack().onLoadPresetForPart (16); // no such part: the open browser stays as it is
    EXPECT_EQ (p.getEditedPart(), 5);
    EXPECT_EQ (editor.getPresetBrowser(), browser);
}

//==============================================================================
TEST (PresetBrowser, EveryWayOutEndsInAPostedCallThatDeletesTheWindowFirst)
{
    BrowserRig r;
    const auto alpha = r.add ({ "Alpha", { "Pad" } });
    r.add ({ "Beta", { "Pad" } });
    auto& editor = r.open();
    auto& p = *r.rig.processor;

    // One way of leaving the browser: act performs it on the given row, and loads says whether the
    // preset must be applied or the part left as it was.
    struct Case
    {
        const char* label;
        std::function<void (LoadPresetDialog&, int alphaRow)> act;
        bool loads;
    };
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const Case cases[] = {
        { "double click",
          [] (LoadPresetDialog& d, int row)
          {
              juce::Component* rowComponent = nullptr;
              // The list keeps components just for the rows on view, so the right one is found by
              // its position: row 1 starts at 1 * kRowHeight.
              for (auto* c : d.list.getViewport()->getViewedComponent()->getChildren())
                  if (c->isVisible() && c->getY() == row * LoadPresetDialog::kRowHeight)
                      rowComponent = c;
              // A failure here returns from the lambda and not from the test, so the checks in the
              // loop still run and report this case.
              ASSERT_NE (rowComponent, nullptr);
              // The last argument is the number of clicks, 2 for a double click.
              rowComponent->mouseDoubleClick (
                  CQ7Test::mouseEvent (*rowComponent, { 60.0f, 10.0f }, CQ7Test::leftButton, 2));
          },
          true },
        { "return", [] (LoadPresetDialog& d, int row) { d.returnKeyPressed (row); }, true },
        { "close", [] (LoadPresetDialog& d, int) { d.closeButton.onClick(); }, false },
        { "escape", [] (LoadPresetDialog& d, int) { d.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); },
          false },
        { "press outside",
          [peer] (LoadPresetDialog&, int)
          {
              // A real press on the editor's right margin, beside the browser's window.
              CQ7GuiTest::sendMouse (*peer, { 1274.0f, 350.0f }, juce::ModifierKeys::leftButtonModifier);
              CQ7GuiTest::sendMouse (*peer, { 1274.0f, 350.0f }, {});
          },
          false },
    };
    for (const auto& c : cases)
    {
        // Cleared on each pass; otherwise "Alpha" from an earlier case would hide a load that did
        // not happen, or look like a load in a case that must not load.
        p.setPartName (0, {});
        auto& browser = r.openBrowser();
        // Fresh for each case, and still alive while the loop below waits for both components to
        // go.
        Deletions deletions;
        deletions.watch (editor);
        c.act (browser, r.rowNamed ("Alpha"));
        // The handlers run inside the browser or its children. Deleting it there would return into
        // a destroyed object, so it has to be still present after act.
        EXPECT_EQ (editor.getPresetBrowser(), &browser) << c.label << ": gone inside its own handler";
        EXPECT_TRUE (deletions.order.empty()) << c.label;
        EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000)) << c.label;
        EXPECT_EQ (editor.getPresetBrowserHost(), nullptr) << c.label;
        // The window goes first and lets go of its child, so the browser has no parent when its
        // own turn comes.
        EXPECT_EQ (deletions.order, std::vector<juce::String> ({ "host", "browser" })) << c.label;
        EXPECT_FALSE (deletions.browserStillInWindow) << c.label;
        EXPECT_EQ (p.getPartName (0), c.loads ? "Alpha" : "") << c.label;
        // The other cases just had the part's name cleared, so they make no claim about the
        // current file.
        if (c.loads)
        {
            EXPECT_EQ (editor.getCurrentPresetFile(), alpha) << c.label;
        }
    }

    // A star click rewrites the file from a posted call; the browser stays, rebuilt.
    auto& browser = r.openBrowser();
    const int row = r.rowNamed ("Beta");
    const auto beta = browser.entryForRow (row)->file;
    browser.listBoxItemClicked (row, CQ7Test::mouseEvent (browser.list, { 10.0f, 10.0f }, CQ7Test::leftButton));
    // Read from the disk and not from the browser's entries, so this shows when the file itself
    // changes.
    EXPECT_FALSE (PresetStore::read (beta).favorite) << "not inside the click";
    CQ7Test::pumpFor (50);
    EXPECT_TRUE (PresetStore::read (beta).favorite);
    EXPECT_EQ (editor.getPresetBrowser(), &browser);
    EXPECT_TRUE (browser.getEntries()[0].favorite) << "the reloaded list puts the favourite first";
}

TEST (PresetBrowser, ClosingTheEditorWithTheBrowserOpenLeavesNothingBehind)
{
    BrowserRig r;
    r.add ({ "Alpha", { "Pad" } });
    const auto beta = r.add ({ "Beta", { "Pad" } });
    r.open();
    auto& p = *r.rig.processor;
    // This name and the search text below are markers: if a pending load or a saved view got
    // through, one of them would be overwritten.
    p.setPartName (0, "Before");
    p.presetBrowserState.searchText = "kept";

    auto& browser = r.openBrowser();
    // Sent with a notification, so the live search really differs from "kept". Both names contain
    // an "a", so both rows stay in the list for the calls below.
    browser.searchBox.setText ("a", true);
    Deletions deletions;
    deletions.watch (*r.editor);
    // Posted calls that would load, close and rewrite a favourite, all still pending.
    browser.returnKeyPressed (0);
    browser.requestCancelAsync();
    browser.listBoxItemClicked (r.rowNamed ("Beta"),
                                CQ7Test::mouseEvent (browser.list, { 10.0f, 10.0f }, CQ7Test::leftButton));

    // The editor goes before the test pumps any messages, so the browser is destroyed with its
    // posted calls still waiting.
    r.rig.close (r.editor);
    EXPECT_EQ (deletions.order, std::vector<juce::String> ({ "host", "browser" }));
    EXPECT_FALSE (deletions.browserStillInWindow);
    // Now the queue runs. The waiting calls must notice that their browser is gone and do nothing:
    // no load, no favourite written.
    CQ7Test::pumpFor (100);
    EXPECT_EQ (p.getPartName (0), "Before");
    EXPECT_EQ (p.presetBrowserState.searchText, "kept") << "closing the editor keeps no view";
    EXPECT_FALSE (PresetStore::read (beta).favorite);
}

//==============================================================================
TEST (PresetBrowserWindow, RealClicksOnTheNameTheCrossAndARowInTheEditor)
{
    BrowserRig r;
    r.add ({ "Glass Pad", { "Pad" }, "slow glassy pad", true, true });
    const auto lead = r.add ({ "Night Lead", { "Lead" }, "bright saw lead" });
    const auto keys = r.add ({ "Soft Keys", { "Keys" } });
    auto& editor = r.open();

    // A press on the preset name opens the browser centred over the editor.
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    auto& transport = editor.getTransport();
    // nameArea is relative to the transport bar, so the bar's position is added to reach the
    // editor's coordinates, which the peer expects.
    const auto name = (transport.getPosition() + transport.nameArea.getCentre()).toFloat();
    CQ7GuiTest::sendMouse (*peer, name, juce::ModifierKeys::leftButtonModifier);
    CQ7GuiTest::sendMouse (*peer, name, {});
    ASSERT_NE (editor.getPresetBrowser(), nullptr);
    auto& browser = *editor.getPresetBrowser();
    auto* host = editor.getPresetBrowserHost();
    EXPECT_EQ (host->getBounds().getCentre(), editor.getScreenBounds().getCentre());
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return host->isShowing() && host->getPeer() != nullptr; }));
    CQ7Test::pumpFor (50);
    // The browser has a window of its own, so its clicks go to this peer and not to the editor's.
    auto* hostPeer = host->getPeer();

    // The cross of a user row, then "Delete" in the menu it opens: the file goes, the browser stays.
    const int leadRow = r.rowNamed ("Night Lead");
    ASSERT_GE (leadRow, 0);
    // The browser fills its window from the top left corner at scale 1, so its coordinates are
    // also the window's.
    const juce::Point<float> cross ((float) (browser.list.getRight() - 14),
                                    (float) (browser.list.getY() + leadRow * LoadPresetDialog::kRowHeight + 19));
    CQ7GuiTest::sendMouse (*hostPeer, cross, juce::ModifierKeys::leftButtonModifier);
    CQ7GuiTest::sendMouse (*hostPeer, cross, {});
    ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return browser.isRowMenuOpen(); }, 2000));
    // Item 0 is "Delete", the first entry of the row's menu.
    ASSERT_TRUE (CQ7GuiTest::chooseMenuItem (0));
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return ! lead.exists(); }, 3000));
    CQ7Test::pumpFor (100);
    EXPECT_EQ (editor.getPresetBrowser(), &browser);
    // rowNamed gives -1 for a name that is not listed, so the open list has dropped the row as
    // well as the file.
    EXPECT_EQ (r.rowNamed ("Night Lead"), -1);

    // A double-click on a row loads it, closes the browser and names the part in the header.
    const int keysRow = r.rowNamed ("Soft Keys");
    ASSERT_GE (keysRow, 0);
    // 120 from the left keeps the point clear of the star at the row's start and the cross at its
    // end.
    const juce::Point<float> row ((float) (browser.list.getX() + 120),
                                  (float) (browser.list.getY() + keysRow * LoadPresetDialog::kRowHeight + 19));
    // Two quick press and release pairs at one point, which JUCE itself counts as a double click;
    // no double-click handler is called directly.
    for (int click = 0; click < 2; ++click)
    {
        CQ7GuiTest::sendMouse (*hostPeer, row, juce::ModifierKeys::leftButtonModifier);
        CQ7GuiTest::sendMouse (*hostPeer, row, {});
    }
    // Once this holds, browser, host and hostPeer dangle. The transport bar belongs to the editor,
    // so it can still be read below.
    EXPECT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000));
    EXPECT_EQ (editor.getPresetBrowserHost(), nullptr);
    EXPECT_EQ (editor.getCurrentPresetFile(), keys);
    EXPECT_EQ (transport.presetName, "Soft Keys");
    EXPECT_EQ (r.rig.processor->getPartName (0), "Soft Keys");
}

TEST (PresetBrowserWindow, SnapshotsOfTheOpenBrowserAtOneAndOneAndAHalf)
{
    BrowserRig r;
    r.add ({ "Warm Tine EP", { "Keys", "Warm" }, "a soft electric piano", true, true });
    r.add ({ "Warm Tine EP", { "Keys" }, "my own take" });
    r.add ({ "Glass Pad", { "Pad", "Airy" }, "slow glassy pad", false, true });
    const auto lead = r.add ({ "Night Lead", { "Lead" }, "bright saw lead with glide" });
    auto& editor = r.open();
    // Loading a preset first gives the browser a current row to mark in the pictures.
    editor.applyPresetFile (lead);

    for (const int percent : { 100, 150 })
    {
        // Set before the browser opens, so each pass shows a window created at that scale and not
        // one resized afterwards.
        editor.setUiScalePercent (percent, false);
        r.openBrowser();
        auto* host = editor.getPresetBrowserHost();
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return host->isShowing(); }));
        CQ7Test::pumpFor (50);
        // The factor stays 1.0 because the window's own size already includes the scale: at 150 it
        // is 720 * 150 / 100 = 1080 wide.
        const auto snap = host->createComponentSnapshot (host->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (snap.getWidth(), 720 * percent / 100);
        EXPECT_GT (CQ7GuiTest::writePng (snap, "editor-preset-browser@" + juce::String (percent) + ".png").getSize(),
                   0);
        // The loaded row's mark is drawn where the list shows the row.
        EXPECT_GE (editor.getPresetBrowser()->findCurrentRow(), 0);
        // Closed and waited for, so that the next pass opens a new browser instead of meeting this
        // one.
        editor.getPresetBrowser()->requestCancelAsync();
        ASSERT_TRUE (CQ7GuiTest::pumpUntil ([&] { return editor.getPresetBrowser() == nullptr; }, 2000));
    }
}
