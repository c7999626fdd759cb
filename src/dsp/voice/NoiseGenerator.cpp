#include "dsp/voice/NoiseGenerator.h"

#include "dsp/voice/CQ7VoiceRandom.h"

namespace
{
// Row 0 on even counts; otherwise the trailing zero bits of count + 1, the slowest row taking
// every count that has none of bits 1..5 set.
int pinkRowFor (std::int32_t count) noexcept
{
    if ((count & 1) == 0)
        return 0;
    const auto next = (std::uint32_t) count + 1u;
    for (int bit = 1; bit <= 5; ++bit)
        if ((next & (1u << bit)) != 0)
            return bit;
    return NoiseGenerator::kRows - 1;
}
} // namespace

float NoiseGenerator::process() noexcept
{
    if (colour != pink)
        return CQ7VoiceRandom::nextBipolar (state);

    const int row = pinkRowFor (counter);
    counter = (std::int32_t) ((std::uint32_t) counter + 1u);

    const float refreshed = CQ7VoiceRandom::nextBipolar (state);
    sum = sum + refreshed - rows[row];
    rows[row] = refreshed;

    const float highest = CQ7VoiceRandom::nextBipolar (state);
    return (highest + sum) * 0.125f;
}

void NoiseGenerator::clearRows() noexcept
{
    for (auto& r : rows)
        r = 0.0f;
    sum = 0.0f;
    counter = 0;
}
