#pragma once

#include "presets/PresetBrowserViewState.h"
#include "presets/PresetStore.h"
#include "ui/controls/CQ7LookAndFeel.h"
#include "ui/controls/PopupSafeMouse.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The preset browser: a search field, a "Favourites only" toggle, one chip per category and the
// list of every preset with its favourite star, kind badge, loaded mark and (user presets) a delete
// cross. A view over PresetStore::listAll; apart from deleting a user preset it leaves the disk to
// its owner, which it reaches through the four callbacks. The owner sizes it (720 x 580 logical) and
// destroys it; the browser only asks, and every ask that ends in its own destruction (load, close)
// runs from a posted call, never inside one of its own handlers. Message thread only.
class LoadPresetDialog : public juce::Component, public juce::ListBoxModel, public juce::TextEditor::Listener
{
public:
    using ViewState = PresetBrowserViewState;

    static constexpr int kRowHeight = 38;
    static constexpr int kStarZone = 25;   // a press at x <= this toggles the favourite
    static constexpr int kDeleteZone = 38; // a user row's cross: this far from the list's right edge
    static constexpr int kCrossWidth = 28; // the painted cross, centred in this band at the row's right
    static constexpr int kTopStrip = 32;   // title and drag handle

    explicit LoadPresetDialog (PresetStore& store);
    ~LoadPresetDialog() override;

    std::function<void (const juce::File&)> onLoad;
    std::function<void (const juce::File&, bool)> onFavouriteToggled;
    std::function<void (const juce::File&)> onDeleted;
    std::function<void()> onClose;

    // Recomputes the visible rows from the search text, the toggle and the chips. The highlight
    // stays on its preset, or goes when the filter hides it.
    void applyFilter();
    // Recreates the chips from the entries, all off (callers after construction lay out again). They
    // come in list order as it would be without favourites, so a star never reorders them.
    void rebuildTagChips();
    ViewState captureViewState() const;
    // Gives back a captured view: texts and toggles without notification, then the filter, the
    // highlight (by its preset, when that is still shown) and the scroll.
    void restoreViewState (const ViewState& state);
    // Marks the edited part's preset and scrolls its row to the middle. When the filter hides a
    // listed current preset, the filters that hide it are lifted first (the others stay), so the
    // browser always opens on the loaded sound.
    void showCurrentPreset (const juce::File& file, const juce::String& name);
    // Asks the owner to close, from a posted call.
    void requestCancelAsync();

    // A row's entry is the loaded preset: by file when one is known, else by exact name.
    bool isCurrent (const PresetStore::Entry& entry) const;
    // The first visible row that is current, -1 when none.
    int findCurrentRow() const;
    // "FACTORY" or "USER" when another listed preset has exactly this name, else empty.
    juce::String kindBadge (const PresetStore::Entry& entry) const;

    // Deletes a row's file when it is a user preset, then tells the owner and reloads (the row
    // menu's delete item).
    void deleteRowFile (const juce::File& file);

    const juce::Array<PresetStore::Entry>& getEntries() const noexcept { return entries; }
    const juce::Array<int>& getVisibleRows() const noexcept { return visibleRows; }
    const PresetStore::Entry* entryForRow (int row) const;
    // The visible row that shows this file, -1 when none.
    int rowOfFile (const juce::File& file) const;
    // The highlighted row's file, empty when none.
    juce::File highlightedFile() const;
    bool isRowMenuOpen() const noexcept { return rowMenuOpen; }
    // Where a row's delete cross is on the screen: the row menu opens there.
    juce::Rectangle<int> crossScreenArea (int row) const;

    // When set, a row menu goes here with its completion instead of onto the screen (tests).
    static std::function<void (const juce::PopupMenu&, std::function<void (int)>)>& rowMenuSinkForTests();

    // juce::Component
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    // juce::TextEditor::Listener
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;

    // juce::ListBoxModel
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int row) override;

private:
    PresetStore& store;
    CQ7LookAndFeel lookAndFeel;
    juce::Array<PresetStore::Entry> entries;
    juce::Array<int> visibleRows;

public:
    juce::TextEditor searchBox;
    juce::ListBox list;
    PopupSafeMouse<juce::TextButton> closeButton;
    PopupSafeMouse<juce::ToggleButton> favouritesOnlyToggle;
    juce::OwnedArray<PopupSafeMouse<juce::ToggleButton>> tagChips;
    juce::File currentPresetFile;
    juce::String currentPresetName;

private:
    int hoverRow = -1;
    bool draggingWindow = false;
    juce::Point<int> dragOffset;
    bool rowMenuOpen = false; // outside presses are the menu's own while it is open

    juce::String activeTag() const;
    void setActiveTag (const juce::String& caption);
    void highlight (const juce::File& file);
    // Re-reads the store and keeps the view: the active chip, the highlighted preset at its height
    // in the list (or else the scroll position).
    void reloadEntries();
    void liftFiltersHiding (const PresetStore::Entry& entry);
    void postLoad (const juce::File& file);
    void postFavourite (const juce::File& file, bool favourite);
    void openRowMenu (int row, const PresetStore::Entry& entry);
    void setHoverRow (int row);
    bool isInside (const juce::Component* c) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadPresetDialog)
};
