#pragma once

#include "dsp/voice/CQ7LadderPasses.h"

// The linear passes behind the filter kernel entries (types 0-4): state-variable stages of up to
// sixteen lanes with their coefficients stepped from the tracks, staged through the same rows as
// the saturating passes.
namespace CQ7Kern::LadderPass
{
template <typename V, int M> CQ7_LANES_INLINE V linearStepWith (V x, const CQ7LadderCore::SvfCoefs<V>& c, V* s)
{
    const auto st = CQ7LadderCore::svfStageWith (x, c, s[0], s[1]);
    if constexpr (M == LadderFilter::LP12)
        return st.lp;
    else if constexpr (M == LadderFilter::LP24)
        return CQ7LadderCore::svfStageWith (st.lp, c, s[2], s[3]).lp;
    else if constexpr (M == LadderFilter::BP)
        return st.bp;
    else if constexpr (M == LadderFilter::HP)
        return st.hp;
    else
        return st.hp + st.lp;
}

template <typename V, int M> CQ7_LANES_INLINE V linearStep (V x, V g, V R, V* s)
{
    return linearStepWith<V, M> (x, CQ7LadderCore::svfCoefs (g, R), s);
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

    // The coefficients of a plain run over a whole pass of `length` samples, when every job's track
    // starts with a ramp over all of them: the values settle takes at sample 0, without the segment
    // bookkeeping that nothing reads after that run. False, with nothing taken, if a track does not.
    CQ7_LANES_INLINE bool takeWholeRamps (const LanePtrs<N>& p, int length)
    {
        bool whole = true;
        for (int k = 0; k < p.laneCount; ++k)
        {
            const CoefTrack& t = *p.track[k];
            whole = whole && t.segmentCount > 0 && t.segments[0].start == 0 && t.segments[0].length == length;
        }
        if (! whole)
            return false;
        for (int k = 0; k < p.laneCount; ++k)
        {
            const CoefTrack::Segment& s = p.track[k]->segments[0];
            g[k] = s.from.g;
            r[k] = s.from.svfR;
            incG[k] = s.step.g;
            incR[k] = s.step.svfR;
            endG[k] = s.to.g;
            endR[k] = s.to.svfR;
        }
        return true;
    }

    // Whether a plain run from here leaves every lane's g and svfR as they are: no increments and
    // ends equal to the values, all above zero (adding a zero then gives the same bits; a NaN fails).
    // Checked in vectors of U.
    template <typename U> CQ7_LANES_INLINE bool holdsStill() const
    {
        constexpr int W = U::kLanes;
        const U z = U::zero();
        bool still = true;
        for (int q = 0; q < N / W; ++q)
        {
            const U gv = U::load (g + q * W), rv = U::load (r + q * W);
            still = still && ((U::load (incG + q * W) == z) & (U::load (incR + q * W) == z) &
                              (gv == U::load (endG + q * W)) & (rv == U::load (endR + q * W)) & (gv > z) & (rv > z))
                                 .all();
        }
        return still;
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

// Samples j..end-1 of a plain run (see LinearCoefs::plainEnd), staged a block at a time; `lastAt`
// takes the ends. When every lane's coefficients hold still over the run, the stage's coefficient
// terms are made once.
template <int N, int M, typename U>
CQ7_LANES_INLINE void linearPlainRun (const LanePtrs<N>& p, LinearCoefs<N>& coefs, U (*st)[4], U trim, int j, int end,
                                      int lastAt)
{
    constexpr int W = U::kLanes;
    constexpr int G = N / W;
    U g[G], r[G];
    for (int q = 0; q < G; ++q)
    {
        g[q] = U::load (coefs.g + q * W);
        r[q] = U::load (coefs.r + q * W);
    }
    float sink[CQ7Limits::kMaxChunkSamples];
    const LaneRows<N> lr (p, sink);
    alignas (64) float xRows[kLinearStage * N];
    alignas (64) float yRows[kLinearStage * N];
    if (! (N == 4 && M == LadderFilter::LP24) && coefs.template holdsStill<U>())
    {
        CQ7LadderCore::SvfCoefs<U> c[G];
        for (int q = 0; q < G; ++q)
            c[q] = CQ7LadderCore::svfCoefs (g[q], r[q]);
        for (int j0 = j; j0 < end; j0 += kLinearStage)
        {
            const int len = end - j0 < kLinearStage ? end - j0 : kLinearStage;
            stageIn (lr, j0, len, xRows);
            for (int i = 0; i < len; ++i)
                for (int q = 0; q < G; ++q)
                    (linearStepWith<U, M> (U::load (xRows + i * N + q * W), c[q], st[q]) * trim)
                        .store (yRows + i * N + q * W);
            stageOut (lr, j0, len, yRows);
        }
        return;
    }
    for (int j0 = j; j0 < end; j0 += kLinearStage)
    {
        const int len = end - j0 < kLinearStage ? end - j0 : kLinearStage;
        stageIn (lr, j0, len, xRows);
        if constexpr (N == 4 && M == LadderFilter::LP24)
        {
            const F4 incs[2] = { F4::load (coefs.incG), F4::load (coefs.incR) };
            const F4 ends[2] = { F4::load (coefs.endG), F4::load (coefs.endR) };
            lp24Pipelined (xRows, yRows, len, lastAt == j0 + len - 1, g[0], r[0], incs, ends, st[0], trim);
            stageOut (lr, j0, len, yRows);
            continue;
        }
        const auto sample = [&] (int i) CQ7_LANES_LAMBDA
        {
            for (int q = 0; q < G; ++q)
                (linearStep<U, M> (U::load (xRows + i * N + q * W), g[q], r[q], st[q]) * trim)
                    .store (yRows + i * N + q * W);
        };
        // lastAt, when set, is the run's last sample.
        const int stepped = lastAt == j0 + len - 1 ? len - 1 : len;
        for (int i = 0; i < stepped; ++i)
        {
            for (int q = 0; q < G; ++q)
            {
                g[q] = g[q] + U::load (coefs.incG + q * W);
                r[q] = r[q] + U::load (coefs.incR + q * W);
            }
            sample (i);
        }
        if (stepped < len)
        {
            for (int q = 0; q < G; ++q)
            {
                g[q] = U::load (coefs.endG + q * W);
                r[q] = U::load (coefs.endR + q * W);
            }
            sample (len - 1);
        }
        stageOut (lr, j0, len, yRows);
    }
    for (int q = 0; q < G; ++q)
    {
        g[q].store (coefs.g + q * W);
        r[q].store (coefs.r + q * W);
    }
}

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

    int j = 0;
    if (io.minLength == io.maxLength && io.plainEnd (0) == io.maxLength && coefs.takeWholeRamps (p, io.maxLength))
    {
        // The usual pass of held notes: one plain run, its last sample taking the ends.
        linearPlainRun<N, M> (p, coefs, st, trim, 0, io.maxLength, io.maxLength - 1);
        j = io.maxLength;
    }
    while (j < io.maxLength)
    {
        for (int k = 0; k < io.laneCount; ++k)
            coefs.settle (p, k, j);
        int lastAt = -1;
        const int end = coefs.plainEnd (io.laneCount, io.plainEnd (j), lastAt);
        if (end > j)
        {
            linearPlainRun<N, M> (p, coefs, st, trim, j, end, lastAt);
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
} // namespace CQ7Kern::LadderPass
