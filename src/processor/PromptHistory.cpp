/*
 * Keeps a linear undo list as a deque plus a cursor, which is -1 when nothing is current. Storing
 * an entry cuts off what lay after the cursor, and comparing by sound lets a repeated entry be
 * dropped.
 */
#include "processor/PromptHistory.h"

bool PromptHistory::Entry::sameSoundAs (const Entry& other) const
{
    if (values.size() != other.values.size() || partName != other.partName)
        return false;
    // Both maps are sorted by key and equally long here, so walking them in step cannot run b past
    // its end.
    for (auto a = values.begin(), b = other.values.begin(); a != values.end(); ++a, ++b)
        if (a->first != b->first || ! (a->second == b->second))
            return false;
    return true;
}

void PromptHistory::push (Entry entry)
{
    if (cursor >= 0 && cursor < size() && entries[(size_t) cursor].sameSoundAs (entry))
        return;

    if (cursor + 1 < size())
        entries.erase (entries.begin() + (cursor + 1), entries.end());
    entries.push_back (std::move (entry));
    while (size() > kMaxEntries)
        entries.pop_front();
    // Trimming the front shifts every index, so the cursor comes from the final size.
    cursor = size() - 1;
}

bool PromptHistory::replaceCurrentOrCollapse (Entry entry)
{
    if (cursor < 0 || cursor >= size())
        return false;

    // With the cursor at 3 and entry 2 sounding the same, entries 3 onward go and the cursor
    // becomes 2.
    if (cursor > 0 && entries[(size_t) (cursor - 1)].sameSoundAs (entry))
    {
        entries.erase (entries.begin() + cursor, entries.end());
        cursor = size() - 1;
        return true;
    }
    entries[(size_t) cursor] = std::move (entry);
    return false;
}

void PromptHistory::clear()
{
    entries.clear();
    cursor = -1;
}

void PromptHistory::renameCurrent (const juce::String& partName)
{
    if (cursor >= 0 && cursor < size())
        entries[(size_t) cursor].partName = partName;
}

void PromptHistory::keepOnlyCurrent()
{
    if (cursor < 0 || cursor >= size())
    {
        clear();
        return;
    }
    auto current = std::move (entries[(size_t) cursor]);
    entries.clear();
    entries.push_back (std::move (current));
    cursor = 0;
}
