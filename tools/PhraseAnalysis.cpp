#include "PhraseAnalysis.h"

#include <algorithm>
#include <cmath>

namespace PhraseAnalysis
{
Levels levels (const std::vector<float>& left, const std::vector<float>& right)
{
    Levels result;
    double sumSquares = 0.0;
    for (const auto* channel : { &left, &right })
        for (float s : *channel)
        {
            if (! std::isfinite (s))
            {
                ++result.nonFinite;
                continue;
            }
            result.peak = std::max (result.peak, std::abs (s));
            sumSquares += (double) s * s;
        }
    const auto count = left.size() + right.size();
    result.rms = count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0;
    return result;
}

double detectPitch (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                    std::size_t from, std::size_t to)
{
    to = std::min ({ to, left.size(), right.size() });
    const auto minLag = (std::size_t) std::floor (sampleRate / 2500.0);
    const auto maxLag = (std::size_t) std::ceil (sampleRate / 25.0);
    if (from >= to || to - from < 2 * maxLag + 16)
        return 0.0;

    std::vector<double> x (to - from);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double s = 0.5 * ((double) left[from + i] + (double) right[from + i]);
        x[i] = std::isfinite (s) ? s : 0.0;
    }

    // Difference function with the cumulative mean normalisation; the first dip below the
    // threshold is the period, refined between its neighbours.
    const std::size_t window = x.size() - maxLag - 1;
    std::vector<double> d (maxLag + 2, 0.0);
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = 0; i < window; ++i)
        {
            const double diff = x[i] - x[i + lag];
            sum += diff * diff;
        }
        d[lag] = sum;
    }
    std::vector<double> normalised (maxLag + 2, 1.0);
    double running = 0.0;
    for (std::size_t lag = 1; lag <= maxLag + 1; ++lag)
    {
        running += d[lag];
        normalised[lag] = running > 0.0 ? d[lag] * (double) lag / running : 1.0;
    }

    std::size_t best = 0;
    for (std::size_t lag = std::max<std::size_t> (minLag, 2); lag <= maxLag; ++lag)
    {
        if (normalised[lag] < 0.2)
        {
            while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag])
                ++lag;
            best = lag;
            break;
        }
    }
    if (best == 0)
    {
        // No dip under the threshold: the deepest one, if it is clear enough.
        double deepest = 1.0;
        for (std::size_t lag = std::max<std::size_t> (minLag, 2); lag <= maxLag; ++lag)
            if (normalised[lag] < deepest)
                deepest = normalised[lag], best = lag;
        if (deepest > 0.45)
            return 0.0;
    }

    const double a = normalised[best - 1], b = normalised[best], c = normalised[best + 1];
    const double curve = a - 2.0 * b + c;
    const double shift = curve > 0.0 ? 0.5 * (a - c) / curve : 0.0;
    return sampleRate / ((double) best + std::clamp (shift, -0.5, 0.5));
}

double centsFromC (double hertz)
{
    const double fromC4 = 1200.0 * std::log2 (hertz / 261.6255653005986);
    return fromC4 - 1200.0 * std::round (fromC4 / 1200.0);
}

double decibels (double gain)
{
    return gain > 1.0e-10 ? 20.0 * std::log10 (gain) : -200.0;
}
} // namespace PhraseAnalysis
