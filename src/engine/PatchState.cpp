/*
 * Holds one float per patch parameter, found by ID through a shared map and then read by position.
 * The default constructor builds that map from the parameter table; the other takes an existing
 * one, which must not be null.
 */
#include "engine/PatchState.h"

#include "params/CQ7ParamRows.h"

namespace
{
std::shared_ptr<const PatchState::Index> makePatchIndex()
{
    auto map = std::make_shared<PatchState::Index>();
    int position = 0;
    for (auto& row : CQ7IDs::kRows)
        if (row.scope == CQ7IDs::Patch)
            map->emplace (row.id, position++);
    return map;
}
} // namespace

PatchState::PatchState() : PatchState (makePatchIndex())
{}

PatchState::PatchState (std::shared_ptr<const Index> positions)
    : index (std::move (positions)), valueCount ((int) index->size())
{
    values.reset (new std::atomic<float>[(size_t) valueCount]);
    for (int i = 0; i < valueCount; ++i)
        values[(size_t) i].store (0.0f, std::memory_order_relaxed);
}

int PatchState::indexOf (const juce::String& id) const
{
    auto found = index->find (id);
    return found != index->end() ? found->second : -1;
}

std::atomic<float>* PatchState::valueFor (const juce::String& id) noexcept
{
    const int position = indexOf (id);
    return position >= 0 ? &values[(size_t) position] : nullptr;
}
