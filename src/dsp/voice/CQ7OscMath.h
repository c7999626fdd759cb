#pragma once

#include "dsp/voice/CQ7VoiceRandom.h"

#include <algorithm>
#include <cstdint>

// The per-sample expressions of the subtractive oscillators, shared by the oscillator's own
// chunk and the batch that renders many oscillators side by side, so both give the same bits.
namespace CQ7OscMath
{
inline constexpr double kCentsToLog = 0.0005776226504666211; // ln 2 / 1200

// e^x by its Taylor polynomial to x^6, in Horner form with the reciprocal factorials: the drift
// never moves more than 15 cents, so |x| < 0.009 and the terms past x^3 are far below the last bit.
inline double expPoly (double x) noexcept
{
    constexpr double c2 = 1.0 / 2.0, c3 = 1.0 / 6.0, c4 = 1.0 / 24.0, c5 = 1.0 / 120.0, c6 = 1.0 / 720.0;
    return 1.0 + x * (1.0 + x * (c2 + x * (c3 + x * (c4 + x * (c5 + x * c6)))));
}

// Two-sample polynomial band-limited step residual at phase x for increment dt.
inline float polyBlep (double x, double dt) noexcept
{
    if (dt > x)
    {
        const double t = x / dt;
        return (float) (2.0 * t - t * t - 1.0);
    }
    if (x > 1.0 - dt)
    {
        const double t = (x - 1.0) / dt;
        return (float) (t * t + 2.0 * t + 1.0);
    }
    return 0.0f;
}

inline float rectangle (double p, float pw) noexcept
{
    return pw > p ? 1.0f : -1.0f;
}

// One sample of a copy at phase p and increment dt near an edge: the plain wave with its
// corrections.
inline float edgeSample (double p, double dt, bool pulseWave, float pw) noexcept
{
    if (! pulseWave)
        return (float) (2.0 * p - 1.0) - polyBlep (p, dt);
    double q = p + (1.0 - (double) pw);
    if (q >= 1.0)
        q -= 1.0;
    return rectangle (p, pw) + polyBlep (p, dt) - polyBlep (q, dt);
}

// Whether a sample sits where a correction acts (elsewhere edgeSample is the plain wave).
inline bool nearEdge (double p, double dt, bool pulseWave, float pw) noexcept
{
    if ((dt > p) | (p > 1.0 - dt))
        return true;
    if (! pulseWave)
        return false;
    double q = p + (1.0 - (double) pw);
    q = q >= 1.0 ? q - 1.0 : q;
    return (dt > q) | (q > 1.0 - dt);
}

// The drift walk steps once per segment of kDriftSegment samples: the leaky random walk of
// s = (0.002 b + s) 0.9995 per sample (b uniform in -1..1) taken 32 samples at a time, with the
// same leak over the segment and the same variance of its steps, so it wanders as far and as
// slowly.
inline constexpr int kDriftSegment = 32;
inline constexpr float kDriftLeak = 0.98412338f;  // 0.9995^32
inline constexpr float kDriftStep = 0.011220970f; // 0.002 * 0.9995 * sqrt ((1 - 0.9995^64) / (1 - 0.9995^2))
inline constexpr double kDriftSlope = 1.0 / kDriftSegment;

// One segment's step of the walk, clamped to +-1.
inline float walkSegment (std::uint64_t& stream, float s) noexcept
{
    const float b = CQ7VoiceRandom::nextBipolar (stream);
    return std::clamp (s * kDriftLeak + b * kDriftStep, -1.0f, 1.0f);
}

// The pitch factor of a walk state at a drift amount: up to 15 cents either way.
inline double driftFactor (float s, float amount) noexcept
{
    return expPoly ((double) (s * amount * 15.0f) * kCentsToLog);
}

// A value of CQ7Engine::ramp's spread from previous to next over n samples, at sample i.
inline float rampAt (int i, int n, float previous, float next) noexcept
{
    if (i >= n - 1)
        return next;
    const float inv = 1.0f / (float) n;
    return previous + ((float) (i + 1) * inv) * (next - previous);
}
} // namespace CQ7OscMath
