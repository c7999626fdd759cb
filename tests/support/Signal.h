#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Measurements on rendered sample vectors.
namespace CQ7Test
{
inline float peak (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    float p = 0.0f;
    for (size_t i = from; i < std::min (to, x.size()); ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

inline bool allFinite (const std::vector<float>& x)
{
    for (float v : x)
        if (! std::isfinite (v))
            return false;
    return true;
}

inline bool allZero (const std::vector<float>& x)
{
    for (float v : x)
        if (v != 0.0f)
            return false;
    return true;
}

// The first sample at or after `from` whose magnitude is above the threshold, or -1.
inline int firstAbove (const std::vector<float>& x, float threshold, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (std::abs (x[i]) > threshold)
            return (int) i;
    return -1;
}
// The largest difference between neighbouring samples in [from, to).
inline float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}

// Mean power in dB of x[from, to) after a fourth-order Butterworth high-pass at `hz` (two
// second-order sections run over the whole signal, so the range sees settled filters).
inline double energyAbove (const std::vector<float>& x, double hz, double rate, size_t from = 0, size_t to = SIZE_MAX)
{
    const double w = 2.0 * 3.141592653589793 * hz / rate;
    const double q[2] = { 0.5411961, 1.3065630 };
    std::vector<double> y (x.begin(), x.end());
    for (double qk : q)
    {
        const double alpha = std::sin (w) / (2.0 * qk), c = std::cos (w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double in = v;
            const double out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = out;
            v = out;
        }
    }
    to = std::min (to, y.size());
    double sum = 1e-30;
    for (size_t i = from; i < to; ++i)
        sum += y[i] * y[i];
    return 10.0 * std::log10 (sum / (double) std::max<size_t> (1, to - from));
}

// Mean power in dB of x[from, to).
inline double power (const std::vector<float>& x, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, x.size());
    double sum = 1e-30;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    return 10.0 * std::log10 (sum / (double) std::max<size_t> (1, to - from));
}
} // namespace CQ7Test
