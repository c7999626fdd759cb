/*
 * Serves the shared waveform bank and reads single samples from it. The constructor fills the
 * tables through build, and instance then hands out that one const object, so lookups change no
 * shared state. A reader first turns its harmonic room into a level with mipForRoom, then calls
 * sampleCore, which bends the phase by warp, then by symmetry, and blends linearly between
 * neighbouring samples and morph frames.
 */
#include "dsp/voice/Wavetable.h"

#include <algorithm>
#include <cmath>

const Wavetable& Wavetable::instance()
{
    static const Wavetable bank;
    return bank;
}

Wavetable::Wavetable()
{
    build();
}

int Wavetable::mipForRoom (double room) noexcept
{
    int mip = 0;
    // Room 300 fails against 1024 and 512 and passes at 256, which gives level 2. The negated test
    // also sends NaN down to the last level.
    for (double limit = (double) kHarmonics; mip < kMips - 1 && ! (room >= limit); limit *= 0.5)
        ++mip;
    return mip;
}

double Wavetable::taylorSin (double w) noexcept
{
    // Horner form of w - w^3/3! + w^5/5! - ... - w^19/19!.
    const double w2 = w * w;
    double s = -1.0 / 121645100408832000.0; // -1/19!
    s = 1.0 / 355687428096000.0 + w2 * s;   // 1/17!
    s = -1.0 / 1307674368000.0 + w2 * s;    // -1/15!
    s = 1.0 / 6227020800.0 + w2 * s;        // 1/13!
    s = -1.0 / 39916800.0 + w2 * s;         // -1/11!
    s = 1.0 / 362880.0 + w2 * s;            // 1/9!
    s = -1.0 / 5040.0 + w2 * s;             // -1/7!
    s = 1.0 / 120.0 + w2 * s;               // 1/5!
    s = -1.0 / 6.0 + w2 * s;                // -1/3!
    s = 1.0 + w2 * s;
    return w * s;
}

float Wavetable::sampleCore (int table, float position, double phase, int mip, const Shaping& shaping,
                             double dt) const noexcept
{
    constexpr double twoPi = 6.283185307179586;

    if (shaping.warpOn != 0)
    {
        // The folded quarter-wave argument keeps the series accurate.
        double q = phase - std::floor (phase + 0.5);
        if (q > 0.25)
            q = 0.5 - q;
        else if (q < -0.25)
            q = -0.5 - q;
        phase += taylorSin (twoPi * q) * shaping.warpAmount * 0.15;
        phase -= std::floor (phase);
    }

    if (shaping.symOn != 0)
    {
        const double p = shaping.symPoint;
        const double d = phase - p;
        // With p = 0.25, phase 0.125 reads 0.25 and phase 0.625 reads 0.75; the two halves meet at
        // 0.5.
        double b = phase < p ? 0.5 * phase / p : 0.5 + 0.5 * d / (1.0 - p);
        if (dt > 0.0)
        {
            // Rounds both kinks of the bent phase over one sample, so the bend adds no aliasing edge.
            if (dt > std::abs (d))
                b += ((dt + d) * (dt + d) / (4.0 * dt) - std::max (d, 0.0)) * (0.5 / (1.0 - p) - 0.5 / p);
            const double u = phase < 0.5 ? phase : phase - 1.0;
            if (dt > std::abs (u))
                b += ((dt + u) * (dt + u) / (4.0 * dt) - std::max (u, 0.0)) * (0.5 / p - 0.5 / (1.0 - p));
            // The rounding at the wrap can push b below 0 or past 1.
            phase = b - std::floor (b);
        }
        else
        {
            phase = b;
        }
    }

    table = std::clamp (table, 0, kTables - 1);
    mip = std::clamp (mip, 0, kMips - 1);
    const float s = std::clamp (position, 0.0f, 1.0f) * 3.0f;
    const int k = (int) s;
    // Position 1 gives s = 3: both frames become 3 and the blend weight is 0, so no fifth frame is
    // read.
    const int frameA = std::min (k, 3);
    const int frameB = std::min (k, 2) + 1;

    const double x = phase * (double) kSize;
    const int whole = (int) x;
    const int i = whole & (kSize - 1);
    // The mask joins sample 2047 to sample 0.
    const int j = (whole + 1) & (kSize - 1);
    const float r = (float) (x - std::floor (x));

    const float* a = level (table, frameA, mip);
    const float* b = level (table, frameB, mip);
    const float vA = a[i] + (a[j] - a[i]) * r;
    const float vB = b[i] + (b[j] - b[i]) * r;
    return vA + (vB - vA) * (s - (float) frameA);
}
