#pragma once

#include "dsp/voice/CQ7LadderCore.h"
#include "dsp/voice/CQ7LadderKernels.h"
#include "dsp/voice/LadderFilter.h"

// The passes behind the filter kernel entries, shared by the entries of each lane width
// (CQ7LadderKernels4/8/16.cpp, one file per width so they compile side by side). Each entry gets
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

constexpr int kStage = 16; // samples staged per block of a plain run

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

// Samples j0..j0+len-1 of every lane into rows of N lanes (row i at rows + i * N): eight lanes and
// four samples at a time where N allows, else four and four.
template <int N> CQ7_LANES_INLINE void stageIn (const LaneRows<N>& lr, int j0, int len, float* rows)
{
    const int whole = len & ~3;
    for (int i = 0; i < whole; i += 4)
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
    const int whole = len & ~3;
    for (int i = 0; i < whole; i += 4)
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

template <typename V, int M> CQ7_LANES_INLINE V linearStep (V x, V g, V R, V* s)
{
    const auto st = CQ7LadderCore::svfStage (x, g, R, s[0], s[1]);
    if constexpr (M == LadderFilter::LP12)
        return st.lp;
    else if constexpr (M == LadderFilter::LP24)
        return CQ7LadderCore::svfStage (st.lp, g, R, s[2], s[3]).lp;
    else if constexpr (M == LadderFilter::BP)
        return st.bp;
    else if constexpr (M == LadderFilter::HP)
        return st.hp;
    else
        return st.hp + st.lp;
}

// Four lanes of "LP24" over one staged block, the two stages side by side in eight lanes: the
// first stage at sample i in the low half, the second at sample i - 1 in the high half, fed with the
// first stage's output of that sample. Each lane runs linearStep's operations with the same
// coefficients, a sample apart, so the result is the same bit for bit. g and r hold the values of
// the sample before the block and step as the plain run steps them; `endsLast`: the block's last
// sample takes the ends (a plain run takes them only at its last sample). st holds svfS1..svfS4.
CQ7_LANES_INLINE void lp24Pipelined (const float* xRows, float* yRows, int len, bool endsLast, F4& g, F4& r,
                                     const F4* incs, const F4* ends, F4* st, F4 trim)
{
    const auto join = [] (F4 lo, F4 hi) CQ7_LANES_LAMBDA
    { return F8 { __builtin_shufflevector (lo.v, hi.v, 0, 1, 2, 3, 4, 5, 6, 7) }; };
    // [low half of a | low half of b]
    const auto lows = [] (F8 a, F8 b) CQ7_LANES_LAMBDA
    { return F8 { __builtin_shufflevector (a.v, b.v, 0, 1, 2, 3, 8, 9, 10, 11) }; };
    const auto low = [] (F8 v) CQ7_LANES_LAMBDA { return F4 { __builtin_shufflevector (v.v, v.v, 0, 1, 2, 3) }; };
    const auto high = [] (F8 v) CQ7_LANES_LAMBDA { return F4 { __builtin_shufflevector (v.v, v.v, 4, 5, 6, 7) }; };

    // Sample 0: the first stage alone.
    const bool ends0 = endsLast && len == 1;
    g = ends0 ? ends[0] : g + incs[0];
    r = ends0 ? ends[1] : r + incs[1];
    F8 lp = join (CQ7LadderCore::svfStage (F4::load (xRows), g, r, st[0], st[1]).lp, g);

    F8 gs = join (g, g), rs = join (r, r);
    const F8 incG = join (incs[0], incs[0]), incR = join (incs[1], incs[1]);
    const F8 trims = join (trim, trim);
    F8 s1 = join (st[0], st[2]);
    F8 s2 = join (st[1], st[3]);
    const auto sample = [&] (int i, F8 nextG, F8 nextR) CQ7_LANES_LAMBDA
    {
        gs = lows (nextG, gs);
        rs = lows (nextR, rs);
        const F8 x = join (F4::load (xRows + i * 4), low (lp));
        lp = CQ7LadderCore::svfStage (x, gs, rs, s1, s2).lp;
        high (lp * trims).store (yRows + (i - 1) * 4);
    };
    const int plainLast = endsLast ? len - 1 : len;
    for (int i = 1; i < plainLast; ++i)
        sample (i, gs + incG, rs + incR);
    if (endsLast && len > 1)
        sample (len - 1, join (ends[0], ends[0]), join (ends[1], ends[1]));

    g = low (gs);
    r = low (rs);
    st[0] = low (s1);
    st[1] = low (s2);
    st[2] = high (s1);
    st[3] = high (s2);

    // The second stage of the last sample.
    (CQ7LadderCore::svfStage (low (lp), g, r, st[2], st[3]).lp * trim).store (yRows + (len - 1) * 4);
}

// The coefficients g and svfR of a linear pass, stepped lane by lane exactly as runScalar steps
// them, in rows of N floats that a plain run loads and stores as whole vectors. g and r hold the
// values of the current sample. Lanes without a job sit in an endless segment of constants.
template <int N> struct LinearCoefs
{
    static constexpr int kNever = 0x7fffffff;

    alignas (64) float g[N];
    alignas (64) float r[N];
    alignas (64) float incG[N];
    alignas (64) float incR[N];
    alignas (64) float endG[N];
    alignas (64) float endR[N];
    int segEnd[N];
    int nextSeg[N];
    bool inSeg[N];

    // A lane with a job takes its values from its track once settled; the rest is never read
    // before that.
    CQ7_LANES_INLINE void init (const LanePtrs<N>& p)
    {
        for (int k = 0; k < N; ++k)
        {
            segEnd[k] = 0;
            nextSeg[k] = 0;
            inSeg[k] = false;
        }
        for (int k = p.laneCount; k < N; ++k)
        {
            const LadderCoefs& row = p.track[k]->perSample[0];
            g[k] = endG[k] = row.g;
            r[k] = endR[k] = row.svfR;
            incG[k] = incR[k] = 0.0f;
            segEnd[k] = kNever;
            inSeg[k] = true;
        }
    }

    // Lane k at sample j: a segment ends after its last sample; the next one starts only there.
    CQ7_LANES_INLINE void settle (const LanePtrs<N>& p, int k, int j)
    {
        if (inSeg[k] && j < segEnd[k])
            return;
        inSeg[k] = false;
        const CoefTrack& t = *p.track[k];
        if (nextSeg[k] < t.segmentCount && t.segments[nextSeg[k]].start == j)
        {
            const CoefTrack::Segment& s = t.segments[nextSeg[k]++];
            g[k] = s.from.g;
            r[k] = s.from.svfR;
            incG[k] = s.step.g;
            incR[k] = s.step.svfR;
            endG[k] = s.to.g;
            endR[k] = s.to.svfR;
            segEnd[k] = s.start + s.length;
            inSeg[k] = true;
        }
    }

    // Lane k's values of a settled sample j; `row` is the track row read outside a segment.
    CQ7_LANES_INLINE void step (const LanePtrs<N>& p, int k, int j, int row)
    {
        if (! inSeg[k])
        {
            const LadderCoefs& c = p.track[k]->perSample[row];
            g[k] = c.g;
            r[k] = c.svfR;
        }
        else if (j == segEnd[k] - 1)
        {
            g[k] = endG[k];
            r[k] = endR[k];
        }
        else
        {
            g[k] = g[k] + incG[k];
            r[k] = r[k] + incR[k];
        }
    }

    // From a sample where every lane is settled, up to `limit`: the end of the run in which every
    // lane steps by plain addition, including the last sample when every job's segment ends
    // there (then `lastAt`). 0 if there is no such run.
    CQ7_LANES_INLINE int plainEnd (int laneCount, int limit, int& lastAt) const
    {
        lastAt = -1;
        int minEnd = kNever;
        for (int k = 0; k < laneCount; ++k)
        {
            if (! inSeg[k])
                return 0;
            minEnd = segEnd[k] < minEnd ? segEnd[k] : minEnd;
        }
        bool together = true;
        for (int k = 0; k < laneCount; ++k)
            together = together && segEnd[k] == minEnd;
        if (together && minEnd <= limit)
        {
            lastAt = minEnd - 1;
            return minEnd;
        }
        return minEnd - 1 < limit ? minEnd - 1 : limit;
    }
};

// The vector a linear pass computes with: four lanes for a pass of four, else eight, so a pass of
// sixteen is two independent eight-lane recursions side by side.
template <int N> struct LinearUnit
{
    typedef F8 Type;
};
template <> struct LinearUnit<4>
{
    typedef F4 Type;
};

template <int N, int M> CQ7_LANES_INLINE void linearPass (LinearData<N>& d)
{
    using U = typename LinearUnit<N>::Type;
    using Mask = typename LaneMask<U>::Type;
    constexpr int W = U::kLanes;
    constexpr int G = N / W;
    constexpr int kStates = M == LadderFilter::LP24 ? 4 : 2;
    const LanePtrs<N>& p = d.lanes;
    const U trim = U::broadcast (LadderFilter::kTypeTrim[M]);

    LaneIO<typename LaneVec<N>::Type> io;
    io.init (p);
    LinearCoefs<N> coefs;
    coefs.init (p);
    U st[G][4];
    for (int q = 0; q < G; ++q)
        for (int i = 0; i < 4; ++i)
            st[q][i] = U::load (d.s[i] + q * W);

    float sink[CQ7Limits::kMaxChunkSamples];
    int j = 0;
    while (j < io.maxLength)
    {
        for (int k = 0; k < io.laneCount; ++k)
            coefs.settle (p, k, j);
        int lastAt = -1;
        const int end = coefs.plainEnd (io.laneCount, io.plainEnd (j), lastAt);
        if (end > j)
        {
            U g[G], r[G];
            for (int q = 0; q < G; ++q)
            {
                g[q] = U::load (coefs.g + q * W);
                r[q] = U::load (coefs.r + q * W);
            }
            const LaneRows<N> lr (p, sink);
            alignas (64) float xRows[kStage * N];
            alignas (64) float yRows[kStage * N];
            for (int j0 = j; j0 < end; j0 += kStage)
            {
                const int len = end - j0 < kStage ? end - j0 : kStage;
                stageIn (lr, j0, len, xRows);
                if constexpr (N == 4 && M == LadderFilter::LP24)
                {
                    const F4 incs[2] = { F4::load (coefs.incG), F4::load (coefs.incR) };
                    const F4 ends[2] = { F4::load (coefs.endG), F4::load (coefs.endR) };
                    lp24Pipelined (xRows, yRows, len, lastAt == j0 + len - 1, g[0], r[0], incs, ends, st[0], trim);
                    stageOut (lr, j0, len, yRows);
                    continue;
                }
                for (int i = 0; i < len; ++i)
                {
                    const bool last = j0 + i == lastAt;
                    for (int q = 0; q < G; ++q)
                    {
                        if (last)
                        {
                            g[q] = U::load (coefs.endG + q * W);
                            r[q] = U::load (coefs.endR + q * W);
                        }
                        else
                        {
                            g[q] = g[q] + U::load (coefs.incG + q * W);
                            r[q] = r[q] + U::load (coefs.incR + q * W);
                        }
                        const U x = U::load (xRows + i * N + q * W);
                        (linearStep<U, M> (x, g[q], r[q], st[q]) * trim).store (yRows + i * N + q * W);
                    }
                }
                stageOut (lr, j0, len, yRows);
            }
            for (int q = 0; q < G; ++q)
            {
                g[q].store (coefs.g + q * W);
                r[q].store (coefs.r + q * W);
            }
            j = end;
            continue;
        }

        // One sample: lanes that skip it keep their states and write nothing.
        alignas (64) float x[N];
        alignas (64) float y[N];
        for (int k = 0; k < N; ++k)
        {
            const int row = j < io.length[k] ? j : 0;
            if (k < io.laneCount)
                coefs.step (p, k, j, row);
            x[k] = p.in[k][row];
        }
        const auto ev = io.events (j);
        if (ev.processBits != 0)
        {
            for (int q = 0; q < G; ++q)
            {
                const std::uint32_t bits = (ev.processBits >> (q * W)) & ((1u << W) - 1u);
                U saved[4];
                for (int i = 0; i < 4; ++i)
                    saved[i] = st[q][i];
                const U g = U::load (coefs.g + q * W);
                const U r = U::load (coefs.r + q * W);
                (linearStep<U, M> (U::load (x + q * W), g, r, st[q]) * trim).store (y + q * W);
                if (bits != (1u << W) - 1u)
                    keepIdleLanes (Mask::fromBits (bits), st[q], saved, kStates);
            }
            for (int k = 0; k < io.laneCount; ++k)
                if (((ev.processBits >> k) & 1u) != 0)
                    p.out[k][j] = y[k];
        }
        ++j;
    }
    for (int q = 0; q < G; ++q)
        for (int i = 0; i < 4; ++i)
            st[q][i].store (d.s[i] + q * W);
}

template <int N> CQ7_LANES_INLINE void linearByMode (LinearData<N>& d, int mode)
{
    switch (mode)
    {
        case LadderFilter::LP12:
            linearPass<N, LadderFilter::LP12> (d);
            break;
        case LadderFilter::LP24:
            linearPass<N, LadderFilter::LP24> (d);
            break;
        case LadderFilter::BP:
            linearPass<N, LadderFilter::BP> (d);
            break;
        case LadderFilter::HP:
            linearPass<N, LadderFilter::HP> (d);
            break;
        default:
            linearPass<N, LadderFilter::Notch> (d);
            break;
    }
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
