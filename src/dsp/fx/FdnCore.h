#pragma once

#include "dsp/voice/CQ7Simd.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The reverb's feedback delay network: eight modulated delay lines mixed by a Hadamard matrix,
// each with its own loss and high-frequency damping, fed through eight input diffusers. The left
// output sums the feedback taps, the right one a second set of taps through one more all-pass, so
// a mono input still comes out in two decorrelated channels. A step runs the eight lines side by
// side in two groups of four lanes, a block in eight lanes (as wide as the processor takes them)
// with the same bits; the diffusers and the output all-pass run over whole blocks.
class FdnCore
{
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 8;
    static constexpr int kModes = 4;
    // The slow line modulation moves in straight segments between exact points of its sine.
    static constexpr int kModSegment = 32;

    struct Output
    {
        float left = 0.0f;
        float right = 0.0f;
    };

    // Buffers for the rate, zeroed, then reset and update. Allocates: message thread only.
    void prepare (double rate);
    // Lengths, taps, gains and damping from mode, size, decay time and damping. Real-time safe.
    void update() noexcept;
    // Clears the signal state; settings and coefficients stay.
    void reset() noexcept;
    // Back to the start of the line modulation.
    void restartModulation() noexcept;
    // One step of the network for the DC-free mono input x.
    inline Output step (float x) noexcept;
    // n steps: the DC-free mono input in, both outputs out; the same bits as n calls of step.
    // `in` is used as scratch.
    void processBlock (float* in, float* left, float* right, int n) noexcept;

    std::size_t heapBytes() const noexcept;

    std::vector<float> outAllpass;
    std::int32_t outAllpassPos = 0;
    double sampleRate = 48000.0;
    double modScale = 3.0;
    float size = 0.5f;
    float decaySeconds = 2.0f;
    float dampFactor = 0.5f;
    float modDepth = 0.3f;
    std::int32_t mode = 1;
    std::vector<float> lines[kLines];
    std::int32_t writePos[kLines] {};
    double baseLength[kLines] {};
    double length[kLines] {};
    float gain[kLines] {};
    float dampCoeff[kLines] {};
    float dampKeep[kLines] {}; // 1 - dampCoeff
    float dampState[kLines] {};
    std::int32_t tapDelay[kLines] {};
    float tapState[kLines] {};
    std::int32_t outTapDelay[kLines] {};
    float outTapCoeff[kLines] {};
    float outTapState[kLines] {};
    std::vector<float> diffusers[kDiffusers];
    std::int32_t diffuserPos[kDiffusers] {};
    double lfoPhase = 0.0;
    // Modulation in samples of each line at the start and the end of the segment, and the
    // all-pass coefficient of the modulated read: its value at the start and its step per sample.
    float modValue[kLines] {};
    float modTarget[kLines] {};
    float allpassFrom[kLines] {};
    float allpassSlope[kLines] {};
    std::int32_t modCountdown = 0;
    bool modPrimed = false;
    // The sine's phase at the end of the next segment, with its sine and cosine, worked out one
    // segment early so that a run never waits for them.
    double aheadPhase = 0.0;
    double aheadSine = 0.0;
    double aheadCosine = 1.0;
    bool aheadReady = false;

private:
    // Phase offsets of the eight lines' modulation, 45 degrees apart, as sine and cosine.
    static constexpr double kLineSin[kLines] { 0.0, 0.70710678118654752,  1.0,  0.70710678118654752,
                                               0.0, -0.70710678118654752, -1.0, -0.70710678118654752 };
    static constexpr double kLineCos[kLines] { 1.0,  0.70710678118654752,  0.0, -0.70710678118654752,
                                               -1.0, -0.70710678118654752, 0.0, 0.70710678118654752 };

    void nextModSegment() noexcept;
    // The all-pass coefficients at both ends of the segment, from the lengths and the modulation.
    void allpassSegment() noexcept;
    inline float diffuse (float x) noexcept;
    inline Output linesStep (float e) noexcept;
    void linesBlock (const float* e, float* left, float* right, int n) noexcept;
    inline float outAllpassStep (float right) noexcept;
    static inline void hadamard (const CQ7Simd::F4 (&t)[2], CQ7Simd::F4 (&mixed)[2]) noexcept;
};

// Hadamard mixing of the eight taps in natural order: butterflies of span 1 and 2 inside each
// group of four, then 4 across the groups.
inline void FdnCore::hadamard (const CQ7Simd::F4 (&t)[2], CQ7Simd::F4 (&mixed)[2]) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    const F4 sign1 { RawF4 { 1.0f, -1.0f, 1.0f, -1.0f } };
    const F4 sign2 { RawF4 { 1.0f, 1.0f, -1.0f, -1.0f } };
    F4 wv[2];
    for (int g = 0; g < 2; ++g)
    {
        const F4 even { __builtin_shufflevector (t[g].v, t[g].v, 0, 0, 2, 2) };
        const F4 odd { __builtin_shufflevector (t[g].v, t[g].v, 1, 1, 3, 3) };
        const F4 u = even + sign1 * odd;
        const F4 low { __builtin_shufflevector (u.v, u.v, 0, 1, 0, 1) };
        const F4 high { __builtin_shufflevector (u.v, u.v, 2, 3, 2, 3) };
        wv[g] = low + sign2 * high;
    }
    mixed[0] = wv[0] + wv[1];
    mixed[1] = wv[0] - wv[1];
}

inline float FdnCore::diffuse (float x) noexcept
{
    constexpr float kDiffuse = 0.7f;
    // A chain of all-passes smears the input before it meets the lines.
    float s = x;
    for (int d = 0; d < kDiffusers; ++d)
    {
        auto& buffer = diffusers[d];
        if (buffer.empty())
            continue;
        auto& pos = diffuserPos[d];
        const float delayed = buffer[(size_t) pos];
        const float y = delayed - kDiffuse * s;
        buffer[(size_t) pos] = s + kDiffuse * y;
        if (++pos >= (std::int32_t) buffer.size())
            pos = 0;
        s = y;
    }
    return s;
}

inline float FdnCore::outAllpassStep (float right) noexcept
{
    constexpr float kOutAllpass = 0.6f;
    if (outAllpass.empty())
        return right;
    const float delayed = outAllpass[(size_t) outAllpassPos];
    const float y = delayed - kOutAllpass * right;
    outAllpass[(size_t) outAllpassPos] = right + kOutAllpass * y;
    if (++outAllpassPos >= (std::int32_t) outAllpass.size())
        outAllpassPos = 0;
    return y;
}

inline FdnCore::Output FdnCore::linesStep (float e) noexcept
{
    using CQ7Simd::F4;
    using CQ7Simd::RawF4;
    using CQ7Simd::RawI4;
    constexpr float kInvSqrt8 = 0.35355339f;

    if (lines[0].empty())
        return {};
    if (modCountdown <= 0)
        nextModSegment();
    const auto along = (float) (kModSegment - modCountdown);
    --modCountdown;

    const float* data[kLines];
    RawI4 n[2], w[2];
    for (int k = 0; k < kLines; ++k)
    {
        data[k] = lines[k].data();
        n[k >> 2][k & 3] = (std::int32_t) lines[k].size();
    }
    std::memcpy (&w[0], &writePos[0], sizeof (w[0]));
    std::memcpy (&w[1], &writePos[4], sizeof (w[1]));

    // Feedback taps: first-order all-pass interpolation reads each line at its modulated length.
    F4 t[2];
    for (int g = 0; g < 2; ++g)
    {
        const int k0 = 4 * g;
        const F4 a = F4::load (&allpassFrom[k0]) + along * F4::load (&allpassSlope[k0]);

        RawI4 td;
        std::memcpy (&td, &tapDelay[k0], sizeof (td));
        RawI4 p = w[g] - td;
        p += (p < 0) & n[g];
        const RawI4 q = (p - 1) + ((p == 0) & n[g]);
        const F4 lp { RawF4 { data[k0][p[0]], data[k0 + 1][p[1]], data[k0 + 2][p[2]], data[k0 + 3][p[3]] } };
        const F4 lq { RawF4 { data[k0][q[0]], data[k0 + 1][q[1]], data[k0 + 2][q[2]], data[k0 + 3][q[3]] } };
        t[g] = a * lp + lq - a * F4::load (&tapState[k0]);
        t[g].store (&tapState[k0]);
    }

    F4 mixed[2];
    hadamard (t, mixed);

    F4 written[2];
    for (int g = 0; g < 2; ++g)
    {
        const int k0 = 4 * g;
        const F4 v = mixed[g] * F4::load (&gain[k0]) * kInvSqrt8;
        const F4 d = F4::load (&dampCoeff[k0]) * F4::load (&dampState[k0]) + F4::load (&dampKeep[k0]) * v;
        d.store (&dampState[k0]);
        written[g] = d + e;
    }
    for (int k = 0; k < kLines; ++k)
        lines[k][(size_t) writePos[k]] = written[k >> 2][k & 3];
    for (int g = 0; g < 2; ++g)
    {
        w[g] += 1;
        w[g] &= ~(w[g] >= n[g]);
    }
    std::memcpy (&writePos[0], &w[0], sizeof (w[0]));
    std::memcpy (&writePos[4], &w[1], sizeof (w[1]));

    // Right-output taps, unmodulated, at fractions of each line.
    F4 o[2];
    for (int g = 0; g < 2; ++g)
    {
        const int k0 = 4 * g;
        RawI4 od;
        std::memcpy (&od, &outTapDelay[k0], sizeof (od));
        RawI4 p = w[g] - od;
        p += (p < 0) & n[g];
        const RawI4 q = (p - 1) + ((p == 0) & n[g]);
        const F4 lp { RawF4 { data[k0][p[0]], data[k0 + 1][p[1]], data[k0 + 2][p[2]], data[k0 + 3][p[3]] } };
        const F4 lq { RawF4 { data[k0][q[0]], data[k0 + 1][q[1]], data[k0 + 2][q[2]], data[k0 + 3][q[3]] } };
        const F4 c = F4::load (&outTapCoeff[k0]);
        o[g] = c * lp + lq - c * F4::load (&outTapState[k0]);
        o[g].store (&outTapState[k0]);
    }

    Output out;
    out.left = t[0][0] - t[0][1] + t[0][2] - t[0][3] + t[1][0] - t[1][1] + t[1][2] - t[1][3];
    out.right = o[0][0] - o[0][1] + o[0][2] - o[0][3] + o[1][0] - o[1][1] + o[1][2] - o[1][3];
    return out;
}

inline FdnCore::Output FdnCore::step (float x) noexcept
{
    auto out = linesStep (diffuse (x));
    out.right = outAllpassStep (out.right);
    return out;
}
