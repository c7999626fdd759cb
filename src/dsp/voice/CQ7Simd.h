#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

// Four float lanes in one 16-byte register, built on the compiler's vector extensions so the same
// source serves x86-64 and aarch64. Only plain IEEE lane operations: a lane computes exactly what
// the scalar expression computes, which the filter and FM batches rely on to match their scalar
// references bit for bit.
namespace CQ7Simd
{
typedef float RawF4 __attribute__ ((vector_size (16)));
typedef std::int32_t RawI4 __attribute__ ((vector_size (16)));

// Bit k set where lane k's sign bit is: one instruction where the target has it.
inline int signBits (RawI4 v)
{
#if defined(__SSE__)
    return _mm_movemask_ps ((__m128) v);
#else
    return (v[0] < 0 ? 1 : 0) | (v[1] < 0 ? 2 : 0) | (v[2] < 0 ? 4 : 0) | (v[3] < 0 ? 8 : 0);
#endif
}

// A lane mask: all ones where a comparison held, all zeros elsewhere.
struct M4
{
    RawI4 v;

    friend M4 operator& (M4 a, M4 b) { return { a.v & b.v }; }
    friend M4 operator| (M4 a, M4 b) { return { a.v | b.v }; }
    friend M4 operator~(M4 a) { return { ~a.v }; }

    static M4 fromBits (int bits)
    {
        M4 m;
        for (int k = 0; k < 4; ++k)
            m.v[k] = ((bits >> k) & 1) != 0 ? -1 : 0;
        return m;
    }

    // Bit k set where lane k is all ones.
    int bits() const { return signBits (v); }

    bool any() const { return bits() != 0; }
    bool all() const { return bits() == 15; }
};

struct F4
{
    static constexpr int kLanes = 4;

    RawF4 v;

    static F4 broadcast (float x) { return { RawF4 { x, x, x, x } }; }
    static F4 zero() { return broadcast (0.0f); }
    static F4 load (const float* p)
    {
        F4 r;
        std::memcpy (&r.v, p, sizeof (r.v));
        return r;
    }
    void store (float* p) const { std::memcpy (p, &v, sizeof (v)); }

    float operator[] (int k) const { return v[k]; }
    void set (int k, float x) { v[k] = x; }

    friend F4 operator+ (F4 a, F4 b) { return { a.v + b.v }; }
    friend F4 operator- (F4 a, F4 b) { return { a.v - b.v }; }
    friend F4 operator* (F4 a, F4 b) { return { a.v * b.v }; }
    friend F4 operator/ (F4 a, F4 b) { return { a.v / b.v }; }
    friend F4 operator- (F4 a) { return { -a.v }; }

    friend F4 operator+ (F4 a, float b) { return a + broadcast (b); }
    friend F4 operator- (F4 a, float b) { return a - broadcast (b); }
    friend F4 operator* (F4 a, float b) { return a * broadcast (b); }
    friend F4 operator/ (F4 a, float b) { return a / broadcast (b); }
    friend F4 operator+ (float a, F4 b) { return broadcast (a) + b; }
    friend F4 operator- (float a, F4 b) { return broadcast (a) - b; }
    friend F4 operator* (float a, F4 b) { return broadcast (a) * b; }
    friend F4 operator/ (float a, F4 b) { return broadcast (a) / b; }

    friend M4 operator<(F4 a, F4 b) { return { a.v < b.v }; }
    friend M4 operator> (F4 a, F4 b) { return { a.v > b.v }; }
    friend M4 operator<= (F4 a, F4 b) { return { a.v <= b.v }; }
    friend M4 operator>= (F4 a, F4 b) { return { a.v >= b.v }; }
    friend M4 operator== (F4 a, F4 b) { return { a.v == b.v }; }

    friend M4 operator<(F4 a, float b) { return a < broadcast (b); }
    friend M4 operator> (F4 a, float b) { return a > broadcast (b); }
    friend M4 operator>= (F4 a, float b) { return a >= broadcast (b); }
};

// Lane-wise m ? a : b, by bits.
inline F4 select (M4 m, F4 a, F4 b)
{
    RawI4 ia, ib;
    std::memcpy (&ia, &a.v, sizeof (ia));
    std::memcpy (&ib, &b.v, sizeof (ib));
    const RawI4 r = (m.v & ia) | (~m.v & ib);
    F4 out;
    std::memcpy (&out.v, &r, sizeof (r));
    return out;
}

inline M4 select (M4 m, M4 a, M4 b)
{
    return { (m.v & a.v) | (~m.v & b.v) };
}

// a > b ? a : b and a < b ? a : b, the same select the scalar code writes, so NaN and signed
// zero behave alike in both.
inline F4 max (F4 a, F4 b)
{
    return select (a > b, a, b);
}

inline F4 min (F4 a, F4 b)
{
    return select (a < b, a, b);
}

inline float max (float a, float b)
{
    return a > b ? a : b;
}

inline float min (float a, float b)
{
    return a < b ? a : b;
}

// Found by argument lookup from the shared saturator templates; the same two selects as the
// scalar clamp.
inline F4 clampValue (F4 v, float lo, float hi)
{
    return min (max (v, F4::broadcast (lo)), F4::broadcast (hi));
}

// Four double lanes as two 16-byte halves (lanes 0-1, 2-3), for the FM batch's phases and
// increments. Only what that needs: IEEE add, subtract, divide, and the float <-> double
// conversions, each rounding exactly as the scalar cast does.
struct D4
{
    typedef double RawD2 __attribute__ ((vector_size (16)));
    typedef float RawF2 __attribute__ ((vector_size (8)));

    RawD2 lo, hi;

    static D4 broadcast (double x) { return { RawD2 { x, x }, RawD2 { x, x } }; }
    static D4 zero() { return broadcast (0.0); }

    // Exact: every float is a double.
    static D4 fromFloats (F4 f)
    {
        return { __builtin_convertvector((RawF2 { f.v[0], f.v[1] }), RawD2),
                 __builtin_convertvector((RawF2 { f.v[2], f.v[3] }), RawD2) };
    }

    // Rounded to nearest, lane by lane, as (float) x rounds.
    F4 toFloats() const
    {
        const RawF2 a = __builtin_convertvector(lo, RawF2);
        const RawF2 b = __builtin_convertvector(hi, RawF2);
        return { RawF4 { a[0], a[1], b[0], b[1] } };
    }

    double operator[] (int k) const { return k < 2 ? lo[k] : hi[k - 2]; }
    void set (int k, double x)
    {
        if (k < 2)
            lo[k] = x;
        else
            hi[k - 2] = x;
    }

    friend D4 operator+ (D4 a, D4 b) { return { a.lo + b.lo, a.hi + b.hi }; }
    friend D4 operator- (D4 a, D4 b) { return { a.lo - b.lo, a.hi - b.hi }; }
    friend D4 operator/ (D4 a, D4 b) { return { a.lo / b.lo, a.hi / b.hi }; }

    // Bit k set where lane k is at least x.
    int atLeast (double x) const
    {
        return (lo[0] >= x ? 1 : 0) | (lo[1] >= x ? 2 : 0) | (hi[0] >= x ? 4 : 0) | (hi[1] >= x ? 8 : 0);
    }
};
} // namespace CQ7Simd
