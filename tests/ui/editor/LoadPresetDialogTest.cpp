// The preset browser on its own: filter, chips, stars, badges, the delete menu and allow-list, the
// layout, the posted closes and loads, and its view state.

#include "ui/editor/LoadPresetDialog.h"

#include "PresetFixture.h"

#include "support/MenuText.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using CQ7Test::click;
using CQ7Test::PresetSpec;
using CQ7Test::type;

// Test harness: presets are written through the base's add() and then listed by a LoadPresetDialog
// built over the same store. A preset added after open() is not listed until the dialog refreshes,
// so tests fill the folders first. The helpers below dereference the dialog and need open() to
// have been called.
struct Browser : CQ7Test::PresetFolders
{
    std::unique_ptr<LoadPresetDialog> dialog;

    // Replaces the dialog of an earlier call, so references, row components and chip pointers
    // taken from the former one dangle afterwards. The default 720 x 580 is the size the expected
    // bounds in the layout test are worked out for.
    LoadPresetDialog& open (int w = 720, int h = 580)
    {
        dialog = std::make_unique<LoadPresetDialog> (store);
        dialog->setSize (w, h);
        return *dialog;
    }

    juce::StringArray visibleNames() const
    {
        juce::StringArray names;
        for (int row = 0; row < dialog->getNumRows(); ++row)
            names.add (dialog->entryForRow (row)->name);
        return names;
    }

    // Gives the first match, comparing case and all, or -1 when the current filters hide the name.
    // Namesakes cannot be told apart here.
    int rowOf (const juce::String& name) const
    {
        for (int row = 0; row < dialog->getNumRows(); ++row)
            if (dialog->entryForRow (row)->name == name)
                return row;
        return -1;
    }

    // Captions are compared as shown, in upper case: "PAD" finds the chip, "Pad" does not. A
    // refresh rebuilds the chips, so look the chip up again instead of keeping the pointer across
    // one.
    juce::ToggleButton* chip (const juce::String& caption) const
    {
        for (auto* c : dialog->tagChips)
            if (c->getButtonText() == caption)
                return c;
        return nullptr;
    }

    // The list's own component of a row (getComponentForRowNumber gives custom row content only).
    juce::Component* rowComponentFor (int row) const
    {
        // Row components sit in the scrolled content at row times row height, whatever the scroll
        // position. The list makes components just for rows in or near the view, so a row scrolled
        // far away gives null.
        auto* content = dialog->list.getViewport()->getViewedComponent();
        for (auto* c : content->getChildren())
            if (c->isVisible() && c->getY() == row * LoadPresetDialog::kRowHeight)
                return c;
        return nullptr;
    }

    // A click on a row at x, through the list's own row component (which selects, then tells the
    // browser).
    void clickRow (int row, int x)
    {
        auto* rowComponent = rowComponentFor (row);
        ASSERT_NE (rowComponent, nullptr) << row;
        const auto e = CQ7Test::mouseEvent (*rowComponent, { (float) x, 10.0f }, CQ7Test::leftButton);
        // Both events are sent because JUCE's list handles a press on an unselected row at mouse
        // down, but leaves one on an already selected row until mouse up. A second click on the
        // same row would otherwise go unheard.
        rowComponent->mouseDown (e);
        rowComponent->mouseUp (e.withNewPosition (e.position));
    }
};

// Stands in for the popup menu while it lives: the dialog hands its menu and completion callback
// to the sink, nothing appears on screen, and the test plays the user by calling finish with an
// item id. The sink is shared by all dialogs, so use one catcher at a time.
struct MenuCatcher
{
    juce::PopupMenu menu;
    std::function<void (int)> finish;
    int opened = 0;

    MenuCatcher()
    {
        // The lambda holds this, so the catcher must stay where it was built, and the destructor
        // clears the sink to keep a later test from calling into a dead object.
        LoadPresetDialog::rowMenuSinkForTests() = [this] (const juce::PopupMenu& m, std::function<void (int)> done)
        {
            menu = m;
            finish = std::move (done);
            ++opened;
        };
    }
    ~MenuCatcher() { LoadPresetDialog::rowMenuSinkForTests() = nullptr; }
};
} // namespace

// The query is trimmed and compared without case against the name, the prompt and the tags. For "
// PAD ", "Soft Pad" matches by name, "Glass" by the "padded" in its prompt and "Sub" by its second
// tag. Names are compared as sets because order is checked separately.
TEST (PresetBrowser, SearchMatchesNamePromptAndJoinedTagsInAnyCase)
{
    Browser b;
    b.add ({ "Soft Pad", { "Keys" } });
    b.add ({ "Glass", { "Bell" }, "a padded glassy tone" });
    b.add ({ "Sub", { "Bass", "Pad" } });
    b.add ({ "Lead", { "Lead" }, "bright" });
    b.add ({ "Dusk", { "Dark", "Warm" } });
    auto& d = b.open();
    ASSERT_EQ (d.getNumRows(), 5);

    struct Case
    {
        const char* query;
        std::set<juce::String> names;
    };
    const Case cases[] = {
        { " PAD ", { "Soft Pad", "Glass", "Sub" } },
        { "pAd", { "Soft Pad", "Glass", "Sub" } },
        { "bass,pad", { "Sub" } }, // the tags are joined with a comma
        { "dark,w", { "Dusk" } },
        { "bass / pad", {} }, // the painted separator is not searched
        { "", { "Soft Pad", "Glass", "Sub", "Lead", "Dusk" } },
        { "zzz", {} },
    };
    for (const auto& c : cases)
    {
        type (d.searchBox, c.query);
        const auto shown = b.visibleNames();
        EXPECT_EQ (std::set<juce::String> (shown.begin(), shown.end()), c.names) << c.query;

        // Filtering keeps the listing order.
        int last = -1;
        // The row indices must rise strictly, so a row shown twice fails as well as one out of
        // place. Starting from -1 lets index 0 come first.
        for (int i : d.getVisibleRows())
        {
            EXPECT_GT (i, last) << c.query;
            last = i;
        }
    }
}

// No preset here is a favourite, so the filter has to leave an empty list instead of ignoring
// itself. Switching it off must bring back the same four names in the same order, hence the
// comparison of arrays and not of sets.
TEST (PresetBrowser, FavouritesOnlyEmptiesWithoutFavouritesAndRestoresTheRowsInOrder)
{
    Browser b;
    for (auto* name : { "A", "B", "C", "D" })
        b.add ({ name, { "Pad" } });
    auto& d = b.open();
    const auto before = b.visibleNames();
    ASSERT_EQ (before.size(), 4);

    click (d.favouritesOnlyToggle);
    EXPECT_TRUE (d.favouritesOnlyToggle.getToggleState());
    EXPECT_EQ (d.getNumRows(), 0);

    click (d.favouritesOnlyToggle);
    EXPECT_EQ (b.visibleNames(), before);
}

TEST (PresetBrowser, ChipsComeFromFirstTagsOneAtATime)
{
    Browser b;
    b.add ({ "One", { "Pad", "Keys" } });
    b.add ({ "Two", { "pad" } });
    b.add ({ "Three", { "Bass" } });
    b.add ({ "Plain", {} });
    b.add ({ "Four", { "Keys" } });
    auto& d = b.open();

    // Pad and pad make one chip; second tags and untagged presets make none of their own.
    juce::StringArray captions;
    for (auto* c : d.tagChips)
        captions.add (c->getButtonText());
    // Sorted so that the test pins down which chips exist without fixing the order they are laid
    // out in.
    captions.sort (false);
    EXPECT_EQ (captions, juce::StringArray ({ "BASS", "KEYS", "PAD" }));

    auto* pad = b.chip ("PAD");
    auto* keys = b.chip ("KEYS");
    ASSERT_TRUE (pad != nullptr && keys != nullptr);

    click (*pad);
    auto shown = b.visibleNames();
    // The filter ignores case like the chip does: "One" carries "Pad" and "Two" carries "pad", and
    // both belong to the one PAD chip.
    EXPECT_EQ (std::set<juce::String> (shown.begin(), shown.end()), (std::set<juce::String> { "One", "Two" }));

    // A second chip switches the first off; its filter holds a second tag too.
    click (*keys);
    EXPECT_FALSE (pad->getToggleState());
    EXPECT_TRUE (keys->getToggleState());
    shown = b.visibleNames();
    EXPECT_EQ (std::set<juce::String> (shown.begin(), shown.end()), (std::set<juce::String> { "One", "Four" }));
    EXPECT_FALSE (shown.contains ("Plain"));

    // The active chip off shows every row again.
    click (*keys);
    EXPECT_EQ (d.getNumRows(), 5);
}

// Covers the whole path of a star click: the list reports the click, the dialog posts a call, the
// callback writes the flag to the file, and the dialog then reloads its entries and chips.
TEST (PresetBrowser, StarZoneTogglesTheFavouriteInItsFileAndReloadsFromAPostedCall)
{
    Browser b;
    const auto aFile = b.add ({ "Alpha", { "Pad" } });
    b.add ({ "Beta", { "Keys" } });
    auto& d = b.open();

    std::vector<std::pair<juce::File, bool>> toggles;
    d.onFavouriteToggled = [&] (const juce::File& f, bool on)
    {
        toggles.emplace_back (f, on);
        // The dialog reports the toggle and leaves the writing to its owner, so without this call
        // the file would keep its old flag and the checks after the reload would fail.
        PresetFlows::favouriteToggled (f, on);
    };

    // With PAD on, row 0 can be nothing but Alpha. The active chip also gives the reload a state
    // to preserve.
    click (*b.chip ("PAD"));
    ASSERT_EQ (d.getNumRows(), 1);

    // x 26 only selects.
    b.clickRow (0, 26);
    // Pumped before the check, because a toggle is posted: an empty list right after the click
    // would prove nothing.
    CQ7Test::pumpMessages();
    EXPECT_TRUE (toggles.empty());
    EXPECT_TRUE (d.list.isRowSelected (0));

    // x 25 toggles, once the click has been delivered.
    b.clickRow (0, 25);
    EXPECT_TRUE (toggles.empty());
    CQ7Test::pumpMessages();
    ASSERT_EQ (toggles.size(), 1u);
    EXPECT_EQ (toggles[0].first, aFile);
    EXPECT_TRUE (toggles[0].second);
    EXPECT_TRUE (PresetStore::read (aFile).favorite);

    // Reloaded: the favourite lists first, and the active chip stays on over the rebuilt chips.
    EXPECT_EQ (d.getEntries()[0].name, "Alpha");
    EXPECT_EQ (d.getNumRows(), 1);
    EXPECT_EQ (d.entryForRow (0)->name, "Alpha");
    EXPECT_TRUE (d.entryForRow (0)->favorite);
    for (auto* c : d.tagChips)
    {
        EXPECT_EQ (c->getToggleState(), c->getButtonText() == "PAD") << c->getButtonText();
    }

    // The star of a factory preset works the same way.
    b.add ({ "Gamma", { "Bass" }, {}, false, true });
    d.onFavouriteToggled = nullptr;
    b.clickRow (0, 10); // no callback: nothing happens
    CQ7Test::pumpMessages();
    EXPECT_TRUE (PresetStore::read (aFile).favorite);
}

TEST (PresetBrowser, KindBadgesOnlyForExactNamesakes)
{
    Browser b;
    b.add ({ "Warm", { "Pad" }, {}, false, true });
    b.add ({ "Warm", { "Pad" } });
    b.add ({ "warm", { "Pad" } });
    b.add ({ "Solo", { "Lead" } });
    auto& d = b.open();

    // The key comparison is case-sensitive, so "Warm" and "warm" are counted apart, which is the
    // distinction under test.
    std::map<juce::String, juce::StringArray> badges; // name -> badges of its rows
    for (auto& e : d.getEntries())
        badges[e.name].add (d.kindBadge (e));
    for (auto& [name, list] : badges)
        list.sort (false);
    EXPECT_EQ (badges["Warm"], juce::StringArray ({ "FACTORY", "USER" }));
    // One empty string means one row was listed and carried no badge. A preset missing from the
    // listing would give an array with no elements and fail here.
    EXPECT_EQ (badges["warm"], juce::StringArray (""));
    EXPECT_EQ (badges["Solo"], juce::StringArray (""));
}

TEST (PresetBrowser, LayoutAtFullSize)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* label;
        int chips;
        int captionLength;
        // The bottom edge is 530 in each case, 6 above the close button at 536; the top follows
        // the chips. One chip row spans 80 to 100, and 6 more gives 106. A second row starts at 80
        // + 20 + 4 = 104 and ends at 124, so the list starts at 130. The width is 720 less two
        // margins of 14, which is 692.
        R list;
        int chipRows;
    };
    // Captions of n letters; 8 short chips fit one row, 10 of 11 letters need two.
    const Case cases[] = {
        { "no chips", 0, 0, R (14, 80, 692, 450), 0 },
        { "one chip row", 3, 4, R (14, 106, 692, 424), 1 },
        { "two chip rows", 10, 11, R (14, 130, 692, 400), 2 },
        { "twenty chips", 20, 7, R (14, 130, 692, 400), 2 },
    };
    for (const auto& c : cases)
    {
        Browser b;
        // Each preset needs its own first tag or chips would merge. The leading letter differs and
        // X fills up the length: for a length of 4, preset 0 gets "AXXX" and preset 1 "BXXX".
        for (int i = 0; i < c.chips; ++i)
            b.add ({ "P" + juce::String (i),
                     { juce::String::charToString ('A' + i).paddedRight ('X', c.captionLength) } });
        auto& d = b.open();
        ASSERT_EQ (d.tagChips.size(), c.chips) << c.label;

        EXPECT_EQ (d.searchBox.getBounds(), R (14, 44, 692, 30)) << c.label;
        EXPECT_EQ (d.closeButton.getBounds(), R (626, 536, 80, 30)) << c.label;
        // The toggle is centred on the close button: 536 + (30 - 20) / 2 = 541. Its width is left
        // unchecked.
        EXPECT_EQ (d.favouritesOnlyToggle.getPosition(), juce::Point<int> (14, 541)) << c.label;
        EXPECT_EQ (d.favouritesOnlyToggle.getHeight(), 20) << c.label;
        EXPECT_EQ (d.list.getBounds(), c.list) << c.label;

        // Collects the distinct tops of the visible chips, so its size is the number of chip rows
        // in use.
        std::set<int> rowTops;
        int hidden = 0;
        for (auto* chip : d.tagChips)
        {
            if (! chip->isVisible())
            {
                ++hidden;
                continue;
            }
            rowTops.insert (chip->getY());
            EXPECT_EQ (chip->getHeight(), 20);
            EXPECT_LE (chip->getRight(), 706) << c.label;
        }
        EXPECT_EQ ((int) rowTops.size(), c.chipRows) << c.label;
        if (c.chipRows > 0)
        {
            EXPECT_EQ (*rowTops.begin(), 80) << c.label;
        }
        if (c.chipRows == 2)
        {
            EXPECT_EQ (*rowTops.rbegin(), 104) << c.label;
        }

        if (c.chips == 20)
        {
            // Precondition: no split of the twenty into two rows fits, so the greedy rows run out.
            int total = -4;
            for (auto* chip : d.tagChips)
                total += CQ7LookAndFeel::ledNaturalWidth (chip->getButtonText()) + 4;
            // The total is the width of all chips in a single row: it starts at -4 to cancel the
            // gap added after the last chip. Breaking the row in two saves one more gap of 4, so
            // two rows can hold at most 2 * 692 + 4 = 1388 of it. Anything above that forces chips
            // to be hidden.
            ASSERT_GT (total, 2 * 692 + 4) << "chips too narrow for the case";
            EXPECT_GT (hidden, 0);
            // Every chip after the first hidden one is hidden too.
            bool seenHidden = false;
            for (auto* chip : d.tagChips)
            {
                if (seenHidden)
                {
                    EXPECT_FALSE (chip->isVisible());
                }
                seenHidden = seenHidden || ! chip->isVisible();
            }
        }
        else
        {
            EXPECT_EQ (hidden, 0) << c.label;
        }
    }
}

TEST (PresetBrowser, TwoRowSplitIsTheMostEvenAndLayoutSurvivesTinySizes)
{
    Browser b;
    for (int i = 0; i < 10; ++i)
        b.add ({ "P" + juce::String (i), { juce::String::charToString ('A' + i).paddedRight ('X', 11) } });
    auto& d = b.open();
    int row0 = 0, row1 = 0;
    // The first chip row starts at 80; any other top is tallied as the second row.
    for (auto* chip : d.tagChips)
        (chip->getY() == 80 ? row0 : row1) += 1;
    EXPECT_EQ (row0, 5); // ten equal chips split five and five
    EXPECT_EQ (row1, 5);

    // At 20 wide the two side margins alone exceed the width, 20 - 28 = -8, and at 60 high the
    // list's usual top at 80 is already past the bottom. The layout has to come through such
    // leftovers with a list of no negative size.
    for (auto size : { juce::Point<int> (0, 0), juce::Point<int> (20, 20), juce::Point<int> (100, 60) })
    {
        d.setSize (size.x, size.y);
        EXPECT_GE (d.list.getHeight(), 0);
        EXPECT_GE (d.list.getWidth(), 0);
    }
}

TEST (PresetBrowser, DeleteCrossOpensTheRowMenuOnUserRowsOnly)
{
    Browser b;
    const auto userFile = b.add ({ "Mine", { "Pad" } });
    b.add ({ "Bank", { "Pad" }, {}, false, true });
    auto& d = b.open();
    MenuCatcher catcher;
    int closes = 0, deleted = 0;
    d.onClose = [&] { ++closes; };
    d.onDeleted = [&] (const juce::File&) { ++deleted; };
    CQ7Test::pumpMessages(); // the global mouse listener is registered

    // The first x that belongs to the delete cross. The clicks at zone - 1 and at zone below pin
    // this edge to the pixel.
    const int zone = d.list.getWidth() - LoadPresetDialog::kDeleteZone;
    // Looked up by name, so the test does not depend on whether factory or user presets are listed
    // first.
    const int factoryRow = b.rowOf ("Bank"), userRow = b.rowOf ("Mine");

    b.clickRow (factoryRow, zone);
    EXPECT_EQ (catcher.opened, 0);
    EXPECT_TRUE (d.list.isRowSelected (factoryRow));

    b.clickRow (userRow, zone - 1);
    EXPECT_EQ (catcher.opened, 0);

    b.clickRow (userRow, zone);
    ASSERT_EQ (catcher.opened, 1);
    EXPECT_EQ (CQ7Test::menuLines (catcher.menu), (std::vector<juce::String> { "Delete \"Mine\"", "Cancel" }));
    EXPECT_TRUE (d.isRowMenuOpen());

    // While the menu is open a press elsewhere is the menu's: the browser stays.
    juce::Component elsewhere;
    elsewhere.setSize (10, 10);
    // The event is passed straight to the dialog, as its global mouse listener would receive it.
    // The component in the event is what marks the press as outside, since it is no child of the
    // dialog.
    d.mouseDown (CQ7Test::mouseEvent (elsewhere, { 2.0f, 2.0f }, CQ7Test::leftButton));
    CQ7Test::pumpMessages();
    EXPECT_EQ (closes, 0);

    // "Delete" runs after the menu closed: the file goes, the browser refreshes and stays.
    catcher.finish (1);
    // Id 1 is the Delete item. The dialog must count the menu as closed by now, or later presses
    // outside would go on being ignored.
    EXPECT_FALSE (d.isRowMenuOpen());
    EXPECT_FALSE (userFile.exists());
    EXPECT_EQ (deleted, 1);
    EXPECT_EQ (d.getEntries().size(), 1);
    EXPECT_EQ (closes, 0);

    // Menu closed: the same press now closes the browser, a moment later.
    d.mouseDown (CQ7Test::mouseEvent (elsewhere, { 2.0f, 2.0f }, CQ7Test::leftButton));
    EXPECT_EQ (closes, 0);
    CQ7Test::pumpMessages();
    EXPECT_EQ (closes, 1);

    // The search box opens no menu of its own, whose presses would count as outside.
    EXPECT_FALSE (d.searchBox.isPopupMenuEnabled());

    // A press on the browser's own controls is not outside.
    d.mouseDown (CQ7Test::mouseEvent (d.searchBox, { 2.0f, 2.0f }, CQ7Test::leftButton));
    CQ7Test::pumpMessages();
    EXPECT_EQ (closes, 1);
}

// Calls deleteRowFile directly with files that the listing or the delete cross would not offer. Of
// these cases only the .json file lying directly in the user folder is removed; the others stay as
// they were, yet each call still tells the owner and refreshes the list.
TEST (PresetBrowser, DeletingFollowsTheAllowListAndAlwaysRefreshes)
{
    Browser b;
    struct Case
    {
        const char* label;
        // A function and not a ready file, so that each file is created in its own turn of the
        // loop, just before the dialog opens.
        std::function<juce::File (Browser&)> make;
        bool deleted;
    };
    const Case cases[] = {
        { "user preset",
          [] (Browser& r) {
              return r.add ({ "Mine", { "Pad" } });
          },
          true },
        { "factory preset",
          [] (Browser& r) {
              return r.add ({ "Bank", { "Pad" }, {}, false, true });
          },
          false },
        { "outside the preset folder",
          [] (Browser& r)
          {
              auto f = r.home.home().getChildFile ("Stale.json");
              f.replaceWithText ("{}");
              return f;
          },
          false },
        { "sub-folder of User",
          [] (Browser& r)
          {
              auto f = r.store.getUserDirectory().getChildFile ("sub/Deep.json");
              f.getParentDirectory().createDirectory();
              f.replaceWithText ("{}");
              return f;
          },
          false },
        { "not .json",
          [] (Browser& r)
          {
              auto f = r.store.getUserDirectory().getChildFile ("Notes.txt");
              f.replaceWithText ("{}");
              return f;
          },
          false },
        { "a folder named .json",
          [] (Browser& r)
          {
              auto f = r.store.getUserDirectory().getChildFile ("Dir.json");
              f.createDirectory();
              return f;
          },
          false },
        { "missing", [] (Browser& r) { return r.store.getUserDirectory().getChildFile ("Gone.json"); }, false },
    };
    for (const auto& c : cases)
    {
        const auto file = c.make (b);
        // Lets one check serve the refused cases: a refused file must still exist, and the missing
        // one must not have been created.
        const bool existed = file.exists();
        auto& d = b.open();
        b.add ({ "Late", { "Keys" } }); // shows only after a refresh
        std::vector<juce::File> told;
        d.onDeleted = [&] (const juce::File& f) { told.push_back (f); };

        d.deleteRowFile (file);

        if (c.deleted)
        {
            EXPECT_TRUE (existed && ! file.exists()) << c.label;
        }
        else
        {
            EXPECT_EQ (file.exists(), existed) << c.label;
        }
        ASSERT_EQ (told.size(), 1u) << c.label;
        EXPECT_EQ (told[0], file) << c.label;
        bool late = false;
        for (auto& e : d.getEntries())
            late = late || e.name == "Late";
        EXPECT_TRUE (late) << c.label;
        // Removed so that the next dialog does not list Late on opening, which would make its
        // refresh check pass without a refresh.
        PresetStore::presetFileIn (b.store.getUserDirectory(), "Late").deleteFile();
    }
}

// The owner may destroy the browser from inside onLoad or onClose. A handler calling them directly
// would return into a deleted object, so the gestures must only post the call. Each case checks
// that the browser is alive after the gesture and gone once messages have run.
TEST (PresetBrowser, LoadAndCloseRunFromPostedCallsThatOutliveTheBrowser)
{
    Browser b;
    const auto file = b.add ({ "Alpha", { "Pad" } });

    struct Case
    {
        const char* label;
        std::function<void (Browser&)> act;
        bool loads;
    };
    const Case cases[] = {
        { "double click",
          [] (Browser& r)
          {
              auto* row = r.rowComponentFor (0);
              ASSERT_NE (row, nullptr);
              row->mouseDoubleClick (CQ7Test::mouseEvent (*row, { 60.0f, 10.0f }, CQ7Test::leftButton, 2));
          },
          true },
        { "return", [] (Browser& r) { r.dialog->returnKeyPressed (0); }, true },
        { "close button", [] (Browser& r) { r.dialog->closeButton.onClick(); }, false },
        { "escape in the list",
          [] (Browser& r) { EXPECT_TRUE (r.dialog->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); }, false },
        { "escape in the search box", [] (Browser& r) { r.dialog->textEditorEscapeKeyPressed (r.dialog->searchBox); },
          false },
        { "press outside",
          [] (Browser& r)
          {
              // This component is destroyed when the lambda returns, before the posted close is
              // delivered, so the posted call must not refer back to the component that was
              // pressed.
              juce::Component outside;
              outside.setSize (10, 10);
              r.dialog->mouseDown (CQ7Test::mouseEvent (outside, { 1.0f, 1.0f }, CQ7Test::leftButton));
          },
          false },
    };
    for (const auto& c : cases)
    {
        auto& d = b.open();
        std::vector<juce::File> loads;
        int closes = 0;
        // The owner destroys the browser from either callback, as the editor does.
        d.onLoad = [&] (const juce::File& f)
        {
            // Recorded before the reset, because the reset destroys the dialog that holds this
            // callback and may own the file passed in.
            loads.push_back (f);
            b.dialog.reset();
        };
        d.onClose = [&]
        {
            ++closes;
            b.dialog.reset();
        };
        c.act (b);
        EXPECT_NE (b.dialog.get(), nullptr) << c.label << ": destroyed inside its own handler";
        CQ7Test::pumpMessages();
        EXPECT_EQ (b.dialog.get(), nullptr) << c.label;
        EXPECT_EQ (loads.size(), c.loads ? 1u : 0u) << c.label;
        if (c.loads)
        {
            EXPECT_EQ (loads[0], file) << c.label;
        }
        // A load must not also report a close: each gesture ends in exactly one of the two
        // callbacks.
        EXPECT_EQ (closes, c.loads ? 0 : 1) << c.label;
    }

    // A posted close whose browser is gone does nothing.
    auto& d = b.open();
    int closes = 0;
    d.onClose = [&] { ++closes; };
    d.requestCancelAsync();
    b.dialog.reset();
    CQ7Test::pumpMessages();
    EXPECT_EQ (closes, 0);

    // Return in the search box loads nothing.
    auto& e = b.open();
    // The counter, still 0 from the check above, now counts loads.
    e.onLoad = [&] (const juce::File&) { ++closes; };
    e.searchBox.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    CQ7Test::pumpMessages();
    EXPECT_EQ (closes, 0);
}

//==============================================================================
TEST (PresetFlow, ViewStateRoundTripsThroughCaptureAndRestore)
{
    // Each filter set below removes one preset that the other two would keep: the search drops
    // Organ, favourites drop Bell Plain, and the KEYS chip drops Bell Pad. If restoring lost any
    // of the three, an extra row would show.
    Browser b;
    b.add ({ "Bell Keys", { "Keys" }, {}, true });
    b.add ({ "Tubular bell", { "Keys" }, {}, true });
    b.add ({ "Bell Pad", { "Pad" }, {}, true });
    b.add ({ "Bell Plain", { "Keys" } });
    b.add ({ "Organ", { "Keys" }, {}, true });

    auto& d = b.open();
    type (d.searchBox, "bell");
    click (d.favouritesOnlyToggle);
    click (*b.chip ("KEYS"));
    const auto rows = b.visibleNames();
    EXPECT_EQ (std::set<juce::String> (rows.begin(), rows.end()),
               (std::set<juce::String> { "Bell Keys", "Tubular bell" }));
    d.list.selectRow (1);

    const auto state = d.captureViewState();
    EXPECT_EQ (state.searchText, "bell");
    EXPECT_TRUE (state.favouritesOnly);
    EXPECT_EQ (state.activeTag, "KEYS");
    EXPECT_EQ (state.selectedRow, 1);
    EXPECT_EQ (state.topRow, 0);

    // Opening again destroys the dialog the state came from. The state is held by value, so it
    // outlives that dialog, as it must when the editor reopens the browser.
    auto& again = b.open();
    again.restoreViewState (state);
    EXPECT_EQ (again.searchBox.getText(), "bell");
    EXPECT_TRUE (again.favouritesOnlyToggle.getToggleState());
    EXPECT_TRUE (b.chip ("KEYS")->getToggleState());
    EXPECT_FALSE (b.chip ("PAD")->getToggleState());
    EXPECT_EQ (b.visibleNames(), rows);
    EXPECT_EQ (again.list.getSelectedRow (0), 1);

    // A tag captured in another case still switches its chip on.
    auto lower = state;
    lower.activeTag = "keys";
    b.open().restoreViewState (lower);
    EXPECT_TRUE (b.chip ("KEYS")->getToggleState());
}

TEST (PresetFlow, RestoredSelectionPastTheRowsSelectsNothingAndScrollIsMinimal)
{
    Browser b;
    for (int i = 0; i < 40; ++i)
        b.add ({ "P" + juce::String (i).paddedLeft ('0', 2), { "Pad" } });
    auto& d = b.open();

    PresetBrowserViewState state;
    state.searchText = "P1"; // P1, P10..P19: 10 rows
    // Names are padded to two digits, so "P01" does not contain "P1" and the matches are P10 to
    // P19. Their rows are 0 to 9, which makes 10 the first index past the end.
    state.selectedRow = 10;
    d.restoreViewState (state);
    EXPECT_EQ (d.getNumRows(), 10);
    EXPECT_EQ (d.list.getNumSelectedRows(), 0);

    // A top row below the view becomes the bottom row.
    auto& e = b.open();
    state = {};
    state.topRow = 30;
    e.restoreViewState (state);
    const int viewH = e.list.getViewport()->getViewHeight();
    EXPECT_EQ (e.list.getRowContainingPosition (0, viewH - 1), 30);
    // Row 30 ends at 31 * kRowHeight, and the view stops scrolling as soon as that edge is
    // visible. With rows of 38 and a view 424 high, for example, the offset is 1178 - 424 = 754,
    // and 754 / 38 rounds down to 19, a top row that is partly cut off.
    EXPECT_EQ (e.captureViewState().topRow, (31 * LoadPresetDialog::kRowHeight - viewH) / LoadPresetDialog::kRowHeight);
}

TEST (PresetFlow, LoadedRowIsCentredAndMarkedEvenWhenAChipHidIt)
{
    Browser b;
    juce::File target, keys;
    for (int i = 0; i < 40; ++i)
    {
        // Five of the forty presets, P05 to P09, are tagged Keys. The PAD chip therefore leaves 35
        // rows and hides P06, the preset loaded in the second half.
        const bool isKeys = i >= 5 && i < 10;
        const auto f = b.add ({ "P" + juce::String (i).paddedLeft ('0', 2), { isKeys ? "Keys" : "Pad" } });
        if (i == 20)
            target = f;
        if (i == 6)
            keys = f;
    }
    auto& d = b.open();
    d.showCurrentPreset (target, "P20");
    const int row = d.findCurrentRow();
    ASSERT_GE (row, 0);
    EXPECT_EQ (d.entryForRow (row)->file, target);
    const int viewH = d.list.getViewport()->getViewHeight();
    const int maxY = 40 * 38 - viewH;
    // Centring puts half of the spare view height above the row, limited to the scroll range. For
    // row 20 in a view 424 high that is 760 - 193 = 567, well below the limit of 1520 - 424 =
    // 1096.
    EXPECT_EQ (d.list.getViewport()->getViewPositionY(), juce::jlimit (0, maxY, row * 38 - (viewH - 38) / 2));
    EXPECT_GT (d.list.getViewport()->getViewPositionY(), 0);

    // By file, not by name: a namesake elsewhere is not the loaded one; without a file the name counts.
    PresetStore::Entry namesake;
    namesake.name = "P20";
    namesake.file = b.store.getUserDirectory().getChildFile ("Other.json");
    EXPECT_FALSE (d.isCurrent (namesake));
    d.showCurrentPreset ({}, "P20");
    EXPECT_TRUE (d.isCurrent (namesake));
    // Without a name nothing counts as loaded, even though the file matches a listed row.
    d.showCurrentPreset (target, {});
    EXPECT_EQ (d.findCurrentRow(), -1);

    // Filtered out by the chip: the chip gives way, and the row is shown centred.
    auto& e = b.open();
    PresetBrowserViewState state;
    state.activeTag = "PAD";
    state.topRow = 30;
    e.restoreViewState (state);
    ASSERT_EQ (e.getNumRows(), 35);
    // The list must be scrolled away from the top beforehand, so that the position checked at the
    // end comes from showing the preset and not from a list that never moved.
    ASSERT_GT (e.list.getViewport()->getViewPositionY(), 0);
    e.showCurrentPreset (keys, "P06");
    EXPECT_EQ (e.getNumRows(), 40);
    EXPECT_EQ (e.captureViewState().activeTag, "");
    const int keysRow = e.findCurrentRow();
    ASSERT_GE (keysRow, 0);
    EXPECT_EQ (e.entryForRow (keysRow)->file, keys);
    // The view height from the first dialog still holds, as both have the same size and the same
    // two chips. Row 6 would give 228 - 193 = 35 in a view 424 high.
    EXPECT_EQ (e.list.getViewport()->getViewPositionY(), juce::jmax (0, keysRow * 38 - (viewH - 38) / 2));
}

// The preset file is rewritten for a single flag, so everything else in it has to survive: the
// keys, their order and their values. A file that is absent or holds no JSON object is refused
// with false.
TEST (PresetFlow, FavouriteRewriteKeepsEveryOtherKeyAndAppendsAMissingFlag)
{
    Browser b;
    const auto file = b.store.getUserDirectory().getChildFile ("Old.json");
    file.replaceWithText (
        "{\n  \"formatVersion\": 2,\n  \"name\": \"Old\",\n  \"tags\": [\"Pad\", \"x\"],\n"
        "  \"parameters\": {\"filterCutoff\": 1000.5, \"ampAttack\": 0.25},\n  \"prompt\": \"soft\"\n}");

    ASSERT_TRUE (PresetStore::rewriteFavorite (file, true));
    const auto text = file.loadFileAsString();
    const auto parsed = juce::JSON::parse (text);
    auto* object = parsed.getDynamicObject();
    ASSERT_NE (object, nullptr);
    const auto& props = object->getProperties();
    // The five original keys plus the appended flag. The loop below compares by position, so a
    // reordered key fails too.
    ASSERT_EQ (props.size(), 6);
    const char* keys[] = { "formatVersion", "name", "tags", "parameters", "prompt", "favorite" };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (props.getName (i).toString(), juce::String (keys[i]));
    }
    EXPECT_TRUE ((bool) props["favorite"]);
    EXPECT_EQ ((int) props["formatVersion"], 2);
    EXPECT_EQ (props["name"].toString(), "Old");
    EXPECT_EQ (props["prompt"].toString(), "soft");
    EXPECT_EQ (props["tags"].size(), 2);
    // 1000.5 and 0.25 have exact binary forms, so plain equality is sound after the trip through
    // text.
    EXPECT_EQ ((double) props["parameters"]["filterCutoff"], 1000.5);
    EXPECT_EQ ((double) props["parameters"]["ampAttack"], 0.25);

    // CR LF throughout.
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CR LF pairs taken out, any line feed left over would be a bare one. The source text
    // used bare line feeds, so this shows that the rewrite converts them all.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A present flag is replaced where it stands.
    ASSERT_TRUE (PresetStore::rewriteFavorite (file, false));
    const auto again = juce::JSON::parse (file.loadFileAsString());
    // Still at index 5, the place the first rewrite gave it: the flag was replaced and not removed
    // and added again under a second entry.
    EXPECT_EQ (again.getDynamicObject()->getProperties().getName (5).toString(), "favorite");
    EXPECT_FALSE ((bool) again["favorite"]);

    // Not a JSON object: the file stays as it was.
    const auto bad = b.store.getUserDirectory().getChildFile ("Bad.json");
    bad.replaceWithText ("[1, 2]");
    EXPECT_FALSE (PresetStore::rewriteFavorite (bad, true));
    EXPECT_EQ (bad.loadFileAsString(), "[1, 2]");
    EXPECT_FALSE (PresetStore::rewriteFavorite (b.store.getUserDirectory().getChildFile ("None.json"), true));
}
