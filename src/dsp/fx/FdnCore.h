#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// The reverb's feedback delay network: eight modulated delay lines mixed by a Hadamard matrix,
// each with its own loss and high-frequency damping, fed through eight input diffusers. The left
// output sums the feedback taps, the right one a second set of taps through one more all-pass, so
// a mono input still comes out in two decorrelated channels.
class FdnCore
{
public:
    static constexpr int kLines = 8;
    static constexpr int kDiffusers = 8;
    static constexpr int kModes = 4;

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
    // One step of the network for the DC-free mono input x.
    inline Output step (float x) noexcept;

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
    float dampState[kLines] {};
    std::int32_t tapDelay[kLines] {};
    float tapState[kLines] {};
    std::int32_t outTapDelay[kLines] {};
    float outTapCoeff[kLines] {};
    float outTapState[kLines] {};
    std::vector<float> diffusers[kDiffusers];
    std::int32_t diffuserPos[kDiffusers] {};
    double lfoPhase = 0.0;

private:
    // Phase offsets of the eight lines' modulation, 45 degrees apart, as sine and cosine.
    static constexpr double kLineSin[kLines] { 0.0, 0.70710678118654752,  1.0,  0.70710678118654752,
                                               0.0, -0.70710678118654752, -1.0, -0.70710678118654752 };
    static constexpr double kLineCos[kLines] { 1.0,  0.70710678118654752,  0.0, -0.70710678118654752,
                                               -1.0, -0.70710678118654752, 0.0, 0.70710678118654752 };
};

inline FdnCore::Output FdnCore::step (float x) noexcept
{
    constexpr float kDiffuse = 0.7f;
    constexpr float kOutAllpass = 0.6f;
    constexpr float kInvSqrt8 = 0.35355339f;
    constexpr double kTwoPi = 6.283185307179586;

    // Diffusion: a chain of all-passes smears the input before it meets the lines.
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
    const float e = s;

    // One slow sine moves every line, each 45 degrees further on: the phases come from one
    // sine and cosine by rotation.
    lfoPhase += 0.17 / sampleRate;
    if (lfoPhase >= 1.0)
        lfoPhase -= 1.0;
    const double sine = std::sin (kTwoPi * lfoPhase);
    const double cosine = std::cos (kTwoPi * lfoPhase);
    const double depth = (double) modDepth * modScale;

    // Feedback taps: first-order all-pass interpolation reads each line at its modulated length.
    float t[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        const auto& line = lines[k];
        const auto n = (std::int32_t) line.size();
        if (n == 0)
        {
            t[k] = 0.0f;
            continue;
        }
        const double m = (sine * kLineCos[k] + cosine * kLineSin[k]) * depth;
        double h = length[k] + m - (double) tapDelay[k];
        if (h < 0.25)
            h = 0.25;
        const float a = (float) ((1.0 - h) / (1.0 + h));
        std::int32_t p = writePos[k] - tapDelay[k];
        if (p < 0)
            p += n;
        const std::int32_t q = p == 0 ? n - 1 : p - 1;
        t[k] = a * line[(size_t) p] + line[(size_t) q] - a * tapState[k];
        tapState[k] = t[k];
    }

    // Hadamard mixing in natural order, as butterflies of span 1, 2 and 4, written out.
    float u[kLines], w[kLines], h[kLines];
    for (int k = 0; k < kLines; k += 2)
    {
        u[k] = t[k] + t[k + 1];
        u[k + 1] = t[k] - t[k + 1];
    }
    for (int k = 0; k < kLines; k += 4)
        for (int j = k; j < k + 2; ++j)
        {
            w[j] = u[j] + u[j + 2];
            w[j + 2] = u[j] - u[j + 2];
        }
    for (int j = 0; j < 4; ++j)
    {
        h[j] = w[j] + w[j + 4];
        h[j + 4] = w[j] - w[j + 4];
    }

    for (int k = 0; k < kLines; ++k)
    {
        auto& line = lines[k];
        if (line.empty())
            continue;
        const float v = h[k] * gain[k] * kInvSqrt8;
        dampState[k] = dampCoeff[k] * dampState[k] + (1.0f - dampCoeff[k]) * v;
        line[(size_t) writePos[k]] = dampState[k] + e;
        if (++writePos[k] >= (std::int32_t) line.size())
            writePos[k] = 0;
    }

    // Right-output taps, unmodulated, at fractions of each line.
    float o[kLines];
    for (int k = 0; k < kLines; ++k)
    {
        const auto& line = lines[k];
        const auto n = (std::int32_t) line.size();
        if (n == 0)
        {
            o[k] = 0.0f;
            continue;
        }
        std::int32_t p = writePos[k] - outTapDelay[k];
        if (p < 0)
            p += n;
        const std::int32_t q = p == 0 ? n - 1 : p - 1;
        const float c = outTapCoeff[k];
        o[k] = c * line[(size_t) p] + line[(size_t) q] - c * outTapState[k];
        outTapState[k] = o[k];
    }

    Output out;
    out.left = t[0] - t[1] + t[2] - t[3] + t[4] - t[5] + t[6] - t[7];
    float right = o[0] - o[1] + o[2] - o[3] + o[4] - o[5] + o[6] - o[7];
    if (! outAllpass.empty())
    {
        const float delayed = outAllpass[(size_t) outAllpassPos];
        const float y = delayed - kOutAllpass * right;
        outAllpass[(size_t) outAllpassPos] = right + kOutAllpass * y;
        if (++outAllpassPos >= (std::int32_t) outAllpass.size())
            outAllpassPos = 0;
        right = y;
    }
    out.right = right;
    return out;
}
