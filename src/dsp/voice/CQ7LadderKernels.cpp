/*
 * Runs several filters of one type side by side, one sample per loop turn. Each kernel sets up
 * LaneIO and CoefLanes, then for every sample sets the rows, steps the coefficients, reads the
 * flags, runs the shared core on all lanes and puts back the states of lanes that were not due.
 * Filter states are updated in place in the caller's data.
 */
#include "dsp/voice/CQ7LadderKernels.h"

#include "dsp/voice/CQ7LadderCore.h"
#include "dsp/voice/LadderFilter.h"

namespace CQ7Kern
{
namespace
{
using CQ7Simd::F4;
using CQ7Simd::M4;

// The saturating cores in lane form, with the coefficient members each one steps.
template <typename V, int K> struct Core;

// The listed members reach run as c.a, c.b and c.c, so their order must match steinerCore's g,
// res01 and fb.
template <typename V> struct Core<V, 0>
{
    using Lanes = CoefLanes<V, &LadderCoefs::g, &LadderCoefs::resonance01, &LadderCoefs::steinerFb>;
    static constexpr int kStates = 2;
    static V run (const typename Lanes::Values& c, V x, V* s)
    {
        return CQ7LadderCore::steinerCore (x, c.a, c.b, c.c, s[0], s[1]);
    }
};

template <typename V> struct Core<V, 1>
{
    using Lanes = CoefLanes<V, &LadderCoefs::diodeA, &LadderCoefs::diodeB, &LadderCoefs::diodeFb>;
    static constexpr int kStates = 4;
    static V run (const typename Lanes::Values& c, V x, V* s)
    {
        return CQ7LadderCore::diodeCore (x, c.a, c.b, c.c, s[0], s[1], s[2], s[3]);
    }
};

// Each member ramps on its own, so inside a ramp moogG4 need not equal moogG to the fourth.
// Halfway from G = 0.1 to 0.3, G is 0.2, whose fourth power is 0.0016, while the ramped G4 is
// 0.0041.
template <typename V> struct Core<V, 2>
{
    using Lanes = CoefLanes<V, &LadderCoefs::moogG, &LadderCoefs::moogG4, &LadderCoefs::moogK>;
    static constexpr int kStates = 4;
    static V run (const typename Lanes::Values& c, V x, V* s)
    {
        return CQ7LadderCore::moogCore (x, c.a, c.b, c.c, s[0], s[1], s[2], s[3]);
    }
};

// Reads every lane without a test, so even lanes without a job need a readable input pointer.
template <typename V> V gatherInput (const LanePtrs<V::kLanes>& p, const LaneIO<V>& io)
{
    V x = V::zero();
    for (int k = 0; k < V::kLanes; ++k)
        x.set (k, p.in[k][io.row[k]]);
    return x;
}

// Lanes whose bit is clear keep what their buffer held. Bits are set only for j below the lane's
// length, so j is a valid index there.
template <typename V> void writeOutput (const LanePtrs<V::kLanes>& p, int j, int processBits, V y)
{
    for (int k = 0; k < V::kLanes; ++k)
        if (((processBits >> k) & 1) != 0)
            p.out[k][j] = y[k];
}

template <typename V> void keepIdleLanes (M4 process, V* states, const V* saved, int count)
{
    for (int i = 0; i < count; ++i)
        states[i] = CQ7Simd::select (process, states[i], saved[i]);
}

// 15 for four lanes. A pass with three jobs reaches 7 at most, so it saves and restores states on
// every processed sample.
constexpr int kAllLanes = (1 << F4::kLanes) - 1;
} // namespace

template <typename V, int M> void linearLanes (const LanePtrs<V::kLanes>& p, V* s)
{
    constexpr int kStates = M == LadderFilter::LP24 ? 4 : 2;
    const V trim = V::broadcast (LadderFilter::kTypeTrim[M]);
    LaneIO<V> io;
    io.init (p);
    // CoefLanes takes three members and these stages need two, so g fills the third slot and c.c
    // goes unread.
    CoefLanes<V, &LadderCoefs::g, &LadderCoefs::svfR, &LadderCoefs::g> coefs;
    coefs.init (p, io);

    for (int j = 0; j < io.maxLength; ++j)
    {
        io.setRows (j);
        // Must run for every sample, before the skip below: a segment starts only when j equals
        // its start, and each call adds one increment. It follows setRows because lanes outside a
        // segment read their current row.
        const auto c = coefs.at (j);
        const auto ev = io.events (j);
        if (ev.processBits == 0)
            continue;
        const V x = gatherInput (p, io);
        const bool all = ev.processBits == kAllLanes;
        V saved[4];
        if (! all)
            for (int i = 0; i < kStates; ++i)
                saved[i] = s[i];

        const auto st = CQ7LadderCore::svfStage (x, c.a, c.b, s[0], s[1]);
        // LP24 feeds the first low-pass into a second stage with the same coefficients. The last
        // branch, high-pass plus low-pass, cancels at the cutoff and gives a notch.
        V y;
        if constexpr (M == LadderFilter::LP12)
            y = st.lp;
        else if constexpr (M == LadderFilter::LP24)
            y = CQ7LadderCore::svfStage (st.lp, c.a, c.b, s[2], s[3]).lp;
        else if constexpr (M == LadderFilter::BP)
            y = st.bp;
        else if constexpr (M == LadderFilter::HP)
            y = st.hp;
        else
            y = st.hp + st.lp;

        if (! all)
            keepIdleLanes (ev.process, s, saved, kStates);
        writeOutput (p, j, ev.processBits, y * trim);
    }
}

// The same loop as linearLanes at the voice rate, with the core chosen by K and the trim taken
// from the data.
template <typename V, int K> void ladderNlKernel (LadderNlData<V::kLanes>& d)
{
    using C = Core<V, K>;
    const V trim = V::broadcast (d.trim);
    LaneIO<V> io;
    io.init (d.lanes);
    typename C::Lanes coefs;
    coefs.init (d.lanes, io);

    for (int j = 0; j < io.maxLength; ++j)
    {
        io.setRows (j);
        const auto c = coefs.at (j);
        const auto ev = io.events (j);
        if (ev.processBits == 0)
            continue;
        const V x = gatherInput (d.lanes, io);
        const bool all = ev.processBits == kAllLanes;
        V saved[4];
        if (! all)
            for (int i = 0; i < C::kStates; ++i)
                saved[i] = d.core[i];

        const V y = C::run (c, x, d.core);

        if (! all)
            keepIdleLanes (ev.process, d.core, saved, C::kStates);
        writeOutput (d.lanes, j, ev.processBits, y * trim);
    }
}

// Runs the core twice per sample between the half-band upsampler and downsampler, with one
// coefficient set for both steps. The primed mask records which lanes hold valid half-band states
// and is handed back in primedOut.
template <typename V, int K> void ladderOsKernel (LadderNlData<V::kLanes>& d)
{
    using C = Core<V, K>;
    const V trim = V::broadcast (d.trim);
    LaneIO<V> io;
    io.init (d.lanes);
    typename C::Lanes coefs;
    coefs.init (d.lanes, io);

    M4 primed {};
    for (int k = 0; k < V::kLanes; ++k)
        primed.v[k] = d.primedIn[k];

    for (int j = 0; j < io.maxLength; ++j)
    {
        io.setRows (j);
        const auto c = coefs.at (j);
        const auto ev = io.events (j);
        // Cleared even if the lane is not processed now, so the request waits: flags 2, 0, 1 prime
        // the lane at the third sample.
        primed = primed & ~ev.reprime;
        if (ev.processBits == 0)
            continue;
        const V x = gatherInput (d.lanes, io);
        const bool all = ev.processBits == kAllLanes;
        V savedCore[4], savedUp[4], savedDown[4], savedDelay;
        if (! all)
        {
            for (int i = 0; i < 4; ++i)
            {
                savedCore[i] = d.core[i];
                savedUp[i] = d.up[i];
                savedDown[i] = d.down[i];
            }
            savedDelay = d.downDelay;
        }

        // Lanes starting afresh take the steady state of their input, as the scalar path does.
        const M4 unprimed = ~primed;
        // Only a lane that is both unprimed and due triggers priming. Idle unprimed lanes may be
        // filled along with it, but the restore below undoes that.
        const bool priming = (unprimed & ev.process).any();
        V steady[4];
        if (priming)
        {
            CQ7LadderCore::primePair (x, steady);
            for (int i = 0; i < 4; ++i)
                d.up[i] = CQ7Simd::select (unprimed, steady[i], d.up[i]);
        }
        V e1, e2;
        CQ7LadderCore::upsamplePair (x, d.up, e1, e2);
        const V r1 = C::run (c, e1, d.core);
        if (priming)
        {
            // The downsampler can be primed only now, as it needs the core's first output. The
            // delay takes r1 as well: with r1 = 0.5 the first result is (0.5 + 0.5) * 0.5 = 0.5,
            // where an empty delay would halve it.
            CQ7LadderCore::primePair (r1, steady);
            for (int i = 0; i < 4; ++i)
                d.down[i] = CQ7Simd::select (unprimed, steady[i], d.down[i]);
            d.downDelay = CQ7Simd::select (unprimed, r1, d.downDelay);
        }
        // Must follow the r1 step, since both advance the same core states in time order.
        const V r2 = C::run (c, e2, d.core);
        const V y = CQ7LadderCore::downsamplePair (r1, r2, d.down, d.downDelay);

        if (! all)
        {
            keepIdleLanes (ev.process, d.core, savedCore, 4);
            keepIdleLanes (ev.process, d.up, savedUp, 4);
            keepIdleLanes (ev.process, d.down, savedDown, 4);
            d.downDelay = CQ7Simd::select (ev.process, d.downDelay, savedDelay);
        }
        // Only processed lanes count as primed; the others just got their old states back and must
        // still prime later.
        primed = primed | ev.process;
        writeOutput (d.lanes, j, ev.processBits, y * trim);
    }
    d.primedOut = primed.bits();
}

// The template bodies live here, so the four-lane versions are instantiated by name: linear modes
// 0 to 4, then cores 0 to 2 for each of the two rates.
template void linearLanes<F4, 0> (const LanePtrs<4>&, F4*);
template void linearLanes<F4, 1> (const LanePtrs<4>&, F4*);
template void linearLanes<F4, 2> (const LanePtrs<4>&, F4*);
template void linearLanes<F4, 3> (const LanePtrs<4>&, F4*);
template void linearLanes<F4, 4> (const LanePtrs<4>&, F4*);
template void ladderNlKernel<F4, 0> (LadderNlData<4>&);
template void ladderNlKernel<F4, 1> (LadderNlData<4>&);
template void ladderNlKernel<F4, 2> (LadderNlData<4>&);
template void ladderOsKernel<F4, 0> (LadderNlData<4>&);
template void ladderOsKernel<F4, 1> (LadderNlData<4>&);
template void ladderOsKernel<F4, 2> (LadderNlData<4>&);
} // namespace CQ7Kern
