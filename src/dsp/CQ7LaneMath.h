#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Single-precision tan and exp with the results of std::tan (float) and std::exp (float) under the
// C library this builds against (glibc 2.36, x86-64), one value at a time or eight lanes at a time.
// They take the library's steps with its constants in the same order:
//  - tan: the argument reduction by pi/2 in double for |x| < 120, then the float kernel (odd
//    polynomial, the pi/4 reflection above 0.6744, the careful -1/tan for odd quarters);
//  - exp: x * 32 / ln 2 split into an integer k and a rest r in double, 2^(k/32) from a 32-entry
//    table, a cubic in r, the product rounded once to float.
// Every operation is one IEEE operation (-ffp-contract=off), so each lane and each build target
// computes the same bits. tan equals the library's everywhere. The library runs an exp built with
// fused multiply-adds where the processor has them, and one without elsewhere; this port is the
// latter, step for step. The two builds differ on a handful of floats, none of them in -3 <= x < 0,
// where the voice filter's arguments lie (the tests sweep every float there). Arguments of
// |x| >= 120 (tan) or |x| >= 88 (exp), NaN and infinity go to the library itself.
//
// The tan kernel follows a routine that carries this notice:
//   Copyright (C) 1993 by Sun Microsystems, Inc. All rights reserved.
//   Developed at SunPro, a Sun Microsystems, Inc. business.
//   Permission to use, copy, modify, and distribute this software is freely granted, provided that
//   this notice is preserved.
namespace CQ7LaneMath
{
constexpr int kLanes = 8;

typedef float Floats __attribute__ ((vector_size (4 * kLanes)));
typedef std::int32_t Ints __attribute__ ((vector_size (4 * kLanes)));
typedef std::uint32_t Uints __attribute__ ((vector_size (4 * kLanes)));
typedef double Doubles __attribute__ ((vector_size (8 * kLanes)));
typedef std::uint64_t Words __attribute__ ((vector_size (8 * kLanes)));

#define CQ7_LANE_MATH_INLINE inline __attribute__ ((always_inline))

namespace Detail
{
// The tan kernel's polynomial: tan x = x + T0 x^3 + T1 x^5 + ... on |x| <= pi/4.
constexpr float kTan[13] = { 3.3333334327e-01f, 1.3333334029e-01f, 5.3968254477e-02f, 2.1869488060e-02f,
                             8.8632395491e-03f, 3.5920790397e-03f, 1.4562094584e-03f, 5.8804126456e-04f,
                             2.4646313977e-04f, 7.8179444245e-05f, 7.1407252108e-05f, -1.8558637748e-05f,
                             2.5907305826e-05f };
constexpr float kPio4 = 7.8539812565e-01f;                 // pi/4 in float
constexpr float kPio4Lo = 3.7748947079e-08f;               // pi/4 - kPio4
constexpr double kHalfPiInvScaled = 0x1.45F306DC9C883p+23; // 2/pi * 2^24: the quarter lands in bits 24..31
constexpr double kHalfPi = 0x1.921FB54442D18p0;
constexpr std::int32_t kReflectAbove = 0x3f2ca140; // |x| >= 0.6744: tan(pi/4 - x) form
constexpr std::int32_t kTinyBelow = 0x39000000;    // |x| < 2^-13: tan x = x
constexpr std::int32_t kQuarterTop = 0x3f490fda;   // |x| <= this: no reduction
constexpr std::uint32_t kTanTop12 = 0x42f;         // |x| >= 120 (top 12 bits): the library's

// exp: 2^(i/32) as bits, less i << 47, so that adding k << 47 scales by 2^(k div 32).
constexpr std::uint64_t kExp2Table[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540
};
constexpr double kInvLn2Scaled = 0x1.71547652b82fep+0 * 32;
constexpr double kRoundShift = 0x1.8p+52; // adding it rounds to an integer, which lands in the low bits
constexpr double kExpPoly[3] = { 0x1.c6af84b912394p-5 / 32 / 32 / 32, 0x1.ebfce50fac4f3p-3 / 32 / 32,
                                 0x1.62e42ff0c52d6p-1 / 32 };
constexpr std::uint32_t kExpTop12 = 0x42b; // |x| >= 88 (top 12 bits): the library's

CQ7_LANE_MATH_INLINE std::int32_t bitsOf (float x)
{
    std::int32_t i;
    std::memcpy (&i, &x, sizeof (i));
    return i;
}

CQ7_LANE_MATH_INLINE float floatOf (std::int32_t i)
{
    float x;
    std::memcpy (&x, &i, sizeof (x));
    return x;
}

CQ7_LANE_MATH_INLINE std::uint64_t bitsOf (double x)
{
    std::uint64_t i;
    std::memcpy (&i, &x, sizeof (i));
    return i;
}

CQ7_LANE_MATH_INLINE double doubleOf (std::uint64_t i)
{
    double x;
    std::memcpy (&x, &i, sizeof (x));
    return x;
}

CQ7_LANE_MATH_INLINE std::uint32_t top12 (float x)
{
    return ((std::uint32_t) bitsOf (x) >> 20) & 0x7ffu;
}

// tan (x + y) for |x + y| <= pi/4 (y the tail of a reduced argument), or -1/tan (x + y) for
// iy = -1.
inline float tanKernel (float x, float y, int iy)
{
    const std::int32_t hx = bitsOf (x);
    const std::int32_t ix = hx & 0x7fffffff;
    if (ix < kTinyBelow && (int) x == 0)
    {
        if ((ix | (iy + 1)) == 0)
            return 1.0f / std::fabs (x);
        return iy == 1 ? x : -1.0f / x;
    }
    const bool reflect = ix >= kReflectAbove;
    if (reflect)
    {
        if (hx < 0)
        {
            x = -x;
            y = -y;
        }
        const float z = kPio4 - x;
        const float w = kPio4Lo - y;
        x = z + w;
        y = 0.0f;
        if (std::fabs (x) < 0x1p-13f)
            return (float) ((1 - ((hx >> 30) & 2)) * iy) * (1.0f - (float) (2 * iy) * x);
    }
    const float* T = kTan;
    const float z = x * x;
    float w = z * z;
    float r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
    float v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
    float s = z * x;
    r = y + z * (s * (r + v) + y);
    r += T[0] * s;
    w = x + r;
    if (reflect)
    {
        v = (float) iy;
        return (float) (1 - ((hx >> 30) & 2)) * (v - 2.0f * (x - (w * w / (w + v) - r)));
    }
    if (iy == 1)
        return w;
    // -1/w with the reciprocal's error corrected from w's high half and its rounding error.
    const float zHigh = floatOf (bitsOf (w) & (std::int32_t) 0xfffff000);
    v = r - (zHigh - x);
    const float a = -1.0f / w;
    const float t = floatOf (bitsOf (a) & (std::int32_t) 0xfffff000);
    s = 1.0f + t * zHigh;
    return t + a * (s + t * v);
}
} // namespace Detail

// std::tan (x), bit for bit.
inline float tanOf (float x)
{
    using namespace Detail;
    const std::int32_t ix = bitsOf (x) & 0x7fffffff;
    if (ix <= kQuarterTop)
        return tanKernel (x, 0.0f, 1);
    if (top12 (x) >= kTanTop12)
        return std::tan (x);
    double dx = x;
    const double r = dx * kHalfPiInvScaled;
    const int n = ((std::int32_t) r + 0x800000) >> 24;
    dx = dx - n * kHalfPi;
    const float y0 = (float) dx;
    const float y1 = (float) (dx - y0);
    return tanKernel (y0, y1, 1 - ((n & 1) << 1));
}

// std::exp (x), bit for bit.
inline float expOf (float x)
{
    using namespace Detail;
    if (top12 (x) >= kExpTop12)
        return std::exp (x);
    const double xd = x;
    const double z = kInvLn2Scaled * xd;
    double kd = z + kRoundShift;
    const std::uint64_t ki = bitsOf (kd);
    kd -= kRoundShift;
    const double r = z - kd;
    const double s = doubleOf (kExp2Table[ki % 32] + (ki << 47));
    const double p = kExpPoly[0] * r + kExpPoly[1];
    const double r2 = r * r;
    double y = kExpPoly[2] * r + 1.0;
    y = p * r2 + y;
    y = y * s;
    return (float) y;
}

// The lane functions are always inlined: no vector crosses a call, whatever the target.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Detail
{
CQ7_LANE_MATH_INLINE Ints bitsOf (Floats x)
{
    Ints i;
    std::memcpy (&i, &x, sizeof (i));
    return i;
}

CQ7_LANE_MATH_INLINE Floats floatsOf (Ints i)
{
    Floats x;
    std::memcpy (&x, &i, sizeof (x));
    return x;
}

// Lane-wise m ? a : b (m all ones or all zeros per lane).
CQ7_LANE_MATH_INLINE Floats pick (Ints m, Floats a, Floats b)
{
    return floatsOf ((m & bitsOf (a)) | (~m & bitsOf (b)));
}

CQ7_LANE_MATH_INLINE Ints pick (Ints m, Ints a, Ints b)
{
    return (m & a) | (~m & b);
}

CQ7_LANE_MATH_INLINE Floats absOf (Floats x)
{
    return floatsOf (bitsOf (x) & 0x7fffffff);
}

CQ7_LANE_MATH_INLINE Ints top12 (Floats x)
{
    return (Ints) (((Uints) bitsOf (x) >> 20) & 0x7ffu);
}

// Lanes whose argument the library takes: out[k] = f (x[k]) there.
// Whether any lane of a mask is set.
CQ7_LANE_MATH_INLINE bool anyLane (Ints m)
{
    std::uint64_t pairs[kLanes / 2];
    std::memcpy (pairs, &m, sizeof (pairs));
    return (pairs[0] | pairs[1] | pairs[2] | pairs[3]) != 0;
}

template <typename Scalar> CQ7_LANE_MATH_INLINE Floats libraryLanes (Ints outside, Floats x, Floats y, Scalar f)
{
    if (! anyLane (outside))
        return y;
    for (int k = 0; k < kLanes; ++k)
        if (outside[k] != 0)
            y[k] = f (x[k]);
    return y;
}

// tanKernel in lanes, every branch computed and each lane's picked.
CQ7_LANE_MATH_INLINE Floats tanKernelLanes (Floats x, Floats y, Ints iy)
{
    const Ints hx = bitsOf (x);
    const Ints ix = hx & 0x7fffffff;
    const Floats iyF = __builtin_convertvector(iy, Floats);
    const Ints sign = 1 - ((hx >> 30) & 2);

    // The reflection about pi/4, where a lane needs it.
    const Ints reflect = ix >= kReflectAbove;
    const bool anyReflect = anyLane (reflect);
    Ints nearQuarter {};
    Floats nearOut {};
    if (anyReflect)
    {
        const Ints negative = hx < 0;
        const Floats xr = (kPio4 - pick (negative, -x, x)) + (kPio4Lo - pick (negative, -y, y));
        nearQuarter = reflect & (absOf (xr) < 0x1p-13f);
        nearOut = __builtin_convertvector(sign * iy, Floats) * (1.0f - __builtin_convertvector(2 * iy, Floats) * xr);
        x = pick (reflect, xr, x);
        y = pick (reflect, Floats {}, y);
    }

    const float* T = kTan;
    const Floats z = x * x;
    Floats w = z * z;
    Floats r = T[1] + w * (T[3] + w * (T[5] + w * (T[7] + w * (T[9] + w * T[11]))));
    Floats v = z * (T[2] + w * (T[4] + w * (T[6] + w * (T[8] + w * (T[10] + w * T[12])))));
    Floats s = z * x;
    r = y + z * (s * (r + v) + y);
    r = r + T[0] * s;
    w = x + r;
    Floats out = w;

    // Odd quarters: -1/w with the reciprocal's error corrected.
    const Ints odd = iy != 1;
    if (anyLane (odd))
    {
        const Floats zHigh = floatsOf (bitsOf (w) & (std::int32_t) 0xfffff000);
        v = r - (zHigh - x);
        const Floats a = -1.0f / w;
        const Floats t = floatsOf (bitsOf (a) & (std::int32_t) 0xfffff000);
        s = 1.0f + t * zHigh;
        out = pick (odd, t + a * (s + t * v), out);
    }
    if (anyReflect)
    {
        const Floats reflectOut = __builtin_convertvector(sign, Floats) * (iyF - 2.0f * (x - (w * w / (w + iyF) - r)));
        out = pick (reflect, pick (nearQuarter, nearOut, reflectOut), out);
    }

    // Below 2^-13 (the argument itself: no reflection there).
    const Ints tiny = ix < kTinyBelow;
    if (! anyLane (tiny))
        return out;
    const Floats x0 = floatsOf (hx);
    const Floats tinyOut = pick (iy == 1, x0, pick ((ix == 0) & (iy == -1), 1.0f / absOf (x0), -1.0f / x0));
    return pick (tiny, tinyOut, out);
}
} // namespace Detail

// std::tan of each lane, bit for bit.
CQ7_LANE_MATH_INLINE Floats tanLanes (Floats x)
{
    using namespace Detail;
    const Ints outside = top12 (x) >= (std::int32_t) kTanTop12;
    const Floats xs = pick (outside, Floats {}, x);

    // Above pi/4: x - n pi/2 in double, as a float and its tail, where a lane needs it.
    const Ints reduce = (bitsOf (xs) & 0x7fffffff) > kQuarterTop;
    Floats y0 = xs, y1 {};
    Ints iy = Ints {} + 1;
    if (anyLane (reduce))
    {
        Doubles dx = __builtin_convertvector(xs, Doubles);
        const Doubles r = dx * kHalfPiInvScaled;
        const Ints n = (__builtin_convertvector(r, Ints) + 0x800000) >> 24;
        dx = dx - __builtin_convertvector(n, Doubles) * kHalfPi;
        const Floats high = __builtin_convertvector(dx, Floats);
        y0 = pick (reduce, high, xs);
        y1 = pick (reduce, __builtin_convertvector(dx - __builtin_convertvector(high, Doubles), Floats), y1);
        iy = pick (reduce, 1 - ((n & 1) << 1), iy);
    }
    const Floats out = tanKernelLanes (y0, y1, iy);
    return libraryLanes (outside, x, out, [] (float v) { return std::tan (v); });
}

// std::exp of each lane, bit for bit.
CQ7_LANE_MATH_INLINE Floats expLanes (Floats x)
{
    using namespace Detail;
    const Ints outside = top12 (x) >= (std::int32_t) kExpTop12;
    const Doubles xd = __builtin_convertvector(pick (outside, Floats {}, x), Doubles);
    const Doubles z = kInvLn2Scaled * xd;
    Doubles kd = z + kRoundShift;
    Words ki;
    std::memcpy (&ki, &kd, sizeof (ki));
    kd = kd - kRoundShift;
    const Doubles r = z - kd;
    Words scale = ki << 47;
    for (int k = 0; k < kLanes; ++k)
        scale[k] += kExp2Table[ki[k] % 32];
    Doubles s;
    std::memcpy (&s, &scale, sizeof (s));
    const Doubles p = kExpPoly[0] * r + kExpPoly[1];
    const Doubles r2 = r * r;
    Doubles y = kExpPoly[2] * r + 1.0;
    y = p * r2 + y;
    y = y * s;
    return libraryLanes (outside, x, __builtin_convertvector(y, Floats), [] (float v) { return std::exp (v); });
}

// The two as function objects, for code that takes the tan and exp it uses.
struct TanLanes
{
    CQ7_LANE_MATH_INLINE Floats operator() (Floats x) const { return tanLanes (x); }
};

struct ExpLanes
{
    CQ7_LANE_MATH_INLINE Floats operator() (Floats x) const { return expLanes (x); }
};

#pragma GCC diagnostic pop

// The same as calls for code outside the lane functions (the tests): out[k] = tan or exp of in[k]
// for k < n, n a multiple of kLanes.
void tanRows (const float* in, float* out, int n) noexcept;
void expRows (const float* in, float* out, int n) noexcept;
} // namespace CQ7LaneMath
