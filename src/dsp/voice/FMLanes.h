#pragma once

#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/FMVoice.h"

#include <cstdint>
#include <cstring>

// The lane types of the FM batch at 4, 8 and 16 voices: floats, masks and the operators' 64-bit
// fixed-point phases. A phase vector keeps its lanes as two halves of 64-bit integers; its
// `cycles` is FMOperator::cyclesOf in every lane.
namespace FMLanes
{
#define CQ7_FM_LANES_INLINE inline __attribute__ ((always_inline))

struct P4
{
    typedef std::uint64_t RawU __attribute__ ((vector_size (16)));
    typedef std::int32_t RawI __attribute__ ((vector_size (16)));

    RawU lo, hi; // lanes 0-1, 2-3

    CQ7_FM_LANES_INLINE std::uint64_t get (int k) const { return k < 2 ? lo[k] : hi[k - 2]; }
    CQ7_FM_LANES_INLINE void set (int k, std::uint64_t x)
    {
        if (k < 2)
            lo[k] = x;
        else
            hi[k - 2] = x;
    }
    // In place, half by half: a copy of the pair as a whole may move it in smaller pieces than
    // the loads that read it back.
    CQ7_FM_LANES_INLINE void step (const P4& by)
    {
        lo += by.lo;
        hi += by.hi;
    }
    CQ7_FM_LANES_INLINE CQ7Simd::F4 cycles() const
    {
        const RawI top = __builtin_shufflevector ((RawI) lo, (RawI) hi, 1, 3, 5, 7);
        return CQ7Simd::F4 { __builtin_convertvector(top, CQ7Simd::RawF4) } * FMOperator::kTopToCycles;
    }
};

struct P8
{
    typedef std::uint64_t RawU __attribute__ ((vector_size (32)));
    typedef std::int32_t RawI __attribute__ ((vector_size (32)));

    RawU lo, hi; // lanes 0-3, 4-7

    CQ7_FM_LANES_INLINE std::uint64_t get (int k) const { return k < 4 ? lo[k] : hi[k - 4]; }
    CQ7_FM_LANES_INLINE void set (int k, std::uint64_t x)
    {
        if (k < 4)
            lo[k] = x;
        else
            hi[k - 4] = x;
    }
    // In place, half by half: a copy of the pair as a whole may move it in smaller pieces than
    // the loads that read it back.
    CQ7_FM_LANES_INLINE void step (const P8& by)
    {
        lo += by.lo;
        hi += by.hi;
    }
    CQ7_FM_LANES_INLINE CQ7Simd::F8 cycles() const
    {
        const RawI top = __builtin_shufflevector ((RawI) lo, (RawI) hi, 1, 3, 5, 7, 9, 11, 13, 15);
        return CQ7Simd::F8 { __builtin_convertvector(top, CQ7Simd::RawN<8>::F) } * FMOperator::kTopToCycles;
    }
};

struct P16
{
    typedef std::uint64_t RawU __attribute__ ((vector_size (64)));
    typedef std::int32_t RawI __attribute__ ((vector_size (64)));

    RawU lo, hi; // lanes 0-7, 8-15

    CQ7_FM_LANES_INLINE std::uint64_t get (int k) const { return k < 8 ? lo[k] : hi[k - 8]; }
    CQ7_FM_LANES_INLINE void set (int k, std::uint64_t x)
    {
        if (k < 8)
            lo[k] = x;
        else
            hi[k - 8] = x;
    }
    // In place, half by half: a copy of the pair as a whole may move it in smaller pieces than
    // the loads that read it back.
    CQ7_FM_LANES_INLINE void step (const P16& by)
    {
        lo += by.lo;
        hi += by.hi;
    }
    CQ7_FM_LANES_INLINE CQ7Simd::F16 cycles() const
    {
        const RawI top =
            __builtin_shufflevector ((RawI) lo, (RawI) hi, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
        return CQ7Simd::F16 { __builtin_convertvector(top, CQ7Simd::RawN<16>::F) } * FMOperator::kTopToCycles;
    }
};

// A float or mask vector kept in memory (the batch's state). Reads and writes go through the
// vector member, so they are single vector moves in every clone: a copy of the lane struct itself
// is split into 16-byte pieces where the file's own target has no wider registers, and a wide
// load of what was just stored in pieces stalls.
template <typename V> struct Held
{
    typedef decltype (V {}.v) Raw;

    alignas (sizeof (Raw)) unsigned char bytes[sizeof (Raw)];

    CQ7_FM_LANES_INLINE operator V() const
    {
        V x;
        std::memcpy (&x.v, bytes, sizeof (Raw));
        return x;
    }
    CQ7_FM_LANES_INLINE Held& operator= (V x)
    {
        std::memcpy (bytes, &x.v, sizeof (Raw));
        return *this;
    }
    CQ7_FM_LANES_INLINE float lane (int l) const
    {
        float x;
        std::memcpy (&x, bytes + 4 * l, sizeof (x));
        return x;
    }
    CQ7_FM_LANES_INLINE void setLane (int l, float x) { std::memcpy (bytes + 4 * l, &x, sizeof (x)); }
};

template <int N> struct Types;

template <> struct Types<4>
{
    typedef CQ7Simd::F4 F;
    typedef CQ7Simd::M4 M;
    typedef P4 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits) { return M::fromBits ((int) bits); }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return (std::uint32_t) m.bits(); }
};

template <> struct Types<8>
{
    typedef CQ7Simd::F8 F;
    typedef CQ7Simd::M8 M;
    typedef P8 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits) { return M::fromBits (bits); }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return m.bits(); }
};

template <> struct Types<16>
{
    typedef CQ7Simd::F16 F;
    typedef CQ7Simd::M16 M;
    typedef P16 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits) { return M::fromBits (bits); }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return m.bits(); }
};
} // namespace FMLanes
