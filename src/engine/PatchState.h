#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>

// One part's sound: the plain value of every patch parameter, by position. Position n belongs to
// the n-th patch row of the parameter table, in every store of the instance. The value storage
// never moves, so the parameter cache can point into it.
class PatchState
{
public:
    using Index = std::map<juce::String, int>;

    // The patch IDs in row order, all values 0.
    PatchState();

    // The positions of another store (shared, never copied), all values 0.
    explicit PatchState (std::shared_ptr<const Index> positions);

    std::shared_ptr<const Index> sharedIndex() const noexcept { return index; }

    int count() const noexcept { return valueCount; }

    // Position of a patch ID, -1 when it is not a patch parameter.
    int indexOf (const juce::String& id) const;

    const Index& getIndex() const noexcept { return *index; }

    std::atomic<float>& operator[] (int position) noexcept { return values[(size_t) position]; }
    const std::atomic<float>& operator[] (int position) const noexcept { return values[(size_t) position]; }

    // Address of the value of an ID, null when the ID is not a patch parameter.
    std::atomic<float>* valueFor (const juce::String& id) noexcept;

private:
    std::unique_ptr<std::atomic<float>[]> values;
    std::shared_ptr<const Index> index;
    int valueCount = 0;

    JUCE_DECLARE_NON_COPYABLE (PatchState)
};
