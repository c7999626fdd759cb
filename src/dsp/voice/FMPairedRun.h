#pragma once

#include "dsp/voice/FMBlockRun.h"

// Operator 0 and a plain operator with the operator that takes its sine, in one loop of an
// FMBlockRun block. Operator 0's feedback reads its outputs 4 and 8 samples back: its loop waits
// on a chain of some twenty operations per four samples and leaves most issue slots idle, which
// the plain pair's work (no feedback, no live modulators) fills. Where operator 0 has no live
// modulators none of the three reads another's outputs, and each keeps the operations of its own
// loop per lane and sample, so the bits are those of the separate loops. Built for envelopes held
// or free of end tests all block, and for clones with 32 vector registers (with 16 the loop's
// state spills).
template <int N> struct FMPairedRun
{
    typedef FMBlockRun<N> R;
    typedef typename R::G G;
    typedef typename R::F F;
    typedef typename R::P P;
    typedef typename R::HF HF;
    typedef typename G::Step Step;
    typedef typename R::Envelope Envelope;
    template <int kind> using Levels = typename R::template Levels<kind>;

    // The envelope moved past the block's `count` levels.
    template <int kind> static CQ7_FM_LANES_INLINE void pass (Envelope& env, const Levels<kind>& levels, int count)
    {
        if (kind != R::kHeld)
        {
            env.v = levels.v;
            env.free -= count;
        }
        env.store();
    }

    // Operator 0's block (step `first`, feedback term, no live modulators) with the plain
    // operator of `step` and operator `twin`; false, with nothing run, where an envelope's levels
    // are stepped ahead or the three mix releases with other kinds.
    template <int factor>
    static CQ7_FM_LANES_INLINE bool run (R& r, G& g, const Step& first, const Step& step, int twin, int count)
    {
        Envelope e0 (g, first.op), ep (g, step.op), et (g, twin);
        const int a = R::kindOf (e0, count), b = R::kindOf (ep, count), c = R::kindOf (et, count);
        constexpr int H = R::kHeld, D = R::kDecaying, X = R::kReleasing;
        if (a == X && b == X && c == X)
        {
            runKinds<factor, X, X, X> (r, g, first, step, twin, count, e0, ep, et);
            return true;
        }
        const auto heldOrDecaying = [] (int kind) { return kind == H || kind == D; };
        if (! heldOrDecaying (a) || ! heldOrDecaying (b) || ! heldOrDecaying (c))
            return false;
        switch ((a == D ? 4 : 0) | (b == D ? 2 : 0) | (c == D ? 1 : 0))
        {
            case 0:
                runKinds<factor, H, H, H> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 1:
                runKinds<factor, H, H, D> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 2:
                runKinds<factor, H, D, H> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 3:
                runKinds<factor, H, D, D> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 4:
                runKinds<factor, D, H, H> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 5:
                runKinds<factor, D, H, D> (r, g, first, step, twin, count, e0, ep, et);
                break;
            case 6:
                runKinds<factor, D, D, H> (r, g, first, step, twin, count, e0, ep, et);
                break;
            default:
                runKinds<factor, D, D, D> (r, g, first, step, twin, count, e0, ep, et);
                break;
        }
        return true;
    }

    template <int factor, int k0, int kp, int kt>
    static CQ7_FM_LANES_INLINE void runKinds (R& r, G& g, const Step& first, const Step& step, int twin, int count,
                                              Envelope& e0, Envelope& ep, Envelope& et)
    {
        Levels<k0> l0 = R::template levelsOf<k0> (e0);
        Levels<kp> lp = R::template levelsOf<kp> (ep);
        Levels<kt> lt = R::template levelsOf<kt> (et);
        loop<factor> (r, g, first, step, twin, count, l0, lp, lt);
        pass<k0> (e0, l0, count);
        pass<kp> (ep, lp, count);
        pass<kt> (et, lt, count);
    }

    // R::sineRun of operator 0 with its riders and R::plainRun of the pair, four samples a step.
    template <int factor, typename L0, typename LP, typename LT>
    static CQ7_FM_LANES_INLINE void loop (R& r, G& g, const Step& first, const Step& step, int twin, int count,
                                          L0& levels0, LP& levels, LT& twinLevels)
    {
        // Both riders step; a missing one steps zeros, which nothing reads.
        F rider[R::kRiders], riderTo[R::kRiders], riderBy[R::kRiders];
        for (int i = 0; i < R::kRiders; ++i)
        {
            const bool on = i < r.riderCount;
            rider[i] = on ? F (r.riderLevel[i]) : G::zeros();
            riderTo[i] = on ? F (r.riderTarget[i]) : G::zeros();
            riderBy[i] = on ? F (r.riderCoef[i]) : G::zeros();
        }
        const int k0 = first.op;
        P phase0, inc0;
        phase0.lo = g.phase[k0].lo;
        phase0.hi = g.phase[k0].hi;
        inc0.lo = g.inc[k0].lo;
        inc0.hi = g.inc[k0].hi;
        const F level0 = g.level[k0];
        const F feedback = g.feedback[k0];
        HF* out0 = r.rows[k0] + 8;

        const int k = step.op;
        P phase, inc;
        phase.lo = g.phase[k].lo;
        phase.hi = g.phase[k].hi;
        inc.lo = g.inc[k].lo;
        inc.hi = g.inc[k].hi;
        const F level = g.level[k];
        const F twinLevel = g.level[twin];
        HF* out = r.rows[k] + 8;
        HF* twinOut = r.rows[twin] + 8;
        HF* sine = r.sines[k];

        // Four samples of operator 0 and of the pair. Operator 0's feedback reads its outputs 4
        // and 8 samples back, so its four samples are four independent chains: they go stage by
        // stage side by side, which keeps every chain's next step within the processor's reach
        // while its previous one completes, and the pair's work follows to fill the gaps.
        // `back` holds the outputs 4 samples back before their + 0 (as in R::sineRun, off the
        // chain); those 8 back are read after it, as the one-voice operator reads both: a -0
        // there turned +0 can only change the sign of a zero feedback term, which leaves the
        // phase (never -0) as it is.
        static_assert (factor == 4, "four feedback chains side by side");
        F back[4];
        for (int j = 0; j < 4; ++j)
            back[j] = out0[j - 4];
        for (int s0 = 0; s0 < count; s0 += 4)
        {
            F x0[4];
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
            {
                x0[j] = phase0.cycles();
                phase0.step (inc0);
            }
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
            {
                const F fb = (back[j] + F (out0[s0 + j - 8])) * 0.5f;
                const F term = fb * feedback * FMOperator::kTwoPi;
                x0[j] = x0[j] + term * FMOperator::kCyclesPerRadian;
            }
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                x0[j] = CQ7PolySine::reduce (x0[j]);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
                x0[j] = CQ7PolySine::poly (x0[j]);
#pragma GCC unroll 4
            for (int j = 0; j < 4; ++j)
            {
                const F o = level0 * x0[j] * levels0.next (s0 + j);
                out0[s0 + j] = o + G::zeros();
                back[j] = o;
            }
            // The chains stay in registers: each is used once per four samples and the
            // constants every sample, so the register allocator would spill the chains first
            // (and each step would wait on a store and its reload).
#if defined(__x86_64__)
            __asm__("" : "+v"(back[0].v), "+v"(back[1].v), "+v"(back[2].v), "+v"(back[3].v));
#endif

#pragma GCC unroll 4
            for (int s = s0; s < s0 + 4; ++s)
            {
                const F x = phase.cycles();
                phase.step (inc);
                const F y = R::sineOfPhase (x);
                sine[s] = y;
                out[s] = level * y * levels.next (s) + G::zeros();
                twinOut[s] = twinLevel * y * twinLevels.next (s) + G::zeros();
                for (int i = 0; i < R::kRiders; ++i)
                    rider[i] = rider[i] + (riderTo[i] - rider[i]) * riderBy[i];
            }
        }

        g.phase[k0].lo = phase0.lo;
        g.phase[k0].hi = phase0.hi;
        g.phase[k].lo = phase.lo;
        g.phase[k].hi = phase.hi;
        // The twin's phase, stepped count times at once: nothing reads it within the block.
        g.phase[twin].lo += g.inc[twin].lo * (std::uint64_t) count;
        g.phase[twin].hi += g.inc[twin].hi * (std::uint64_t) count;
        for (int i = 0; i < r.riderCount; ++i)
            r.riderLevel[i] = rider[i];
    }
};
