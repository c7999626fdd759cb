#pragma once

#include "params/ParameterCache.h"

#include <atomic>
#include <cstdint>

// Which of a part's values moved: once per block on the audio thread, every value the voices read
// is compared, bit for bit, with the last look, and any difference (a value or its binding) moves
// the stamp. A voice that read its values at the current stamp has nothing new to read.
class ParameterWatch
{
public:
    // The voices read nothing past the modulation matrix: the effect slots' values follow it.
    static constexpr int kWatched = CQ7CacheSlots::fxSlot1;
    // A reader's stamp before its first intake; the watch never takes it.
    static constexpr std::uint32_t kNever = 0;

    // Compares and keeps every watched value; the stamp moves when one differs, and always on the
    // first look. Reads relaxed; no allocation, no lock.
    void scan (const ParameterCache& cache) noexcept;

    // The next scan moves the stamp whatever the values.
    void forget() noexcept { primed = false; }

    std::uint32_t stamp() const noexcept { return current; }
    const std::uint32_t* stampSource() const noexcept { return &current; }

private:
    // The distinct cells the slots are bound to, in address order, as runs of consecutive cells
    // (unbound slots read a constant +0 and need no look); `bits` holds their values run by run.
    struct Run
    {
        const std::atomic<float>* first = nullptr;
        std::int32_t count = 0;
    };

    void bind (const ParameterCache& cache) noexcept;

    std::uint32_t current = kNever + 1;
    bool primed = false;
    int runCount = 0;
    int cellCount = 0;
    const std::atomic<float>* bound[kWatched] {};
    std::uint32_t bits[kWatched] {};
    Run runs[kWatched] {};
};
