#pragma once

#include <algorithm>
#include <cstdint>

// Takes the slow part (below about 7 Hz) out of what a modulation kernel feeds back, so no offset
// builds up in the loop. Once the feedback is off it keeps tracking for 8 / a samples, then fades
// out over 1 / (2.25 a) samples and clears, after which it costs nothing.
struct FeedbackDcBlocker
{
    float state = 0.0f;
    float gain = 1.0f;
    std::int32_t hold = 0;

    // z: the value about to be fed back; a: the coefficient; k: the kernel's feedback amount.
    float step (float z, float a, float k) noexcept
    {
        if (k > 0.0f)
        {
            hold = (std::int32_t) (8.0f / std::max (1e-9f, a));
            gain = std::min (1.0f, gain + 2.25f * a);
        }
        else
        {
            if (state == 0.0f)
                return z;
            if (hold >= 1)
                --hold;
            else
                gain = std::max (0.0f, gain - 2.25f * a);
        }
        const float s = state + a * (z - state);
        const float out = z - gain * s;
        state = (k > 0.0f || gain != 0.0f) ? s : 0.0f;
        return out;
    }

    void clear() noexcept
    {
        state = 0.0f;
        gain = 1.0f;
        hold = 0;
    }
};
