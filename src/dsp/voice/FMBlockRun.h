#pragma once

#include "dsp/voice/FMGroup.h"

// An oversampled FMGroup chunk operator by operator: each computed operator runs a block of
// operator samples in one loop with its phase, envelope and settings in registers, writing its
// outputs to the block's rows; the carrier sums, decimator and finishing stage follow per voice
// sample. The operations per lane and sample are FMGroup::sumSub's, so the bits are too. For
// chunks whose feedback modulation is held and whose pitch reloads at most at its first sample
// (FMGroup::blockable), at factor 4: an operator's feedback reads its outputs 4 and 8 samples
// back, so its loop overlaps four samples. At factors 1 and 2 the feedback chain would bound the
// loop (measured slower at 2x), and the group runs sample by sample.
template <int N> struct FMBlockRun
{
    typedef FMGroup<N> G;
    typedef typename G::F F;
    typedef typename G::M M;
    typedef typename G::P P;
    typedef typename G::HF HF;

    static constexpr int kOps = G::kOps;
    static constexpr int kBlock = 32; // operator samples per block, a multiple of 4
    static_assert (kBlock <= G::kFreeSteps, "an envelope free of end tests at a block's start stays so");

    // Each operator's outputs in the block, after its last 8 before the block (oldest first).
    HF rows[kOps][8 + kBlock];
    HF sines[kOps][kBlock];
    HF envelope[kBlock]; // one operator's envelope levels in the block
    HF sums[kBlock];     // the carriers' scaled sum per operator sample

    // An envelope in registers: the short ways of FMGroup::stepEnvelope, and its full step
    // through the group's state where a stage may end.
    struct Envelope
    {
        G& g;
        int k;
        F v, sustain, decay, release;
        bool held, allDecay, allRelease;
        // Steps left that need no end test (FMGroup::decayFree).
        int free = 0;

        CQ7_FM_LANES_INLINE Envelope (G& group, int op) : g (group), k (op)
        {
            v = g.env[k];
            sustain = g.sustain[k];
            decay = g.decay[k];
            release = g.release[k];
            held = g.envHeld[k];
            allDecay = G::all (g.stage[k][1]);
            allRelease = ! allDecay && G::all (g.stage[k][3]);
            if (! held && ((allDecay && g.decayFree (k, v)) || (allRelease && g.releaseFree (k, v))))
                free = G::kFreeSteps;
        }

        CQ7_FM_LANES_INLINE F step()
        {
            if (held)
                return v;
            if (free > 0)
            {
                --free;
                v = allDecay ? v + (sustain - v) * decay : v - v * release;
                return v;
            }
            if (allDecay)
            {
                const F d = v + (sustain - v) * decay;
                if (! G::any (G::absolute (d - sustain) < 0.0001f))
                {
                    held = G::all (d == v);
                    v = d;
                    return d;
                }
            }
            else if (allRelease)
            {
                const F r = v - v * release;
                if (! G::any (r < 0.00001f))
                {
                    held = G::all (r == v);
                    v = r;
                    return r;
                }
            }
            g.env[k] = v;
            g.envHeld[k] = held;
            v = g.stepEnvelopeMixed (k);
            held = g.envHeld[k];
            allDecay = G::all (g.stage[k][1]);
            allRelease = ! allDecay && G::all (g.stage[k][3]);
            return v;
        }

        CQ7_FM_LANES_INLINE void store()
        {
            g.env[k] = v;
            g.envHeld[k] = held;
        }
    };

    // An operator's envelope levels through a block: stepped ahead into `envelope` where a stage
    // may end, else computed in the operator's own loop, held or by the bare recurrence of
    // Envelope::step.
    enum LevelsKind
    {
        kStepped,
        kHeld,
        kDecaying,
        kReleasing
    };
    template <int kind> struct Levels
    {
        const HF* stepped;
        F v, target, coef;

        CQ7_FM_LANES_INLINE F next (int s)
        {
            if (kind == kStepped)
                return stepped[s];
            if (kind == kDecaying)
                v = v + (target - v) * coef;
            else if (kind == kReleasing)
                v = v - v * coef;
            return v;
        }
    };

    template <int factor> CQ7_FM_LANES_INLINE void runOperator (G& g, const typename G::Step& step, int count)
    {
        Envelope env (g, step.op);
        if (env.held)
        {
            Levels<kHeld> levels { nullptr, env.v, env.v, env.v };
            runWith<factor> (g, step, count, levels);
        }
        else if (env.free >= count && env.allDecay)
        {
            Levels<kDecaying> levels { nullptr, env.v, env.sustain, env.decay };
            runWith<factor> (g, step, count, levels);
            env.v = levels.v;
            env.free -= count;
        }
        else if (env.free >= count)
        {
            Levels<kReleasing> levels { nullptr, env.v, env.v, env.release };
            runWith<factor> (g, step, count, levels);
            env.v = levels.v;
            env.free -= count;
        }
        else
        {
            int s = 0;
            for (; s < count && ! env.held; ++s)
                envelope[s] = env.step();
            for (; s < count; ++s)
                envelope[s] = env.v;
            Levels<kStepped> levels { envelope, env.v, env.v, env.v };
            runWith<factor> (g, step, count, levels);
        }
        env.store();
    }

    template <int factor, typename L>
    CQ7_FM_LANES_INLINE void runWith (G& g, const typename G::Step& step, int count, L& levels)
    {
        const int k = step.op;
        if (step.twin >= 0)
        {
            // The twin's sine, and the phase stepped count times at once: nothing reads it within
            // the block.
            const F level = g.level[k];
            HF* out = rows[k] + 8;
            const HF* twin = sines[step.twin];
            for (int s = 0; s < count; ++s)
                out[s] = level * F (twin[s]) * levels.next (s) + G::zeros();
            g.phase[k].lo += g.inc[k].lo * (std::uint64_t) count;
            g.phase[k].hi += g.inc[k].hi * (std::uint64_t) count;
            return;
        }
        if (step.sourceCount == 0 && step.feedbackTerm != 0)
            sineRun<factor, false, true> (g, step, count, levels);
        else if (step.sourceCount == 0)
            sineRun<factor, false, false> (g, step, count, levels);
        else if (step.feedbackTerm != 0)
            sineRun<factor, true, true> (g, step, count, levels);
        else
            sineRun<factor, true, false> (g, step, count, levels);
    }

    // A computed operator's block: its sines (kept for a twin) and outputs.
    template <int factor, bool sources, bool feedbackTerm, typename L>
    CQ7_FM_LANES_INLINE void sineRun (G& g, const typename G::Step& step, int count, L& levels)
    {
        const int k = step.op;
        P phase;
        phase.lo = g.phase[k].lo;
        phase.hi = g.phase[k].hi;
        P inc;
        inc.lo = g.inc[k].lo;
        inc.hi = g.inc[k].hi;
        const F level = g.level[k];
        const F feedback = g.feedback[k];
        HF* out = rows[k] + 8;
        HF* sine = sines[k];
        for (int s = 0; s < count; ++s)
        {
            const F cycles = phase.cycles();
            phase.step (inc);
            F m = G::zeros();
            if (sources)
                for (int i = 0; i < step.sourceCount; ++i)
                {
                    const F o = rows[step.sources[i]][8 + s];
                    m = step.sourceAll[i] != 0 ? m + o : G::sel (g.modulates[k][step.sources[i]], m + o, m);
                }
            const F phaseMod = m * FMOperator::kTwoPi;
            F x;
            if (feedbackTerm)
            {
                const F fb = (F (out[s - factor]) + F (out[s - 2 * factor])) * 0.5f;
                x = cycles + (phaseMod + fb * feedback * FMOperator::kTwoPi) * FMOperator::kCyclesPerRadian;
            }
            else
            {
                x = cycles + phaseMod * FMOperator::kCyclesPerRadian;
            }
            const F y = CQ7PolySine::sinCycles (x);
            sine[s] = y;
            out[s] = level * y * levels.next (s) + G::zeros();
        }
        g.phase[k].lo = phase.lo;
        g.phase[k].hi = phase.hi;
    }

    // The carriers' sums, carrier by carrier in FMGroup::sumSub's order.
    CQ7_FM_LANES_INLINE void sumByMasks (G& g, int count)
    {
        const HF* first = rows[0] + 8;
        for (int c = 0; c < g.carrierCount; ++c)
        {
            const HF* o = rows[g.carriers[c]] + 8;
            if (g.carrierAll[c] != 0)
                for (int s = 0; s < count; ++s)
                    sums[s] = F (first[s]) + F (o[s]);
            else
            {
                const M on = g.carrier[g.carriers[c]];
                for (int s = 0; s < count; ++s)
                    sums[s] = G::sel (on, F (first[s]) + F (o[s]), F (first[s]));
            }
            first = sums;
        }
        const F scale = g.scale;
        for (int s = 0; s < count; ++s)
            sums[s] = F (first[s]) * scale;
    }

    // sumByMasks where every carrier sounds in every lane: one pass, each sum in a register, in
    // the same order of additions.
    template <int carriers> CQ7_FM_LANES_INLINE void sumCarriers (const G& g, int count)
    {
        const HF* first = rows[0] + 8;
        const HF* from[carriers > 0 ? carriers : 1];
        for (int c = 0; c < carriers; ++c)
            from[c] = rows[g.carriers[c]] + 8;
        const F scale = g.scale;
        for (int s = 0; s < count; ++s)
        {
            F x = first[s];
            for (int c = 0; c < carriers; ++c)
                x = x + F (from[c][s]);
            sums[s] = x * scale;
        }
    }

    // sumCarriers at the group's carrier count, up to three.
    template <int carriers> CQ7_FM_LANES_INLINE bool sumUpTo (const G& g, int count)
    {
        if (g.carrierCount == carriers)
        {
            sumCarriers<carriers> (g, count);
            return true;
        }
        if constexpr (carriers < 3)
            return sumUpTo<carriers + 1> (g, count);
        else
            return false;
    }

    CQ7_FM_LANES_INLINE bool sumAllLanes (const G& g, int count)
    {
        for (int c = 0; c < g.carrierCount; ++c)
            if (g.carrierAll[c] == 0)
                return false;
        return sumUpTo<0> (g, count);
    }

    template <int factor> CQ7_FM_LANES_INLINE void run (G& g, int samples)
    {
        if (samples > 0 && g.changed[0] != 0)
            g.reload (g.changed[0], 0);
        // Only a feedback term reads the outputs before the block, and they stay in the history
        // only when the chunk is shorter than it.
        for (int i = 0; i < g.programCount; ++i)
        {
            const auto& step = g.program[i];
            if (step.feedbackTerm != 0 || samples * factor < 8)
                for (int e = 0; e < 8; ++e)
                    rows[step.op][e] = g.hist[step.op][e];
        }

        const int total = samples * factor;
        const bool armed = g.finishAll && G::all ((g.feedbackBase + g.modHeld) > 0.0f);
        F y = G::zeros();
        float lanes[N];
        int sample = 0;
        int count = 0;
        for (int start = 0; start < total; start += count)
        {
            count = total - start < kBlock ? total - start : kBlock;
            for (int i = 0; i < g.programCount; ++i)
                runOperator<factor> (g, g.program[i], count);

            if (! sumAllLanes (g, count))
                sumByMasks (g, count);

            for (int s = 0; s < count; s += factor, ++sample)
            {
                y = g.decimate (sums + s, factor);
                (armed ? g.finishArmed (y) : g.finishAll ? g.finish (y, g.modHeld) : y).store (lanes);
                g.writeOut (lanes, sample);
            }

            for (int i = 0; i < g.programCount; ++i)
            {
                HF* r = rows[g.program[i].op];
                for (int e = 0; e < 8; ++e)
                    r[e] = r[count + e];
            }
        }

        // The history ring as the scalar operator leaves it, in the group's rotated frame: the
        // last eight outputs, the newest at position total - 1.
        for (int i = 0; i < g.programCount; ++i)
        {
            const int k = g.program[i].op;
            for (int e = 0; e < 8; ++e)
                g.hist[k][(total + e) & 7] = rows[k][e];
            g.opOut[k] = rows[k][7];
        }
        // Nothing reads a muted operator's envelope: its steps run once for the chunk.
        for (int i = 0; i < g.mutedCount; ++i)
            g.advanceEnvelope (g.muted[i], total);
        g.syncMuted (total);
        if (samples > 0)
            g.keepLastOut (y);
    }
};
