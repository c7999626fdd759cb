/*
 * Passes patch values from a writer to the live state through three buffers picked by index. A
 * writer calls beginOutermost, fills and marks entries, then calls publish; apply copies the
 * marked entries and records the generation it took. The two generation counters tell whether a
 * patch is waiting, while publishedIndex and readingIndex keep the writer off buffers in use.
 */
#include "engine/PatchHandoff.h"

#include "engine/PatchState.h"

#include <algorithm>

namespace
{
template <typename T>
std::unique_ptr<std::atomic<T>[]> zeros (int n)
{
    std::unique_ptr<std::atomic<T>[]> a (new std::atomic<T>[(size_t) n]);
    for (int i = 0; i < n; ++i)
        a[(size_t) i].store (T {}, std::memory_order_relaxed);
    return a;
}
} // namespace

PatchHandoff::PatchHandoff (int count) : valueCount (count), pendingDirty (new std::uint8_t[(size_t) count] {})
{
    for (int b = 0; b < kBuffers; ++b)
    {
        values[b] = zeros<float> (count);
        dirty[b] = zeros<std::uint8_t> (count);
    }
}

void PatchHandoff::beginOutermost()
{
    const int published = publishedIndex.load();
    const int reading = readingIndex.load();
    int w = 0;
    // Three buffers against two exclusions leave w at most 2: published 0 and reading 1 give 2.
    while (w == published || w == reading)
        ++w;
    writeIndex = w;

    for (int i = 0; i < valueCount; ++i)
        dirty[w][(size_t) i].store (0, std::memory_order_relaxed);
    batchOpen = true;
    seeded = false;

    // A patch still waiting: start from a whole copy of it, so one apply brings both live.
    if (published >= 0 && isPending())
    {
        seedGeneration = publishedGeneration.load();
        for (int i = 0; i < valueCount; ++i)
        {
            values[w][(size_t) i].store (values[published][(size_t) i].load (std::memory_order_relaxed),
                                         std::memory_order_relaxed);
            // Kept apart from the write buffer's marks, because the seed may go live before
            // publish.
            pendingDirty[(size_t) i] = dirty[published][(size_t) i].load (std::memory_order_relaxed);
        }
        seeded = true;
    }
}

std::uint32_t PatchHandoff::publish()
{
    // Only a seed still unapplied passes on its marks: seeded from 5 with 4 applied they are
    // merged, with 5 applied just this batch's own marks remain.
    if (batchOpen && seeded && appliedGeneration.load() != seedGeneration)
        for (int i = 0; i < valueCount; ++i)
            if (pendingDirty[(size_t) i] != 0)
                dirty[writeIndex][(size_t) i].store (1, std::memory_order_relaxed);

    batchOpen = false;
    seeded = false;
    publishedIndex.exchange (writeIndex);
    return publishedGeneration.fetch_add (1) + 1;
}

bool PatchHandoff::apply (PatchState& live, AppliedCallback callback, void* context, std::uint32_t& appliedGen)
{
    if (! isPending())
        return false;
    if (busy.exchange (true))
        return false;

    // Read ahead of the index, while publish writes in the opposite order, so a publish landing in
    // between stays pending and is applied again instead of lost.
    const auto gen = publishedGeneration.load();
    if (gen == appliedGeneration.load())
    {
        busy.store (false);
        return false;
    }

    int b;
    // Announcing the buffer and then rechecking guards against a writer that chose it before
    // seeing the announcement.
    do
    {
        b = publishedIndex.load();
        readingIndex.exchange (b);
    } while (publishedIndex.load() != b);

    const int n = std::min (valueCount, live.count());
    for (int i = 0; i < n; ++i)
        if (dirty[b][(size_t) i].load (std::memory_order_relaxed) != 0)
            live[i].store (values[b][(size_t) i].load (std::memory_order_relaxed), std::memory_order_relaxed);

    // Still announced as being read, so a writer cannot pick this buffer while the callback uses
    // it.
    if (callback != nullptr)
        callback (context, values[b].get(), dirty[b].get());

    readingIndex.exchange (-1);
    appliedGeneration.store (gen);
    busy.store (false);
    appliedGen = gen;
    return true;
}

bool PatchHandoff::pendingValue (int position, float& value) const noexcept
{
    if (! isPending() || position < 0 || position >= valueCount)
        return false;
    const int p = publishedIndex.load();
    if (p < 0 || dirty[p][(size_t) position].load (std::memory_order_relaxed) == 0)
        return false;
    value = values[p][(size_t) position].load (std::memory_order_relaxed);
    return true;
}
