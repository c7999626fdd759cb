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
    std::uint32_t current = kNever + 1;
    bool primed = false;
    const std::atomic<float>* bound[kWatched] {};
    // The kept bindings with the unbound ones pointing at a +0 cell, so a look reads without tests.
    const std::atomic<float>* readable[kWatched] {};
    std::uint32_t bits[kWatched] {};
};
