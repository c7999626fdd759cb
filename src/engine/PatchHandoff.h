#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class PatchState;

// One part's triple buffer between patch writers and the audio thread. A writer (holding the
// processor's patch lock) fills a buffer that is neither the published one nor the one being read,
// then publishes it; an applier copies the dirty entries into the live values without locking.
// Buffer entries are relaxed atomics, so a reader racing a writer sees an old or a new value,
// never a torn one.
class PatchHandoff
{
public:
    explicit PatchHandoff (int valueCount);

    int count() const noexcept { return valueCount; }

    // Writer side, under the patch lock.
    void beginOutermost(); // picks the write buffer, clears its marks, seeds it from a pending patch
    std::atomic<float>* writeValues() noexcept { return values[writeIndex].get(); }
    std::atomic<std::uint8_t>* writeDirty() noexcept { return dirty[writeIndex].get(); }
    std::uint32_t publish(); // returns the generation it created

    // A published patch waits to be applied.
    bool isPending() const noexcept { return publishedGeneration.load() != appliedGeneration.load(); }

    // Copies the pending patch into the live values and calls back with the applied buffer.
    // Returns the generation applied, or nothing when there was none or another thread applies.
    using AppliedCallback = void (*) (void*, const std::atomic<float>*, const std::atomic<std::uint8_t>*);
    bool apply (PatchState& live, AppliedCallback callback, void* context, std::uint32_t& appliedGen);

    // The pending value of a position, when the pending patch marks it.
    bool pendingValue (int position, float& value) const noexcept;

    std::uint32_t getPublishedGeneration() const noexcept { return publishedGeneration.load(); }
    std::uint32_t getAppliedGeneration() const noexcept { return appliedGeneration.load(); }

private:
    static constexpr int kBuffers = 3;

    const int valueCount;
    std::unique_ptr<std::atomic<float>[]> values[kBuffers];
    std::unique_ptr<std::atomic<std::uint8_t>[]> dirty[kBuffers];
    std::unique_ptr<std::uint8_t[]> pendingDirty;
    int writeIndex = 0;
    std::uint32_t seedGeneration = 0;
    bool batchOpen = false, seeded = false;

    std::atomic<int> publishedIndex { -1 };
    std::atomic<int> readingIndex { -1 };
    std::atomic<std::uint32_t> publishedGeneration { 0 };
    std::atomic<std::uint32_t> appliedGeneration { 0 };
    std::atomic<bool> busy { false };
};
