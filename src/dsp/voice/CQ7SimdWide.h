#pragma once

#include "dsp/voice/CQ7Simd.h"

#include <cstdint>
#include <cstring>

// N float lanes (8 or 16) on the compiler's vector extensions. Inside a function cloned for AVX2
// or AVX-512 (CQ7_WIDE_CLONES) a value is one register; in the default clone it is two or four
// 16-byte registers. Only plain IEEE lane operations, as CQ7Simd::F4, so every clone and every
// lane computes exactly what the scalar expression computes. Keep these inlined: passing a
// 32- or 64-byte vector to a function that is not inlined changes with the target.
//
// Functions that use them get a clone per target through CQ7_WIDE_CLONES. The clones' resolver
// runs while the program is loaded, before a sanitizer's runtime is up, so sanitizer builds and
// other compilers keep the one default version.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_ADDRESS__) &&             \
    ! defined(__SANITIZE_THREAD__)
#define CQ7_WIDE_CLONES __attribute__ ((target_clones ("arch=x86-64-v4", "avx2", "default")))
#else
#define CQ7_WIDE_CLONES
#endif

#define CQ7_LANES_INLINE inline __attribute__ ((always_inline))

namespace CQ7Simd
{
// The raw vector types per width (a dependent vector_size cannot be subscripted in a template).
template <int N> struct RawN;
template <> struct RawN<8>
{
    typedef float F __attribute__ ((vector_size (32)));
    typedef std::int32_t I __attribute__ ((vector_size (32)));
};
template <> struct RawN<16>
{
    typedef float F __attribute__ ((vector_size (64)));
    typedef std::int32_t I __attribute__ ((vector_size (64)));
};

// A lane mask: all ones where a comparison held, all zeros elsewhere.
template <int N> struct MaskN
{
    typedef typename RawN<N>::I Raw;

    Raw v;

    friend CQ7_LANES_INLINE MaskN operator& (MaskN a, MaskN b) { return { a.v & b.v }; }
    friend CQ7_LANES_INLINE MaskN operator| (MaskN a, MaskN b) { return { a.v | b.v }; }
    friend CQ7_LANES_INLINE MaskN operator~(MaskN a) { return { ~a.v }; }

    static CQ7_LANES_INLINE MaskN fromBits (std::uint32_t bits)
    {
        MaskN m;
        for (int k = 0; k < N; ++k)
            m.v[k] = ((bits >> k) & 1u) != 0 ? -1 : 0;
        return m;
    }

    // Bit k set where lane k is all ones: a sign-bit gather per 16-byte quarter.
    CQ7_LANES_INLINE std::uint32_t bits() const
    {
        RawI4 quarter[N / 4];
        std::memcpy (quarter, &v, sizeof (v));
        std::uint32_t b = 0;
        for (int q = 0; q < N / 4; ++q)
            b |= (std::uint32_t) signBits (quarter[q]) << (4 * q);
        return b;
    }

    CQ7_LANES_INLINE bool any() const { return bits() != 0; }
    CQ7_LANES_INLINE bool all() const { return bits() == (N == 32 ? ~0u : (1u << N) - 1u); }
    CQ7_LANES_INLINE bool lane (int k) const { return v[k] != 0; }
};

template <int N> struct FloatN
{
    static constexpr int kLanes = N;
    typedef typename RawN<N>::F Raw;
    typedef MaskN<N> Mask;

    Raw v;

    static CQ7_LANES_INLINE FloatN broadcast (float x)
    {
        FloatN r;
        for (int k = 0; k < N; ++k)
            r.v[k] = x;
        return r;
    }
    static CQ7_LANES_INLINE FloatN zero() { return broadcast (0.0f); }
    static CQ7_LANES_INLINE FloatN load (const float* p)
    {
        FloatN r;
        std::memcpy (&r.v, p, sizeof (r.v));
        return r;
    }
    CQ7_LANES_INLINE void store (float* p) const { std::memcpy (p, &v, sizeof (v)); }

    CQ7_LANES_INLINE float operator[] (int k) const { return v[k]; }
    CQ7_LANES_INLINE void set (int k, float x) { v[k] = x; }

    friend CQ7_LANES_INLINE FloatN operator+ (FloatN a, FloatN b) { return { a.v + b.v }; }
    friend CQ7_LANES_INLINE FloatN operator- (FloatN a, FloatN b) { return { a.v - b.v }; }
    friend CQ7_LANES_INLINE FloatN operator* (FloatN a, FloatN b) { return { a.v * b.v }; }
    friend CQ7_LANES_INLINE FloatN operator/ (FloatN a, FloatN b) { return { a.v / b.v }; }
    friend CQ7_LANES_INLINE FloatN operator- (FloatN a) { return { -a.v }; }

    friend CQ7_LANES_INLINE FloatN operator+ (FloatN a, float b) { return { a.v + b }; }
    friend CQ7_LANES_INLINE FloatN operator- (FloatN a, float b) { return { a.v - b }; }
    friend CQ7_LANES_INLINE FloatN operator* (FloatN a, float b) { return { a.v * b }; }
    friend CQ7_LANES_INLINE FloatN operator/ (FloatN a, float b) { return { a.v / b }; }
    friend CQ7_LANES_INLINE FloatN operator+ (float a, FloatN b) { return { a + b.v }; }
    friend CQ7_LANES_INLINE FloatN operator- (float a, FloatN b) { return { a - b.v }; }
    friend CQ7_LANES_INLINE FloatN operator* (float a, FloatN b) { return { a * b.v }; }
    friend CQ7_LANES_INLINE FloatN operator/ (float a, FloatN b) { return { a / b.v }; }

    friend CQ7_LANES_INLINE Mask operator<(FloatN a, FloatN b) { return { a.v < b.v }; }
    friend CQ7_LANES_INLINE Mask operator> (FloatN a, FloatN b) { return { a.v > b.v }; }
    friend CQ7_LANES_INLINE Mask operator<= (FloatN a, FloatN b) { return { a.v <= b.v }; }
    friend CQ7_LANES_INLINE Mask operator>= (FloatN a, FloatN b) { return { a.v >= b.v }; }
    friend CQ7_LANES_INLINE Mask operator== (FloatN a, FloatN b) { return { a.v == b.v }; }

    friend CQ7_LANES_INLINE Mask operator<(FloatN a, float b) { return { a.v < b }; }
    friend CQ7_LANES_INLINE Mask operator> (FloatN a, float b) { return { a.v > b }; }
    friend CQ7_LANES_INLINE Mask operator<= (FloatN a, float b) { return { a.v <= b }; }
    friend CQ7_LANES_INLINE Mask operator>= (FloatN a, float b) { return { a.v >= b }; }
};

typedef FloatN<8> F8;
typedef FloatN<16> F16;
typedef MaskN<8> M8;
typedef MaskN<16> M16;

// Lane-wise m ? a : b, by bits.
template <int N> CQ7_LANES_INLINE FloatN<N> select (MaskN<N> m, FloatN<N> a, FloatN<N> b)
{
    typename MaskN<N>::Raw ia, ib;
    std::memcpy (&ia, &a.v, sizeof (ia));
    std::memcpy (&ib, &b.v, sizeof (ib));
    const typename MaskN<N>::Raw r = (m.v & ia) | (~m.v & ib);
    FloatN<N> out;
    std::memcpy (&out.v, &r, sizeof (r));
    return out;
}

template <int N> CQ7_LANES_INLINE MaskN<N> select (MaskN<N> m, MaskN<N> a, MaskN<N> b)
{
    return { (m.v & a.v) | (~m.v & b.v) };
}

// The same selects as the scalar code writes, so NaN and signed zero behave alike in both.
template <int N> CQ7_LANES_INLINE FloatN<N> max (FloatN<N> a, FloatN<N> b)
{
    return select (a > b, a, b);
}

template <int N> CQ7_LANES_INLINE FloatN<N> min (FloatN<N> a, FloatN<N> b)
{
    return select (a < b, a, b);
}

template <int N> CQ7_LANES_INLINE FloatN<N> clampValue (FloatN<N> v, float lo, float hi)
{
    return min (max (v, FloatN<N>::broadcast (lo)), FloatN<N>::broadcast (hi));
}
} // namespace CQ7Simd
