#include "dsp/fx/ParaEQ.h"

#include "dsp/CQ7Math.h"

#include <algorithm>
#include <cmath>

namespace
{
float clampSafe (float x, float low, float high) noexcept
{
    return std::isnan (x) ? low : std::clamp (x, low, high);
}
} // namespace

void ParaEQ::prepare (double rate) noexcept
{
    sampleRate = rate;
    clearState();
    designHighPass();
    designMid (mid1);
    designMid (mid2);
    designLowPass();
}

void ParaEQ::clearState() noexcept
{
    for (auto& s : sections)
        s.s1 = s.s2 = 0.0;
}

void ParaEQ::setHighPass (float hz, float q) noexcept
{
    b1Freq = clampSafe (hz, 20.0f, 800.0f);
    b1Q = clampSafe (q, 0.5f, 4.0f);
    designHighPass();
}

void ParaEQ::setMid (int band, float hz, float gainDb, float q) noexcept
{
    auto& freq = band == mid1 ? b2Freq : b3Freq;
    auto& gain = band == mid1 ? b2Gain : b3Gain;
    auto& width = band == mid1 ? b2Q : b3Q;
    freq = band == mid1 ? clampSafe (hz, 80.0f, 4000.0f) : clampSafe (hz, 500.0f, 12000.0f);
    gain = clampSafe (gainDb, -18.0f, 18.0f);
    width = clampSafe (q, 0.1f, 8.0f);
    designMid (band);
}

void ParaEQ::setLowPass (float hz, float q) noexcept
{
    b4Freq = clampSafe (hz, 2000.0f, 18000.0f);
    b4Q = clampSafe (q, 0.5f, 4.0f);
    designLowPass();
}

void ParaEQ::designHighPass() noexcept
{
    const double f = std::min ((double) b1Freq, 0.45 * sampleRate);
    const double q = b1Q;
    const double k = std::tan (CQ7Math::kPi * f / sampleRate);
    const double n = 1.0 / (1.0 + k / q + k * k);
    EqSection c;
    c.b0 = n;
    c.b1 = -2.0 * n;
    c.b2 = n;
    c.a1 = 2.0 * (k * k - 1.0) * n;
    c.a2 = (1.0 - k / q + k * k) * n;
    setBoth (highPass, c);
}

void ParaEQ::designMid (int band) noexcept
{
    const bool first = band == mid1;
    const double f = std::max (2.0, std::min ((double) (first ? b2Freq : b3Freq), 0.45 * sampleRate));
    const double gain = first ? b2Gain : b3Gain;
    const double q = first ? b2Q : b3Q;
    const double a = std::pow (10.0, gain / 40.0);
    const double w = 2.0 * CQ7Math::kPi * f / sampleRate;
    const double alpha = std::sin (w) / (2.0 * q);
    const double n = 1.0 / (1.0 + alpha / a);
    EqSection c;
    c.b0 = (1.0 + alpha * a) * n;
    c.b1 = -2.0 * std::cos (w) * n;
    c.b2 = (1.0 - alpha * a) * n;
    c.a1 = c.b1;
    c.a2 = (1.0 - alpha / a) * n;
    setBoth (band, c);
}

void ParaEQ::designLowPass() noexcept
{
    const double f = std::min ((double) b4Freq, 0.45 * sampleRate);
    const double q = b4Q;
    const double k = std::tan (CQ7Math::kPi * f / sampleRate);
    const double n = 1.0 / (1.0 + 1.0 / (q * k) + 1.0 / (k * k));
    EqSection c;
    c.b0 = n;
    c.b1 = 2.0 * n;
    c.b2 = n;
    c.a1 = 2.0 * (1.0 - 1.0 / (k * k)) * n;
    c.a2 = (1.0 - 1.0 / (q * k) + 1.0 / (k * k)) * n;
    setBoth (lowPass, c);
}

// Both channels of a band always carry the same coefficients; their states stay their own.
void ParaEQ::setBoth (int band, const EqSection& c) noexcept
{
    for (auto* s : { &sections[band], &sections[kBands + band] })
    {
        s->b0 = c.b0;
        s->b1 = c.b1;
        s->b2 = c.b2;
        s->a1 = c.a1;
        s->a2 = c.a2;
    }
}
