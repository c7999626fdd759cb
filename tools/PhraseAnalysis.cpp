#include "PhraseAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace PhraseAnalysis
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

double finite (float s)
{
    return std::isfinite (s) ? (double) s : 0.0;
}

// One biquad section, transposed direct form II.
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The K-weighting at any rate: the head's high shelf (+4 dB above about 1.7 kHz), then the
// high-pass near 38 Hz, both from their analogue prototypes by the bilinear transform.
std::vector<double> kWeighted (const std::vector<float>& channel, double sampleRate)
{
    Biquad shelf, highPass;
    {
        const double k = std::tan (kPi * 1681.974450955533 / sampleRate);
        const double q = 0.7071752369554196;
        const double vh = std::pow (10.0, 3.999843853973347 / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double k = std::tan (kPi * 38.13547087602444 / sampleRate);
        const double q = 0.5003270373238773;
        const double a0 = 1.0 + k / q + k * k;
        highPass.b0 = 1.0;
        highPass.b1 = -2.0;
        highPass.b2 = 1.0;
        highPass.a1 = 2.0 * (k * k - 1.0) / a0;
        highPass.a2 = (1.0 - k / q + k * k) / a0;
    }
    std::vector<double> out (channel.size());
    for (std::size_t i = 0; i < channel.size(); ++i)
        out[i] = highPass.process (shelf.process (finite (channel[i])));
    return out;
}

// The period of the mono sum as the waveform shows it, in Hz, or 0.
double periodPitch (const std::vector<double>& x, double sampleRate)
{
    const auto minLag = (std::size_t) std::floor (sampleRate / 2500.0);
    const auto maxLag = (std::size_t) std::ceil (sampleRate / 25.0);
    if (x.size() < 2 * maxLag + 16)
        return 0.0;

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

// Magnitude of the windowed span at one frequency.
double magnitudeAt (const std::vector<double>& windowed, double hertz, double sampleRate)
{
    const std::complex<double> step = std::polar (1.0, -2.0 * kPi * hertz / sampleRate);
    std::complex<double> phasor (1.0, 0.0), sum (0.0, 0.0);
    for (std::size_t i = 0; i < windowed.size(); ++i)
    {
        sum += windowed[i] * phasor;
        phasor *= step;
        if ((i & 1023) == 1023)
            phasor /= std::abs (phasor); // keeps the rotation on the unit circle
    }
    return std::abs (sum);
}

struct Peak
{
    double hertz = 0.0, magnitude = 0.0;
};

// The strongest spectral peak within `spanCents` of `hertz`, on a 4-cent grid; none (0 Hz) when
// the span holds no peak of its own (its maximum lies on an edge).
Peak spectralPeak (const std::vector<double>& windowed, double hertz, double sampleRate, double spanCents)
{
    const double step = 4.0;
    const int half = (int) std::ceil (spanCents / step);
    std::vector<double> values;
    for (int i = -half; i <= half; ++i)
        values.push_back (magnitudeAt (windowed, hertz * std::exp2 (i * step / 1200.0), sampleRate));
    Peak peak;
    for (int i = 1; i + 1 < (int) values.size(); ++i)
        if (values[(size_t) i] >= values[(size_t) i - 1] && values[(size_t) i] >= values[(size_t) i + 1] &&
            values[(size_t) i] > peak.magnitude)
            peak = { hertz * std::exp2 ((i - half) * step / 1200.0), values[(size_t) i] };
    return peak;
}

// The power-weighted mean frequency of the lobe around `hertz`: the lobe of a decaying partial is
// symmetric about its frequency, and detuned copies of one partial weigh in around their middle.
// The span takes the window's main lobe and 40 cents of detuning either side, and follows the
// mean until it settles.
double lobeCentre (const std::vector<double>& windowed, double hertz, double sampleRate)
{
    const double seconds = (double) windowed.size() / sampleRate;
    const double step = 0.1 / seconds;
    double centre = hertz;
    for (int round = 0; round < 4; ++round)
    {
        const double span = 2.5 / seconds + centre * (std::exp2 (40.0 / 1200.0) - 1.0);
        const int half = (int) std::ceil (span / step);
        double weighted = 0.0, total = 0.0;
        for (int i = -half; i <= half; ++i)
        {
            const double f = centre + i * step;
            const double m = magnitudeAt (windowed, f, sampleRate);
            weighted += m * m * f;
            total += m * m;
        }
        if (total <= 0.0)
            break;
        const double next = weighted / total;
        const bool settled = std::abs (next - centre) < 1.0e-4 * centre;
        centre = next;
        if (settled)
            break;
    }
    return centre;
}
} // namespace

Levels levels (const std::vector<float>& left, const std::vector<float>& right)
{
    Levels result;
    double sums[2] = { 0.0, 0.0 };
    int index = 0;
    for (const auto* channel : { &left, &right })
    {
        for (float s : *channel)
        {
            if (! std::isfinite (s))
            {
                ++result.nonFinite;
                continue;
            }
            result.peak = std::max (result.peak, std::abs (s));
            sums[index] += (double) s * s;
        }
        ++index;
    }
    const auto count = left.size() + right.size();
    result.rms = count > 0 ? std::sqrt ((sums[0] + sums[1]) / (double) count) : 0.0;
    result.leftRms = left.empty() ? 0.0 : std::sqrt (sums[0] / (double) left.size());
    result.rightRms = right.empty() ? 0.0 : std::sqrt (sums[1] / (double) right.size());
    return result;
}

double integratedLoudness (const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    const auto length = std::min (left.size(), right.size());
    const auto block = (std::size_t) std::llround (0.4 * sampleRate);
    const auto hop = (std::size_t) std::llround (0.1 * sampleRate);
    if (length < block || hop == 0)
        return -200.0;

    const auto l = kWeighted (left, sampleRate), r = kWeighted (right, sampleRate);
    std::vector<double> energy (length + 1, 0.0); // running sum of both channels' squares
    for (std::size_t i = 0; i < length; ++i)
        energy[i + 1] = energy[i] + l[i] * l[i] + r[i] * r[i];

    auto lufs = [] (double meanSquare) { return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare) : -200.0; };
    std::vector<double> blocks;
    for (std::size_t start = 0; start + block <= length; start += hop)
        blocks.push_back ((energy[start + block] - energy[start]) / (double) block);

    auto gatedMean = [&] (double gate)
    {
        double sum = 0.0;
        int count = 0;
        for (double z : blocks)
            if (lufs (z) > gate)
                sum += z, ++count;
        return count > 0 ? sum / count : 0.0;
    };
    const double absoluteMean = gatedMean (-70.0);
    if (absoluteMean <= 0.0)
        return -200.0;
    const double relativeGate = lufs (absoluteMean) - 10.0;
    return lufs (gatedMean (std::max (-70.0, relativeGate)));
}

std::size_t firstAtLevel (const std::vector<float>& left, const std::vector<float>& right, float threshold)
{
    const auto length = std::min (left.size(), right.size());
    for (std::size_t i = 0; i < length; ++i)
        if (std::abs (finite (left[i])) >= threshold || std::abs (finite (right[i])) >= threshold)
            return i;
    return length;
}

double detectPitch (const std::vector<float>& left, const std::vector<float>& right, double sampleRate,
                    std::size_t from, std::size_t to)
{
    to = std::min ({ to, left.size(), right.size() });
    if (from >= to)
        return 0.0;
    std::vector<double> x (to - from);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.5 * (finite (left[from + i]) + finite (right[from + i]));

    const double period = periodPitch (x, sampleRate);
    if (period <= 0.0)
        return 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] *= 0.5 - 0.5 * std::cos (2.0 * kPi * (double) i / (double) (x.size() - 1));
    // The period may span two or more periods of the fundamental (an octave or more low): the
    // fundamental is the lowest partial near a multiple of it that stands within 20 dB of the
    // strongest of those partials.
    Peak partials[4];
    double strongest = 0.0;
    for (int k = 0; k < 4; ++k)
    {
        partials[k] = spectralPeak (x, period * (k + 1), sampleRate, k == 0 ? 150.0 : 100.0);
        strongest = std::max (strongest, partials[k].magnitude);
    }
    for (const auto& partial : partials)
        if (partial.hertz > 0.0 && partial.magnitude >= 0.1 * strongest)
            return lobeCentre (x, partial.hertz, sampleRate);
    return lobeCentre (x, period, sampleRate);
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
