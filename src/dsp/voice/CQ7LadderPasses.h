#pragma once

#include "dsp/voice/CQ7LadderCore.h"
#include "dsp/voice/CQ7LadderKernels.h"
#include "dsp/voice/LadderFilter.h"

// The passes behind the filter kernel entries, shared by the entries of each lane width
// (CQ7LadderKernels4/8/16.cpp, one file per width so they compile side by side); the linear types'
// passes are in CQ7LinearPasses.h. Each entry gets
// one clone per target (CQ7_WIDE_CLONES) with the whole pass inlined, so an eight- or sixteen-lane
// value is one register where the target has it and two or four 16-byte registers elsewhere. The
// filter recursions are latency-bound: more lanes in one pass cost little more than four.
#define CQ7_KERNEL_ENTRY CQ7_WIDE_CLONES __attribute__ ((flatten))
#define CQ7_LANES_LAMBDA __attribute__ ((always_inline))

namespace CQ7Kern::LadderPass
{
using CQ7Simd::F16;
using CQ7Simd::F4;
using CQ7Simd::F8;

// The saturating cores in lane form, with the coefficient members each one steps.
template <typename V, int K> struct Core;

template <typename V> struct Core<V, 0>
{
    using Lanes = CoefLanes<V, &LadderCoefs::g, &LadderCoefs::resonance01, &LadderCoefs::steinerFb>;
    static constexpr int kStates = 2;
    static CQ7_LANES_INLINE V run (V a, V b, V c, V x, V* s)
    {
        return CQ7LadderCore::steinerCore (x, a, b, c, s[0], s[1]);
    }
};

template <typename V> struct Core<V, 1>
{
    using Lanes = CoefLanes<V, &LadderCoefs::diodeA, &LadderCoefs::diodeB, &LadderCoefs::diodeFb>;
    static constexpr int kStates = 4;
    static CQ7_LANES_INLINE V run (V a, V b, V c, V x, V* s)
    {
        return CQ7LadderCore::diodeCore (x, a, b, c, s[0], s[1], s[2], s[3]);
    }
};

template <typename V> struct Core<V, 2>
{
    using Lanes = CoefLanes<V, &LadderCoefs::moogG, &LadderCoefs::moogG4, &LadderCoefs::moogK>;
    static constexpr int kStates = 4;
    static CQ7_LANES_INLINE V run (V a, V b, V c, V x, V* s)
    {
        return CQ7LadderCore::moogCore (x, a, b, c, s[0], s[1], s[2], s[3]);
    }
};

template <typename V> CQ7_LANES_INLINE V gatherInput (const LanePtrs<V::kLanes>& p, const LaneIO<V>& io)
{
    V x = V::zero();
    for (int k = 0; k < V::kLanes; ++k)
        x.set (k, p.in[k][io.row[k]]);
    return x;
}

template <typename V> CQ7_LANES_INLINE void writeOutput (const LanePtrs<V::kLanes>& p, int j, std::uint32_t bits, V y)
{
    for (int k = 0; k < V::kLanes; ++k)
        if (((bits >> k) & 1u) != 0)
            p.out[k][j] = y[k];
}

template <typename V, typename M> CQ7_LANES_INLINE void keepIdleLanes (M process, V* states, const V* saved, int count)
{
    for (int i = 0; i < count; ++i)
        states[i] = CQ7Simd::select (process, states[i], saved[i]);
}

// Four rows of four floats turned into four columns.
CQ7_LANES_INLINE void transpose4 (F4& r0, F4& r1, F4& r2, F4& r3)
{
    typedef std::int32_t Idx __attribute__ ((vector_size (16)));
    const CQ7Simd::RawF4 t0 = __builtin_shuffle (r0.v, r1.v, Idx { 0, 4, 1, 5 });
    const CQ7Simd::RawF4 t1 = __builtin_shuffle (r2.v, r3.v, Idx { 0, 4, 1, 5 });
    const CQ7Simd::RawF4 t2 = __builtin_shuffle (r0.v, r1.v, Idx { 2, 6, 3, 7 });
    const CQ7Simd::RawF4 t3 = __builtin_shuffle (r2.v, r3.v, Idx { 2, 6, 3, 7 });
    r0.v = __builtin_shuffle (t0, t1, Idx { 0, 1, 4, 5 });
    r1.v = __builtin_shuffle (t0, t1, Idx { 2, 3, 6, 7 });
    r2.v = __builtin_shuffle (t2, t3, Idx { 0, 1, 4, 5 });
    r3.v = __builtin_shuffle (t2, t3, Idx { 2, 3, 6, 7 });
}

constexpr int kStage = 16;       // samples staged per block of a plain run
constexpr int kLinearStage = 32; // the same for the linear passes: the usual chunk in one block

// What lanes without a job read, and where they write.
alignas (64) inline constexpr float kZeroRow[CQ7Limits::kMaxChunkSamples] = {};

// Each lane's input and output, lanes without a job reading zeros and writing into `sink`.
template <int N> struct LaneRows
{
    const float* in[N];
    float* out[N];

    CQ7_LANES_INLINE LaneRows (const LanePtrs<N>& p, float* sink)
    {
        for (int k = 0; k < N; ++k)
        {
            in[k] = k < p.laneCount ? p.in[k] : kZeroRow;
            out[k] = k < p.laneCount ? p.out[k] : sink;
        }
    }
};

typedef CQ7Simd::RawN<8>::F RawF8;

// Two lanes' four samples side by side, then every 16-byte half turned from rows into columns:
// c[l] holds lane l in its low half and lane l + 4 in its high half; afterwards sample l of
// lanes 0-3 in its low half and of lanes 4-7 in its high half. Its own inverse.
CQ7_LANES_INLINE void transpose4x2 (RawF8* c)
{
    typedef CQ7Simd::RawN<8>::I Idx;
    const RawF8 t0 = __builtin_shuffle (c[0], c[1], Idx { 0, 8, 1, 9, 4, 12, 5, 13 });
    const RawF8 t1 = __builtin_shuffle (c[2], c[3], Idx { 0, 8, 1, 9, 4, 12, 5, 13 });
    const RawF8 t2 = __builtin_shuffle (c[0], c[1], Idx { 2, 10, 3, 11, 6, 14, 7, 15 });
    const RawF8 t3 = __builtin_shuffle (c[2], c[3], Idx { 2, 10, 3, 11, 6, 14, 7, 15 });
    c[0] = __builtin_shuffle (t0, t1, Idx { 0, 1, 8, 9, 4, 5, 12, 13 });
    c[1] = __builtin_shuffle (t0, t1, Idx { 2, 3, 10, 11, 6, 7, 14, 15 });
    c[2] = __builtin_shuffle (t2, t3, Idx { 0, 1, 8, 9, 4, 5, 12, 13 });
    c[3] = __builtin_shuffle (t2, t3, Idx { 2, 3, 10, 11, 6, 7, 14, 15 });
}

// Eight rows of eight floats turned into eight columns; its own inverse.
CQ7_LANES_INLINE void transpose8 (RawF8* r)
{
    const RawF8 t0 = __builtin_shufflevector (r[0], r[1], 0, 8, 1, 9, 4, 12, 5, 13);
    const RawF8 t1 = __builtin_shufflevector (r[0], r[1], 2, 10, 3, 11, 6, 14, 7, 15);
    const RawF8 t2 = __builtin_shufflevector (r[2], r[3], 0, 8, 1, 9, 4, 12, 5, 13);
    const RawF8 t3 = __builtin_shufflevector (r[2], r[3], 2, 10, 3, 11, 6, 14, 7, 15);
    const RawF8 t4 = __builtin_shufflevector (r[4], r[5], 0, 8, 1, 9, 4, 12, 5, 13);
    const RawF8 t5 = __builtin_shufflevector (r[4], r[5], 2, 10, 3, 11, 6, 14, 7, 15);
    const RawF8 t6 = __builtin_shufflevector (r[6], r[7], 0, 8, 1, 9, 4, 12, 5, 13);
    const RawF8 t7 = __builtin_shufflevector (r[6], r[7], 2, 10, 3, 11, 6, 14, 7, 15);
    const RawF8 u0 = __builtin_shufflevector (t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const RawF8 u1 = __builtin_shufflevector (t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const RawF8 u2 = __builtin_shufflevector (t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const RawF8 u3 = __builtin_shufflevector (t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const RawF8 u4 = __builtin_shufflevector (t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const RawF8 u5 = __builtin_shufflevector (t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const RawF8 u6 = __builtin_shufflevector (t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const RawF8 u7 = __builtin_shufflevector (t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    r[0] = __builtin_shufflevector (u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    r[1] = __builtin_shufflevector (u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    r[2] = __builtin_shufflevector (u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    r[3] = __builtin_shufflevector (u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    r[4] = __builtin_shufflevector (u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    r[5] = __builtin_shufflevector (u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
    r[6] = __builtin_shufflevector (u2, u6, 4, 5, 6, 7, 12, 13, 14, 15);
    r[7] = __builtin_shufflevector (u3, u7, 4, 5, 6, 7, 12, 13, 14, 15);
}

// Samples j0..j0+len-1 of every lane into rows of N lanes (row i at rows + i * N): eight lanes and
// eight samples at a time where N allows, then eight lanes and four samples, else four and four.
template <int N> CQ7_LANES_INLINE void stageIn (const LaneRows<N>& lr, int j0, int len, float* rows)
{
    int i = 0;
    if constexpr (N >= 8)
    {
        for (; i + 8 <= len; i += 8)
        {
            for (int k0 = 0; k0 < N; k0 += 8)
            {
                RawF8 c[8];
                for (int l = 0; l < 8; ++l)
                    c[l] = F8::load (lr.in[k0 + l] + j0 + i).v;
                transpose8 (c);
                for (int l = 0; l < 8; ++l)
                    F8 { c[l] }.store (rows + (i + l) * N + k0);
            }
        }
    }
    const int whole = len & ~3;
    for (; i < whole; i += 4)
    {
        if constexpr (N >= 8)
        {
            for (int k0 = 0; k0 < N; k0 += 8)
            {
                RawF8 c[4];
                for (int l = 0; l < 4; ++l)
                    c[l] = __builtin_shufflevector (F4::load (lr.in[k0 + l] + j0 + i).v,
                                                    F4::load (lr.in[k0 + 4 + l] + j0 + i).v, 0, 1, 2, 3, 4, 5, 6, 7);
                transpose4x2 (c);
                for (int l = 0; l < 4; ++l)
                    F8 { c[l] }.store (rows + (i + l) * N + k0);
            }
        }
        else
        {
            F4 r[4];
            for (int l = 0; l < 4; ++l)
                r[l] = F4::load (lr.in[l] + j0 + i);
            transpose4 (r[0], r[1], r[2], r[3]);
            for (int l = 0; l < 4; ++l)
                r[l].store (rows + (i + l) * N);
        }
    }
    for (int i = whole; i < len; ++i)
        for (int k = 0; k < N; ++k)
            rows[i * N + k] = lr.in[k][j0 + i];
}

// The inverse: rows of N lanes out to the lanes' outputs.
template <int N> CQ7_LANES_INLINE void stageOut (const LaneRows<N>& lr, int j0, int len, const float* rows)
{
    int i = 0;
    if constexpr (N >= 8)
    {
        for (; i + 8 <= len; i += 8)
        {
            for (int k0 = 0; k0 < N; k0 += 8)
            {
                RawF8 c[8];
                for (int l = 0; l < 8; ++l)
                    c[l] = F8::load (rows + (i + l) * N + k0).v;
                transpose8 (c);
                for (int l = 0; l < 8; ++l)
                    F8 { c[l] }.store (lr.out[k0 + l] + j0 + i);
            }
        }
    }
    const int whole = len & ~3;
    for (; i < whole; i += 4)
    {
        if constexpr (N >= 8)
        {
            for (int k0 = 0; k0 < N; k0 += 8)
            {
                RawF8 c[4];
                for (int l = 0; l < 4; ++l)
                    c[l] = F8::load (rows + (i + l) * N + k0).v;
                transpose4x2 (c);
                for (int l = 0; l < 4; ++l)
                {
                    const F4 lo { __builtin_shufflevector (c[l], c[l], 0, 1, 2, 3) };
                    const F4 hi { __builtin_shufflevector (c[l], c[l], 4, 5, 6, 7) };
                    lo.store (lr.out[k0 + l] + j0 + i);
                    hi.store (lr.out[k0 + 4 + l] + j0 + i);
                }
            }
        }
        else
        {
            F4 r[4];
            for (int l = 0; l < 4; ++l)
                r[l] = F4::load (rows + (i + l) * N);
            transpose4 (r[0], r[1], r[2], r[3]);
            for (int l = 0; l < 4; ++l)
                r[l].store (lr.out[l] + j0 + i);
        }
    }
    for (int i = whole; i < len; ++i)
        for (int k = 0; k < N; ++k)
            lr.out[k][j0 + i] = rows[i * N + k];
}

// Samples from..to-1 of a plain run: every job processes every sample. Inputs and outputs go
// through staged rows, a block at a time.
template <typename V, typename Step>
CQ7_LANES_INLINE void plainRun (const LanePtrs<V::kLanes>& p, int from, int to, Step&& step)
{
    constexpr int N = V::kLanes;
    float sink[CQ7Limits::kMaxChunkSamples];
    const LaneRows<N> lr (p, sink);
    alignas (64) float xRows[kStage * N];
    alignas (64) float yRows[kStage * N];
    for (int j0 = from; j0 < to; j0 += kStage)
    {
        const int len = to - j0 < kStage ? to - j0 : kStage;
        stageIn (lr, j0, len, xRows);
        for (int i = 0; i < len; ++i)
            step (V::load (xRows + i * N), j0 + i).store (yRows + i * N);
        stageOut (lr, j0, len, yRows);
    }
}

// One pass of a filter without oversampling: plain runs where every lane processes every sample in
// one coefficient segment, sample by sample elsewhere with idle lanes' states kept. `step (c, x)`
// advances the states in `st` (kStates of them) and returns the untrimmed output.
template <typename V, typename Coefs, typename Step>
CQ7_LANES_INLINE void runPass (const LanePtrs<V::kLanes>& p, Coefs& coefs, V trim, V* st, int kStates, Step step)
{
    LaneIO<V> io;
    io.init (p);
    coefs.init (p, io);

    int j = 0;
    while (j < io.maxLength)
    {
        coefs.settle (j);
        int lastAt = -1;
        const int end = coefs.plainEnd (io.plainEnd (j), lastAt);
        if (end > j)
        {
            auto c = coefs.plainStart (lastAt);
            plainRun<V> (p, j, end,
                         [&] (V x, int at) CQ7_LANES_LAMBDA
                         {
                             c.step (at);
                             return step (c, x) * trim;
                         });
            coefs.plainDone (c, end - j);
            j = end;
            continue;
        }

        io.setRows (j);
        const auto c = coefs.values();
        const auto ev = io.events (j);
        if (ev.processBits != 0)
        {
            const V x = gatherInput (p, io);
            const bool all = ev.processBits == io.activeBits;
            V saved[4];
            for (int i = 0; i < kStates; ++i)
                saved[i] = st[i];
            const V y = step (c, x);
            if (! all)
                keepIdleLanes (ev.process, st, saved, kStates);
            writeOutput (p, j, ev.processBits, y * trim);
        }
        ++j;
    }
}

template <typename V, int K> CQ7_LANES_INLINE void nlPass (LadderNlData<V>& d)
{
    using C = Core<V, K>;
    typename C::Lanes coefs;
    V core[4] = { d.core[0], d.core[1], d.core[2], d.core[3] };
    runPass<V> (d.lanes, coefs, V::broadcast (d.trim), core, C::kStates,
                [&] (const auto& c, V x) CQ7_LANES_LAMBDA { return C::run (c.a, c.b, c.c, x, core); });
    for (int i = 0; i < 4; ++i)
        d.core[i] = core[i];
}

template <typename V, int K> CQ7_LANES_INLINE void osPass (LadderNlData<V>& d)
{
    using C = Core<V, K>;
    using Mask = typename LaneMask<V>::Type;
    const V trim = V::broadcast (d.trim);
    const LanePtrs<V::kLanes>& p = d.lanes;
    LaneIO<V> io;
    io.init (p);
    typename C::Lanes coefs;
    coefs.init (p, io);
    V core[4] = { d.core[0], d.core[1], d.core[2], d.core[3] };
    V up[4] = { d.up[0], d.up[1], d.up[2], d.up[3] };
    V down[4] = { d.down[0], d.down[1], d.down[2], d.down[3] };
    V downDelay = d.downDelay;
    Mask primed = Mask::fromBits (d.primedIn);
    std::uint32_t primedBits = d.primedIn;

    int j = 0;
    while (j < io.maxLength)
    {
        coefs.settle (j);
        int lastAt = -1;
        const int end = coefs.plainEnd (io.plainEnd (j), lastAt);
        if (end > j && (io.activeBits & ~primedBits) == 0)
        {
            auto c = coefs.plainStart (lastAt);
            plainRun<V> (p, j, end,
                         [&] (V x, int at) CQ7_LANES_LAMBDA
                         {
                             c.step (at);
                             V e1, e2;
                             CQ7LadderCore::upsamplePair (x, up, e1, e2);
                             const V r1 = C::run (c.a, c.b, c.c, e1, core);
                             const V r2 = C::run (c.a, c.b, c.c, e2, core);
                             return CQ7LadderCore::downsamplePair (r1, r2, down, downDelay) * trim;
                         });
            coefs.plainDone (c, end - j);
            j = end;
            continue;
        }

        io.setRows (j);
        const auto c = coefs.values();
        const auto ev = io.events (j);
        primed = primed & ~ev.reprime;
        if (ev.processBits != 0)
        {
            const V x = gatherInput (p, io);
            const bool all = ev.processBits == io.activeBits;
            V savedCore[4], savedUp[4], savedDown[4];
            const V savedDelay = downDelay;
            for (int i = 0; i < 4; ++i)
            {
                savedCore[i] = core[i];
                savedUp[i] = up[i];
                savedDown[i] = down[i];
            }

            // Lanes starting afresh take the steady state of their input, as the scalar path does.
            const Mask unprimed = ~primed;
            const bool priming = (unprimed & ev.process).any();
            V steady[4];
            if (priming)
            {
                CQ7LadderCore::primePair (x, steady);
                for (int i = 0; i < 4; ++i)
                    up[i] = CQ7Simd::select (unprimed, steady[i], up[i]);
            }
            V e1, e2;
            CQ7LadderCore::upsamplePair (x, up, e1, e2);
            const V r1 = C::run (c.a, c.b, c.c, e1, core);
            if (priming)
            {
                CQ7LadderCore::primePair (r1, steady);
                for (int i = 0; i < 4; ++i)
                    down[i] = CQ7Simd::select (unprimed, steady[i], down[i]);
                downDelay = CQ7Simd::select (unprimed, r1, downDelay);
            }
            const V r2 = C::run (c.a, c.b, c.c, e2, core);
            const V y = CQ7LadderCore::downsamplePair (r1, r2, down, downDelay);

            if (! all)
            {
                keepIdleLanes (ev.process, core, savedCore, 4);
                keepIdleLanes (ev.process, up, savedUp, 4);
                keepIdleLanes (ev.process, down, savedDown, 4);
                downDelay = CQ7Simd::select (ev.process, downDelay, savedDelay);
            }
            primed = primed | ev.process;
            writeOutput (p, j, ev.processBits, y * trim);
        }
        primedBits = static_cast<std::uint32_t> (primed.bits());
        ++j;
    }
    for (int i = 0; i < 4; ++i)
    {
        d.core[i] = core[i];
        d.up[i] = up[i];
        d.down[i] = down[i];
    }
    d.downDelay = downDelay;
    d.primedOut = primedBits;
}

template <typename V> CQ7_LANES_INLINE void baseRateByType (LadderNlData<V>& d, int k)
{
    if (k == 0)
        nlPass<V, 0> (d);
    else if (k == 1)
        nlPass<V, 1> (d);
    else
        nlPass<V, 2> (d);
}

template <typename V> CQ7_LANES_INLINE void oversampledByType (LadderNlData<V>& d, int k)
{
    if (k == 0)
        osPass<V, 0> (d);
    else if (k == 1)
        osPass<V, 1> (d);
    else
        osPass<V, 2> (d);
}

template <typename V> CQ7_LANES_INLINE void saturatingByType (LadderNlData<V>& d, int k, bool oversampled)
{
    if (oversampled)
        oversampledByType (d, k);
    else
        baseRateByType (d, k);
}

// The 2x passes of sixteen lanes: an entry of their own in their own file, the longest compile of
// the kernels.
void oversampledLanes16 (LadderNlData<F16>& d, int k);
} // namespace CQ7Kern::LadderPass
