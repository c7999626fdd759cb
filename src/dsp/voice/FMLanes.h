#pragma once

#include "dsp/voice/CQ7Simd.h"
#include "dsp/voice/CQ7SimdWide.h"
#include "dsp/voice/FMVoice.h"

#include <cstdint>
#include <cstring>
#include <utility>

// The lane types of the FM batch at 4, 8 and 16 voices: floats, masks and the operators' 64-bit
// fixed-point phases. A phase vector keeps its lanes as two halves of 64-bit integers; its
// `cycles` is FMOperator::cyclesOf in every lane.
namespace FMLanes
{
#define CQ7_FM_LANES_INLINE inline __attribute__ ((always_inline))

// The raw halves of a phase vector of N lanes (a dependent vector_size cannot be subscripted in a
// template).
template <int N> struct PhaseRaw;
template <> struct PhaseRaw<4>
{
    typedef std::uint64_t U __attribute__ ((vector_size (16)));
    typedef std::int32_t I __attribute__ ((vector_size (16)));
};
template <> struct PhaseRaw<8>
{
    typedef std::uint64_t U __attribute__ ((vector_size (32)));
    typedef std::int32_t I __attribute__ ((vector_size (32)));
};
template <> struct PhaseRaw<16>
{
    typedef std::uint64_t U __attribute__ ((vector_size (64)));
    typedef std::int32_t I __attribute__ ((vector_size (64)));
};

template <int N, typename F> struct PhaseN
{
    typedef typename PhaseRaw<N>::U RawU;
    typedef typename PhaseRaw<N>::I RawI;

    // Each group of four lanes keeps its first pair in `lo` and its second in `hi`, at the same
    // place: the upper halves of all lanes then come out in lane order from one shuffle within
    // each 16-byte block (the odd words of lo, then of hi).
    RawU lo, hi;

    static constexpr int slot (int k) { return 2 * (k / 4) + k % 2; }
    static constexpr bool inLo (int k) { return k % 4 < 2; }
    // The 32-bit word of (lo, hi) that holds lane k's upper half.
    static constexpr int topWord (int k) { return (inLo (k) ? 0 : N) + 2 * slot (k) + 1; }

    CQ7_FM_LANES_INLINE std::uint64_t get (int k) const { return inLo (k) ? lo[slot (k)] : hi[slot (k)]; }
    CQ7_FM_LANES_INLINE void set (int k, std::uint64_t x)
    {
        if (inLo (k))
            lo[slot (k)] = x;
        else
            hi[slot (k)] = x;
    }
    // In place, half by half: a copy of the pair as a whole may move it in smaller pieces than
    // the loads that read it back.
    CQ7_FM_LANES_INLINE void step (const PhaseN& by)
    {
        lo += by.lo;
        hi += by.hi;
    }
    CQ7_FM_LANES_INLINE F cycles() const { return topHalves (std::make_integer_sequence<int, N> {}); }

private:
    // The upper 32 bits of every lane, in lane order, as floats in cycles.
    template <int... k> CQ7_FM_LANES_INLINE F topHalves (std::integer_sequence<int, k...>) const
    {
        const RawI top = __builtin_shufflevector ((RawI) lo, (RawI) hi, topWord (k)...);
        F out;
        out.v = __builtin_convertvector(top, decltype (out.v));
        return out * FMOperator::kTopToCycles;
    }
};

typedef PhaseN<4, CQ7Simd::F4> P4;
typedef PhaseN<8, CQ7Simd::F8> P8;
typedef PhaseN<16, CQ7Simd::F16> P16;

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

// A mask with lane k set where bit k of `bits` is: each lane tests its own bit, so the mask
// builds in a few vector operations rather than lane by lane.
template <typename M, int... k> CQ7_FM_LANES_INLINE M maskOf (std::uint32_t bits, std::integer_sequence<int, k...>)
{
    typedef decltype (M {}.v) Raw;
    const Raw lane = { (std::int32_t) (1u << k)... };
    const Raw all = Raw {} + (std::int32_t) bits;
    M m;
    m.v = (Raw) ((all & lane) != 0);
    return m;
}

template <int N> struct Types;

template <> struct Types<4>
{
    typedef CQ7Simd::F4 F;
    typedef CQ7Simd::M4 M;
    typedef P4 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits)
    {
        return maskOf<M> (bits, std::make_integer_sequence<int, 4> {});
    }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return (std::uint32_t) m.bits(); }
};

template <> struct Types<8>
{
    typedef CQ7Simd::F8 F;
    typedef CQ7Simd::M8 M;
    typedef P8 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits)
    {
        return maskOf<M> (bits, std::make_integer_sequence<int, 8> {});
    }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return m.bits(); }
};

template <> struct Types<16>
{
    typedef CQ7Simd::F16 F;
    typedef CQ7Simd::M16 M;
    typedef P16 P;
    static CQ7_FM_LANES_INLINE M mask (std::uint32_t bits)
    {
        return maskOf<M> (bits, std::make_integer_sequence<int, 16> {});
    }
    static CQ7_FM_LANES_INLINE std::uint32_t bits (M m) { return m.bits(); }
};
} // namespace FMLanes
