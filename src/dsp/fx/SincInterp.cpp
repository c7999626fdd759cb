#include "dsp/fx/SincInterp.h"

#include "dsp/CQ7Math.h"

#include <cmath>

namespace CQ7DSP
{
namespace
{
constexpr double kBeta = 7.0;
constexpr double kHalfWidth = 8.0;

// Modified Bessel function of the first kind, order 0, by its power series: stops once a term no
// longer matters in double precision, after 49 terms at the most.
double besselI0 (double a)
{
    double sum = 1.0, term = 1.0;
    for (int k = 2; k <= 98; k += 2)
    {
        const double r = a / (double) k;
        term *= r * r;
        sum += term;
        if (sum * 1e-17 > term)
            break;
    }
    return sum;
}
} // namespace

std::atomic<int> SincInterp::builds { 0 };

const SincInterp& SincInterp::table()
{
    static const SincInterp shared;
    return shared;
}

SincInterp::SincInterp()
{
    const double i0Beta = besselI0 (kBeta);
    for (int p = 0; p < kRows; ++p)
    {
        const double f = (double) p * 0.001953125;
        double c[kTaps];
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j)
        {
            const double x = (double) (j - kCentre) - f;
            const double u = x / kHalfWidth;
            const double w = u * u < 1.0 ? besselI0 (kBeta * std::sqrt (1.0 - u * u)) / i0Beta : 0.0;
            const double s = std::abs (x) < 1e-12 ? 1.0 : std::sin (CQ7Math::kPi * x) / (CQ7Math::kPi * x);
            c[j] = w * s;
            sum += c[j];
        }
        for (int j = 0; j < kTaps; ++j)
            rows[p][j] = (float) (c[j] / sum);
    }
    builds.fetch_add (1);
}
} // namespace CQ7DSP
