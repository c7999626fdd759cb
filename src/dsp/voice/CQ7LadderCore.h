#pragma once

#include "dsp/CQ7HalfBand.h"
#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"

// The per-sample equations of the voice filter types, written once for V = float (the scalar
// reference) and V = CQ7Simd::F4 (four filters per lane pass), so both paths run the identical
// sequence of single-precision operations and agree bit for bit. Always inlined: an eight- or
// sixteen-lane value must not cross a call inside a per-target clone.
namespace CQ7LadderCore
{
using CQ7HalfBand::clampValue;
using CQ7Simd::clampValue;

template <typename V> CQ7_LANES_INLINE V splat (float x)
{
    return V::broadcast (x);
}

template <> CQ7_LANES_INLINE float splat<float> (float x)
{
    return x;
}

// Clamped [5/4] Pade tanh: cheaper, for the diode stages.
template <typename V> CQ7_LANES_INLINE V tanh5 (V v)
{
    const V c = clampValue (v, -3.6f, 3.6f);
    const V w = c * c;
    const V n = (w + 105.0f) * w + 945.0f;
    const V d = (w * 15.0f + 420.0f) * w + 945.0f;
    return clampValue ((c * n) / d, -1.0f, 1.0f);
}

template <typename V> struct SvfOut
{
    V hp, bp, lp;
};

// What a state-variable stage computes from its coefficients alone: the gain g, the first state's
// weight 2R + g and the denominator g^2 + 2Rg + 1. Made once where the coefficients hold still.
template <typename V> struct SvfCoefs
{
    V g, a, d;
};

template <typename V> CQ7_LANES_INLINE SvfCoefs<V> svfCoefs (V g, V R)
{
    const V twoR = R * 2.0f;
    return { g, twoR + g, g * g + (g * twoR + 1.0f) };
}

// Zero-delay state-variable stage (trapezoidal integrators) with coefficients made by svfCoefs.
template <typename V> CQ7_LANES_INLINE SvfOut<V> svfStageWith (V x, const SvfCoefs<V>& c, V& s1, V& s2)
{
    const V g = c.g;
    const V hp = (x - c.a * s1 - s2) / c.d;
    const V hpG = g * hp;
    const V bp = s1 + hpG;
    const V bpG = g * bp;
    const V lp = s2 + bpG;
    s1 = bp + hpG;
    s2 = lp + bpG;
    return { hp, bp, lp };
}

// Zero-delay state-variable stage, damping R, prewarped gain g.
template <typename V> CQ7_LANES_INLINE SvfOut<V> svfStage (V x, V g, V R, V& s1, V& s2)
{
    return svfStageWith (x, svfCoefs (g, R), s1, s2);
}

// T7(v) / v, the saturator's secant gain: 1 at rest, falling towards 1 / |v| as v saturates.
// Written without a division by v, so rest is exact and needs no branch.
template <typename V> CQ7_LANES_INLINE V tanh7Secant (V v)
{
    const V c = clampValue (v, -CQ7HalfBand::kT7Limit, CQ7HalfBand::kT7Limit);
    const V w = c * c;
    const V n = ((w + 378.0f) * w + 17325.0f) * w + 135135.0f;
    const V d = ((w * 28.0f + 3150.0f) * w + 62370.0f) * w + 135135.0f;
    const V a = CQ7Simd::max (v, -v);
    return (n / d) * (CQ7HalfBand::kT7Limit / CQ7Simd::max (a, splat<V> (CQ7HalfBand::kT7Limit)));
}

// Saturating state-variable low-pass. The input stage's small offset makes its saturation
// asymmetric and is taken out again at rest, so silence stays silent. Resonance lowers the
// damping from Butterworth down to a Q of about 8, so it peaks at the cutoff; as the first
// integrator swings into the saturator, its falling secant gain adds damping back, so loud
// resonance compresses and growls instead of running away.
template <typename V> CQ7_LANES_INLINE V steinerCore (V x, V g, V res01, V fb, V& s1, V& s2)
{
    const V linear = CQ7Simd::max (0.7071f + res01 * -0.66f, splat<V> (0.015f));
    const V R = linear + fb * (1.0f - tanh7Secant (s1 * 0.6f)) * 0.09f;
    const V u = CQ7HalfBand::tanh7 (x * 1.1f + 0.02f) - CQ7HalfBand::tanh7 (splat<V> (0.02f));
    return svfStage (u, g, R, s1, s2).lp;
}

// Four saturating one-poles, each stage slightly overdriven, output fed back from the last.
template <typename V> CQ7_LANES_INLINE V diodeCore (V x, V a, V b, V fbAmount, V& y1, V& y2, V& y3, V& y4)
{
    const V fb = tanh5 (y4 * 1.1f) * fbAmount;
    y1 = tanh5 (x - fb) * a + y1 * b;
    y2 = tanh5 (y1 * 1.02f) * a + y2 * b;
    y3 = tanh5 (y2 * 1.02f) * a + y3 * b;
    y4 = tanh5 (y3 * 1.02f) * a + y4 * b;
    return y4;
}

// Four zero-delay one-poles; the feedback loop is solved for the linear ladder, then every
// stage saturates its input.
template <typename V> CQ7_LANES_INLINE V moogCore (V x, V G, V G4, V k, V& s1, V& s2, V& s3, V& s4)
{
    const V a = 1.0f - G;
    const V S = ((s1 * a * G + a * s2) * G + a * s3) * G + a * s4;
    const V u = (x - S * k) / (k * G4 + 1.0f);
    const V d1 = (CQ7HalfBand::tanh7 (u) - s1) * G;
    const V y1 = s1 + d1;
    const V d2 = (CQ7HalfBand::tanh7 (y1) - s2) * G;
    const V y2 = s2 + d2;
    const V d3 = (CQ7HalfBand::tanh7 (y2) - s3) * G;
    const V y3 = s3 + d3;
    const V d4 = (CQ7HalfBand::tanh7 (y3) - s4) * G;
    const V y4 = s4 + d4;
    s1 = y1 + d1;
    s2 = y2 + d2;
    s3 = y3 + d3;
    s4 = y4 + d4;
    return y4;
}

// First-order allpass section of the half-band pair.
template <typename V> CQ7_LANES_INLINE V section (V in, float a, V& s)
{
    const V y = in * a + s;
    s = in - y * a;
    return y;
}

// Steady state of all four pair sections for a constant input x.
template <typename V> CQ7_LANES_INLINE void primePair (V x, V* state)
{
    for (int i = 0; i < 4; ++i)
        state[i] = x * CQ7HalfBand::kPairPrime[i];
}

// 1x -> 2x: the same input through both branches; branch A's output comes first in time.
template <typename V> CQ7_LANES_INLINE void upsamplePair (V x, V* state, V& e1, V& e2)
{
    e1 = section (section (x, CQ7HalfBand::kA0, state[0]), CQ7HalfBand::kA1, state[1]);
    e2 = section (section (x, CQ7HalfBand::kB0, state[2]), CQ7HalfBand::kB1, state[3]);
}

// 2x -> 1x: first sample into branch A, second into branch B; B's output is delayed one sample.
template <typename V> CQ7_LANES_INLINE V downsamplePair (V r1, V r2, V* state, V& delay)
{
    const V p = section (section (r1, CQ7HalfBand::kA0, state[0]), CQ7HalfBand::kA1, state[1]);
    const V q = section (section (r2, CQ7HalfBand::kB0, state[2]), CQ7HalfBand::kB1, state[3]);
    const V y = (p + delay) * 0.5f;
    delay = q;
    return y;
}
} // namespace CQ7LadderCore
