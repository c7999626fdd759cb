// The preset browser: construction, filter, chips, view state, mouse and keys. Layout and painting
// are in LoadPresetDialog_Paint.cpp.

#include "ui/editor/LoadPresetDialog.h"

#include "ui/controls/CQ7Fonts.h"
#include "ui/controls/CQ7Popups.h"

#include <algorithm>

namespace
{
// The search: the lower-cased name, prompt or comma-joined tags contain the trimmed, lower-cased query.
bool matchesQuery (const PresetStore::Entry& e, const juce::String& query)
{
    // The query must already have gone through queryOf, since one with capitals would match
    // nothing here. An empty query matches every entry. Because the tags are joined, "bass,dark"
    // finds a preset whose neighbouring tags are Bass and Dark.
    return query.isEmpty() || e.name.toLowerCase().contains (query) || e.prompt.toLowerCase().contains (query) ||
           e.tags.joinIntoString (",").toLowerCase().contains (query);
}

juce::String queryOf (const juce::TextEditor& searchBox)
{
    // Trimming makes a query of spaces the same as no search.
    return searchBox.getText().trim().toLowerCase();
}
} // namespace

LoadPresetDialog::LoadPresetDialog (PresetStore& storeToUse) : store (storeToUse)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (false);

    // The chips and the visible rows are both derived from this array, so it is filled before
    // either is built.
    entries = store.listAll();

    searchBox.setTextToShowWhenEmpty ("Search name / prompt / tag...", juce::Colour (0xffaeb6c1));
    searchBox.setFont (CQ7Fonts::body (14.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff13161a));
    searchBox.addListener (this);
    // Its menu would be a window of its own, where a press counts as outside and closes the browser
    // before the chosen item runs. The keys still cut, copy and paste.
    searchBox.setPopupMenuEnabled (false);
    addAndMakeVisible (searchBox);

    list.setModel (this);
    list.setRowHeight (kRowHeight);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (list);
    // With true the listener also covers the list's nested children, so row events reach the mouse
    // handlers here with the row as eventComponent. That is why those handlers check where an
    // event came from.
    list.addMouseListener (this, true);

    closeButton.setButtonText ("Close");
    closeButton.onClick = [this] { requestCancelAsync(); };
    addAndMakeVisible (closeButton);

    CQ7LookAndFeel::makeLedToggle (favouritesOnlyToggle, "Favourites only");
    favouritesOnlyToggle.setClickingTogglesState (true);
    favouritesOnlyToggle.onClick = [this] { applyFilter(); };
    addAndMakeVisible (favouritesOnlyToggle);

    rebuildTagChips();
    applyFilter();

    // One loop turn later, so the press that opened the browser is not an outside press.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LoadPresetDialog> (this)]
        {
            // From here on, presses on other components of this application reach mouseDown too.
            // Events on the browser itself then arrive twice, once directly and once through the
            // desktop, so the mouse handlers must stand being repeated.
            if (safe != nullptr)
                juce::Desktop::getInstance().addGlobalMouseListener (safe.getComponent());
        });
}

LoadPresetDialog::~LoadPresetDialog()
{
    // The look and feel is a member and is gone before the Component base is destroyed, so it has
    // to be detached first.
    setLookAndFeel (nullptr);
    // Does nothing when the browser goes before the posted registration has run.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

std::function<void (const juce::PopupMenu&, std::function<void (int)>)>& LoadPresetDialog::rowMenuSinkForTests()
{
    // One sink shared by all browsers, empty until assigned through the returned reference; it
    // stays in force until it is assigned again.
    static std::function<void (const juce::PopupMenu&, std::function<void (int)>)> sink;
    return sink;
}

//==============================================================================
void LoadPresetDialog::rebuildTagChips()
{
    // Deletes the chip components, so this must not run from inside a chip's own click.
    tagChips.clear();

    // A star lifts its preset to the top of the list; taking the order without favourites keeps the
    // chips where they are.
    auto byCategory = entries;
    // Only the copy loses its stars; entries keeps them for the filter and the rows.
    for (auto& e : byCategory)
        e.favorite = false;
    std::sort (byCategory.begin(), byCategory.end(), PresetStore::listsBefore);

    juce::StringArray categories;
    // A preset's first tag is its category, and case is ignored: first tags Bass, bass and Lead
    // give two chips, the first spelled as it was first met.
    for (auto& e : byCategory)
        if (! e.tags.isEmpty() && ! categories.contains (e.tags[0], true))
            categories.add (e.tags[0]);

    for (auto& category : categories)
    {
        auto* chip = tagChips.add (new PopupSafeMouse<juce::ToggleButton>());
        CQ7LookAndFeel::makeLedToggle (*chip, category);
        chip->setClickingTogglesState (true);
        chip->onClick = [this, chip]
        {
            // At most one chip is lit, and clicking the lit one leaves none. The others go off
            // without notification, so the filter runs once per click.
            if (chip->getToggleState())
                for (auto* other : tagChips)
                    if (other != chip)
                        other->setToggleState (false, juce::dontSendNotification);
            applyFilter();
        };
        addAndMakeVisible (chip);
    }
}

void LoadPresetDialog::applyFilter()
{
    // Remembered as a file before the rows change, because the list's selection is a row number
    // that may mean another preset afterwards.
    const auto highlighted = highlightedFile();
    const auto query = queryOf (searchBox);
    const bool favouritesOnly = favouritesOnlyToggle.getToggleState();
    juce::StringArray active;
    for (auto* chip : tagChips)
        if (chip->getToggleState())
            active.add (chip->getButtonText());

    // Maps each row to an index in entries: if only entries 1 and 4 pass, the array holds {1, 4}
    // and row 1 shows entry 4.
    visibleRows.clearQuick();
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries.getReference (i);
        if (favouritesOnly && ! e.favorite)
            continue;

        bool passes = true;
        // The tag may stand anywhere among the preset's tags, not only first. With no chip lit
        // every entry passes.
        for (auto& caption : active)
            passes = passes && e.tags.contains (caption, true);
        if (! passes)
            continue;

        if (! matchesQuery (e, query))
            continue;

        visibleRows.add (i);
    }

    // The list must learn the new row count before a row is selected, since it ignores rows beyond
    // the count it knows.
    list.updateContent();
    highlight (highlighted);
    // A row can show another preset while its number and the row count stay the same, so the list
    // is repainted outright.
    list.repaint();
}

void LoadPresetDialog::reloadEntries()
{
    // Tag, highlight and scroll position are all read before the entries are replaced, as each
    // depends on the old rows or chips.
    const auto tag = activeTag();
    const auto highlighted = highlightedFile();
    auto& viewport = *list.getViewport();
    const int viewY = viewport.getViewPositionY();
    // The highlighted row's height in the view, when it is on screen: the reload puts it there again.
    int heightInView = -1;
    if (const int row = rowOfFile (highlighted); row >= 0)
        if (const int y = row * kRowHeight - viewY; y > -kRowHeight && y < viewport.getViewHeight())
            heightInView = y;

    entries = store.listAll();
    visibleRows.clearQuick(); // the old rows index the old entries
    rebuildTagChips();
    // The rebuilt chips are all off. If the category has disappeared, none is lit again and the
    // list is no longer narrowed by tag.
    setActiveTag (tag);
    // New chips have no bounds until they are laid out.
    resized();
    applyFilter();
    // applyFilter could not keep the highlight this time: with the old rows cleared it found no
    // highlighted file and deselected everything.
    highlight (highlighted);

    const int row = rowOfFile (highlighted);
    // With 38 px rows, row 10 lies at 380; in a view scrolled to 300 it appears at height 80. If
    // the reload moves it to row 4, at 152, the view scrolls to 72 and the row is at 80 again. The
    // viewport limits positions beyond its content.
    viewport.setViewPosition (0, row >= 0 && heightInView >= 0 ? row * kRowHeight - heightInView : viewY);
}

const PresetStore::Entry* LoadPresetDialog::entryForRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, visibleRows.size()))
        return nullptr;
    // The pointer leads into entries and lasts only until the next reload, so work that is posted
    // for later takes a copy of the file instead.
    return &entries.getReference (visibleRows[row]);
}

int LoadPresetDialog::rowOfFile (const juce::File& file) const
{
    // An empty file stands for no highlight and must not match a row.
    if (file == juce::File())
        return -1;
    for (int row = 0; row < visibleRows.size(); ++row)
        if (entries.getReference (visibleRows[row]).file == file)
            return row;
    return -1;
}

juce::File LoadPresetDialog::highlightedFile() const
{
    // With nothing selected the row is -1, which entryForRow turns into a null entry.
    const auto* entry = entryForRow (list.getSelectedRow (0));
    return entry != nullptr ? entry->file : juce::File();
}

void LoadPresetDialog::highlight (const juce::File& file)
{
    const int row = rowOfFile (file);
    // The second argument stops the list from scrolling to the row; callers that want another
    // scroll position set it themselves.
    if (row >= 0)
        list.selectRow (row, true, true);
    else
        list.deselectAllRows();
}

juce::String LoadPresetDialog::activeTag() const
{
    for (auto* chip : tagChips)
        if (chip->getToggleState())
            return chip->getButtonText();
    return {};
}

void LoadPresetDialog::setActiveTag (const juce::String& caption)
{
    // An empty or unknown caption switches every chip off. Nothing is notified, so the caller has
    // to run applyFilter afterwards.
    for (auto* chip : tagChips)
        chip->setToggleState (caption.isNotEmpty() && chip->getButtonText().equalsIgnoreCase (caption),
                              juce::dontSendNotification);
}

//==============================================================================
LoadPresetDialog::ViewState LoadPresetDialog::captureViewState() const
{
    ViewState state;
    state.searchText = searchBox.getText();
    state.favouritesOnly = favouritesOnlyToggle.getToggleState();
    state.activeTag = activeTag();
    state.topRow = list.getRowContainingPosition (0, 0);
    state.selectedRow = list.getSelectedRow (0);
    // The file is kept beside the row number because the row may hold another preset by the time
    // the view is restored.
    state.selectedFile = highlightedFile();
    return state;
}

void LoadPresetDialog::restoreViewState (const ViewState& state)
{
    // All three filters are set silently first, so the rows are computed once from the complete
    // state.
    searchBox.setText (state.searchText, false);
    favouritesOnlyToggle.setToggleState (state.favouritesOnly, juce::dontSendNotification);
    setActiveTag (state.activeTag);
    applyFilter();

    const int rows = visibleRows.size();
    // The row number counts only when no file was captured. A file that is no longer shown leaves
    // nothing highlighted, not some other preset that took its row.
    if (state.selectedFile != juce::File())
        highlight (state.selectedFile);
    else if (juce::isPositiveAndBelow (state.selectedRow, rows))
        list.selectRow (state.selectedRow, true, true);
    // A captured top row of 20 with 8 rows left becomes row 7.
    if (state.topRow > 0 && rows > 0)
        list.scrollToEnsureRowIsOnscreen (juce::jmin (state.topRow, rows - 1));
}

bool LoadPresetDialog::isCurrent (const PresetStore::Entry& entry) const
{
    if (currentPresetName.isEmpty())
        return false;
    // A known file settles it alone, so a namesake in another file is not marked. Without one,
    // every preset with exactly this name counts as current.
    if (currentPresetFile != juce::File())
        return entry.file == currentPresetFile;
    return entry.name == currentPresetName;
}

int LoadPresetDialog::findCurrentRow() const
{
    for (int row = 0; row < visibleRows.size(); ++row)
        if (isCurrent (entries.getReference (visibleRows[row])))
            return row;
    return -1;
}

juce::String LoadPresetDialog::kindBadge (const PresetStore::Entry& entry) const
{
    // The entry counts itself, so two means one real namesake. All entries are counted, not just
    // the visible ones, which keeps a badge from changing with the filter.
    int namesakes = 0;
    for (auto& other : entries)
        if (other.name == entry.name)
            ++namesakes;
    if (namesakes < 2)
        return {};
    return entry.isFactory ? "FACTORY" : "USER";
}

void LoadPresetDialog::showCurrentPreset (const juce::File& file, const juce::String& name)
{
    currentPresetFile = file;
    currentPresetName = name;
    // Done before the early return so that an emptied name also removes the old mark.
    list.repaint();

    if (currentPresetName.isEmpty())
        return;
    int row = findCurrentRow();
    if (row < 0)
    {
        // No visible row matches, so the full list tells a filtered-out preset from one that is
        // not listed at all; in the second case the filters and the scroll stay as they are.
        for (auto& e : entries)
            if (isCurrent (e))
            {
                // The reference stays valid, because lifting filters recomputes visibleRows and
                // leaves entries alone.
                liftFiltersHiding (e);
                row = findCurrentRow();
                break;
            }
    }
    if (row < 0)
        return;
    // In a view 418 high, row 20 lies at 760 and the scroll becomes 760 - 190 = 570, which centres
    // it. Row 2 would give -114 and stays at 0.
    if (auto* viewport = list.getViewport())
        viewport->setViewPosition (0, juce::jmax (0, row * kRowHeight - (viewport->getViewHeight() - kRowHeight) / 2));
}

void LoadPresetDialog::liftFiltersHiding (const PresetStore::Entry& entry)
{
    // Each filter is dropped only if it rejects this entry by itself. The three tests must stay
    // the same as those in applyFilter, or the entry could remain hidden.
    if (favouritesOnlyToggle.getToggleState() && ! entry.favorite)
        favouritesOnlyToggle.setToggleState (false, juce::dontSendNotification);
    if (const auto tag = activeTag(); tag.isNotEmpty() && ! entry.tags.contains (tag, true))
        setActiveTag ({});
    if (! matchesQuery (entry, queryOf (searchBox)))
        searchBox.setText ({}, false);
    applyFilter();
}

//==============================================================================
void LoadPresetDialog::requestCancelAsync()
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LoadPresetDialog> (this)]
        {
            // Escape and an outside press can both post a request; if the first destroys the
            // browser, the second finds a null pointer and does nothing.
            if (safe != nullptr && safe->onClose)
            {
                // The call destroys the browser and with it onClose.
                auto close = safe->onClose;
                close();
            }
        });
}

void LoadPresetDialog::postLoad (const juce::File& file)
{
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LoadPresetDialog> (this), file]
        {
            if (safe != nullptr && safe->onLoad)
            {
                // Copied for the same reason as onClose: the handler may destroy the browser and
                // its callbacks while it runs.
                auto load = safe->onLoad;
                load (file);
            }
        });
}

void LoadPresetDialog::postFavourite (const juce::File& file, bool favourite)
{
    // The reload replaces the rows and chips the click is still being delivered through.
    juce::MessageManager::callAsync (
        [safe = juce::Component::SafePointer<LoadPresetDialog> (this), file, favourite]
        {
            if (safe == nullptr)
                return;
            if (safe->onFavouriteToggled)
            {
                auto toggled = safe->onFavouriteToggled;
                toggled (file, favourite);
            }
            // Tested again because the callback may have destroyed the browser.
            if (safe != nullptr)
                safe->reloadEntries();
        });
}

void LoadPresetDialog::deleteRowFile (const juce::File& file)
{
    store.deleteUserPreset (file);
    // Taken before the callback, which may destroy the browser; the reload may only follow if it
    // did not.
    juce::Component::SafePointer<LoadPresetDialog> safe (this);
    if (onDeleted)
    {
        auto deleted = onDeleted;
        deleted (file);
    }
    if (safe != nullptr)
        reloadEntries();
}

juce::Rectangle<int> LoadPresetDialog::crossScreenArea (int row) const
{
    const auto area = list.getRowPosition (row, true);
    // For a row whose right edge is at 700 the band runs from 672 to 700, moved to screen
    // coordinates for the menu.
    return list.localAreaToGlobal (area.withLeft (area.getRight() - kCrossWidth));
}

void LoadPresetDialog::openRowMenu (int row, const PresetStore::Entry& entry)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Delete \"" + entry.name + "\"");
    menu.addItem (2, "Cancel");

    // The file is copied into the completion because the entry may be replaced while the menu is
    // open.
    auto finished = [safe = juce::Component::SafePointer<LoadPresetDialog> (this), file = entry.file] (int result)
    {
        if (safe == nullptr)
            return;
        // Cleared for every result, including a dismissed menu, so that outside presses close the
        // browser again. Only result 1 deletes.
        safe->rowMenuOpen = false;
        if (result == 1)
            safe->deleteRowFile (file);
    };

    // Set before the menu is handed over: a sink may run the completion at once, and setting the
    // flag afterwards would leave it stuck on.
    rowMenuOpen = true;
    if (auto& sink = rowMenuSinkForTests())
        sink (menu, finished);
    else
        CQ7Popups::showMenu (
            menu, juce::PopupMenu::Options().withTargetComponent (&list).withTargetScreenArea (crossScreenArea (row)),
            finished);
}

//==============================================================================
int LoadPresetDialog::getNumRows()
{
    return visibleRows.size();
}

void LoadPresetDialog::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    const auto* entry = entryForRow (row);
    if (entry == nullptr)
        return;
    // In a list 700 wide the zone begins at 662, wider than the painted cross. A factory preset
    // has no such zone, and the return keeps one click from also counting as a star press.
    if (! entry->isFactory && e.x >= list.getWidth() - kDeleteZone)
    {
        openRowMenu (row, *entry);
        return;
    }
    if (e.x <= kStarZone && onFavouriteToggled)
        postFavourite (entry->file, ! entry->favorite);
}

void LoadPresetDialog::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    returnKeyPressed (row);
}

void LoadPresetDialog::returnKeyPressed (int row)
{
    if (const auto* entry = entryForRow (row))
        if (onLoad)
            postLoad (entry->file);
}

void LoadPresetDialog::textEditorTextChanged (juce::TextEditor&)
{
    applyFilter();
}

void LoadPresetDialog::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    // A focused text editor consumes Escape itself, so keyPressed does not see it there.
    requestCancelAsync();
}

bool LoadPresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        requestCancelAsync();
        return true;
    }
    // Unused keys are reported as not handled and travel on to the parent.
    return false;
}

//==============================================================================
bool LoadPresetDialog::isInside (const juce::Component* c) const
{
    // isParentOf covers nested children at any depth, such as the rows inside the list's viewport.
    return c == this || isParentOf (c);
}

void LoadPresetDialog::setHoverRow (int row)
{
    if (row == hoverRow)
        return;
    hoverRow = row;
    list.repaint();
}

void LoadPresetDialog::mouseMove (const juce::MouseEvent& e)
{
    if (e.eventComponent == &list || list.isParentOf (e.eventComponent))
    {
        // The event's position is relative to the row or viewport it hit, so it is converted
        // before asking the list for a row.
        const auto pos = e.getEventRelativeTo (&list).getPosition();
        setHoverRow (list.getLocalBounds().contains (pos) ? list.getRowContainingPosition (pos.x, pos.y) : -1);
    }
    if (e.eventComponent == this)
        setMouseCursor (e.y >= 0 && e.y < kTopStrip && e.x >= 0 && e.x < getWidth()
                            ? juce::MouseCursor::DraggingHandCursor
                            : juce::MouseCursor::NormalCursor);
}

void LoadPresetDialog::mouseExit (const juce::MouseEvent& e)
{
    // Moving from one row to the next clears the hover here, and the move that follows sets it
    // again.
    if ((e.eventComponent == &list || list.isParentOf (e.eventComponent)) && hoverRow != -1)
        setHoverRow (-1);
}

void LoadPresetDialog::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
    {
        if (e.y >= 0 && e.y < kTopStrip && e.x >= 0 && e.x < getWidth())
        {
            draggingWindow = true;
            // Screen coordinates are used because the window moves under the pointer during the
            // drag. A press at (500, 310) on a window at (400, 300) gives (100, 10); dragging to
            // (520, 310) then puts the window at (420, 300).
            dragOffset = e.getScreenPosition() - getTopLevelComponent()->getScreenPosition();
        }
        return;
    }
    // The row menu is a window of its own: a press on it is not a press outside the browser.
    if (! isInside (e.eventComponent) && ! rowMenuOpen)
        requestCancelAsync();
}

void LoadPresetDialog::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && draggingWindow)
        getTopLevelComponent()->setTopLeftPosition (e.getScreenPosition() - dragOffset);
}

void LoadPresetDialog::mouseUp (const juce::MouseEvent&)
{
    draggingWindow = false;
}
