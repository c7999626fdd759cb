/*
 * Fills the cache by asking the resolver for the value location of each row that has a slot; rows
 * answering -1 are skipped.
 */
#include "params/ParameterCache.h"

void ParameterCache::initialize (const std::function<std::atomic<float>*(const juce::String&)>& resolve)
{
    if (! resolve)
        throw std::bad_function_call();

    for (int row = 0; row < CQ7Limits::kParamCount; ++row)
    {
        const int slot = CQ7CacheSlots::slotOfRow (row);
        if (slot >= 0)
            slots[slot] = resolve (CQ7IDs::kRows[(size_t) row].id);
    }
}
