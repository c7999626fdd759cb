#pragma once

// Shared by every oversampler and saturator in the instrument: the polyphase half-band
// allpass coefficients, their steady-state priming factors and the clamped rational tanh.
// Each user keeps its own order of operations around them.
namespace CQ7HalfBand
{
// 1x <-> 2x: branch A is two sections in series, branch B likewise.
inline constexpr float kA0 = 0.08992202f;
inline constexpr float kA1 = 0.57804966f;
inline constexpr float kB0 = 0.31152523f;
inline constexpr float kB1 = 0.85101664f;

// 2x <-> 4x: one section per branch.
inline constexpr float kQuadA = 0.12701027f;
inline constexpr float kQuadB = 0.5664591f;

// A section y = a x in + s, s = in - a x y holds s = in x (1 - a) for a constant input, so a state
// primed with these factors starts without a transient. 1 - a is exact in single precision for
// every coefficient above.
inline constexpr float kPrimeA0 = 1.0f - kA0;       // 0.910078
inline constexpr float kPrimeA1 = 1.0f - kA1;       // 0.42195034
inline constexpr float kPrimeB0 = 1.0f - kB0;       // 0.6884748
inline constexpr float kPrimeB1 = 1.0f - kB1;       // 0.14898336
inline constexpr float kPrimeQuadA = 1.0f - kQuadA; // 0.8729897
inline constexpr float kPrimeQuadB = 1.0f - kQuadB; // 0.43354088

// Section coefficients and priming factors of the 2x pair in state order a0, a1, b0, b1.
inline constexpr float kPair[4] = { kA0, kA1, kB0, kB1 };
inline constexpr float kPairPrime[4] = { kPrimeA0, kPrimeA1, kPrimeB0, kPrimeB1 };

// Clamp written as the compare-and-select a lane kernel uses, so float and four-lane
// instantiations of the saturators give the same bits, NaN included.
inline float clampValue (float v, float lo, float hi)
{
    const float up = v > lo ? v : lo;
    return up < hi ? up : hi;
}

inline constexpr float kT7Limit = 4.97f; // where the [7/6] rational reaches 1 and turns back

// Clamped [7/6] Pade tanh. Templated so the four-lane kernels run the identical sequence of
// operations: V needs + - * / with float operands and a clampValue found by argument lookup.
template <typename V> inline __attribute__ ((always_inline)) V tanh7 (V v)
{
    const V c = clampValue (v, -kT7Limit, kT7Limit);
    const V w = c * c;
    const V n = ((w + 378.0f) * w + 17325.0f) * w + 135135.0f;
    const V d = ((w * 28.0f + 3150.0f) * w + 62370.0f) * w + 135135.0f;
    return clampValue ((c * n) / d, -1.0f, 1.0f);
}
} // namespace CQ7HalfBand
