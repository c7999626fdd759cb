#pragma once

#include <cstdint>

// The gains a part's output is heard at (its output gain and its mixer's left and right gains).
// A new target does not jump: the gains move to it in a straight line over a fixed time from the
// first sample of the block that brings it, so level, pan, mute and output-gain changes neither
// click nor zipper at any block size. Audio thread only.
class GainRamp
{
public:
    static constexpr int kGains = 3; // output gain, left gain, right gain

    // Moves towards new targets over `samples` (at least 1). Without a valid state (a new part, a
    // reset, a skipped block) the gains take the targets at once.
    void setTargets (const float (&targets)[kGains], int samples) noexcept
    {
        if (! valid)
        {
            for (int k = 0; k < kGains; ++k)
                now[k] = target[k] = targets[k];
            left = 0;
            valid = true;
            return;
        }
        bool changed = false;
        for (int k = 0; k < kGains; ++k)
            changed = changed || targets[k] != target[k];
        if (! changed)
            return;
        const int n = samples > 1 ? samples : 1;
        for (int k = 0; k < kGains; ++k)
        {
            target[k] = targets[k];
            step[k] = (targets[k] - now[k]) / (float) n;
        }
        left = n;
    }

    // One sample on: the ramp's last sample lands on the targets exactly.
    void advance() noexcept
    {
        if (left <= 0)
            return;
        if (--left == 0)
            for (int k = 0; k < kGains; ++k)
                now[k] = target[k];
        else
            for (int k = 0; k < kGains; ++k)
                now[k] += step[k];
    }

    // The next targets are taken at once.
    void invalidate() noexcept
    {
        valid = false;
        left = 0;
    }

    float gain (int k) const noexcept { return now[k]; }
    bool ramping() const noexcept { return left > 0; }

private:
    float now[kGains] { 1.0f, 1.0f, 1.0f };
    float target[kGains] { 1.0f, 1.0f, 1.0f };
    float step[kGains] {};
    std::int32_t left = 0;
    bool valid = false;
};
