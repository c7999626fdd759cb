#pragma once

#include <juce_core/juce_core.h>

#include <deque>
#include <map>

// One part's linear history of captured sounds, walked by undo and redo.
class PromptHistory
{
public:
    static constexpr int kMaxEntries = 100;

    struct Entry
    {
        std::map<juce::String, float> values; // parameter ID -> plain value
        juce::String label;                   // "pre-edit", "edit" or the applying sound's label
        juce::String partName;

        // Values (a NaN never equals) and part name; the label does not count.
        bool sameSoundAs (const Entry& other) const;
    };

    // Stores an entry after the cursor (dropping the redo tail), unless the current entry holds
    // the same sound; keeps the newest 100.
    void push (Entry entry);

    // Replaces the current entry, or, when the entry before it holds the same sound, drops the
    // run back to that one. True when it collapsed.
    bool replaceCurrentOrCollapse (Entry entry);

    void clear();

    // The part name of the entry at the cursor, when there is one.
    void renameCurrent (const juce::String& partName);

    // Only the entry at the cursor stays (cursor 0); without one the history empties.
    void keepOnlyCurrent();

    int getCursor() const noexcept { return cursor; }
    int size() const noexcept { return (int) entries.size(); }
    const Entry& at (int index) const { return entries[(size_t) index]; }
    void setCursor (int index) noexcept { cursor = index; }

    bool canUndo() const noexcept { return cursor > 0; }
    bool canRedo() const noexcept { return cursor >= 0 && cursor < size() - 1; }

private:
    std::deque<Entry> entries;
    int cursor = -1;
};
