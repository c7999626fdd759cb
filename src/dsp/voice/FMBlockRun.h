#pragma once

#include "dsp/voice/FMGroup.h"

template <int N> struct FMPairedRun;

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
    // Operator samples per block: a whole chunk of 32 voice samples at 4x where the rows stay
    // small enough for the stack (sixteen lanes keep 32).
    static constexpr int kBlock = N > 8 ? 32 : 128;
    static_assert (kBlock % G::kFreeSteps == 0, "blocks hold whole runs free of end tests");

    // Each operator's outputs in the block, after its last 8 before the block (oldest first).
    HF rows[kOps][8 + kBlock];
    HF sines[kOps][kBlock];
    HF envelope[kBlock];     // one operator's envelope levels in the block
    HF twinEnvelope[kBlock]; // those of the operator that shares its sine
    HF sums[kBlock];         // the carriers' scaled sum per operator sample
    HF voiceOut[kBlock / 4]; // the block's finished voice samples

    // Muted operators whose envelopes decay free of end tests all chunk: nothing reads them, and
    // alone each step waits on the one before, so they step in operator 0's loop (whose own
    // chain from sample to sample is longer), one step per operator sample.
    static constexpr int kRiders = 2;
    int riderCount = 0;
    std::int8_t riderOp[kRiders];
    HF riderLevel[kRiders], riderTarget[kRiders], riderCoef[kRiders];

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
            if (! held && allDecay)
                free = g.template decayFree<kBlock> (k, v) ? kBlock : g.decayFree (k, v) ? G::kFreeSteps : 0;
            else if (! held && allRelease)
                free = g.template releaseFree<kBlock> (k, v) ? kBlock : g.releaseFree (k, v) ? G::kFreeSteps : 0;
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
            // A step that ends no stage, as FMGroup::stepEnvelope takes it, with the next run
            // free of end tests where there is one.
            if (allDecay)
            {
                const F d = v + (sustain - v) * decay;
                if (! G::any (G::absolute (d - sustain) < 0.0001f))
                {
                    held = G::all (d == v);
                    v = d;
                    if (! held && g.decayFree (k, d))
                        free = G::kFreeSteps;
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
                    if (! held && g.releaseFree (k, r))
                        free = G::kFreeSteps;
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

    // The kind of levels an envelope gives through `count` samples, and those levels where they
    // need no stepping ahead.
    static CQ7_FM_LANES_INLINE int kindOf (const Envelope& env, int count)
    {
        if (env.held)
            return kHeld;
        if (env.free >= count)
            return env.allDecay ? kDecaying : kReleasing;
        return kStepped;
    }

    template <int kind> static CQ7_FM_LANES_INLINE Levels<kind> levelsOf (const Envelope& env)
    {
        static_assert (kind != kStepped, "stepped levels are stepped ahead into a buffer");
        if (kind == kDecaying)
            return Levels<kind> { nullptr, env.v, env.sustain, env.decay };
        if (kind == kReleasing)
            return Levels<kind> { nullptr, env.v, env.v, env.release };
        return Levels<kind> { nullptr, env.v, env.v, env.v };
    }

    // `body (levels)` with the envelope's levels through a block of `count` (stepped ahead into
    // `buffer` where a stage may end), the envelope moved past them.
    template <typename Body> CQ7_FM_LANES_INLINE void withLevels (Envelope& env, HF* buffer, int count, Body& body)
    {
        const int kind = kindOf (env, count);
        if (kind == kHeld)
        {
            Levels<kHeld> levels = levelsOf<kHeld> (env);
            body (levels);
        }
        else if (kind == kDecaying)
        {
            Levels<kDecaying> levels = levelsOf<kDecaying> (env);
            body (levels);
            env.v = levels.v;
            env.free -= count;
        }
        else if (kind == kReleasing)
        {
            Levels<kReleasing> levels = levelsOf<kReleasing> (env);
            body (levels);
            env.v = levels.v;
            env.free -= count;
        }
        else
        {
            int s = 0;
            for (; s < count && ! env.held; ++s)
                buffer[s] = env.step();
            for (; s < count; ++s)
                buffer[s] = env.v;
            Levels<kStepped> levels { buffer, env.v, env.v, env.v };
            body (levels);
        }
    }

    template <int factor> struct OneOperator
    {
        FMBlockRun& run;
        G& g;
        const typename G::Step& step;
        int count;
        template <typename L> CQ7_FM_LANES_INLINE void operator() (L& levels)
        {
            run.template runWith<factor> (g, step, count, levels);
        }
    };

    template <int factor> CQ7_FM_LANES_INLINE void runOperator (G& g, const typename G::Step& step, int count)
    {
        Envelope env (g, step.op);
        OneOperator<factor> body { *this, g, step, count };
        withLevels (env, envelope, count, body);
        env.store();
    }

    // A plain operator (no feedback term, no live modulators) and an operator that takes its sine
    // in one loop: the twin's outputs from the sine in its register.
    template <int factor, typename L> struct TwinOf
    {
        FMBlockRun& run;
        G& g;
        const typename G::Step& step;
        int twin;
        int count;
        L& levels;
        template <typename T> CQ7_FM_LANES_INLINE void operator() (T& twinLevels)
        {
            run.template plainRun<factor> (g, step, twin, count, levels, twinLevels);
        }
    };

    template <int factor> struct PlainWithTwin
    {
        FMBlockRun& run;
        G& g;
        const typename G::Step& step;
        int twin;
        int count;
        Envelope& twinEnv;
        template <typename L> CQ7_FM_LANES_INLINE void operator() (L& levels)
        {
            TwinOf<factor, L> body { run, g, step, twin, count, levels };
            run.withLevels (twinEnv, run.twinEnvelope, count, body);
        }
    };

    template <int factor> CQ7_FM_LANES_INLINE void runWithTwin (G& g, const typename G::Step& step, int twin, int count)
    {
        Envelope env (g, step.op), twinEnv (g, twin);
        PlainWithTwin<factor> body { *this, g, step, twin, count, twinEnv };
        withLevels (env, envelope, count, body);
        env.store();
        twinEnv.store();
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
            for (int s0 = 0; s0 < count; s0 += factor)
#pragma GCC unroll 4
                for (int s = s0; s < s0 + factor; ++s)
                    out[s] = level * F (twin[s]) * levels.next (s) + G::zeros();
            g.phase[k].lo += g.inc[k].lo * (std::uint64_t) count;
            g.phase[k].hi += g.inc[k].hi * (std::uint64_t) count;
            return;
        }
        if (step.sourceCount == 0 && step.feedbackTerm != 0)
            feedbackRun<factor, false> (g, step, count, levels);
        else if (step.sourceCount == 0)
            sineRun<factor, false, false> (g, step, count, levels);
        else if (step.feedbackTerm != 0)
            feedbackRun<factor, true> (g, step, count, levels);
        else
            sineRun<factor, true, false> (g, step, count, levels);
    }

    // An operator with a feedback term, with the riders where it is operator 0 (always computed,
    // with its feedback term, and last in the program).
    template <int factor, bool sources, typename L>
    CQ7_FM_LANES_INLINE void feedbackRun (G& g, const typename G::Step& step, int count, L& levels)
    {
        const int riders = step.op == 0 ? riderCount : 0;
        if (riders == 2)
            sineRun<factor, sources, true, L, 2> (g, step, count, levels);
        else if (riders == 1)
            sineRun<factor, sources, true, L, 1> (g, step, count, levels);
        else
            sineRun<factor, sources, true, L, 0> (g, step, count, levels);
    }

    // A computed operator's block: its outputs, and its sines where a twin may read them (only an
    // operator without feedback and live modulators has one). The feedback reads outputs `factor`
    // and 2 `factor` samples back, so the loop takes `factor` samples at a time side by side.
    template <int factor, bool sources, bool feedbackTerm, typename L, int riders = 0>
    CQ7_FM_LANES_INLINE void sineRun (G& g, const typename G::Step& step, int count, L& levels)
    {
        F rider[riders > 0 ? riders : 1], riderTo[riders > 0 ? riders : 1], riderBy[riders > 0 ? riders : 1];
        for (int r = 0; r < riders; ++r)
        {
            rider[r] = riderLevel[r];
            riderTo[r] = riderTarget[r];
            riderBy[r] = riderCoef[r];
        }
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
        // The feedback's outputs `factor` and 2 `factor` samples back, in registers and before
        // their + 0: a zero of either sign adds a zero term to a phase that is never -0 (nor is
        // the modulation it joins), which leaves the phase as it is, and the + 0 stays off the
        // feedback's chain from sample to sample.
        F back[factor], back2[factor];
        if (feedbackTerm)
            for (int j = 0; j < factor; ++j)
            {
                back[j] = out[j - factor];
                back2[j] = out[j - 2 * factor];
            }
        for (int s0 = 0; s0 < count; s0 += factor)
#pragma GCC unroll 4
            for (int s = s0; s < s0 + factor; ++s)
            {
                const int j = s - s0;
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
                // Without live modulators the modulation is +0, and adding it changes nothing
                // that reaches the phase: it only turns a -0 term into +0, and the phase in
                // cycles (never -0) plus a zero of either sign is itself.
                F x;
                if (feedbackTerm)
                {
                    const F fb = (back[j] + back2[j]) * 0.5f;
                    const F term = fb * feedback * FMOperator::kTwoPi;
                    x = cycles + (sources ? phaseMod + term : term) * FMOperator::kCyclesPerRadian;
                }
                else
                {
                    x = sources ? cycles + phaseMod * FMOperator::kCyclesPerRadian : cycles;
                }
                const F y = sources || feedbackTerm ? CQ7PolySine::sinCycles (x) : sineOfPhase (x);
                if (! sources && ! feedbackTerm)
                    sine[s] = y;
                const F o = level * y * levels.next (s);
                out[s] = o + G::zeros();
                if (feedbackTerm)
                {
                    back2[j] = back[j];
                    back[j] = o;
                }
                for (int r = 0; r < riders; ++r)
                    rider[r] = rider[r] + (riderTo[r] - rider[r]) * riderBy[r];
            }
        g.phase[k].lo = phase.lo;
        g.phase[k].hi = phase.hi;
        for (int r = 0; r < riders; ++r)
            riderLevel[r] = rider[r];
    }

    // CQ7PolySine::sinCycles of a phase in cycles (-0.5..0.5): its nearest whole cycle is 0 (a
    // half rounds to the even 0), so the reduction only folds it.
    static CQ7_FM_LANES_INLINE F sineOfPhase (F x)
    {
        return CQ7PolySine::poly (G::sel (x > 0.25f, 0.5f - x, G::sel (x < -0.25f, -0.5f - x, x)));
    }

    // sineRun of a plain operator, with operator `twin` (which takes its sine) in the same loop.
    template <int factor, typename L, typename T>
    CQ7_FM_LANES_INLINE void plainRun (G& g, const typename G::Step& step, int twin, int count, L& levels,
                                       T& twinLevels)
    {
        const int k = step.op;
        P phase;
        phase.lo = g.phase[k].lo;
        phase.hi = g.phase[k].hi;
        P inc;
        inc.lo = g.inc[k].lo;
        inc.hi = g.inc[k].hi;
        const F level = g.level[k];
        const F twinLevel = g.level[twin];
        HF* out = rows[k] + 8;
        HF* twinOut = rows[twin] + 8;
        HF* sine = sines[k];
        for (int s0 = 0; s0 < count; s0 += factor)
#pragma GCC unroll 4
            for (int s = s0; s < s0 + factor; ++s)
            {
                const F x = phase.cycles();
                phase.step (inc);
                const F y = sineOfPhase (x);
                sine[s] = y;
                out[s] = level * y * levels.next (s) + G::zeros();
                twinOut[s] = twinLevel * y * twinLevels.next (s) + G::zeros();
            }
        g.phase[k].lo = phase.lo;
        g.phase[k].hi = phase.hi;
        // The twin's phase, stepped count times at once: nothing reads it within the block.
        g.phase[twin].lo += g.inc[twin].lo * (std::uint64_t) count;
        g.phase[twin].hi += g.inc[twin].hi * (std::uint64_t) count;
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
#pragma GCC unroll 4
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

    // The decimator of FMGroup::decimate at 4x with its states in registers for a block.
    struct Decimator
    {
        F s4a, s4b, d4, s2[4], d2;

        CQ7_FM_LANES_INLINE explicit Decimator (const G& g)
        {
            s4a = g.stage4[0];
            s4b = g.stage4[1];
            d4 = g.delay4;
            for (int i = 0; i < 4; ++i)
                s2[i] = g.stage2[i];
            d2 = g.delay2;
        }
        CQ7_FM_LANES_INLINE F step (const HF* sub)
        {
            using namespace CQ7HalfBand;
            const F u0 = G::sectionIn (kQuadA, s4a, sub[0]);
            const F u1 = G::sectionIn (kQuadB, s4b, sub[1]);
            const F a = (d4 + u0) * 0.5f;
            const F u2 = G::sectionIn (kQuadA, s4a, sub[2]);
            const F u3 = G::sectionIn (kQuadB, s4b, sub[3]);
            const F b = (u1 + u2) * 0.5f;
            d4 = u3;
            const F a2 = G::sectionIn (kA1, s2[1], G::sectionIn (kA0, s2[0], a));
            const F b2 = G::sectionIn (kB1, s2[3], G::sectionIn (kB0, s2[2], b));
            const F y = (a2 + d2) * 0.5f;
            d2 = b2;
            return y;
        }
        CQ7_FM_LANES_INLINE void store (G& g) const
        {
            g.stage4[0] = s4a;
            g.stage4[1] = s4b;
            g.delay4 = d4;
            for (int i = 0; i < 4; ++i)
                g.stage2[i] = s2[i];
            g.delay2 = d2;
        }
    };

    enum FinishKind
    {
        kRaw,      // no finishing stage
        kFinished, // FMGroup::finish per sample
        kArmed     // FMGroup::finishArmed, its state in registers and the soft clip's test once
    };

    // The block's voice samples from its carrier sums into voiceOut, finished as `kind` says;
    // returns the last decimator output.
    template <int kind> CQ7_FM_LANES_INLINE F decimateBlock (G& g, int voiceSamples)
    {
        Decimator dec (g);
        F y = G::zeros();
        if (kind == kArmed)
        {
            F fade = g.dcFade, state = g.dcState;
            const F step = g.dcStep, coef = g.dcCoef;
            M over = G::zeros() < G::zeros();
            for (int i = 0; i < voiceSamples; ++i)
            {
                y = dec.step (sums + 4 * i);
                const F up = fade + step;
                fade = G::sel (up < 1.0f, up, G::splat (1.0f));
                const F tracked = state + coef * (y - state);
                const F out = y - fade * tracked;
                state = tracked;
                const F v = out * 0.75f;
                over = over | (G::absolute (v) > CQ7SoftClip::kKnee);
                voiceOut[i] = v;
            }
            g.dcFade = fade;
            g.dcState = state;
            if (voiceSamples > 0)
                g.dcHold = g.dcHoldLength;
            // The soft clip leaves every sample at or below its knee as it is.
            if (G::any (over))
                for (int i = 0; i < voiceSamples; ++i)
                    for (int l = 0; l < N; ++l)
                        voiceOut[i].setLane (l, CQ7SoftClip::apply (voiceOut[i].lane (l)));
        }
        else
        {
            for (int i = 0; i < voiceSamples; ++i)
            {
                y = dec.step (sums + 4 * i);
                voiceOut[i] = kind == kFinished ? g.finish (y, g.modHeld) : y;
            }
        }
        dec.store (g);
        return y;
    }

    // voiceOut to each used lane's job output from `first` on: whole rows of 8 (or 4) samples
    // transposed in registers (sixteen lanes as two halves of eight), the rest lane by lane.
    CQ7_FM_LANES_INLINE void writeRows (const G& g, int first, int voiceSamples) const
    {
        int i = 0;
        typedef decltype (F {}.v) Raw;
        if constexpr (N == 8 || N == 4)
            for (; i + N <= voiceSamples; i += N)
            {
                Raw r[N];
                for (int s = 0; s < N; ++s)
                    r[s] = F (voiceOut[i + s]).v;
                Raw t[N];
                transpose (r, t);
                for (int l = 0; l < g.used; ++l)
                    std::memcpy (g.outs[l] + first + i, &t[l], sizeof (Raw));
            }
        else if constexpr (N == 16)
            for (; i + 8 <= voiceSamples; i += 8)
            {
                typedef float Half __attribute__ ((vector_size (32)));
                Half low[8], high[8];
                for (int s = 0; s < 8; ++s)
                {
                    const Raw r = F (voiceOut[i + s]).v;
                    low[s] = __builtin_shufflevector (r, r, 0, 1, 2, 3, 4, 5, 6, 7);
                    high[s] = __builtin_shufflevector (r, r, 8, 9, 10, 11, 12, 13, 14, 15);
                }
                Half t[16];
                transpose8 (low, t);
                transpose8 (high, t + 8);
                for (int l = 0; l < g.used; ++l)
                    std::memcpy (g.outs[l] + first + i, &t[l], sizeof (Half));
            }
        for (int l = 0; l < g.used; ++l)
            for (int s = i; s < voiceSamples; ++s)
                g.outs[l][first + s] = voiceOut[s].lane (l);
    }

    // Rows of samples (one vector per sample, lanes side by side) to rows of lanes.
    template <typename Raw> static CQ7_FM_LANES_INLINE void transpose (const Raw* r, Raw* out)
    {
        if constexpr (N == 8)
            transpose8 (r, out);
        else if constexpr (N == 4)
        {
            const Raw t0 = __builtin_shufflevector (r[0], r[1], 0, 4, 1, 5);
            const Raw t1 = __builtin_shufflevector (r[0], r[1], 2, 6, 3, 7);
            const Raw t2 = __builtin_shufflevector (r[2], r[3], 0, 4, 1, 5);
            const Raw t3 = __builtin_shufflevector (r[2], r[3], 2, 6, 3, 7);
            out[0] = __builtin_shufflevector (t0, t2, 0, 1, 4, 5);
            out[1] = __builtin_shufflevector (t0, t2, 2, 3, 6, 7);
            out[2] = __builtin_shufflevector (t1, t3, 0, 1, 4, 5);
            out[3] = __builtin_shufflevector (t1, t3, 2, 3, 6, 7);
        }
    }

    // 8 x 8 of eight-float vectors.
    template <typename Raw> static CQ7_FM_LANES_INLINE void transpose8 (const Raw* r, Raw* out)
    {
        Raw t[8], u[8];
        for (int p = 0; p < 4; ++p)
        {
            t[2 * p] = __builtin_shufflevector (r[2 * p], r[2 * p + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[2 * p + 1] = __builtin_shufflevector (r[2 * p], r[2 * p + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int h = 0; h < 2; ++h)
            for (int p = 0; p < 2; ++p)
            {
                const Raw& a = t[4 * h + p];
                const Raw& b = t[4 * h + p + 2];
                u[4 * h + 2 * p] = __builtin_shufflevector (a, b, 0, 1, 8, 9, 4, 5, 12, 13);
                u[4 * h + 2 * p + 1] = __builtin_shufflevector (a, b, 2, 3, 10, 11, 6, 7, 14, 15);
            }
        // u[0..3]: lanes 0..3 (low half) and 4..7 (high half) of samples 0..3; u[4..7] of 4..7.
        for (int l = 0; l < 4; ++l)
        {
            out[l] = __builtin_shufflevector (u[l], u[l + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            out[l + 4] = __builtin_shufflevector (u[l], u[l + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }

    // The muted operators' envelopes that decay free of end tests for all `steps` (set up as
    // FMGroup::advanceEnvelopes sets them up) ride, up to kRiders; the others go to `rest`.
    CQ7_FM_LANES_INLINE int takeRiders (G& g, int steps, std::int8_t* rest)
    {
        riderCount = 0;
        int restCount = 0;
        for (int i = 0; i < g.mutedCount; ++i)
        {
            const int k = g.muted[i];
            if (! g.envHeld[k] && steps > 0 && riderCount < kRiders)
            {
                if (g.envFree[k] == 0 && steps >= G::kFreeSteps)
                {
                    g.envFree[k] =
                        steps >= 128 ? g.template freeSteps<128> (k) : g.template freeSteps<G::kFreeSteps> (k);
                    g.envFreeDecays[k] = G::all (g.stage[k][1]);
                }
                if (g.envFree[k] >= steps && g.envFreeDecays[k])
                {
                    riderOp[riderCount] = (std::int8_t) k;
                    riderLevel[riderCount] = g.env[k];
                    riderTarget[riderCount] = g.sustain[k];
                    riderCoef[riderCount] = g.decay[k];
                    ++riderCount;
                    continue;
                }
            }
            rest[restCount++] = (std::int8_t) k;
        }
        return restCount;
    }

    // `paired`: operator 0 may take a plain pair into its loop (FMPairedRun.h).
    template <int factor, bool paired = false> CQ7_FM_LANES_INLINE void run (G& g, int samples)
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
        std::int8_t rest[kOps];
        const int restCount = takeRiders (g, total, rest);
        const bool armed = g.finishAll && G::all ((g.feedbackBase + g.modHeld) > 0.0f);
        // Operator 0 (last in the program) runs with a plain pair where it reads no other operator.
        const auto& last = g.program[g.programCount - 1];
        const bool pairWithFirst =
            paired && last.op == 0 && last.feedbackTerm != 0 && last.sourceCount == 0 && last.twin < 0;
        F y = G::zeros();
        int sample = 0;
        int count = 0;
        for (int start = 0; start < total; start += count)
        {
            count = total - start < kBlock ? total - start : kBlock;
            // An operator that takes a plain operator's sine runs in that operator's loop.
            bool fused[kOps] {};
            for (int i = 0; i < g.programCount; ++i)
            {
                const auto& step = g.program[i];
                if (fused[step.op])
                    continue;
                int twin = -1;
                if (step.sourceCount == 0 && step.feedbackTerm == 0 && step.twin < 0)
                    for (int j = i + 1; j < g.programCount && twin < 0; ++j)
                        if (g.program[j].twin == step.op)
                            twin = g.program[j].op;
                if (twin >= 0)
                {
                    bool withFirst = false;
                    if constexpr (paired)
                        withFirst = pairWithFirst && ! fused[0] &&
                                    FMPairedRun<N>::template run<factor> (*this, g, last, step, twin, count);
                    if (withFirst)
                        fused[0] = true;
                    else
                        runWithTwin<factor> (g, step, twin, count);
                    fused[twin] = true;
                }
                else
                    runOperator<factor> (g, step, count);
            }

            if (! sumAllLanes (g, count))
                sumByMasks (g, count);

            static_assert (factor == 4, "the block's voice samples are decimated from 4x");
            const int voiceSamples = count / factor;
            if (armed)
                y = decimateBlock<kArmed> (g, voiceSamples);
            else if (g.finishAll)
                y = decimateBlock<kFinished> (g, voiceSamples);
            else
                y = decimateBlock<kRaw> (g, voiceSamples);
            writeRows (g, sample, voiceSamples);
            sample += voiceSamples;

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
        for (int r = 0; r < riderCount; ++r)
        {
            const int k = riderOp[r];
            g.env[k] = riderLevel[r];
            g.envFree[k] -= total;
        }
        g.advanceEnvelopes (rest, restCount, total);
        g.syncMuted (total);
        if (samples > 0)
            g.keepLastOut (y);
    }
};
