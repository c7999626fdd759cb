#pragma once

#include "CQ7Limits.h"
#include "dsp/CQ7HalfBand.h"
#include "dsp/CQ7PolySine.h"
#include "dsp/CQ7SoftClip.h"
#include "dsp/voice/FMBatch.h"
#include "dsp/voice/FMLanes.h"
#include "dsp/voice/FMVoice.h"

#include <cstdint>
#include <cstring>

// N voices of one chunk length and oversampling factor in lanes, one voice per lane: FMVoice's
// operators, decimator and, for jobs that ask, its finishing stage, with exactly the scalar
// operations, so a voice sounds the same whoever shares its group and whatever the lane count.
//
// What stays fixed for the chunk is worked out once in `gather`: the operators computed, in
// order, with their live modulators; muted modulators (level 0 in every lane, no carrier), whose
// output is +0 and whose phases are caught up at pitch reloads and at the end; operators that
// share a sine; envelopes that cannot move (sustain, idle, or a step that gives its own input
// back), which are not stepped again. Every member is inlined, so the batch's per-target entries
// compile all of it for their own instruction set.
template <int N> struct FMGroup
{
    typedef FMLanes::Types<N> T;
    typedef typename T::F F;
    typedef typename T::M M;
    typedef typename T::P P;

    static constexpr int kOps = CQ7Limits::kFmOperators;
    static constexpr int kHistory = 8;
    static constexpr int kMax = FMVoice::kMaxSamples;

    // One computed operator of the chunk's program.
    struct Step
    {
        std::int8_t op = 0;
        std::int8_t twin = -1;          // j > op: take operator j's sine
        std::int8_t feedbackTerm = 0;   // its own feedback enters the phase
        std::int8_t sourceCount = 0;    // live modulators
        std::int8_t sources[kOps] {};   // in order
        std::int8_t sourceAll[kOps] {}; // modulates in every lane
    };

    FMVoice* voices[N];
    const FMJob* job[N];
    float* outs[N]; // each job's output
    // Lanes from `used` on repeat lane 0's voice and job: they compute exactly what lane 0
    // computes, and nothing of theirs is written back.
    std::int32_t used = N;

    typedef FMLanes::Held<F> HF;
    typedef FMLanes::Held<M> HM;
    // Envelope stage numbers, one per lane, as the masks' integer vectors.
    typedef decltype (M {}.v) StageRaw;

    P phase[kOps], inc[kOps];
    double rate[kOps][N];
    float baseFreq[kOps][N], ratio[kOps][N], fixedHz[kOps][N];
    std::uint8_t fixed[kOps][N];

    HF level[kOps], feedback[kOps];
    HM stage[kOps][4]; // stages 1-4; a lane in none is idle
    HF env[kOps], attack[kOps], decay[kOps], sustain[kOps], release[kOps];
    bool envHeld[kOps]; // the envelope gives its level back every step
    // Steps an envelope that decays (or releases) in every lane takes without its end test: none of
    // its lanes can reach the end of the stage within them (see `decayFree`).
    std::int32_t envFree[kOps];
    bool envFreeDecays[kOps];
    // (1 - coefficient)^kFreeSteps of the decay and release per lane, a little under; 0 where the
    // coefficient lies outside 0..1.
    HF decayPow[kOps], releasePow[kOps];

    HM modulates[kOps][kOps], carrier[kOps];
    std::int8_t carriers[kOps], carrierAll[kOps];
    std::int8_t carrierCount = 0;
    Step program[kOps];
    std::int8_t programCount = 0;
    std::int8_t muted[kOps];
    std::int8_t mutedCount = 0;
    std::int32_t mutedSynced = 0; // operator samples whose steps the muted phases hold

    HF sine[kOps], opOut[kOps], hist[kOps][kHistory];
    HF scale, feedbackBase, feedbackMod;
    HF stage2[4], delay2, stage4[2], delay4;

    // The finishing stage: DC tracker state, fade, hold (an exact whole number) and settings.
    bool finishAll = false;
    HF dcState, dcFade, dcHold, dcHoldLength, dcCoef, dcStep;

    // The chunk's inputs: lanes whose pitch reloads per sample, and the feedback modulation,
    // lane by lane, where it moves within the chunk.
    std::int32_t groupFactor = 1;

    std::uint32_t changed[kMax];
    bool modMoves = false;
    HF modHeld;
    alignas (64) float modRows[kMax * N];

    static CQ7_FM_LANES_INLINE bool lane (M m, int l) { return ((T::bits (m) >> l) & 1u) != 0; }
    static CQ7_FM_LANES_INLINE bool all (M m) { return T::bits (m) == (N == 32 ? ~0u : (1u << N) - 1u); }
    static CQ7_FM_LANES_INLINE bool any (M m) { return T::bits (m) != 0; }
    // A lane type's own broadcast builds lane by lane in some clones; x - 0 is x in IEEE
    // arithmetic, -0 included.
    static CQ7_FM_LANES_INLINE F zeros() { return F {}; }
    static CQ7_FM_LANES_INLINE F splat (float x) { return x - F {}; }
    static CQ7_FM_LANES_INLINE F sel (M m, F a, F b) { return CQ7Simd::select (m, a, b); }
    static CQ7_FM_LANES_INLINE F clampTo (F v, float lo, float hi) { return CQ7Simd::clampValue (v, lo, hi); }
    // One half-band allpass section, as FMVoice::section.
    static CQ7_FM_LANES_INLINE F section (float c, HF& state, F x)
    {
        const F y = c * x + state;
        state = x - c * y;
        return y;
    }
    // section with its state in a register.
    static CQ7_FM_LANES_INLINE F sectionIn (float c, F& state, F x)
    {
        const F y = c * x + state;
        state = x - c * y;
        return y;
    }
    static CQ7_FM_LANES_INLINE F absolute (F x) { return sel (x < 0.0f, 0.0f - x, x); }

    // The end test of a decay (|level - sustain| < 1e-4) or release (level < 1e-5) can skip
    // kFreeSteps steps where no lane can pass it within them. In exact arithmetic n steps take the
    // distance to its n-th power of (1 - coefficient); each rounded step moves the level by at most
    // 3 ulps of its magnitude away from that (earlier errors shrink by 1 - coefficient), which
    // kDrift bounds for kFreeSteps steps with room to spare.
    static constexpr int kFreeSteps = 32;
    static constexpr float kDrift = (float) kFreeSteps * 4.0f * 5.9604645e-8f;

    // (1 - c)^kFreeSteps per lane, a little under: the 64 roundings of the float powers stay far
    // inside the 0.1 % taken off.
    static CQ7_FM_LANES_INLINE F powUnder (F c)
    {
        const M inRange = (c >= zeros()) & (c <= splat (1.0f));
        F p = 1.0f - c;
        for (int i = 0; i < 5; ++i) // 2^5 = kFreeSteps
            p = p * p;
        return sel (inRange, p * 0.999f, zeros());
    }
    static_assert (kFreeSteps == 32);

    // (1 - c)^steps, a little under, from the kFreeSteps power: each squaring of a value under
    // the exact power stays under it (its rounding is far inside the 0.1 % taken off).
    template <int steps> static CQ7_FM_LANES_INLINE F powFor (F p)
    {
        static_assert (steps >= kFreeSteps && steps % kFreeSteps == 0 && (steps & (steps - 1)) == 0);
        for (int n = kFreeSteps; n < steps; n *= 2)
            p = p * p;
        return p;
    }
    // The rounding drift of `steps` steps, per unit of magnitude, as kDrift bounds it for kFreeSteps.
    template <int steps> static constexpr float kDriftOf = (float) steps * 4.0f * 5.9604645e-8f;

    // No lane of operator k, decaying from level v, can end its decay within `steps` steps.
    template <int steps = kFreeSteps> CQ7_FM_LANES_INLINE bool decayFree (int k, F v) const
    {
        const F s = sustain[k];
        const F gap =
            absolute (v - s) * powFor<steps> (F (decayPow[k])) - (absolute (v) + absolute (s)) * kDriftOf<steps>;
        return all (gap > 1.001e-4f);
    }
    // No lane of operator k, releasing from level v, can end its release within `steps` steps.
    template <int steps = kFreeSteps> CQ7_FM_LANES_INLINE bool releaseFree (int k, F v) const
    {
        return all (v * powFor<steps> (F (releasePow[k])) - absolute (v) * kDriftOf<steps> > 1.001e-5f);
    }
    static_assert (kDriftOf<kFreeSteps> == kDrift);

    // The steps of operator k's envelope from its level that need no end test: a whole run of
    // `steps` where no lane can end its stage within it, else kFreeSteps, else none.
    template <int steps> CQ7_FM_LANES_INLINE int freeSteps (int k) const
    {
        if (envHeld[k])
            return 0;
        const F v = env[k];
        const HM* s = stage[k];
        if (all (s[1]))
            return decayFree<steps> (k, v) ? steps : decayFree (k, v) ? kFreeSteps : 0;
        if (all (s[3]))
            return releaseFree<steps> (k, v) ? steps : releaseFree (k, v) ? kFreeSteps : 0;
        return 0;
    }

    static CQ7_FM_LANES_INLINE std::uint64_t incrementOf (float hz, double rate)
    {
        return FMOperator::incrementFor ((double) hz / rate);
    }

    // The voices' state into the lanes and the chunk's plan (FMGroupTransfer.h).
    CQ7_FM_LANES_INLINE void gather (const FMJob* jobs, const int* lanes, int lanesUsed, int factor);

    // The operators computed, muted and shared, from the algorithm rows and levels.
    CQ7_FM_LANES_INLINE void planChunk (const std::uint8_t* const* rows);

    // Pitch reload marks as lane bits per sample, and the feedback modulation: held when every
    // lane keeps one value all chunk (taking it again would change nothing), else in rows.
    CQ7_FM_LANES_INLINE void takeInputs (int samples);

    // The chunk's end for a group that goes: its state back into its voices.
    CQ7_FM_LANES_INLINE void scatter (int samples, int factor);

    // The chunk's end for a group that stays in its lanes: the history turned to start the next
    // chunk's frame, and what the voices' own callers read (finishing, carriers dead) handed over.
    CQ7_FM_LANES_INLINE void keep (int samples, int factor);

    // A kept group's next chunk: its jobs (the same voices in the same lanes) taken again.
    CQ7_FM_LANES_INLINE void resume (const FMJob* jobs, const int* lanes);

    // Lanes whose operator 1 and other carriers are all silent (FMVoice::carriersDead): idle, or
    // sustaining at exactly 0.
    CQ7_FM_LANES_INLINE std::uint32_t deadLanes() const
    {
        const auto active = [this] (int k)
        {
            const HM* s = stage[k];
            return M (s[0]) | M (s[1]) | M (s[3]) | (M (s[2]) & ~(F (sustain[k]) == zeros()));
        };
        M sounding = active (0);
        for (int k = 1; k < kOps; ++k)
            sounding = sounding | (active (k) & M (carrier[k]));
        return ~T::bits (sounding);
    }

    // Muted operators' phases caught up and their history entries of the chunk zeroed.
    CQ7_FM_LANES_INLINE void endChunk (int steps);

    // The group's state into the voices of the used lanes in `laneMask`, the history ring's write
    // index at `write`.
    CQ7_FM_LANES_INLINE void writeBack (int write, std::uint32_t laneMask = ~0u);

    // The finishing stage of jobs the lanes did not finish, and every job marked as finished or not.
    CQ7_FM_LANES_INLINE void finishRest (int samples);

    // The muted operators' phases to `steps` operator samples into the chunk: n steps add
    // exactly n increments.
    CQ7_FM_LANES_INLINE void syncMuted (int steps)
    {
        const std::uint64_t n = (std::uint64_t) (steps - mutedSynced);
        if (n == 0)
            return;
        for (int i = 0; i < mutedCount; ++i)
        {
            const int k = muted[i];
            phase[k].lo += inc[k].lo * n;
            phase[k].hi += inc[k].hi * n;
        }
        mutedSynced = steps;
    }

    CQ7_FM_LANES_INLINE void reload (std::uint32_t bits, int i)
    {
        for (int l = 0; l < N; ++l)
        {
            if (((bits >> l) & 1u) == 0)
                continue;
            const float f = job[l]->freq[i];
            // The same pitch gives the same steps: each operator's increment is that of its
            // base frequency all along.
            bool same = true;
            for (int k = 0; k < kOps; ++k)
                same = same && std::memcmp (&baseFreq[k][l], &f, sizeof (f)) == 0;
            if (same)
                continue;
            for (int k = 0; k < kOps; ++k)
            {
                baseFreq[k][l] = f;
                inc[k].set (l, incrementOf (fixed[k][l] != 0 ? fixedHz[k][l] : f * ratio[k][l], rate[k][l]));
            }
        }
    }

    CQ7_FM_LANES_INLINE void updateFeedback (F mod)
    {
        // NaN differs from everything, so a NaN modulation is taken again every sample.
        const M moved = ~(mod == feedbackMod);
        if (! any (moved))
            return;
        feedbackMod = sel (moved, mod, feedbackMod);
        const F v = clampTo (feedbackMod + feedbackBase, 0.0f, 1.0f);
        feedback[0] = sel (moved, v, feedback[0]);
        feedback[1] = sel (moved, clampTo (v * 0.5f, 0.0f, 1.0f), feedback[1]);
    }

    // One envelope step of operator k. Lanes that all decay or all release without finishing
    // their stage take the short way; a step that returns its own input in every lane will
    // return it for the rest of the chunk.
    CQ7_FM_LANES_INLINE F stepEnvelope (int k)
    {
        if (envHeld[k])
            return env[k];
        const F v = env[k];
        if (envFree[k] > 0)
        {
            --envFree[k];
            const F x = envFreeDecays[k] ? v + (sustain[k] - v) * decay[k] : v - v * release[k];
            env[k] = x;
            return x;
        }
        const HM* s = stage[k];
        if (all (s[1]))
        {
            const F d = v + (sustain[k] - v) * decay[k];
            if (! any (absolute (d - sustain[k]) < 0.0001f))
            {
                envHeld[k] = all (d == v);
                env[k] = d;
                if (! envHeld[k] && decayFree (k, d))
                {
                    envFree[k] = kFreeSteps;
                    envFreeDecays[k] = true;
                }
                return d;
            }
        }
        else if (all (s[3]))
        {
            const F r = v - v * release[k];
            if (! any (r < 0.00001f))
            {
                envHeld[k] = all (r == v);
                env[k] = r;
                if (! envHeld[k] && releaseFree (k, r))
                {
                    envFree[k] = kFreeSteps;
                    envFreeDecays[k] = false;
                }
                return r;
            }
        }
        return stepEnvelopeMixed (k);
    }

    CQ7_FM_LANES_INLINE F stepEnvelopeMixed (int k)
    {
        const F v = env[k];
        HM* s = stage[k];
        const M attacking = s[0], decaying = s[1], sustaining = s[2], releasing = s[3];
        F out = zeros();
        if (any (attacking))
        {
            const F a = v + (1.2f - v) * attack[k];
            const M done = attacking & (a >= 1.0f);
            out = sel (attacking, sel (done, splat (1.0f), a), out);
            s[0] = attacking & ~done;
            s[1] = s[1] | done;
        }
        if (any (decaying))
        {
            const F d = v + (sustain[k] - v) * decay[k];
            const M done = decaying & (absolute (d - sustain[k]) < 0.0001f);
            out = sel (decaying, sel (done, sustain[k], d), out);
            s[1] = s[1] & ~done;
            s[2] = s[2] | done;
        }
        if (any (sustaining))
            out = sel (sustaining, sustain[k], out);
        if (any (releasing))
        {
            const F r = v - v * release[k];
            const M done = releasing & (r < 0.00001f);
            out = sel (releasing, sel (done, zeros(), r), out);
            s[3] = releasing & ~done;
        }
        env[k] = out;
        // Only sustaining and resting lanes left: the level is fixed from here on.
        envHeld[k] = ! any (s[0] | s[1] | s[3]);
        return out;
    }

    // FMOperator::processStep of one program step in every lane.
    CQ7_FM_LANES_INLINE void operatorSample (const Step& step, int write, int factor)
    {
        const int k = step.op;
        const F cycles = phase[k].cycles();
        phase[k].step (inc[k]);
        const F e = stepEnvelope (k);
        if (step.twin >= 0)
        {
            const F y = level[k] * sine[step.twin] * e + zeros();
            hist[k][write] = y;
            opOut[k] = y;
            return;
        }
        F m = zeros();
        for (int i = 0; i < step.sourceCount; ++i)
        {
            const F o = opOut[step.sources[i]];
            m = step.sourceAll[i] != 0 ? m + o : sel (modulates[k][step.sources[i]], m + o, m);
        }
        const F phaseMod = m * FMOperator::kTwoPi;
        F x;
        if (step.feedbackTerm != 0)
        {
            const F fb = (hist[k][(write - factor) & 7] + hist[k][(write - 2 * factor) & 7]) * 0.5f;
            x = cycles + (phaseMod + fb * feedback[k] * FMOperator::kTwoPi) * FMOperator::kCyclesPerRadian;
        }
        else
        {
            // Feedback 0 adds a zero, which leaves the modulation as it is but for the sign of a
            // zero modulation, and a zero of either sign leaves the phase as it is.
            x = cycles + phaseMod * FMOperator::kCyclesPerRadian;
        }
        sine[k] = CQ7PolySine::sinCycles (x);
        // + 0: a zero output is +0, as FMOperator::processStep gives it.
        const F y = level[k] * sine[k] * e + zeros();
        hist[k][write] = y;
        opOut[k] = y;
    }

    // FMVoice::renderSumSub in every lane.
    CQ7_FM_LANES_INLINE F sumSub (int write, int factor)
    {
        for (int i = 0; i < programCount; ++i)
            operatorSample (program[i], write, factor);
        F sum = opOut[0];
        for (int i = 0; i < carrierCount; ++i)
        {
            const F o = opOut[carriers[i]];
            sum = carrierAll[i] != 0 ? sum + o : sel (carrier[carriers[i]], sum + o, sum);
        }
        return sum * scale;
    }

    // The decimator of FMVoice::renderSumOs in every lane: the sub-samples in order.
    CQ7_FM_LANES_INLINE F decimate (const HF* sub, int factor)
    {
        using namespace CQ7HalfBand;
        F a = sub[0], b = sub[1];
        if (factor == 4)
        {
            const F u0 = section (kQuadA, stage4[0], sub[0]);
            const F u1 = section (kQuadB, stage4[1], sub[1]);
            a = (delay4 + u0) * 0.5f;
            const F u2 = section (kQuadA, stage4[0], sub[2]);
            const F u3 = section (kQuadB, stage4[1], sub[3]);
            b = (u1 + u2) * 0.5f;
            delay4 = u3;
        }
        const F a2 = section (kA1, stage2[1], section (kA0, stage2[0], a));
        const F b2 = section (kB1, stage2[3], section (kB0, stage2[2], b));
        const F y = (a2 + delay2) * 0.5f;
        delay2 = b2;
        return y;
    }

    // FMVoice::finishSample in every lane: DcStage::process, gain 0.75, soft clip.
    CQ7_FM_LANES_INLINE F finish (F x, F mod)
    {
        const M armed = (feedbackBase + mod) > 0.0f;
        const M pass = ~armed & (dcState == zeros());
        const M holding = dcHold > 0.0f;
        const F up = dcFade + dcStep, down = dcFade - dcStep;
        const F fadeUp = sel (up < 1.0f, up, splat (1.0f));
        const F fadeDown = sel (zeros() < down, down, zeros());
        const F fade = sel (armed, fadeUp, sel (holding, dcFade, fadeDown));
        const F hold = sel (armed, dcHoldLength, sel (holding, dcHold - 1.0f, dcHold));
        const F y = dcState + dcCoef * (x - dcState);
        const F state = sel (~armed & (fade == zeros()), zeros(), y);
        const F out = x - fade * y;
        dcFade = sel (pass, dcFade, fade);
        dcHold = sel (pass, dcHold, hold);
        dcState = sel (pass, dcState, state);
        F g = sel (pass, x, out) * 0.75f;
        if (any (absolute (g) > CQ7SoftClip::kKnee))
            for (int l = 0; l < N; ++l)
                g.set (l, CQ7SoftClip::apply (g[l]));
        return g;
    }

    // finish where feedback is on in every lane all chunk (a held modulation): the DC stage
    // tracks and fades in, with the same operations finish takes there.
    CQ7_FM_LANES_INLINE F finishArmed (F x)
    {
        const F up = dcFade + dcStep;
        const F fade = sel (up < 1.0f, up, splat (1.0f));
        const F y = dcState + dcCoef * (x - dcState);
        const F out = x - fade * y;
        dcFade = fade;
        dcHold = dcHoldLength;
        dcState = y;
        F g = out * 0.75f;
        if (any (absolute (g) > CQ7SoftClip::kKnee))
            for (int l = 0; l < N; ++l)
                g.set (l, CQ7SoftClip::apply (g[l]));
        return g;
    }

    // The chunk's inputs taken, and a held feedback modulation applied.
    CQ7_FM_LANES_INLINE void prepare (int samples)
    {
        takeInputs (samples);
        if (! modMoves && samples > 0)
            updateFeedback (modHeld);
    }

    // Feedback modulation held and no pitch reload past the first sample: FMBlockRun may run it.
    CQ7_FM_LANES_INLINE bool blockable (int samples) const
    {
        if (modMoves)
            return false;
        for (int i = 1; i < samples; ++i)
            if (changed[i] != 0)
                return false;
        return true;
    }

    template <int factor> CQ7_FM_LANES_INLINE void run (int samples)
    {
        F y = zeros();
        float lanes[N];
        const bool armed = finishAll && ! modMoves && all ((feedbackBase + modHeld) > 0.0f);
        for (int i = 0; i < samples; ++i)
        {
            if (changed[i] != 0)
            {
                syncMuted (factor * i);
                reload (changed[i], i);
            }
            const F mod = modMoves ? F::load (modRows + i * N) : modHeld;
            if (modMoves)
                updateFeedback (mod);

            HF sub[factor];
            for (int m = 0; m < factor; ++m)
                sub[m] = sumSub ((factor * i + m) & 7, factor);
            y = factor == 1 ? sub[0] : decimate (sub, factor);
            (armed ? finishArmed (y) : finishAll ? finish (y, mod) : y).store (lanes);
            writeOut (lanes, i);
        }
        // Nothing reads a muted operator's envelope within the chunk: its steps run here, one
        // after another as they would have sample by sample.
        advanceEnvelopes (muted, mutedCount, samples * factor);
        if (samples > 0)
            keepLastOut (y);
    }

    // `steps` envelope steps of operator k: none while it is held, the bare recurrence while no
    // lane can end its stage.
    CQ7_FM_LANES_INLINE void advanceEnvelope (int k, int steps)
    {
        for (int left = steps; left > 0 && ! envHeld[k];)
        {
            if (envFree[k] == 0 && left >= kFreeSteps)
            {
                envFree[k] = left >= 128 ? freeSteps<128> (k) : freeSteps<kFreeSteps> (k);
                envFreeDecays[k] = all (stage[k][1]);
            }
            if (envFree[k] > 0)
            {
                const int n = envFree[k] < left ? envFree[k] : left;
                F v = env[k];
                const F s = sustain[k], d = decay[k], r = release[k];
                if (envFreeDecays[k])
#pragma GCC unroll 8
                    for (int i = 0; i < n; ++i)
                        v = v + (s - v) * d;
                else
#pragma GCC unroll 8
                    for (int i = 0; i < n; ++i)
                        v = v - v * r;
                env[k] = v;
                envFree[k] -= n;
                left -= n;
            }
            else
            {
                stepEnvelope (k);
                --left;
            }
        }
    }

    // advanceEnvelope of several operators: those that take all `steps` without end tests step
    // side by side in one loop (alone, each recurrence waits on its previous step), the rest one
    // by one.
    CQ7_FM_LANES_INLINE void advanceEnvelopes (const std::int8_t* ops, int count, int steps)
    {
        std::int8_t decaying[kOps], releasing[kOps];
        int decays = 0, releases = 0;
        for (int i = 0; i < count; ++i)
        {
            const int k = ops[i];
            if (envHeld[k] || steps <= 0)
                continue;
            if (envFree[k] == 0 && steps >= kFreeSteps)
            {
                envFree[k] = steps >= 128 ? freeSteps<128> (k) : freeSteps<kFreeSteps> (k);
                envFreeDecays[k] = all (stage[k][1]);
            }
            if (envFree[k] >= steps && envFreeDecays[k])
                decaying[decays++] = (std::int8_t) k;
            else if (envFree[k] >= steps)
                releasing[releases++] = (std::int8_t) k;
            else
                advanceEnvelope (k, steps);
        }
        freeRunsOf<true> (decaying, decays, steps);
        freeRunsOf<false> (releasing, releases, steps);
    }

    // `steps` bare steps of the envelopes of `ops`, each free of end tests for all of them.
    template <bool decays> CQ7_FM_LANES_INLINE void freeRunsOf (const std::int8_t* ops, int count, int steps)
    {
        for (int i = 0; i < count; i += 3)
        {
            const int left = count - i;
            if (left >= 3)
                freeRuns<3, decays> (ops + i, steps);
            else if (left == 2)
                freeRuns<2, decays> (ops + i, steps);
            else
                freeRuns<1, decays> (ops + i, steps);
        }
    }

    template <int C, bool decays> CQ7_FM_LANES_INLINE void freeRuns (const std::int8_t* ops, int steps)
    {
        F v[C], target[C], coef[C];
        for (int j = 0; j < C; ++j)
        {
            const int k = ops[j];
            v[j] = env[k];
            target[j] = sustain[k];
            coef[j] = decays ? F (decay[k]) : F (release[k]);
        }
#pragma GCC unroll 4
        for (int i = 0; i < steps; ++i)
            for (int j = 0; j < C; ++j)
                v[j] = decays ? v[j] + (target[j] - v[j]) * coef[j] : v[j] - v[j] * coef[j];
        for (int j = 0; j < C; ++j)
        {
            const int k = ops[j];
            env[k] = v[j];
            envFree[k] -= steps;
        }
    }

    // Each used lane's sample i to its job's output (a full group's loop has a fixed count).
    CQ7_FM_LANES_INLINE void writeOut (const float* lanes, int i) const
    {
        if (used == N)
            for (int l = 0; l < N; ++l)
                outs[l][i] = lanes[l];
        else
            for (int l = 0; l < used; ++l)
                outs[l][i] = lanes[l];
    }

    // The decimator input's last sample, which primes later decimator stages.
    CQ7_FM_LANES_INLINE void keepLastOut (F y)
    {
        for (int l = 0; l < used; ++l)
            voices[l]->lastOut = y[l];
    }
};

#include "dsp/voice/FMGroupTransfer.h"
