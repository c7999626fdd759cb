#pragma once

#include "dsp/CQ7HalfBand.h"

namespace CQ7Os
{
// Runs a memoryless shaper on one channel at 2 or 4 times the rate: polyphase all-pass half-band
// interpolation, the shaper on every oversampled value, and the mirror decimation. A stage whose
// memories are not primed fills them with what a constant input would have left there, so a
// restart begins without a transient. Clearing the two flags restarts the object.
class Oversampler
{
public:
    // x through the 2x cascade, or the 4x cascade for a factor above 3. Called once per input
    // sample; the owner bypasses the object at 1x.
    template <typename Shaper> float runImpl (float x, int factor, Shaper& shaper) noexcept
    {
        const bool prime1 = ! stage1Primed;
        if (prime1)
            primeInterpolator1 (x);
        float p, q;
        interpolate1 (x, p, q);

        float r1, r2;
        if (factor > 3)
        {
            const bool prime2 = ! stage2Primed;
            if (prime2)
                primeInterpolator2 (p);
            float p1, p2, q1, q2;
            interpolate2 (p, p1, p2);
            interpolate2 (q, q1, q2);
            const float s1 = shaper (p1);
            if (prime2)
                primeDecimator2 (s1);
            const float s2 = shaper (p2);
            r1 = decimate2 (s1, s2);
            const float s3 = shaper (q1);
            const float s4 = shaper (q2);
            r2 = decimate2 (s3, s4);
            stage2Primed = true;
        }
        else
        {
            r1 = shaper (p);
            r2 = shaper (q);
            stage2Primed = false;
        }

        if (prime1)
            primeDecimator1 (r1);
        const float out = decimate1 (r1, r2);
        stage1Primed = true;
        return out;
    }

    void clear() noexcept { stage1Primed = stage2Primed = false; }

    bool stage1Primed = false;
    bool stage2Primed = false;
    float up1State[4] {};   // branch A sections 1 and 2, branch B sections 1 and 2
    float down1State[4] {}; // the same order
    float down1Delayed = 0.0f;
    float up2State[2] {}; // branch A, branch B
    float down2State[2] {};
    float down2Delayed = 0.0f;

private:
    static float section (float v, float c, float& m) noexcept
    {
        const float y = c * v + m;
        m = v - c * y;
        return y;
    }

    void primeInterpolator1 (float v) noexcept
    {
        for (int s = 0; s < 4; ++s)
            up1State[s] = CQ7HalfBand::kPairPrime[s] * v;
    }

    void primeDecimator1 (float u) noexcept
    {
        for (int s = 0; s < 4; ++s)
            down1State[s] = CQ7HalfBand::kPairPrime[s] * u;
        down1Delayed = u;
    }

    void primeInterpolator2 (float v) noexcept
    {
        up2State[0] = CQ7HalfBand::kPrimeQuadA * v;
        up2State[1] = CQ7HalfBand::kPrimeQuadB * v;
    }

    void primeDecimator2 (float u) noexcept
    {
        down2State[0] = CQ7HalfBand::kPrimeQuadA * u;
        down2State[1] = CQ7HalfBand::kPrimeQuadB * u;
        down2Delayed = u;
    }

    void interpolate1 (float v, float& first, float& second) noexcept
    {
        first = section (section (v, CQ7HalfBand::kA0, up1State[0]), CQ7HalfBand::kA1, up1State[1]);
        second = section (section (v, CQ7HalfBand::kB0, up1State[2]), CQ7HalfBand::kB1, up1State[3]);
    }

    float decimate1 (float u1, float u2) noexcept
    {
        const float a = section (section (u1, CQ7HalfBand::kA0, down1State[0]), CQ7HalfBand::kA1, down1State[1]);
        const float b = section (section (u2, CQ7HalfBand::kB0, down1State[2]), CQ7HalfBand::kB1, down1State[3]);
        const float out = 0.5f * (a + down1Delayed);
        down1Delayed = b;
        return out;
    }

    void interpolate2 (float v, float& first, float& second) noexcept
    {
        first = section (v, CQ7HalfBand::kQuadA, up2State[0]);
        second = section (v, CQ7HalfBand::kQuadB, up2State[1]);
    }

    float decimate2 (float u1, float u2) noexcept
    {
        const float a = section (u1, CQ7HalfBand::kQuadA, down2State[0]);
        const float b = section (u2, CQ7HalfBand::kQuadB, down2State[1]);
        const float out = 0.5f * (a + down2Delayed);
        down2Delayed = b;
        return out;
    }
};
} // namespace CQ7Os
