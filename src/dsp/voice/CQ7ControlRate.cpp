/*
 * Holds one process-wide atomic counter, starting at zero and shared by reference.
 */
#include "dsp/voice/CQ7ControlRate.h"

std::atomic<std::uint64_t>& CQ7ControlRate::fastSamplesForTests() noexcept
{
    static std::atomic<std::uint64_t> counter { 0 };
    return counter;
}
