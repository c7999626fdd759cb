// The preset browser's view holding still: a star keeps the chip, the chips' order and the highlighted
// preset at its place; the highlight follows its preset through filters, reloads and reopening; a
// filter that hides the loaded preset gives way on opening; the row menu's place is the row's cross.

#include "ui/editor/LoadPresetDialog.h"

#include "PresetFixture.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
using CQ7Test::click;
using CQ7Test::PresetSpec;
using CQ7Test::type;

struct View : CQ7Test::PresetFolders
{
    std::unique_ptr<LoadPresetDialog> dialog;

    LoadPresetDialog& open()
    {
        dialog = std::make_unique<LoadPresetDialog> (store);
        dialog->setSize (720, 580);
        dialog->onFavouriteToggled = [] (const juce::File& f, bool on) { PresetFlows::favouriteToggled (f, on); };
        return *dialog;
    }

    juce::File fileOf (const juce::String& name) const
    {
        for (auto& e : store.listAll())
            if (e.name == name)
                return e.file;
        return {};
    }

    int rowOf (const juce::String& name) const { return dialog->rowOfFile (fileOf (name)); }

    juce::StringArray chipCaptions() const
    {
        juce::StringArray captions;
        for (auto* c : dialog->tagChips)
            captions.add (c->getButtonText());
        return captions;
    }

    juce::ToggleButton* chip (const juce::String& caption) const
    {
        for (auto* c : dialog->tagChips)
            if (c->getButtonText() == caption)
                return c;
        return nullptr;
    }

    juce::StringArray shownTags() const
    {
        juce::StringArray firstTags;
        for (int row = 0; row < dialog->getNumRows(); ++row)
            firstTags.addIfNotAlreadyThere (dialog->entryForRow (row)->tags[0]);
        return firstTags;
    }

    // A press and release on a row through the list's own row component, as the mouse gives it.
    void clickRow (int row, int x)
    {
        auto* content = dialog->list.getViewport()->getViewedComponent();
        for (auto* c : content->getChildren())
            if (c->isVisible() && c->getY() == row * LoadPresetDialog::kRowHeight)
            {
                const auto e = CQ7Test::mouseEvent (*c, { (float) x, 19.0f }, CQ7Test::leftButton);
                c->mouseDown (e);
                c->mouseUp (e);
                return;
            }
        FAIL() << "no component for row " << row;
    }

    int viewY() const { return dialog->list.getViewport()->getViewPositionY(); }
};

// Four categories, two presets each, none a favourite: chips KEYS, LEAD, BASS, PAD.
void addFourCategories (View& v)
{
    for (auto* category : { "Keys", "Lead", "Bass", "Pad" })
        for (int i = 1; i <= 2; ++i)
            v.add ({ juce::String (category) + " " + juce::String (i), { category } });
}
} // namespace

TEST (PresetBrowserView, AStarKeepsTheActiveChipTheChipOrderAndTheHighlightedPreset)
{
    View v;
    addFourCategories (v);
    auto& d = v.open();
    const auto order = v.chipCaptions();
    ASSERT_EQ (order, juce::StringArray ({ "KEYS", "LEAD", "BASS", "PAD" }));

    click (*v.chip ("PAD"));
    ASSERT_EQ (v.shownTags(), juce::StringArray ({ "Pad" }));
    const int row = 1;
    const auto starred = d.entryForRow (row)->file;

    // The press on the star highlights the row, as any press does; the rewrite and reload follow.
    v.clickRow (row, 10);
    EXPECT_EQ (d.highlightedFile(), starred);
    CQ7Test::pumpMessages();
    ASSERT_TRUE (PresetStore::read (starred).favorite);

    EXPECT_TRUE (v.chip ("PAD")->getToggleState()) << "the category filter stays";
    EXPECT_EQ (v.shownTags(), juce::StringArray ({ "Pad" }));
    EXPECT_EQ (v.chipCaptions(), order) << "a favourite in PAD does not move its chip to the front";
    EXPECT_EQ (d.highlightedFile(), starred) << "the highlight stays on the starred preset";
    EXPECT_EQ (d.rowOfFile (starred), 0) << "favourites list first";
    EXPECT_EQ (d.list.getNumSelectedRows(), 1);

    // Its star again: the mark goes, the chip, the order and the highlight stay.
    v.clickRow (d.rowOfFile (starred), 10);
    CQ7Test::pumpMessages();
    EXPECT_FALSE (PresetStore::read (starred).favorite);
    EXPECT_TRUE (v.chip ("PAD")->getToggleState());
    EXPECT_EQ (v.chipCaptions(), order);
    EXPECT_EQ (d.highlightedFile(), starred);

    // A fresh browser over favourites in every category still orders the chips by category.
    for (auto* name : { "Pad 1", "Bass 2", "Lead 1" })
        PresetStore::rewriteFavorite (v.fileOf (name), true);
    v.open();
    EXPECT_EQ (v.chipCaptions(), order);
}

TEST (PresetBrowserView, AStarKeepsTheStarredRowAtItsHeightInTheList)
{
    View v;
    for (int i = 0; i < 30; ++i)
        v.add ({ "Fav " + juce::String (i).paddedLeft ('0', 2), { "Keys" }, {}, true });
    for (int i = 0; i < 30; ++i)
        v.add ({ "Pad " + juce::String (i).paddedLeft ('0', 2), { "Pad" } });
    auto& d = v.open();

    // Scrolled to the pads; the star of one in the middle of the view.
    d.list.getViewport()->setViewPosition (0, 36 * LoadPresetDialog::kRowHeight);
    const int viewBefore = v.viewY();
    const int row = 40;
    const auto starred = d.entryForRow (row)->file;
    const int heightInView = row * LoadPresetDialog::kRowHeight - viewBefore;
    ASSERT_GT (heightInView, 0);
    ASSERT_LT (heightInView, d.list.getViewport()->getViewHeight());

    v.clickRow (row, 10);
    CQ7Test::pumpMessages();
    ASSERT_TRUE (PresetStore::read (starred).favorite);

    // The starred pad now follows the thirty favourite keys, and the view moved with it: it is still
    // under the pointer, lit and highlighted.
    const int newRow = d.rowOfFile (starred);
    EXPECT_EQ (newRow, 30);
    EXPECT_EQ (newRow * LoadPresetDialog::kRowHeight - v.viewY(), heightInView);
    EXPECT_EQ (d.highlightedFile(), starred);

    // With "Favourites only" on, taking a star off hides the row: nothing is highlighted and the view
    // stays where it was (as far as the shorter list allows).
    click (d.favouritesOnlyToggle);
    ASSERT_EQ (d.getNumRows(), 31);
    d.list.getViewport()->setViewPosition (0, 5 * LoadPresetDialog::kRowHeight);
    const int favView = v.viewY();
    const auto fav = d.entryForRow (8)->file;
    v.clickRow (8, 10);
    CQ7Test::pumpMessages();
    EXPECT_FALSE (PresetStore::read (fav).favorite);
    EXPECT_EQ (d.getNumRows(), 30);
    EXPECT_EQ (d.rowOfFile (fav), -1);
    EXPECT_EQ (d.list.getNumSelectedRows(), 0) << "no other preset takes the highlight";
    EXPECT_EQ (v.viewY(), favView);
}

TEST (PresetBrowserView, TheHighlightFollowsItsPresetThroughSearchChipsAndReloads)
{
    View v;
    addFourCategories (v);
    auto& d = v.open();
    const auto bass2 = v.fileOf ("Bass 2");
    d.list.selectRow (v.rowOf ("Bass 2"));
    ASSERT_EQ (d.highlightedFile(), bass2);

    struct Step
    {
        const char* label;
        std::function<void()> act;
        bool shown;
    };
    const Step steps[] = {
        { "search that keeps it at another row", [&] { type (d.searchBox, "2"); }, true },
        { "search cleared", [&] { type (d.searchBox, ""); }, true },
        { "its chip", [&] { click (*v.chip ("BASS")); }, true },
        { "its chip off", [&] { click (*v.chip ("BASS")); }, true },
        { "a reload with a preset saved above it",
          [&]
          {
              v.add ({ "Keys 0", { "Keys" } });
              d.deleteRowFile (v.store.getUserDirectory().getChildFile ("None.json")); // reloads
          },
          true },
        { "another chip", [&] { click (*v.chip ("LEAD")); }, false },
    };
    for (const auto& s : steps)
    {
        s.act();
        if (s.shown)
        {
            EXPECT_EQ (d.highlightedFile(), bass2) << s.label;
            EXPECT_EQ (d.list.getSelectedRow(), v.rowOf ("Bass 2")) << s.label;
        }
        else
        {
            EXPECT_EQ (d.list.getNumSelectedRows(), 0) << s.label << ": no other preset takes the highlight";
        }
    }
}

TEST (PresetBrowserView, ReopeningHighlightsTheSamePresetNotTheSameRowNumber)
{
    View v;
    addFourCategories (v);
    auto& d = v.open();
    d.list.selectRow (v.rowOf ("Lead 2"));
    const auto state = d.captureViewState();
    EXPECT_EQ (state.selectedFile, v.fileOf ("Lead 2"));
    const int oldRow = state.selectedRow;

    // A save that lists above it (a new Keys preset) moves it one row down.
    v.add ({ "Keys 9", { "Keys" } });
    auto& again = v.open();
    again.restoreViewState (state);
    EXPECT_EQ (again.highlightedFile(), v.fileOf ("Lead 2"));
    EXPECT_EQ (again.list.getSelectedRow(), oldRow + 1);

    // Its file gone: nothing is highlighted, not the preset that took its row.
    v.fileOf ("Lead 2").deleteFile();
    v.open().restoreViewState (state);
    EXPECT_EQ (v.dialog->list.getNumSelectedRows(), 0);

    // A view with no file counts rows, as before.
    auto byRow = state;
    byRow.selectedFile = juce::File();
    v.open().restoreViewState (byRow);
    EXPECT_EQ (v.dialog->list.getSelectedRow(), oldRow);
}

TEST (PresetBrowserView, AFilterHidingTheLoadedPresetGivesWayJustEnoughOnOpening)
{
    struct Case
    {
        const char* label;
        const char* search;
        const char* chip;
        bool favouritesOnly;
        const char* loaded;
        const char* searchAfter;
        const char* chipAfter;
        bool favouritesOnlyAfter;
    };
    // "Night Lead" is a Lead with the prompt "bright saw", not a favourite; "Warm Pad" is a favourite.
    const Case cases[] = {
        { "search", "pad", "", false, "Night Lead", "", "", false },
        { "chip", "", "PAD", false, "Night Lead", "", "", false },
        { "favourites only", "", "", true, "Night Lead", "", "", false },
        { "only the failing filter goes", "bright", "LEAD", true, "Night Lead", "bright", "LEAD", false },
        { "the search goes, the toggle stays", "glass", "", true, "Warm Pad", "", "", true },
        { "all three", "glass", "PAD", true, "Night Lead", "", "", false },
        { "shown already: nothing changes", "pad", "PAD", true, "Warm Pad", "pad", "PAD", true },
    };
    for (const auto& c : cases)
    {
        View v;
        for (int i = 0; i < 20; ++i)
            v.add ({ "Glass " + juce::String (i).paddedLeft ('0', 2), { "Pad" }, "glassy", true });
        v.add ({ "Warm Pad", { "Pad" }, {}, true });
        for (int i = 0; i < 20; ++i)
            v.add ({ "Bass " + juce::String (i).paddedLeft ('0', 2), { "Bass" } });
        const auto loaded = v.add ({ "Night Lead", { "Lead" }, "bright saw" });
        auto& d = v.open();

        PresetBrowserViewState state;
        state.searchText = c.search;
        state.activeTag = c.chip;
        state.favouritesOnly = c.favouritesOnly;
        d.restoreViewState (state);
        const auto file = juce::String (c.loaded) == "Night Lead" ? loaded : v.fileOf (c.loaded);
        d.showCurrentPreset (file, c.loaded);

        EXPECT_EQ (d.searchBox.getText(), juce::String (c.searchAfter)) << c.label;
        EXPECT_EQ (d.captureViewState().activeTag, juce::String (c.chipAfter)) << c.label;
        EXPECT_EQ (d.favouritesOnlyToggle.getToggleState(), c.favouritesOnlyAfter) << c.label;

        // The row is shown, marked and centred as far as the list scrolls.
        const int row = d.findCurrentRow();
        ASSERT_GE (row, 0) << c.label;
        EXPECT_EQ (d.entryForRow (row)->file, file) << c.label;
        auto& viewport = *d.list.getViewport();
        const int maxY = juce::jmax (0, d.getNumRows() * 38 - viewport.getViewHeight());
        EXPECT_EQ (viewport.getViewPositionY(), juce::jlimit (0, maxY, row * 38 - (viewport.getViewHeight() - 38) / 2))
            << c.label;
    }

    // A loaded preset that is not listed leaves the filter and the scroll alone.
    View v;
    for (int i = 0; i < 40; ++i)
        v.add ({ "P" + juce::String (i).paddedLeft ('0', 2), { "Pad" } });
    auto& d = v.open();
    PresetBrowserViewState state;
    state.searchText = "P1";
    state.topRow = 8;
    d.restoreViewState (state);
    const int scrolled = v.viewY();
    d.showCurrentPreset (v.store.getUserDirectory().getChildFile ("Gone.json"), "Gone");
    EXPECT_EQ (d.searchBox.getText(), "P1");
    EXPECT_EQ (v.viewY(), scrolled);
    d.showCurrentPreset ({}, "Nobody");
    EXPECT_EQ (d.searchBox.getText(), "P1");
}

TEST (PresetBrowserView, TheRowMenuIsPlacedAtTheRowsCrossWhereverTheListScrollsAndScales)
{
    View v;
    for (int i = 0; i < 30; ++i)
        v.add ({ "P" + juce::String (i).paddedLeft ('0', 2), { "Pad" } });

    for (const float scale : { 1.0f, 1.5f })
    {
        juce::Component window;
        window.setBounds (200, 100, 1200, 1000);
        auto& d = v.open();
        window.addAndMakeVisible (d);
        d.setTransform (juce::AffineTransform::scale (scale));
        d.list.getViewport()->setViewPosition (0, 7 * LoadPresetDialog::kRowHeight + 5);

        // Row 12 is drawn 5 rows less 5 px below the list's top; its cross fills the row's right
        // 28 px (the rows end where the scroll bar begins).
        const auto area = d.crossScreenArea (12);
        const int rowRight = d.list.getX() + d.list.getViewport()->getViewWidth();
        ASSERT_LT (rowRight, d.list.getRight()) << "a scroll bar shows";
        EXPECT_NEAR (area.getX(), 200 + (rowRight - 28) * scale, 1.0) << scale;
        EXPECT_NEAR (area.getY(), 100 + (d.list.getY() + 5 * 38 - 5) * scale, 1.0) << scale;
        EXPECT_NEAR (area.getWidth(), 28 * scale, 1.0) << scale;
        EXPECT_NEAR (area.getHeight(), 38 * scale, 1.0) << scale;
        window.removeChildComponent (&d);
    }
}
