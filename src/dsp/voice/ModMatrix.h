#pragma once

#include "CQ7Limits.h"

#include <cstdint>

// The voice's eight modulation routes, the values of the twelve sources for the current chunk
// and the summed modulation of each of the sixteen destinations.
class ModMatrix
{
public:
    static constexpr int kSources = 12;
    static constexpr int kDestinations = 16;

    // Source values in modSources order.
    enum Source : std::int32_t
    {
        srcOff = 0,
        srcLfo,
        srcFilterEnv,
        srcAmpEnv,
        srcVelocity,
        srcAftertouch,
        srcModWheel,
        srcKeyTrack,
        srcRandom,
        srcLfo2,
        srcEnv3,
        srcEnvFollow
    };

    // Destinations in modDestinations order.
    enum Destination : std::int32_t
    {
        off = 0,
        pitch,
        cutoff,
        resonance,
        osc1Pitch,
        osc2Pitch,
        oscMix,
        wt1Pos,
        wt2Pos,
        driveAmt,
        fmFbk,
        lfoAmt,
        subLvl,
        noiseLvl,
        pan,
        vol
    };

    // Some route with a source, this destination and a non-zero amount (NaN counts as non-zero).
    bool hasRouteTo (Destination d) const noexcept;

    // Bit s set where some route takes source s (whatever its destination and amount).
    std::uint32_t sourcesRead() const noexcept;

    // Clears the sums, then adds source x amount of every route with a source and a destination.
    void accumulate() noexcept;

    void clearSums() noexcept
    {
        for (auto& sum : destSums)
            sum = 0.0f;
    }

    std::int32_t src[CQ7Limits::kModSlots] {};
    std::int32_t dst[CQ7Limits::kModSlots] {};
    float amount[CQ7Limits::kModSlots] {};
    float sourceValues[kSources] {};
    float destSums[kDestinations] {};
};
