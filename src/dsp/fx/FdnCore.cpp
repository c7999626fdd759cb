#include "dsp/fx/FdnCore.h"

#include <algorithm>

namespace
{
// Times in microseconds, so buffer sizes come out of exact integer products.
constexpr double kLineMicros[FdnCore::kLines] { 10300, 13700, 17100, 20900, 25300, 29700, 34100, 39700 };
constexpr double kDiffuserMicros[FdnCore::kDiffusers] { 1310, 2170, 3410, 4770, 6130, 8710, 11310, 14530 };
constexpr double kOutAllpassMicros = 13700;

// Room for the largest length scale of any voicing (2.9), with a margin: 3.2, in tenths.
constexpr double kLineRoomTenths = 32.0;

struct Voicing
{
    double lengthOffset, sizeScale, dampingScale, decayScale;
};

// Room, Hall, Plate, Shimmer.
constexpr Voicing kVoicings[FdnCore::kModes] {
    { 0.35, 0.9, 1.15, 0.32 },
    { 0.6, 2.0, 1.0, 1.0 },
    { 0.45, 1.2, 1.6, 0.62 },
    { 0.7, 2.2, 1.3, 1.15 },
};

// Clamp that stays defined when the buffer is too short for the range (before prepare).
double limit (double x, double low, double high) noexcept
{
    return std::max (low, std::min (x, high));
}

void zero (std::vector<float>& buffer) noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
}
} // namespace

void FdnCore::prepare (double rate)
{
    sampleRate = rate;
    modScale = rate / 48000.0 * 3.0;
    for (int k = 0; k < kLines; ++k)
    {
        lines[k].assign ((size_t) std::ceil (kLineRoomTenths * kLineMicros[k] * rate / 1.0e7) + 8, 0.0f);
        writePos[k] = 0;
        dampState[k] = 0.0f;
        baseLength[k] = kLineMicros[k] * rate / 1.0e6;
    }
    for (int d = 0; d < kDiffusers; ++d)
    {
        diffusers[d].assign ((size_t) std::ceil (kDiffuserMicros[d] * rate / 1.0e6) + 2, 0.0f);
        diffuserPos[d] = 0;
    }
    outAllpass.assign ((size_t) std::ceil (kOutAllpassMicros * rate / 1.0e6) + 2, 0.0f);
    outAllpassPos = 0;
    lfoPhase = 0.0;
    reset();
    update();
}

void FdnCore::update() noexcept
{
    constexpr double kTwoPi = 6.283185307179586;
    const auto& v = kVoicings[std::clamp (mode, 0, kModes - 1)];
    const double scale = v.lengthOffset + v.sizeScale * (double) size;
    const double t60 = std::max (0.05, (double) decaySeconds * v.decayScale);
    const double damp = std::clamp ((double) dampFactor * v.dampingScale, 0.05, 1.0);
    const double t60High = std::max (0.02, damp * t60); // the decay time at 4 kHz
    const double cw = std::cos (kTwoPi * 4000.0 / sampleRate);

    for (int k = 0; k < kLines; ++k)
    {
        const double n = (double) lines[k].size();
        const double len = limit (baseLength[k] * scale, 4.0, n - 4.0);
        length[k] = len;

        const int delay =
            (int) std::min (std::floor (len + 0.5) - 2.0, std::floor (len - (double) modDepth * modScale - 0.5));
        tapDelay[k] = delay < 2 ? 1 : delay;

        const double off = limit ((0.29 + 0.07 * k) * len, 1.0, n - 2.0);
        const int r = (int) std::floor (off + 0.5);
        outTapDelay[k] = r >= 3 ? r - 1 : 1;
        const double f = off - outTapDelay[k];
        outTapCoeff[k] = (float) ((1.0 - f) / (1.0 + f));

        // 60 dB per T60 of recirculation at low frequencies, per t60High at 4 kHz.
        const double g = std::pow (10.0, -3.0 * len / (t60 * sampleRate));
        gain[k] = (float) g;
        const double g4k = std::pow (10.0, -3.0 * len / (t60High * sampleRate));
        const double q = std::clamp (g4k / std::max (g, 1e-12), 0.001, 0.9999);

        // The one-pole y = c y + (1 - c) v has gain 1 at DC and q at 4 kHz for this c.
        const double u = 1.0 - q * q;
        const double b = 1.0 - q * q * cw;
        double c = 0.0;
        if (u > 1e-9 && b * b - u * u > 0.0)
            c = (b - std::sqrt (b * b - u * u)) / u;
        dampCoeff[k] = (float) std::clamp (c, 0.0, 0.98);
    }
}

void FdnCore::reset() noexcept
{
    for (int k = 0; k < kLines; ++k)
    {
        zero (lines[k]);
        writePos[k] = 0;
        dampState[k] = 0.0f;
        tapState[k] = 0.0f;
        outTapState[k] = 0.0f;
    }
    for (int d = 0; d < kDiffusers; ++d)
    {
        zero (diffusers[d]);
        diffuserPos[d] = 0;
    }
    zero (outAllpass);
    outAllpassPos = 0;
    lfoPhase = 0.0;
}

std::size_t FdnCore::heapBytes() const noexcept
{
    std::size_t floats = outAllpass.capacity();
    for (const auto& line : lines)
        floats += line.capacity();
    for (const auto& diffuser : diffusers)
        floats += diffuser.capacity();
    return floats * sizeof (float);
}
