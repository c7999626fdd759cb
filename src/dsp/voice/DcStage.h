#pragma once

#include "dsp/CQ7Math.h"
#include "params/SafeInt.h"

#include <algorithm>
#include <cstdint>

// Takes the DC out of an engine's output while a source of offset is engaged (asymmetric waves,
// ring modulation, sync, FM feedback, formant or warp): a 7 Hz one-pole tracker whose correction
// fades in while armed, stays for eight time constants after the source stops, then fades out.
// Idle and untouched it passes the signal bit for bit.
class DcStage
{
public:
    void prepare (double rate) noexcept
    {
        coef = CQ7Math::dcBlockerCoef (rate);
        // Saturating, since the coefficient is 0 on a stage that was never prepared.
        holdSamples = CQ7SafeInt::truncate ((double) (8.0f / std::max (1e-9f, coef)));
    }

    void reset() noexcept
    {
        state = 0.0f;
        fade = 1.0f;
        hold = 0;
    }

    // One sample; `armed` says whether an offset source is engaged for it.
    float process (float x, bool armed) noexcept
    {
        if (! armed && state == 0.0f)
            return x;
        if (armed)
        {
            hold = holdSamples;
            fade = std::min (1.0f, fade + 2.25f * coef);
        }
        else if (hold > 0)
        {
            --hold;
        }
        else
        {
            fade = std::max (0.0f, fade - 2.25f * coef);
        }
        const float y = state + coef * (x - state);
        state = (! armed && fade == 0.0f) ? 0.0f : y;
        return x - fade * y;
    }

    bool idle() const noexcept { return state == 0.0f; }
    float coefficient() const noexcept { return coef; }
    float tracked() const noexcept { return state; }
    float fadeLevel() const noexcept { return fade; }
    std::int32_t holdLeft() const noexcept { return hold; }
    std::int32_t holdLength() const noexcept { return holdSamples; }
    // The running state as a batch that ran this stage in lanes leaves it.
    void restore (float tracked, float fadeLevel, std::int32_t holdLeftNow) noexcept
    {
        state = tracked;
        fade = fadeLevel;
        hold = holdLeftNow;
    }

private:
    float state = 0.0f, fade = 1.0f;
    std::int32_t hold = 0;
    float coef = 0.0f;
    std::int32_t holdSamples = 0;
};
