#pragma once

// The single-precision sine the engines use in place of the library's: a phase in cycles is
// reduced to the nearest whole cycle with the 1.5 x 2^23 rounding constant, folded into a quarter
// cycle, and fed to a five-term odd polynomial of sin(2 pi x). Written once as templates on the
// lane type, so the four-lane batches and the scalar paths give the same bits: V needs + - * with
// float operands, comparisons and a `select` found by argument lookup (CQ7Simd::F4 has them; the
// float overload is below).
namespace CQ7PolySine
{
inline float select (bool m, float a, float b) noexcept
{
    return m ? a : b;
}

// x in cycles (|x| below 2^22) to -0.25..0.25 with the same sine: the nearest whole cycle taken
// off, then |x| > 0.25 folded back around a quarter cycle.
template <typename V> inline V reduce (V x) noexcept
{
    x = x - ((x + 12582912.0f) - 12582912.0f);
    // |x| > 0.25 tested side by side: above a quarter cycle 0.5 - x, below minus one -0.5 - x.
    return select (x > 0.25f, 0.5f - x, select (x < -0.25f, -0.5f - x, x));
}

// sin(2 pi x) for x in -0.25..0.25.
template <typename V> inline V poly (V x) noexcept
{
    const V x2 = x * x;
    return x * (6.283185f + x2 * (-41.341656f + x2 * (81.601006f + x2 * (-76.54978f + x2 * 39.536694f))));
}

// sin(2 pi x) for a phase x in cycles.
template <typename V> inline V sinCycles (V x) noexcept
{
    return poly (reduce (x));
}
} // namespace CQ7PolySine
