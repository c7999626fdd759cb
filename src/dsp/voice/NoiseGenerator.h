#pragma once

#include <cstdint>

// The voice's noise source: white, or pink by the Voss-McCartney method with 7 rows. "Breath"
// draws white samples from the same stream; the voice shapes them with its own follower.
class NoiseGenerator
{
public:
    static constexpr int kRows = 7;

    enum Colour : std::int32_t
    {
        white = 0,
        pink = 1,
        breath = 2
    };

    // The next sample: -1..1 for white, roughly +-1 with a 1/f spectrum for pink.
    float process() noexcept;

    // Pink rows, running sum and counter to zero; the stream state is the voice's to seed.
    void clearRows() noexcept;

    std::uint64_t state = 0;
    float rows[kRows] {};
    float sum = 0.0f;
    std::int32_t counter = 0;
    std::int32_t colour = white;
};
